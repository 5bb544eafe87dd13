#include "video/picture_convert.h"

#include <bit>
#include <cstring>

#include "video/pixel_size.h"
#include "video/vector_clones.h"

namespace pelmora {
namespace {

// Screen pixels are stored in the little-endian byte order of the screen format.
static_assert(std::endian::native == std::endian::little);

// Rows are converted in runs of this many pixels (a multiple of 4) through a buffer on the
// stack: one vector pass turns the movie pixels into screen pixels, the stores follow.
constexpr int32_t kRun = 256;

inline void Store16(uint8_t* out, uint16_t pixel) {
    std::memcpy(out, &pixel, 2);
}
inline void Store24(uint8_t* out, uint32_t pixel) {
    std::memcpy(out, &pixel, 3);
}
inline void Store32(uint8_t* out, uint32_t pixel) {
    std::memcpy(out, &pixel, 4);
}

// The channels of every screen pixel have their two lowest bits clear, so half the sum of two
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

// `count` big-endian movie pixels into screen pixels.
[[gnu::always_inline]] inline void ScreenPixels(const ConvRule& rule, const uint8_t* __restrict in,
                                                int32_t count, uint32_t* __restrict out) {
    for (int32_t x = 0; x < count; ++x) {
        out[x] = rule.FromPixel((uint32_t{in[2 * x]} << 8) | in[2 * x + 1]);
    }
}

// Calls `run` with each run of a row's pixels: its screen pixels, how many, where it starts.
template <class Run>
[[gnu::always_inline]] inline void EachRun(const ConvRule& rule, const uint8_t* in, int32_t pixels,
                                           Run run) {
    uint32_t buffer[kRun];
    for (int32_t first = 0; first < pixels; first += kRun) {
        const int32_t count = pixels - first < kRun ? pixels - first : kRun;
        ScreenPixels(rule, in + 2 * first, count, buffer);
        run(buffer, count, first);
    }
}

PELMORA_VECTOR_CLONES
void Convert16(const Rows& rows, const ConvRule& rule) {
    const int32_t pixels = rows.groups * 4;
    for (int32_t r = 0; r < rows.height; ++r) {
        uint8_t* out0 = rows.Slot0Row(r);
        uint8_t* out1 = rows.Slot1Row(r);
        EachRun(rule, rows.SourceRow(r), pixels,
                [&](const uint32_t* __restrict p, int32_t count, int32_t first) {
                    uint8_t* __restrict to1 = out1 + 2 * first;
                    for (int32_t k = 0; k < count; ++k) {
                        Store16(to1 + 2 * k, static_cast<uint16_t>(p[k]));
                    }
                    if (!rows.widen) return;
                    // A widened group repeats its last pixel.
                    uint8_t* __restrict to0 = out0 + 2 * (first / 4 * 5);
                    for (int32_t g = 0; g < count / 4; ++g) {
                        for (int k = 0; k < 4; ++k) {
                            Store16(to0 + 10 * g + 2 * k, static_cast<uint16_t>(p[4 * g + k]));
                        }
                        Store16(to0 + 10 * g + 8, static_cast<uint16_t>(p[4 * g + 3]));
                    }
                });
        if (!rows.widen) std::memcpy(out0, out1, static_cast<size_t>(pixels) * 2);
    }
}

// 24- and 32-bit screens differ only in the size of a pixel; a widened group puts the average of
// its middle pixels between them.
template <int kBytes>
void ConvertTrueColourRows(const Rows& rows, const ConvRule& rule) {
    const auto store = [](uint8_t* out, uint32_t pixel) {
        if constexpr (kBytes == 3) {
            Store24(out, pixel);
        } else {
            Store32(out, pixel);
        }
    };
    const int32_t pixels = rows.groups * 4;
    for (int32_t r = 0; r < rows.height; ++r) {
        uint8_t* out0 = rows.Slot0Row(r);
        uint8_t* out1 = rows.Slot1Row(r);
        EachRun(rule, rows.SourceRow(r), pixels,
                [&](const uint32_t* __restrict p, int32_t count, int32_t first) {
                    uint8_t* __restrict to1 = out1 + kBytes * first;
                    if constexpr (kBytes == 4) {
                        std::memcpy(to1, p, static_cast<size_t>(count) * 4);
                    } else {
                        for (int32_t k = 0; k < count; ++k) store(to1 + kBytes * k, p[k]);
                    }
                    if (!rows.widen) return;
                    uint8_t* __restrict to0 = out0 + kBytes * (first / 4 * 5);
                    for (int32_t g = 0; g < count / 4; ++g, to0 += 5 * kBytes) {
                        const uint32_t* q = p + 4 * g;
                        store(to0, q[0]);
                        store(to0 + kBytes, q[1]);
                        store(to0 + 2 * kBytes, Between(q[1], q[2]));
                        store(to0 + 3 * kBytes, q[2]);
                        store(to0 + 4 * kBytes, q[3]);
                    }
                });
        if (!rows.widen) std::memcpy(out0, out1, static_cast<size_t>(pixels) * kBytes);
    }
}

PELMORA_VECTOR_CLONES
void Convert24(const Rows& rows, const ConvRule& rule) {
    ConvertTrueColourRows<3>(rows, rule);
}

PELMORA_VECTOR_CLONES
void Convert32(const Rows& rows, const ConvRule& rule) {
    ConvertTrueColourRows<4>(rows, rule);
}

// Error diffusion onto the colour cube: each channel's remainder is carried to the next pixel,
// across rows too, and a channel that overflows its top level drops its error. The carried
// error makes this one chain through the whole picture; only the channels' values come from
// vector code.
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

PELMORA_VECTOR_CLONES
void Convert8(const Rows& rows, const ConvRule& rule) {
    CubeDitherer ditherer;
    const int32_t pixels = rows.groups * 4;
    for (int32_t r = 0; r < rows.height; ++r) {
        uint8_t* out0 = rows.Slot0Row(r);
        uint8_t* out1 = rows.Slot1Row(r);
        EachRun(rule, rows.SourceRow(r), pixels,
                [&](const uint32_t* p, int32_t count, int32_t first) {
                    uint8_t* to0 = out0 + (rows.widen ? first / 4 * 5 : first);
                    uint8_t* to1 = out1 + first;
                    for (int32_t g = 0; g < count / 4; ++g, to1 += 4) {
                        const uint32_t* q = p + 4 * g;
                        to1[0] = to0[0] = ditherer.Index(q[0]);
                        to1[1] = to0[1] = ditherer.Index(q[1]);
                        to1[2] = to0[2] = ditherer.Index(q[2]);
                        to1[3] = to0[3] = ditherer.Index(q[3]);
                        to0 += 4;
                        if (rows.widen) *to0++ = ditherer.Index(q[3]);
                    }
                });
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

    const ConvRule& rule = screen.m_convRule;
    if (!rule.ready) return;
    switch (screen.m_nScreenBits) {
        case 8:
            Convert8(rows, rule);
            break;
        case 16:
            Convert16(rows, rule);
            break;
        case 24:
            Convert24(rows, rule);
            break;
        case 32:
            Convert32(rows, rule);
            break;
        default:
            break;
    }
}

}  // namespace pelmora
