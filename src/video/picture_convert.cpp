#include "video/picture_convert.h"

#include <bit>
#include <cstring>

#include "video/picture_rows.h"
#include "video/pixel_size.h"
#include "video/vector_clones.h"

namespace pelmora {

using namespace convert;

namespace {

inline void Store24(uint8_t* out, uint32_t pixel) {
    std::memcpy(out, &pixel, 3);
}

// The channels of every screen pixel have their two lowest bits clear, so half the sum of two
// pixels is their average channel by channel with no carry between channels.
inline uint32_t Between(uint32_t left, uint32_t right) {
    return static_cast<uint32_t>((uint64_t{left} + right) >> 1);
}

// Pixels `x` onwards of one row, group by group: what the vector loops leave, and every pixel
// of screens whose rule is not one of the fixed ones. A widened group repeats its last pixel
// at 16 bits and puts the average of its middle pixels between them at 24 and 32.
template <int kBytes, class Rule>
[[gnu::always_inline]] inline void GroupsFrom(const Rule& rule, const uint8_t* __restrict in,
                                              int32_t x, int32_t pixels, bool widen,
                                              uint8_t* __restrict out0, uint8_t* __restrict out1) {
    for (; x < pixels; x += 4) {
        uint32_t q[4];
        for (int i = 0; i < 4; ++i) {
            q[i] = rule.FromPixel(MoviePixel(in, x + i));
            std::memcpy(out1 + kBytes * (x + i), q + i, kBytes);
        }
        uint8_t* to = out0 + kBytes * (widen ? x / 4 * 5 : x);
        uint32_t w[5] = {q[0], q[1], q[2], q[3], q[3]};
        if (widen && kBytes != 2) {
            w[2] = Between(q[1], q[2]);
            w[3] = q[2];
            w[4] = q[3];
        }
        for (int i = 0; i < (widen ? 5 : 4); ++i) std::memcpy(to + kBytes * i, w + i, kBytes);
    }
}

// 16-bit screens: sixteen pixels at a time from the movie row into both slots.
template <class Rule, bool kWiden>
[[gnu::always_inline]] inline void Rows16(const Rows& rows) {
    const int32_t pixels = rows.groups * 4;
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* __restrict in = rows.SourceRow(r);
        uint8_t* __restrict out0 = rows.Slot0Row(r);
        uint8_t* __restrict out1 = rows.Slot1Row(r);
        int32_t x = 0;
#ifdef PELMORA_PIXEL_VECTORS
        using U16x4 = uint16_t __attribute__((vector_size(8)));
        for (; x + 16 <= pixels; x += 16) {
            const U16x16 p = Rule::template Apply<uint16_t>(MoviePixels16(in + 2 * x));
            Store(out1 + 2 * x, p);
            if constexpr (kWiden) {
                uint8_t* to = out0 + 2 * (x / 4 * 5);
                Store(to, __builtin_shufflevector(p, p, 0, 1, 2, 3, 3, 4, 5, 6, 7, 7, 8, 9, 10,
                                                  11, 11, 12));
                Store(to + 32, U16x4(__builtin_shufflevector(p, p, 13, 14, 15, 15)));
            } else {
                Store(out0 + 2 * x, p);
            }
        }
#endif
        GroupsFrom<2>(Rule{}, in, x, pixels, kWiden, out0, out1);
    }
}

// 32-bit screens: eight pixels at a time.
template <class Rule, bool kWiden>
[[gnu::always_inline]] inline void Rows32(const Rows& rows) {
    const int32_t pixels = rows.groups * 4;
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* __restrict in = rows.SourceRow(r);
        uint8_t* __restrict out0 = rows.Slot0Row(r);
        uint8_t* __restrict out1 = rows.Slot1Row(r);
        int32_t x = 0;
#ifdef PELMORA_PIXEL_VECTORS
        using U32x2 = uint32_t __attribute__((vector_size(8)));
        for (; x + 8 <= pixels; x += 8) {
            const auto wide = __builtin_convertvector(MoviePixels8(in + 2 * x), U32x8);
            const U32x8 p = Rule::template Apply<uint32_t>(wide);
            Store(out1 + 4 * x, p);
            if constexpr (kWiden) {
                // Lanes 1 and 5 hold the averages of the groups' middle pixels.
                const U32x8 half = p >> 1;
                const U32x8 between = half + __builtin_shufflevector(half, half, 1, 2, 3, 4, 5,
                                                                     6, 7, 0);
                uint8_t* to = out0 + 4 * (x / 4 * 5);
                Store(to, __builtin_shufflevector(p, between, 0, 1, 9, 2, 3, 4, 5, 13));
                Store(to + 32, U32x2(__builtin_shufflevector(p, p, 6, 7)));
            } else {
                Store(out0 + 4 * x, p);
            }
        }
#endif
        GroupsFrom<4>(Rule{}, in, x, pixels, kWiden, out0, out1);
    }
}

// 24-bit screens: eight pixels at a time, built as 32-bit words and packed into three bytes
// each by one byte shuffle. Each step stores a whole vector, more bytes than its pixels take;
// the next step writes over them, so the steps stop while the vector falls within the row.
template <bool kWiden>
[[gnu::always_inline]] inline void Rows24(const Rows& rows) {
    const int32_t pixels = rows.groups * 4;
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* __restrict in = rows.SourceRow(r);
        uint8_t* __restrict out0 = rows.Slot0Row(r);
        uint8_t* __restrict out1 = rows.Slot1Row(r);
        int32_t x = 0;
#ifdef PELMORA_PIXEL_VECTORS
        // With one group after the step, the row has room for the vector in both slots.
        for (; x + 12 <= pixels; x += 8) {
            const auto wide = __builtin_convertvector(MoviePixels8(in + 2 * x), U32x8);
            const U32x8 p = Rule24::Apply<uint32_t>(wide);
            const auto bytes = std::bit_cast<U8x32>(p);
            const U8x32 packed =
                __builtin_shufflevector(bytes, bytes, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16,
                                        17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30, 0, 0, 0, 0,
                                        0, 0, 0, 0);
            Store(out1 + 3 * x, packed);
            if constexpr (kWiden) {
                const U32x8 half = p >> 1;
                const U32x8 between = half + __builtin_shufflevector(half, half, 1, 2, 3, 4, 5,
                                                                     6, 7, 0);
                const auto mid = std::bit_cast<U8x32>(between);
                // Pixels 0 1 (1+2)/2 2 3 4 5 (5+6)/2 6 7 of the step, three bytes each.
                const U8x32 widened = __builtin_shufflevector(
                    bytes, mid, 0, 1, 2, 4, 5, 6, 36, 37, 38, 8, 9, 10, 12, 13, 14, 16, 17, 18,
                    20, 21, 22, 52, 53, 54, 24, 25, 26, 28, 29, 30, 0, 0);
                Store(out0 + 3 * (x / 4 * 5), widened);
            } else {
                Store(out0 + 3 * x, packed);
            }
        }
#endif
        GroupsFrom<3>(Rule24{}, in, x, pixels, kWiden, out0, out1);
    }
}

template <class Rule>
[[gnu::always_inline]] inline void AllRows16(const Rows& rows) {
    if (rows.widen) {
        Rows16<Rule, true>(rows);
    } else {
        Rows16<Rule, false>(rows);
    }
}

template <class Rule>
[[gnu::always_inline]] inline void AllRows32(const Rows& rows) {
    if (rows.widen) {
        Rows32<Rule, true>(rows);
    } else {
        Rows32<Rule, false>(rows);
    }
}

// Any other rule, pixel by pixel.
template <int kBytes>
void AnyRuleRows(const Rows& rows, const ConvRule& rule) {
    for (int32_t r = 0; r < rows.height; ++r) {
        GroupsFrom<kBytes>(rule, rows.SourceRow(r), 0, rows.groups * 4, rows.widen,
                           rows.Slot0Row(r), rows.Slot1Row(r));
    }
}

PELMORA_VECTOR_CLONES
void Convert16(const Rows& rows, const ConvRule& rule) {
    if (Rule565::Matches(rule)) {
        AllRows16<Rule565>(rows);
    } else if (Rule555::Matches(rule)) {
        AllRows16<Rule555>(rows);
    } else {
        AnyRuleRows<2>(rows, rule);
    }
}

PELMORA_VECTOR_CLONES
void Convert32(const Rows& rows, const ConvRule& rule) {
    if (Rule32::Matches(rule)) {
        AllRows32<Rule32>(rows);
    } else {
        AnyRuleRows<4>(rows, rule);
    }
}

PELMORA_VECTOR_CLONES
void Convert24(const Rows& rows) {
    if (rows.widen) {
        Rows24<true>(rows);
    } else {
        Rows24<false>(rows);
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
            Convert8(rows);
            break;
        case 16:
            Convert16(rows, rule);
            break;
        case 24:
            Convert24(rows);
            break;
        case 32:
            Convert32(rows, rule);
            break;
        default:
            break;
    }
}

}  // namespace pelmora
