#include "video/picture_convert.h"

#include <bit>
#include <cstring>

#include "video/pixel_size.h"
#include "video/vector_clones.h"

namespace pelmora {
namespace {

// Screen pixels are stored in the little-endian byte order of the screen format.
static_assert(std::endian::native == std::endian::little);

// 8- and 24-bit rows are converted in runs of this many pixels (a multiple of 4) through a
// buffer on the stack: one vector pass turns the movie pixels into screen pixels, the dither
// or the three-byte stores follow.
constexpr int32_t kRun = 256;

inline void Store24(uint8_t* out, uint32_t pixel) {
    std::memcpy(out, &pixel, 3);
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

// A rule whose shifts and masks are constants, so that the vector code needs no shift by a
// register and folds what cancels; it computes exactly what ConvRule does with them.
template <uint32_t kL0, uint32_t kR0, uint32_t kM0, uint32_t kL1, uint32_t kR1, uint32_t kM1,
          uint32_t kL2, uint32_t kR2, uint32_t kM2>
struct FixedRule {
    static constexpr ConvRule kRule{true, {kL0, kL1, kL2}, {kR0, kR1, kR2}, {kM0, kM1, kM2}};
    static bool Matches(const ConvRule& rule) {
        return rule.leftShift == kRule.leftShift && rule.rightShift == kRule.rightShift &&
               rule.masks == kRule.masks;
    }
    uint32_t FromPixel(uint32_t value) const { return kRule.FromPixel(value); }
};

// The probed rules of the screens the program offers (DisplayFormatForBits).
using Rule32 = FixedRule<18, 0, 0xFF0000, 10, 0, 0x00FF00, 2, 0, 0x0000FF>;
using Rule24 = Rule32;
using Rule565 = FixedRule<10, 0, 0xF800, 5, 0, 0x07E0, 0, 1, 0x001F>;
using Rule555 = FixedRule<9, 0, 0x7C00, 4, 0, 0x03E0, 0, 1, 0x001F>;
using Rule8 = FixedRule<0, 1, 0x00001F, 7, 0, 0x001F00, 15, 0, 0x1F0000>;

// Movie pixel `x` of a row, its two bytes read big-endian.
[[gnu::always_inline]] inline uint32_t MoviePixel(const uint8_t* row, int32_t x) {
    uint16_t bytes;
    std::memcpy(&bytes, row + 2 * x, sizeof bytes);
    return __builtin_bswap16(bytes);
}

// `count` movie pixels into screen pixels.
template <class Rule>
[[gnu::always_inline]] inline void ScreenPixels(const Rule& rule, const uint8_t* __restrict in,
                                                int32_t count, uint32_t* __restrict out) {
    for (int32_t x = 0; x < count; ++x) out[x] = rule.FromPixel(MoviePixel(in, x));
}

// Calls `run` with each run of a row's pixels: its screen pixels, how many, where it starts.
template <class Rule, class Run>
[[gnu::always_inline]] inline void EachRun(const Rule& rule, const uint8_t* in, int32_t pixels,
                                           Run run) {
    uint32_t buffer[kRun];
    for (int32_t first = 0; first < pixels; first += kRun) {
        const int32_t count = pixels - first < kRun ? pixels - first : kRun;
        ScreenPixels(rule, in + 2 * first, count, buffer);
        run(buffer, count, first);
    }
}

// 16- and 32-bit screens: one vector pass from the movie row into slot 1 (and slot 0 when
// the picture is not widened), then widened rows built from slot 1's row. A widened group
// repeats its last pixel at 16 bits and puts the average of its middle pixels between them at
// 32.
template <class Pixel, class Rule>
[[gnu::always_inline]] inline void DirectRows(const Rows& rows, const Rule& rule) {
    constexpr int kBytes = sizeof(Pixel);
    const int32_t pixels = rows.groups * 4;
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* __restrict in = rows.SourceRow(r);
        uint8_t* __restrict out0 = rows.Slot0Row(r);
        uint8_t* __restrict out1 = rows.Slot1Row(r);
        if (!rows.widen) {
            for (int32_t x = 0; x < pixels; ++x) {
                const auto pixel = static_cast<Pixel>(rule.FromPixel(MoviePixel(in, x)));
                std::memcpy(out1 + kBytes * x, &pixel, kBytes);
                std::memcpy(out0 + kBytes * x, &pixel, kBytes);
            }
            continue;
        }
        for (int32_t x = 0; x < pixels; ++x) {
            const auto pixel = static_cast<Pixel>(rule.FromPixel(MoviePixel(in, x)));
            std::memcpy(out1 + kBytes * x, &pixel, kBytes);
        }
        for (int32_t g = 0; g < rows.groups; ++g, out0 += 5 * kBytes) {
            Pixel q[4];
            std::memcpy(q, out1 + 4 * kBytes * g, sizeof q);
            std::memcpy(out0, q, 2 * kBytes);
            Pixel middle = q[3];
            if constexpr (kBytes == 4) {
                middle = Between(q[1], q[2]);
                std::memcpy(out0 + 2 * kBytes, &middle, kBytes);
                std::memcpy(out0 + 3 * kBytes, q + 2, 2 * kBytes);
            } else {
                std::memcpy(out0 + 2 * kBytes, q + 2, 2 * kBytes);
                std::memcpy(out0 + 4 * kBytes, &middle, kBytes);
            }
        }
    }
}

PELMORA_VECTOR_CLONES
void Convert16(const Rows& rows, const ConvRule& rule) {
    if (Rule565::Matches(rule)) {
        DirectRows<uint16_t>(rows, Rule565{});
    } else if (Rule555::Matches(rule)) {
        DirectRows<uint16_t>(rows, Rule555{});
    } else {
        DirectRows<uint16_t>(rows, rule);
    }
}

PELMORA_VECTOR_CLONES
void Convert32(const Rows& rows, const ConvRule& rule) {
    if (Rule32::Matches(rule)) {
        DirectRows<uint32_t>(rows, Rule32{});
    } else {
        DirectRows<uint32_t>(rows, rule);
    }
}

// `count` 32-bit pixels as three-byte ones into `out` (and `copy`, when given). Each step
// shuffles four of them into 12 bytes and stores 16; the 4 bytes too many are the next step's,
// so the steps stop while they fall within the row, and single stores finish it.
[[gnu::always_inline]] inline void Store24Run(const uint32_t* __restrict p, int32_t count,
                                              uint8_t* __restrict out, uint8_t* __restrict copy) {
    int32_t k = 0;
#if defined(__GNUC__) && !defined(__clang__)
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    constexpr Bytes16 kOrder = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15};
    for (; k + 6 <= count; k += 4) {
        Bytes16 four;
        std::memcpy(&four, p + k, sizeof four);
        const Bytes16 packed = __builtin_shuffle(four, kOrder);
        std::memcpy(out + 3 * k, &packed, sizeof packed);
        if (copy) std::memcpy(copy + 3 * k, &packed, sizeof packed);
    }
#endif
    for (; k < count; ++k) {
        Store24(out + 3 * k, p[k]);
        if (copy) Store24(copy + 3 * k, p[k]);
    }
}

// 24-bit screens: runs of 32-bit pixels, stored as three-byte ones.
PELMORA_VECTOR_CLONES
void Convert24(const Rows& rows, const ConvRule&) {
    constexpr int kBytes = 3;
    const int32_t pixels = rows.groups * 4;
    for (int32_t r = 0; r < rows.height; ++r) {
        uint8_t* out0 = rows.Slot0Row(r);
        uint8_t* out1 = rows.Slot1Row(r);
        EachRun(Rule24{}, rows.SourceRow(r), pixels,
                [&](const uint32_t* __restrict p, int32_t count, int32_t first) {
                    if (!rows.widen) {
                        Store24Run(p, count, out1 + kBytes * first, out0 + kBytes * first);
                        return;
                    }
                    Store24Run(p, count, out1 + kBytes * first, nullptr);
                    uint32_t widened[kRun / 4 * 5];
                    for (int32_t g = 0; g < count / 4; ++g) {
                        const uint32_t* q = p + 4 * g;
                        uint32_t* w = widened + 5 * g;
                        w[0] = q[0];
                        w[1] = q[1];
                        w[2] = Between(q[1], q[2]);
                        w[3] = q[2];
                        w[4] = q[3];
                    }
                    Store24Run(widened, count / 4 * 5, out0 + kBytes * (first / 4 * 5), nullptr);
                });
    }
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
void Convert8(const Rows& rows, const ConvRule&) {
    CubeDitherer ditherer;
    const int32_t pixels = rows.groups * 4;
    for (int32_t r = 0; r < rows.height; ++r) {
        uint8_t* out0 = rows.Slot0Row(r);
        uint8_t* out1 = rows.Slot1Row(r);
        EachRun(Rule8{}, rows.SourceRow(r), pixels,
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
