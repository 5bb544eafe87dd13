#include "video/picture_convert.h"

#include <bit>
#include <cstring>

#include "video/pixel_size.h"

namespace pelmora {
namespace {

// Table entries and slot pixels share the little-endian byte order of the screen format.
static_assert(std::endian::native == std::endian::little);

inline uint32_t KeyAt(const uint8_t* pixel) {
    return PixelKey(pixel[0], pixel[1]);
}

inline void Store16(uint8_t* out, uint16_t pixel) {
    std::memcpy(out, &pixel, 2);
}
inline void Store24(uint8_t* out, uint32_t pixel) {
    std::memcpy(out, &pixel, 3);
}
inline void Store32(uint8_t* out, uint32_t pixel) {
    std::memcpy(out, &pixel, 4);
}

// The channels of every table entry have their two lowest bits clear, so half the sum of two
// pixels is their average channel by channel with no carry between channels.
inline uint32_t Between(uint32_t left, uint32_t right) {
    return static_cast<uint32_t>((uint64_t{left} + right) >> 1);
}

struct Rows {
    const uint8_t* source;
    uint8_t* slot0;
    uint8_t* slot1;
    int64_t sourceRowBytes;
    int64_t stride;
    int32_t height;
    int32_t groups;
    bool widen;

    const uint8_t* SourceRow(int32_t r) const { return source + r * sourceRowBytes; }
    // Bottom-up: the top source row is the last row of the slot.
    uint8_t* Slot0Row(int32_t r) const { return slot0 + (height - 1 - r) * stride; }
    uint8_t* Slot1Row(int32_t r) const { return slot1 + (height - 1 - r) * stride; }
};

void Convert16(const Rows& rows, const uint16_t* table) {
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* in = rows.SourceRow(r);
        uint8_t* out0 = rows.Slot0Row(r);
        uint8_t* out1 = rows.Slot1Row(r);
        for (int32_t g = 0; g < rows.groups; ++g, in += 8, out0 += 8, out1 += 8) {
            const uint16_t p[4] = {table[KeyAt(in)], table[KeyAt(in + 2)], table[KeyAt(in + 4)],
                                   table[KeyAt(in + 6)]};
            for (int k = 0; k < 4; ++k) {
                Store16(out0 + 2 * k, p[k]);
                Store16(out1 + 2 * k, p[k]);
            }
            if (rows.widen) {
                Store16(out0 + 8, p[3]);
                out0 += 2;
            }
        }
    }
}

// 24- and 32-bit screens differ only in the size of a pixel; a widened group puts the average of
// its middle pixels between them.
template <int kBytes>
void ConvertTrueColour(const Rows& rows, const uint32_t* table) {
    const auto store = [](uint8_t* out, uint32_t pixel) {
        if constexpr (kBytes == 3) {
            Store24(out, pixel);
        } else {
            Store32(out, pixel);
        }
    };
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* in = rows.SourceRow(r);
        uint8_t* out0 = rows.Slot0Row(r);
        uint8_t* out1 = rows.Slot1Row(r);
        for (int32_t g = 0; g < rows.groups; ++g, in += 8, out1 += 4 * kBytes) {
            const uint32_t p[4] = {table[KeyAt(in)], table[KeyAt(in + 2)], table[KeyAt(in + 4)],
                                   table[KeyAt(in + 6)]};
            for (int k = 0; k < 4; ++k) store(out1 + k * kBytes, p[k]);
            store(out0, p[0]);
            store(out0 + kBytes, p[1]);
            out0 += 2 * kBytes;
            if (rows.widen) {
                store(out0, Between(p[1], p[2]));
                out0 += kBytes;
            }
            store(out0, p[2]);
            store(out0 + kBytes, p[3]);
            out0 += 2 * kBytes;
        }
    }
}

// Error diffusion onto the colour cube: each channel's remainder is carried to the next pixel,
// across rows too, and a channel that overflows its top level drops its error.
class CubeDitherer {
  public:
    uint8_t Index(uint32_t entry) {
        const uint32_t green = Level(m_eG, (entry >> 8) & 0xFF, 2, 7);
        const uint32_t red = Level(m_eR, entry & 0xFF, 3, 3);
        const uint32_t blue = Level(m_eB, (entry >> 16) & 0xFF, 3, 3);
        return static_cast<uint8_t>(32 * blue + 4 * green + red);
    }

  private:
    static uint32_t Level(uint32_t& error, uint32_t channel, int levelShift, uint32_t topLevel) {
        const uint32_t sum = error + channel;
        if (sum > 31) {
            error = 0;
            return topLevel;
        }
        error = sum & ((1u << levelShift) - 1);
        return sum >> levelShift;
    }

    uint32_t m_eR = 0, m_eG = 0, m_eB = 0;
};

void Convert8(const Rows& rows, const uint32_t* table) {
    CubeDitherer ditherer;
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* in = rows.SourceRow(r);
        uint8_t* out0 = rows.Slot0Row(r);
        uint8_t* out1 = rows.Slot1Row(r);
        for (int32_t g = 0; g < rows.groups; ++g, in += 8, out1 += 4) {
            const uint32_t s4 = table[KeyAt(in + 6)];
            out1[0] = out0[0] = ditherer.Index(table[KeyAt(in)]);
            out1[1] = out0[1] = ditherer.Index(table[KeyAt(in + 2)]);
            out1[2] = out0[2] = ditherer.Index(table[KeyAt(in + 4)]);
            out1[3] = out0[3] = ditherer.Index(s4);
            out0 += 4;
            if (rows.widen) *out0++ = ditherer.Index(s4);
        }
    }
}

}  // namespace

void ConvertPicture(const ScreenFormat& screen, const PictureGeometry& geometry,
                    const uint8_t* source, uint8_t* slot0, uint8_t* slot1) {
    const int bytesPerPixel = PixelSizeForBitCount(screen.m_nScreenBits);
    if (bytesPerPixel == 0 || !source || !slot0 || !slot1) return;
    const int32_t width = geometry.m_width;
    const int32_t height = geometry.m_height;
    if (width <= 0 || height <= 0 || height > geometry.m_displayHeight) return;

    Rows rows{};
    rows.source = source;
    rows.slot0 = slot0;
    rows.slot1 = slot1;
    rows.sourceRowBytes = int64_t{width} * 2;
    rows.stride = geometry.m_stride;
    rows.height = height;
    rows.groups = width / 4;
    rows.widen = geometry.m_widen != 0;
    // A geometry whose rows do not fit the slots would write past them.
    const int64_t slot0RowBytes = int64_t{rows.groups} * (rows.widen ? 5 : 4) * bytesPerPixel;
    if (slot0RowBytes > rows.stride) return;

    switch (screen.m_nScreenBits) {
        case 8:
            if (screen.m_pConvTableRgb) Convert8(rows, screen.m_pConvTableRgb.data());
            break;
        case 16:
            if (screen.m_pConvTable16) Convert16(rows, screen.m_pConvTable16.data());
            break;
        case 24:
            if (screen.m_pConvTableRgb) ConvertTrueColour<3>(rows, screen.m_pConvTableRgb.data());
            break;
        case 32:
            if (screen.m_pConvTable32) ConvertTrueColour<4>(rows, screen.m_pConvTable32.data());
            break;
        default:
            break;
    }
}

}  // namespace pelmora
