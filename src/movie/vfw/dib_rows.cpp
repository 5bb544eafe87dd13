#include "movie/vfw/dib_rows.h"

#include <array>
#include <cstring>

#include "movie/vfw/dib_pixels.h"
#include "video/vector_clones.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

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

// The nearest of the evenly spread 3-3-2 levels, (v · levels + 127) / 255 as the packer's
// tables hold it, with the division by 255 done by shifts: exact for every 8-bit v, and all of
// it fits 16-bit lanes, so a row of look-ups becomes vector arithmetic.
template <uint32_t kLevels>
inline uint32_t NearestLevel(uint32_t v) {
    const uint32_t t = v * kLevels + 128;
    return (t + (t >> 8)) >> 8;
}
struct ToIndex332 {
    void operator()(uint8_t* row, int x, Rgb c) const {
        row[x] = static_cast<uint8_t>((NearestLevel<7>(c.r) << 5) | (NearestLevel<7>(c.g) << 2) |
                                      NearestLevel<3>(c.b));
    }
};
// The tables of the packer, for masks that no arithmetic above covers.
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
// 3-3-2 indices of sixteen three-byte pixels a step. The channels are gathered into a vector
// each; then a channel's level is a look-up by its top four bits (a byte shuffle) plus one
// where its low four bits reach the next level, which no run of 16 values passes twice: the
// vectoriser makes nothing like this of the packer's tables or of the division by 255.
struct NibbleLevels {
    Bytes16 base;   // the level of the top four bits with a low nibble of 0, already shifted
    Bytes16 below;  // the low nibbles that stay at that level go up to this one
    Bytes16 step;   // one level, shifted
};

template <uint32_t kLevels, uint32_t kShift>
NibbleLevels MakeNibbleLevels() {
    NibbleLevels levels{};
    for (uint32_t high = 0; high < 16; ++high) {
        const uint32_t base = NearestLevel<kLevels>(16 * high);
        uint32_t below = 15;
        while (below > 0 && NearestLevel<kLevels>(16 * high + below) != base) --below;
        levels.base[high] = static_cast<uint8_t>(base << kShift);
        levels.below[high] = static_cast<uint8_t>(below);
        levels.step[high] = static_cast<uint8_t>(1u << kShift);
    }
    return levels;
}

[[gnu::always_inline]] inline Bytes16 LevelsOf(Bytes16 channel, const NibbleLevels& levels) {
    using Signed16 = int8_t __attribute__((vector_size(16)));
    const Bytes16 high = channel >> 4;
    const Bytes16 low = channel & 15;
    const auto up = reinterpret_cast<Bytes16>(
        reinterpret_cast<Signed16>(low) >
        reinterpret_cast<Signed16>(__builtin_shuffle(levels.below, high)));
    return __builtin_shuffle(levels.base, high) + (up & levels.step);
}

// Channel `kAt` (0, 1 or 2 bytes into each pixel) of sixteen pixels in 48 bytes.
template <int kAt>
[[gnu::always_inline]] inline Bytes16 Gather(Bytes16 a, Bytes16 b, Bytes16 c) {
    if constexpr (kAt == 0) {
        const Bytes16 ab =
            __builtin_shuffle(a, b, Bytes16{0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0});
        return __builtin_shuffle(ab, c,
                                 Bytes16{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29});
    } else if constexpr (kAt == 1) {
        const Bytes16 ab = __builtin_shuffle(
            a, b, Bytes16{1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0});
        return __builtin_shuffle(ab, c,
                                 Bytes16{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 21, 24, 27, 30});
    } else {
        const Bytes16 ab =
            __builtin_shuffle(a, b, Bytes16{2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0});
        return __builtin_shuffle(ab, c,
                                 Bytes16{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 19, 22, 25, 28, 31});
    }
}

struct Index332Levels {
    NibbleLevels red = MakeNibbleLevels<7, 5>();
    NibbleLevels green = MakeNibbleLevels<7, 2>();
    NibbleLevels blue = MakeNibbleLevels<3, 0>();
};
const Index332Levels kIndex332Levels;

#if defined(__x86_64__)
#define PELMORA_INDEX332_AVX2 1
// The same with 32 pixels a step, each half of the registers doing sixteen of them: AVX2's
// byte shuffles work within halves, which the compiler's generic vectors cannot be told.
#define PELMORA_AVX2 [[gnu::target("avx2")]]

PELMORA_AVX2 inline __m256i BothHalves(const Bytes16& bytes) {
    __m128i half;
    std::memcpy(&half, &bytes, sizeof half);
    return _mm256_broadcastsi128_si256(half);
}
PELMORA_AVX2 inline __m256i BothHalves(const std::array<uint8_t, 16>& bytes) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data())));
}

// Where channel `at` of sixteen pixels lies in the 16 bytes that start `from` bytes into them;
// 0x80 (a zero) for the pixels whose channel lies elsewhere.
constexpr std::array<uint8_t, 16> GatherFrom(int at, int from) {
    std::array<uint8_t, 16> order{};
    for (int i = 0; i < 16; ++i) {
        const int byte = 3 * i + at - from;
        order[static_cast<size_t>(i)] = byte >= 0 && byte < 16 ? static_cast<uint8_t>(byte) : 0x80;
    }
    return order;
}

struct Avx2Levels {
    __m256i base, below, step;
};
PELMORA_AVX2 inline Avx2Levels ToAvx2(const NibbleLevels& levels) {
    return {BothHalves(levels.base), BothHalves(levels.below), BothHalves(levels.step)};
}

PELMORA_AVX2 inline __m256i LevelsOf(__m256i channel, const Avx2Levels& levels) {
    const __m256i nibbles = _mm256_set1_epi8(15);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(channel, 4), nibbles);
    const __m256i low = _mm256_and_si256(channel, nibbles);
    const __m256i up = _mm256_cmpgt_epi8(low, _mm256_shuffle_epi8(levels.below, high));
    return _mm256_add_epi8(_mm256_shuffle_epi8(levels.base, high),
                           _mm256_and_si256(up, levels.step));
}

template <int kAt>
PELMORA_AVX2 inline __m256i Gather(__m256i a, __m256i b, __m256i c) {
    static constexpr std::array<uint8_t, 16> kA = GatherFrom(kAt, 0), kB = GatherFrom(kAt, 16),
                                             kC = GatherFrom(kAt, 32);
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, BothHalves(kA)),
                                           _mm256_shuffle_epi8(b, BothHalves(kB))),
                           _mm256_shuffle_epi8(c, BothHalves(kC)));
}

PELMORA_AVX2 inline __m256i LoadHalves(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

template <int kRedAt, int kBlueAt>
PELMORA_AVX2 int ShuffleToIndex332Avx2(const uint8_t* __restrict in, uint8_t* __restrict out,
                                       int width) {
    const Avx2Levels red = ToAvx2(kIndex332Levels.red), green = ToAvx2(kIndex332Levels.green),
                     blue = ToAvx2(kIndex332Levels.blue);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* p = in + 3 * x;
        const __m256i a = LoadHalves(p, p + 48), b = LoadHalves(p + 16, p + 64),
                      c = LoadHalves(p + 32, p + 80);
        const __m256i index =
            _mm256_or_si256(_mm256_or_si256(LevelsOf(Gather<kRedAt>(a, b, c), red),
                                            LevelsOf(Gather<1>(a, b, c), green)),
                            LevelsOf(Gather<kBlueAt>(a, b, c), blue));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), index);
    }
    return x;
}

// 5-5-5 or 5-6-5 words of 32 three-byte pixels a step, from the same channel vectors: each
// word's high and low bytes are built from the channels' bytes, then interleaved.
PELMORA_AVX2 inline __m256i ShiftedBytes(__m256i bytes, int right, int left, uint8_t keep) {
    const __m256i shifted =
        right ? _mm256_srli_epi16(bytes, right) : _mm256_slli_epi16(bytes, left);
    return _mm256_and_si256(shifted, _mm256_set1_epi8(static_cast<char>(keep)));
}

template <int kRedAt, int kBlueAt, bool kGreenSix>
PELMORA_AVX2 int ShuffleTo16Avx2(const uint8_t* __restrict in, uint8_t* __restrict out, int width) {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* p = in + 3 * x;
        const __m256i a = LoadHalves(p, p + 48), b = LoadHalves(p + 16, p + 64),
                      c = LoadHalves(p + 32, p + 80);
        const __m256i red = Gather<kRedAt>(a, b, c), green = Gather<1>(a, b, c),
                      blue = Gather<kBlueAt>(a, b, c);
        __m256i high, low;
        if constexpr (kGreenSix) {
            high = _mm256_or_si256(ShiftedBytes(red, 0, 0, 0xF8), ShiftedBytes(green, 5, 0, 0x07));
            low = _mm256_or_si256(ShiftedBytes(green, 0, 3, 0xE0), ShiftedBytes(blue, 3, 0, 0x1F));
        } else {
            high = _mm256_or_si256(ShiftedBytes(red, 1, 0, 0x7C), ShiftedBytes(green, 6, 0, 0x03));
            low = _mm256_or_si256(ShiftedBytes(green, 0, 2, 0xE0), ShiftedBytes(blue, 3, 0, 0x1F));
        }
        // Each half interleaves its own sixteen pixels: halves are put back in order.
        const __m256i first = _mm256_unpacklo_epi8(low, high),
                      second = _mm256_unpackhi_epi8(low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x),
                            _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x + 32),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    return x;
}
#endif

template <int kRedAt, int kBlueAt, bool kGreenSix>
[[gnu::always_inline]] inline int ShuffleTo16(const uint8_t* in, uint8_t* out, int width) {
#ifdef PELMORA_INDEX332_AVX2
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2) return ShuffleTo16Avx2<kRedAt, kBlueAt, kGreenSix>(in, out, width);
#endif
    return 0;
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromRgb24, To565>(const uint8_t* in, uint8_t* out,
                                                             int width) {
    return ShuffleTo16<0, 2, true>(in, out, width);
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromBgr24, To565>(const uint8_t* in, uint8_t* out,
                                                             int width) {
    return ShuffleTo16<2, 0, true>(in, out, width);
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromRgb24, To555>(const uint8_t* in, uint8_t* out,
                                                             int width) {
    return ShuffleTo16<0, 2, false>(in, out, width);
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromBgr24, To555>(const uint8_t* in, uint8_t* out,
                                                             int width) {
    return ShuffleTo16<2, 0, false>(in, out, width);
}

template <int kRedAt, int kBlueAt>
[[gnu::always_inline]] inline int ShuffleToIndex332(const uint8_t* __restrict in,
                                                    uint8_t* __restrict out, int width) {
    int x = 0;
#ifdef PELMORA_INDEX332_AVX2
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2) x = ShuffleToIndex332Avx2<kRedAt, kBlueAt>(in, out, width);
#endif
    const NibbleLevels red = kIndex332Levels.red, green = kIndex332Levels.green,
                       blue = kIndex332Levels.blue;
    for (; x + 16 <= width; x += 16) {
        const uint8_t* p = in + 3 * x;
        const Bytes16 a = Load16Bytes(p), b = Load16Bytes(p + 16), c = Load16Bytes(p + 32);
        const Bytes16 index = LevelsOf(Gather<kRedAt>(a, b, c), red) |
                              LevelsOf(Gather<1>(a, b, c), green) |
                              LevelsOf(Gather<kBlueAt>(a, b, c), blue);
        std::memcpy(out + x, &index, sizeof index);
    }
    return x;
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromRgb24, ToIndex332>(const uint8_t* in, uint8_t* out,
                                                                  int width) {
    return ShuffleToIndex332<0, 2>(in, out, width);
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromBgr24, ToIndex332>(const uint8_t* in, uint8_t* out,
                                                                  int width) {
    return ShuffleToIndex332<2, 0>(in, out, width);
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromRgb24, ToBgr24>(const uint8_t* in, uint8_t* out,
                                                               int width) {
    return ShuffleRgbToBgr(in, out, width);
}
#endif

// 16-bit words into 16-bit words: widening a channel and then dropping the same bits gives the
// channel back, so these are masks and shifts on the words as they are.
template <class Word>
[[gnu::always_inline]] inline int Rewords(const uint8_t* __restrict in, uint8_t* __restrict out,
                                          int width, Word word) {
    for (int x = 0; x < width; ++x) {
        const auto pixel = static_cast<uint16_t>(word(Load16(in + 2 * x)));
        std::memcpy(out + 2 * x, &pixel, sizeof pixel);
    }
    return width;
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromRgb555, To555>(const uint8_t* in, uint8_t* out,
                                                              int width) {
    return Rewords(in, out, width, [](uint32_t v) { return v & 0x7FFF; });
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromRgb565, To565>(const uint8_t* in, uint8_t* out,
                                                              int width) {
    return Rewords(in, out, width, [](uint32_t v) { return v; });
}
// Five bits of green widened to six repeat their top bit below.
template <>
[[gnu::always_inline]] inline int Shuffled<FromRgb555, To565>(const uint8_t* in, uint8_t* out,
                                                              int width) {
    return Rewords(in, out, width,
                   [](uint32_t v) { return ((v & 0x7FE0) << 1) | ((v >> 4) & 0x20) | (v & 0x1F); });
}
template <>
[[gnu::always_inline]] inline int Shuffled<FromRgb565, To555>(const uint8_t* in, uint8_t* out,
                                                              int width) {
    return Rewords(in, out, width, [](uint32_t v) { return ((v >> 1) & 0x7FE0) | (v & 0x1F); });
}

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
            FromEverySource(plan, ToIndex332{});
            break;
        case PixelPacker::Output::Tabled:
            FromEverySource(plan, ToTabled{packer});
            break;
    }
}

}  // namespace pelmora
