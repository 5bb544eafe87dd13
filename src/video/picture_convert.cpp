#include "video/picture_convert.h"

#include <cstring>
#include <type_traits>

#include "video/picture_rows.h"
#include "video/pixel_size.h"
#include "video/vector_clones.h"

namespace pelmora {

using namespace convert;

namespace {

// The channels of every screen pixel have their two lowest bits clear, so half the sum of two
// pixels is their average channel by channel with no carry between channels.
inline uint32_t Between(uint32_t left, uint32_t right) {
    return static_cast<uint32_t>((uint64_t{left} + right) >> 1);
}

// One row group by group, for screens whose rule is not one of the fixed ones and for
// compilers without the vector types. A widened group repeats its last pixel at 16 bits and
// puts the average of its middle pixels between them at 24 and 32.
template <int kBytes, class Rule>
[[gnu::always_inline]] inline void GroupsOfRow(const Rule& rule, const uint8_t* __restrict in,
                                               int32_t pixels, bool widen, uint8_t* __restrict out0,
                                               uint8_t* __restrict out1) {
    for (int32_t x = 0; x < pixels; x += 4) {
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

template <int kBytes, class Rule>
void AnyRuleRows(const Rows& rows, const Rule& rule) {
    for (int32_t r = 0; r < rows.height; ++r) {
        GroupsOfRow<kBytes>(rule, rows.SourceRow(r), rows.groups * 4, rows.widen, rows.Slot0Row(r),
                            rows.Slot1Row(r));
    }
}

#ifdef PELMORA_PIXEL_VECTORS
using U16x4 = uint16_t __attribute__((vector_size(8)));
using U32x2 = uint32_t __attribute__((vector_size(8)));
using U64x4 = uint64_t __attribute__((vector_size(32)));

// Converts rows sixteen pixels at a time with `chunk(exact, in, out0, out1)`, which reads 32
// bytes of movie pixels and writes their pixels into both slots, and unless `exact` is true,
// up to `kSpare0` / `kSpare1` bytes more that the next chunk writes over. A row's last chunk is
// exact; a row whose pixels do not fill its last chunk ends through buffers on the stack.
template <int kBytes, bool kWiden, int kSpare0, int kSpare1, class Chunk>
[[gnu::always_inline]] inline void ChunkRows(const Rows& rows, Chunk chunk) {
    constexpr int kOut0 = kWiden ? 5 : 4;  // slot 0 pixels per group
    constexpr std::true_type kExact;
    constexpr std::false_type kSpare;
    const int32_t pixels = rows.groups * 4;
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* in = rows.SourceRow(r);
        uint8_t* out0 = rows.Slot0Row(r);
        uint8_t* out1 = rows.Slot1Row(r);
        int32_t x = 0;
        for (; x + 16 < pixels; x += 16) {
            chunk(kSpare, in + 2 * x, out0 + kBytes * (x / 4 * kOut0), out1 + kBytes * x);
        }
        if (x + 16 == pixels) {
            chunk(kExact, in + 2 * x, out0 + kBytes * (x / 4 * kOut0), out1 + kBytes * x);
            continue;
        }
        if (x == pixels) continue;
        uint8_t from[32] = {};
        uint8_t to0[16 / 4 * kOut0 * kBytes + kSpare0];
        uint8_t to1[16 * kBytes + kSpare1];
        const int32_t left = pixels - x;
        std::memcpy(from, in + 2 * x, 2 * static_cast<size_t>(left));
        chunk(kSpare, from, to0, to1);
        std::memcpy(out0 + kBytes * (x / 4 * kOut0), to0,
                    static_cast<size_t>(left / 4 * kOut0 * kBytes));
        std::memcpy(out1 + kBytes * x, to1, static_cast<size_t>(left * kBytes));
    }
}

// Sixteen movie pixels as colours of 32-bit screens (bytes blue, green, red, 0; each
// channel's 6 bits at the top of its byte, the shared low bit the lowest of the six): pixels
// 0-7 and 8-15. The channels are built in 16-bit lanes from the bytes as stored (see
// Pixels16), blue and green in one word and red in another, and then interleaved.
struct Colours {
    U32x8 first, second;
};
[[gnu::always_inline]] inline Colours ColoursOf16(const uint8_t* in) {
    // Pixels 0-3 8-11 4-7 12-15, so that interleaving within each half of the vector keeps
    // them in order.
    const auto quarters = Load<U64x4>(in);
    const auto r = As<U16x16>(__builtin_shufflevector(quarters, quarters, 0, 2, 1, 3));
    const U16x16 q = r >> 6;
    const U16x16 shared = q & 0x04;
    const U16x16 blueGreen = (q & 0xFC) | (((r & 0xF8) | shared) << 8);
    const U16x16 red = ((r << 5) & 0xE0) | ((r >> 11) & 0x18) | shared;
    return {As<U32x8>(__builtin_shufflevector(blueGreen, red, 0, 16, 1, 17, 2, 18, 3, 19, 8, 24, 9,
                                              25, 10, 26, 11, 27)),
            As<U32x8>(__builtin_shufflevector(blueGreen, red, 4, 20, 5, 21, 6, 22, 7, 23, 12, 28,
                                              13, 29, 14, 30, 15, 31))};
}

// Of eight 32-bit pixels, the averages of each group's middle pixels in lanes 1 and 5.
[[gnu::always_inline]] inline U32x8 Middles(const U32x8& p) {
    const U32x8 half = p >> 1;
    return half + __builtin_shufflevector(half, half, 0, 2, 2, 3, 4, 6, 6, 7);
}

// Sixteen movie pixels as pixels of the probed 16-bit screens, taken from their bytes as
// stored (b0 | b1 << 8, where the movie's number is b0 << 8 | b1: green 7-3, red 2-0 and
// 15-14, blue 13-9, the shared low bit 8), so that no byte swap is needed. 5-6-5 screens keep
// the shared bit as green's lowest; 5-5-5 screens drop it.
template <class Rule>
[[gnu::always_inline]] inline U16x16 Pixels16(const uint8_t* in) {
    const U16x16 r = Load<U16x16>(in);
    if constexpr (std::is_same_v<Rule, Rule565>) {
        return (r << 13) | ((r >> 3) & 0x1820) | ((r << 3) & 0x07C0) | ((r >> 9) & 0x1F);
    } else {
        static_assert(std::is_same_v<Rule, Rule555>);
        return ((r << 12) & 0x7000) | ((r >> 4) & 0x0C00) | ((r << 2) & 0x03E0) | ((r >> 9) & 0x1F);
    }
}

// 16-bit screens.
template <class Rule, bool kWiden>
[[gnu::always_inline]] inline void Rows16(const Rows& rows) {
    ChunkRows<2, kWiden, 0, 0>(rows, [](auto, const uint8_t* in, uint8_t* out0, uint8_t* out1) {
        const U16x16 p = Pixels16<Rule>(in);
        Store(out1, p);
        if constexpr (kWiden) {
            Store(out0, __builtin_shufflevector(p, p, 0, 1, 2, 3, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11,
                                                11, 12));
            Store(out0 + 32, U16x4(__builtin_shufflevector(p, p, 13, 14, 15, 15)));
        } else {
            Store(out0, p);
        }
    });
}

// 32-bit screens whose rule is the probed one.
template <bool kWiden>
[[gnu::always_inline]] inline void Rows32(const Rows& rows) {
    ChunkRows<4, kWiden, 0, 0>(rows, [](auto, const uint8_t* in, uint8_t* out0, uint8_t* out1) {
        const Colours c = ColoursOf16(in);
        Store(out1, c.first);
        Store(out1 + 32, c.second);
        if constexpr (kWiden) {
            const U32x8 halves[2] = {c.first, c.second};
            for (int h = 0; h < 2; ++h) {
                const U32x8& p = halves[h];
                const U32x8 between = Middles(p);
                Store(out0 + 40 * h, __builtin_shufflevector(p, between, 0, 1, 9, 2, 3, 4, 5, 13));
                Store(out0 + 40 * h + 32, U32x2(__builtin_shufflevector(p, p, 6, 7)));
            }
        } else {
            Store(out0, c.first);
            Store(out0 + 32, c.second);
        }
    });
}

// 24-bit screens: the 32-bit colours, each group of them packed into three bytes a pixel by
// one byte shuffle within each half of the vector and stored 16 bytes at a time.
template <bool kWiden>
[[gnu::always_inline]] inline void Rows24(const Rows& rows) {
    constexpr int kSpare0 = kWiden ? 2 : 8;
    ChunkRows<3, kWiden, kSpare0, 8>(
        rows, [](auto exact, const uint8_t* in, uint8_t* out0, uint8_t* out1) {
            // The last store of an exact chunk stores only its pixels' bytes: their first 16
            // and their last 16.
            const auto storeLast = [](uint8_t* to, const auto& v, auto bytes) {
                if constexpr (decltype(exact)::value) {
                    constexpr int kEnd = decltype(bytes)::value;
                    static_assert(kEnd > 16 && kEnd <= 32);
                    const auto b = As<U8x32>(v);
                    Store(to, __builtin_shufflevector(b, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                      12, 13, 14, 15));
                    Store(to + kEnd - 16,
                          __builtin_shufflevector(b, b, kEnd - 16, kEnd - 15, kEnd - 14, kEnd - 13,
                                                  kEnd - 12, kEnd - 11, kEnd - 10, kEnd - 9,
                                                  kEnd - 8, kEnd - 7, kEnd - 6, kEnd - 5, kEnd - 4,
                                                  kEnd - 3, kEnd - 2, kEnd - 1));
                } else {
                    Store(to, v);
                }
            };
            const Colours c = ColoursOf16(in);
            const U32x8 halves[2] = {c.first, c.second};
            for (int h = 0; h < 2; ++h) {
                const auto bytes = As<U8x32>(halves[h]);
                // Each half of the vector packed into 12 bytes, and the two put together.
                const auto packed = As<U32x8>(__builtin_shufflevector(
                    bytes, bytes, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15, 16, 17,
                    18, 20, 21, 22, 24, 25, 26, 28, 29, 30, 31, 31, 31, 31));
                const U32x8 plain = __builtin_shufflevector(packed, packed, 0, 1, 2, 4, 5, 6, 7, 7);
                if (h == 0) {
                    Store(out1, plain);
                } else {
                    storeLast(out1 + 24, plain, std::integral_constant<int, 24>{});
                }
                if constexpr (kWiden) {
                    // The half's packed bytes with its second half starting at pixel 4, so that
                    // each half of the vector holds what its half of the widened pixels needs.
                    const auto overlapping =
                        As<U8x32>(__builtin_shufflevector(packed, packed, 0, 1, 2, 4, 4, 5, 6, 7));
                    const auto mid = As<U8x32>(Middles(halves[h]));
                    // Pixels 0 1 (1+2)/2 2 3 4 5 (5+6)/2 6 7, three bytes each.
                    const U8x32 widened = __builtin_shufflevector(
                        overlapping, mid, 0, 1, 2, 3, 4, 5, 36, 37, 38, 6, 7, 8, 9, 10, 11, 12, 17,
                        18, 19, 20, 21, 52, 53, 54, 22, 23, 24, 25, 26, 27, 27, 27);
                    if (h == 0) {
                        Store(out0, widened);
                    } else {
                        storeLast(out0 + 30, widened, std::integral_constant<int, 30>{});
                    }
                } else if (h == 0) {
                    Store(out0, plain);
                } else {
                    storeLast(out0 + 24, plain, std::integral_constant<int, 24>{});
                }
            }
        });
}
#else
template <class Rule, bool kWiden>
void Rows16(const Rows& rows) {
    AnyRuleRows<2>(rows, Rule{});
}
template <bool kWiden>
void Rows32(const Rows& rows) {
    AnyRuleRows<4>(rows, Rule32{});
}
template <bool kWiden>
void Rows24(const Rows& rows) {
    AnyRuleRows<3>(rows, Rule24{});
}
#endif

template <class Rule>
[[gnu::always_inline]] inline void AllRows16(const Rows& rows) {
    if (rows.widen) {
        Rows16<Rule, true>(rows);
    } else {
        Rows16<Rule, false>(rows);
    }
}

[[gnu::always_inline]] inline void AllRows32(const Rows& rows) {
    if (rows.widen) {
        Rows32<true>(rows);
    } else {
        Rows32<false>(rows);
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
        AllRows32(rows);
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
