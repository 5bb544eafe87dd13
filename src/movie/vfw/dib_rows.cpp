#include "movie/vfw/dib_rows.h"

#include <cstring>

#include "movie/vfw/dib_pixels.h"
#include "video/vector_clones.h"

namespace pelmora {
namespace {

// Every loop below is one pass over a row that reads a pixel, rearranges its channels and
// stores it, so that the compiler can turn it into vector code: shuffles for the byte layouts,
// shifts for 16-bit words. This file is built with -O3 for that (see CMakeLists.txt).

struct Rgb {
    uint32_t r, g, b;
};

inline uint32_t Widen5(uint32_t v) {
    return (v << 3) | (v >> 2);
}
inline uint32_t Widen6(uint32_t v) {
    return (v << 2) | (v >> 4);
}
inline uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct FromRgb24 {
    static constexpr int kBytes = 3;
    Rgb operator()(const uint8_t* row, int x) const {
        const uint8_t* p = row + 3 * x;
        return {p[0], p[1], p[2]};
    }
};
struct FromBgr24 {
    static constexpr int kBytes = 3;
    Rgb operator()(const uint8_t* row, int x) const {
        const uint8_t* p = row + 3 * x;
        return {p[2], p[1], p[0]};
    }
};
struct FromBgrx32 {
    static constexpr int kBytes = 4;
    Rgb operator()(const uint8_t* row, int x) const {
        const uint8_t* p = row + 4 * x;
        return {p[2], p[1], p[0]};
    }
};
struct FromRgb555 {
    static constexpr int kBytes = 2;
    Rgb operator()(const uint8_t* row, int x) const {
        const uint32_t v = Load16(row + 2 * x);
        return {Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31)};
    }
};
struct FromRgb565 {
    static constexpr int kBytes = 2;
    Rgb operator()(const uint8_t* row, int x) const {
        const uint32_t v = Load16(row + 2 * x);
        return {Widen5(v >> 11), Widen6((v >> 5) & 63), Widen5(v & 31)};
    }
};

struct ToBgrx32 {
    void operator()(uint8_t* row, int x, Rgb c) const {
        const uint32_t pixel = c.b | (c.g << 8) | (c.r << 16);
        std::memcpy(row + 4 * x, &pixel, sizeof pixel);
    }
};
struct ToBgr24 {
    void operator()(uint8_t* row, int x, Rgb c) const {
        uint8_t* p = row + 3 * x;
        p[0] = static_cast<uint8_t>(c.b);
        p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(c.r);
    }
};
struct ToShifted16 {
    uint32_t dropR, dropG, dropB, lowR, lowG, lowB;
    void operator()(uint8_t* row, int x, Rgb c) const {
        const auto pixel = static_cast<uint16_t>(
            ((c.r >> dropR) << lowR) | ((c.g >> dropG) << lowG) | ((c.b >> dropB) << lowB));
        std::memcpy(row + 2 * x, &pixel, sizeof pixel);
    }
};
// The same with the shifts of 5-5-5 or 5-6-5 as constants, which the vectoriser handles better
// (and which cancel against the widening of 5-bit sources).
template <uint32_t kDropG, uint32_t kLowR>
struct ToFixed16 {
    void operator()(uint8_t* row, int x, Rgb c) const {
        const auto pixel =
            static_cast<uint16_t>(((c.r >> 3) << kLowR) | ((c.g >> kDropG) << 5) | (c.b >> 3));
        std::memcpy(row + 2 * x, &pixel, sizeof pixel);
    }
};
using To555 = ToFixed16<3, 10>;
using To565 = ToFixed16<2, 11>;

// The tables of the packer: the 3-3-2 levels, and masks that no arithmetic above covers.
struct ToIndex332 {
    const PixelPacker& packer;
    void operator()(uint8_t* row, int x, Rgb c) const {
        row[x] = static_cast<uint8_t>(packer.Pack(
            static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b)));
    }
};
struct ToTabled {
    const PixelPacker& packer;
    void operator()(uint8_t* row, int x, Rgb c) const {
        packer.Store(row, x,
                     packer.Pack(static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                                 static_cast<uint8_t>(c.b)));
    }
};

// Three-byte pixels do not suit the vectoriser (it builds every pixel out of single bytes), so
// those rows are shuffled 16 bytes at a time in the compiler's generic vectors, which become
// one byte shuffle on processors that have one. Each step loads 16 bytes: it stops while they
// still lie within the row, and the plain loop does the rest.
#if defined(__GNUC__) && !defined(__clang__)
#define PELMORA_BYTE_SHUFFLES 1
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Bytes32 = uint8_t __attribute__((vector_size(32)));

inline Bytes16 Load16Bytes(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Four three-byte pixels into four blue, green, red, 0 words; `swap` for red first.
template <bool kSwap>
[[gnu::always_inline]] inline int ShuffleToBgrx(const uint8_t* __restrict in,
                                                uint8_t* __restrict out, int width) {
    constexpr Bytes16 kOrder = kSwap
                                   ? Bytes16{2, 1, 0, 12, 5, 4, 3, 12, 8, 7, 6, 12, 11, 10, 9, 12}
                                   : Bytes16{0, 1, 2, 12, 3, 4, 5, 12, 6, 7, 8, 12, 9, 10, 11, 12};
    constexpr Bytes16 kKeep = {255, 255, 255, 0, 255, 255, 255, 0,
                               255, 255, 255, 0, 255, 255, 255, 0};
    // Eight pixels in two halves of four, each shuffled on its own (one instruction in AVX2).
    constexpr Bytes32 kOrder8 =
        kSwap ? Bytes32{2,  1,  0,  12, 5,  4,  3,  12, 8,  7,  6,  12, 11, 10, 9,  12,
                        18, 17, 16, 28, 21, 20, 19, 28, 24, 23, 22, 28, 27, 26, 25, 28}
              : Bytes32{0,  1,  2,  12, 3,  4,  5,  12, 6,  7,  8,  12, 9,  10, 11, 12,
                        16, 17, 18, 28, 19, 20, 21, 28, 22, 23, 24, 28, 25, 26, 27, 28};
    constexpr Bytes32 kKeep8 = {255, 255, 255, 0,   255, 255, 255, 0,   255, 255, 255,
                                0,   255, 255, 255, 0,   255, 255, 255, 0,   255, 255,
                                255, 0,   255, 255, 255, 0,   255, 255, 255, 0};
    int x = 0;
    // The second half's 16 bytes end 28 bytes into the eight pixels.
    for (; x + 10 <= width; x += 8) {
        const Bytes32 both = __builtin_shufflevector(
            Load16Bytes(in + 3 * x), Load16Bytes(in + 3 * x + 12), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
            11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        const Bytes32 pixels = __builtin_shuffle(both, kOrder8) & kKeep8;
        std::memcpy(out + 4 * x, &pixels, sizeof pixels);
    }
    for (; x + 6 <= width; x += 4) {
        const Bytes16 pixels = __builtin_shuffle(Load16Bytes(in + 3 * x), kOrder) & kKeep;
        std::memcpy(out + 4 * x, &pixels, sizeof pixels);
    }
    return x;
}

// Five red, green, blue pixels into five blue, green, red ones (the 16th byte stored is the
// next pixel's first, which the next step writes again).
[[gnu::always_inline]] inline int ShuffleRgbToBgr(const uint8_t* __restrict in,
                                                  uint8_t* __restrict out, int width) {
    constexpr Bytes16 kOrder = {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15};
    int x = 0;
    for (; x + 6 <= width; x += 5) {
        const Bytes16 pixels = __builtin_shuffle(Load16Bytes(in + 3 * x), kOrder);
        std::memcpy(out + 3 * x, &pixels, sizeof pixels);
    }
    return x;
}
#endif

// The pixels of a row that a loop of its own for the pair has done; none for the other pairs.
template <class From, class To>
[[gnu::always_inline]] inline int Shuffled(const uint8_t*, uint8_t*, int) {
    return 0;
}
#ifdef PELMORA_BYTE_SHUFFLES
template <>
[[gnu::always_inline]] inline int Shuffled<FromRgb24, ToBgrx32>(const uint8_t* in, uint8_t* out,
                                                                int width) {
    return ShuffleToBgrx<true>(in, out, width);
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromBgr24, ToBgrx32>(const uint8_t* in, uint8_t* out,
                                                                int width) {
    return ShuffleToBgrx<false>(in, out, width);
}
// 5-5-5 words into blue, green, red words: the channels spread 8 bits apart first, so that one
// shift pair widens all three at once.
template <>
[[gnu::always_inline]] inline int Shuffled<FromRgb555, ToBgrx32>(const uint8_t* in, uint8_t* out,
                                                                 int width) {
    for (int x = 0; x < width; ++x) {
        const uint32_t v = Load16(in + 2 * x);
        const uint32_t spread = (v & 0x1F) | ((v & 0x3E0) << 3) | ((v & 0x7C00) << 6);
        const uint32_t pixel = (spread << 3) | ((spread >> 2) & 0x070707);
        std::memcpy(out + 4 * x, &pixel, sizeof pixel);
    }
    return width;
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromRgb24, ToBgr24>(const uint8_t* in, uint8_t* out,
                                                               int width) {
    return ShuffleRgbToBgr(in, out, width);
}
#endif

template <class From, class To>
[[gnu::always_inline]] inline void Row(const uint8_t* __restrict in, uint8_t* __restrict out,
                                       int width, From from, To to) {
    for (int x = Shuffled<From, To>(in, out, width); x < width; ++x) to(out, x, from(in, x));
}

// Bottom-up pictures are read from their last row back to their first: each row starts below
// where the one before began, which the hardware prefetcher does not follow, and a picture read
// into a ring slot frames ago is no longer in the cache. The rows two ahead are asked for while
// this one is converted (two measured best of one, two and four at 320 x 224).
constexpr int kPrefetchRows = 2;
template <class From, class To>
[[gnu::always_inline]] inline void Rows(const RowPlan& plan, From from, To to) {
    const uint8_t* in = plan.from;
    uint8_t* out = plan.to;
    const int rowBytes = plan.width * From::kBytes;
    for (int y = 0; y < plan.rows; ++y, in += plan.fromStride, out += plan.toStride) {
        if (y + kPrefetchRows < plan.rows) {
            const uint8_t* ahead = in + kPrefetchRows * plan.fromStride;
            for (int i = 0; i < rowBytes; i += 64) __builtin_prefetch(ahead + i);
        }
        Row(in, out, plan.width, from, to);
    }
}

template <class To>
[[gnu::always_inline]] inline void FromEverySource(const RowPlan& plan, To to) {
    switch (plan.source) {
        case RowSource::Rgb24:
            Rows(plan, FromRgb24{}, to);
            break;
        case RowSource::Bgr24:
            Rows(plan, FromBgr24{}, to);
            break;
        case RowSource::Rgb555:
            Rows(plan, FromRgb555{}, to);
            break;
        case RowSource::Rgb565:
            Rows(plan, FromRgb565{}, to);
            break;
        case RowSource::Bgrx32:
            Rows(plan, FromBgrx32{}, to);
            break;
        case RowSource::Indexed8:
            break;
    }
}

template <int kBytes>
[[gnu::always_inline]] inline void IndexedRows(const RowPlan& plan) {
    const uint32_t* palette = plan.palette;
    const uint8_t* in = plan.from;
    uint8_t* out = plan.to;
    for (int y = 0; y < plan.rows; ++y, in += plan.fromStride, out += plan.toStride) {
        for (int x = 0; x < plan.width; ++x) {
            const uint32_t pixel = palette[in[x]];
            if constexpr (kBytes == 1) {
                out[x] = static_cast<uint8_t>(pixel);
            } else if constexpr (kBytes == 2) {
                const auto word = static_cast<uint16_t>(pixel);
                std::memcpy(out + 2 * x, &word, sizeof word);
            } else if constexpr (kBytes == 3) {
                out[3 * x] = static_cast<uint8_t>(pixel);
                out[3 * x + 1] = static_cast<uint8_t>(pixel >> 8);
                out[3 * x + 2] = static_cast<uint8_t>(pixel >> 16);
            } else {
                std::memcpy(out + 4 * x, &pixel, sizeof pixel);
            }
        }
    }
}

}  // namespace

PELMORA_VECTOR_CLONES
void PackRows(const PixelPacker& packer, const RowPlan& plan) {
    if (plan.source == RowSource::Indexed8) {
        if (!plan.palette) return;
        switch (packer.bytesPerPixel()) {
            case 1:
                IndexedRows<1>(plan);
                break;
            case 2:
                IndexedRows<2>(plan);
                break;
            case 3:
                IndexedRows<3>(plan);
                break;
            default:
                IndexedRows<4>(plan);
                break;
        }
        return;
    }
    switch (packer.output()) {
        case PixelPacker::Output::Bgrx32:
            FromEverySource(plan, ToBgrx32{});
            break;
        case PixelPacker::Output::Bgr24:
            FromEverySource(plan, ToBgr24{});
            break;
        case PixelPacker::Output::Shifted16: {
            const auto& drop = packer.dropBits();
            const auto& low = packer.lowBits();
            const bool fives = drop[0] == 3 && drop[2] == 3 && low[1] == 5 && low[2] == 0;
            if (fives && drop[1] == 3 && low[0] == 10) {
                FromEverySource(plan, To555{});
            } else if (fives && drop[1] == 2 && low[0] == 11) {
                FromEverySource(plan, To565{});
            } else {
                FromEverySource(plan,
                                ToShifted16{drop[0], drop[1], drop[2], low[0], low[1], low[2]});
            }
            break;
        }
        case PixelPacker::Output::Index332:
            FromEverySource(plan, ToIndex332{packer});
            break;
        case PixelPacker::Output::Tabled:
            FromEverySource(plan, ToTabled{packer});
            break;
    }
}

}  // namespace pelmora
