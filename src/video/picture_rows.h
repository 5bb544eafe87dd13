#pragma once
// What the picture converters share: the rows of a picture and its two frame slots, the fixed
// rules of the screens the program offers and the vector types the pixel loops are written in.

#include <bit>
#include <cstdint>
#include <cstring>

#include "video/screen_format.h"

namespace pelmora::convert {

// Screen pixels are stored in the little-endian byte order of the screen format.
static_assert(std::endian::native == std::endian::little);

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

// The rule of a screen the program offers, its shifts and masks constants. The vector code
// that builds these screens' pixels straight from the movie bytes is written for these rules
// alone (Matches tells whether a probed rule is one); FromPixel computes exactly what
// ConvRule does with them.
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

// 8-bit screens: the colour-cube dither.
void Convert8(const Rows& rows);

// Movie pixel `x` of a row, its two bytes read big-endian.
[[gnu::always_inline]] inline uint32_t MoviePixel(const uint8_t* row, int32_t x) {
    uint16_t bytes;
    std::memcpy(&bytes, row + 2 * x, sizeof bytes);
    return __builtin_bswap16(bytes);
}

// Both compilers take __builtin_shufflevector (GCC from version 12); other compilers get the
// loops pixel by pixel.
#if (defined(__clang__) && __clang_major__ >= 10) || \
    (defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12)
#define PELMORA_PIXEL_VECTORS 1
using U8x32 = uint8_t __attribute__((vector_size(32)));
using U16x16 = uint16_t __attribute__((vector_size(32)));
using U32x8 = uint32_t __attribute__((vector_size(32)));

// The bits of `from` as another vector type. Not std::bit_cast: that one is a call in
// unoptimised builds, and a call that returns a 32-byte vector from code built without AVX to
// code built with it (the clones) does not agree on where the vector is.
template <class To, class From>
[[gnu::always_inline]] inline To As(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

template <class V>
[[gnu::always_inline]] inline V Load(const uint8_t* from) {
    V v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

template <class V>
[[gnu::always_inline]] inline void Store(uint8_t* to, const V& v) {
    std::memcpy(to, &v, sizeof v);
}

// Sixteen movie pixels from `in`, their bytes swapped into numbers.
[[gnu::always_inline]] inline U16x16 MoviePixels16(const uint8_t* in) {
    const U16x16 raw = Load<U16x16>(in);
    return (raw >> 8) | (raw << 8);
}
#endif

}  // namespace pelmora::convert
