// Error diffusion onto the colour cube: each channel's remainder is carried to the next pixel,
// across rows too, and a channel that overflows its top level drops its error. A widened
// group's fifth pixel (slot 0 only) is its fourth dithered again.
//
// The carried error makes one chain through the whole picture, but a channel's error takes
// only 8 values (4 for green), so a stretch of pixels is a map from the error it starts with to
// the error it leaves. The picture is cut into pieces and a piece into four segments: the maps
// of the first three, worked out for every starting error at once, give each segment's
// starting error, and then the four segments run side by side. Both passes are byte shuffles.

#include <array>
#include <cstring>

#include "video/picture_rows.h"

// Clang refuses the AVX2 functions' calls of the shared vector helpers, which are built for
// the baseline (it checks the calling convention before it inlines them); its builds dither one
// pixel after the other.
#if defined(__x86_64__) && defined(PELMORA_PIXEL_VECTORS) && !defined(__clang__)
#define PELMORA_DITHER_AVX2 1
#include <immintrin.h>
#endif

namespace pelmora::convert {
namespace {

// The same dither one step after another, for processors without AVX2.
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

void DitherOneByOne(const Rows& rows) {
    CubeDitherer ditherer;
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* in = rows.SourceRow(r);
        uint8_t* to0 = rows.Slot0Row(r);
        uint8_t* to1 = rows.Slot1Row(r);
        for (int32_t g = 0; g < rows.groups; ++g) {
            for (int32_t i = 0; i < 4; ++i) {
                *to1++ = *to0++ = ditherer.Index(Rule8{}.FromPixel(MoviePixel(in, 4 * g + i)));
            }
            if (rows.widen) *to0++ = ditherer.Index(Rule8{}.FromPixel(MoviePixel(in, 4 * g + 3)));
        }
    }
}

#ifdef PELMORA_DITHER_AVX2
#define PELMORA_AVX2 [[gnu::target("avx2")]]

// A channel's step, as a byte: the error plus the channel's value plus a bias, so that a sum
// past 31 has its top bit set. Red and blue take their 5 bits plus 96; green takes twice its
// 5 bits plus 64 and keeps its error doubled. A byte shuffle through NextTable256 then gives
// the next (doubled) error, 0 after an overflow: the low four bits of the sum, cut to three.
constexpr uint32_t kRedBias = 96, kGreenBias = 64, kBlueBias = 96;

// A step's entry: the red, green and blue bytes above and a zero byte.
inline uint32_t StepEntry(uint32_t movie) {
    const uint32_t red = (movie >> 6) & 0x1F;
    const uint32_t green = movie >> 11;
    const uint32_t blue = (movie >> 1) & 0x1F;
    return (red + kRedBias) | (2 * green + kGreenBias) << 8 | (blue + kBlueBias) << 16;
}

// Steps per piece, a multiple of 32, and the shortest piece worth cutting into segments.
constexpr int32_t kPieceSteps = 2048;
constexpr int32_t kSegments = 4;
constexpr int32_t kShortPiece = 64;

struct Piece {
    // Entries and then sums of the steps, with room for the vector loads past the end.
    alignas(32) uint32_t steps[kPieceSteps + 32];
    alignas(32) uint8_t indices[kPieceSteps + 32];
};

// The errors a segment leaves for every error it may start with (green's doubled, by half).
struct SegmentMap {
    std::array<uint8_t, 8> red, blue;
    std::array<uint8_t, 4> green;
    // The errors a segment starting with `errors` leaves.
    uint32_t After(uint32_t errors) const {
        return red[errors & 7] | uint32_t{green[(errors >> 9) & 3]} << 8 |
               uint32_t{blue[(errors >> 16) & 7]} << 16;
    }
};

// The entries of `groups` groups of a row from `in`, widened ones with their fourth pixel
// twice. Returns the number of steps.
PELMORA_AVX2 int32_t FillSteps(const uint8_t* in, int32_t groups, bool widen, uint32_t* steps) {
    int32_t g = 0, n = 0;
    for (; g + 4 <= groups; g += 4) {
        using U64x4 = uint64_t __attribute__((vector_size(32)));
        const auto quarters = As<U64x4>(MoviePixels16(in + 8 * g));
        const auto v = As<U16x16>(__builtin_shufflevector(quarters, quarters, 0, 2, 1, 3));
        const U16x16 redGreen =
            (((v >> 6) & 0x1F) | ((v >> 2) & 0x3E00)) + (kRedBias | kGreenBias << 8);
        const U16x16 blue = ((v >> 1) & 0x1F) + kBlueBias;
        const auto first = As<U32x8>(__builtin_shufflevector(redGreen, blue, 0, 16, 1, 17, 2, 18, 3,
                                                             19, 8, 24, 9, 25, 10, 26, 11, 27));
        const auto second = As<U32x8>(__builtin_shufflevector(
            redGreen, blue, 4, 20, 5, 21, 6, 22, 7, 23, 12, 28, 13, 29, 14, 30, 15, 31));
        if (widen) {
            using U32x2 = uint32_t __attribute__((vector_size(8)));
            const U32x8 halves[2] = {first, second};
            for (const U32x8& p : halves) {
                Store(reinterpret_cast<uint8_t*>(steps + n),
                      __builtin_shufflevector(p, p, 0, 1, 2, 3, 3, 4, 5, 6));
                Store(reinterpret_cast<uint8_t*>(steps + n + 8),
                      U32x2(__builtin_shufflevector(p, p, 7, 7)));
                n += 10;
            }
        } else {
            Store(reinterpret_cast<uint8_t*>(steps + n), first);
            Store(reinterpret_cast<uint8_t*>(steps + n + 8), second);
            n += 16;
        }
    }
    for (; g < groups; ++g) {
        for (int i = 0; i < 4; ++i) steps[n++] = StepEntry(MoviePixel(in, 4 * g + i));
        if (widen) {
            steps[n] = steps[n - 1];
            ++n;
        }
    }
    return n;
}

// The next errors, 0 after an overflow: the low four bits of the sum, cut to three.
PELMORA_AVX2 inline __m256i NextTable256() {
    return _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                            0, 1, 2, 3, 4, 5, 6, 7);
}

// The maps of segments 0, 1 and 2 (each `length` steps from `steps`), worked out together.
// Each map runs every starting error at once, one to a 32-bit lane: lane e starts with red
// and blue e and green 2 (e mod 4).
PELMORA_AVX2 void SegmentMaps(const uint32_t* steps, int32_t length, SegmentMap* maps) {
    const __m256i next = NextTable256();
    const __m256i start = _mm256_setr_epi32(0x000000, 0x010201, 0x020402, 0x030603, 0x040004,
                                            0x050205, 0x060406, 0x070607);
    __m256i a0 = start, a1 = start, a2 = start;
    const uint32_t* s1 = steps + length;
    const uint32_t* s2 = steps + 2 * length;
    for (int32_t k = 0; k < length; ++k) {
        a0 = _mm256_shuffle_epi8(
            next, _mm256_add_epi8(a0, _mm256_set1_epi32(static_cast<int>(steps[k]))));
        a1 = _mm256_shuffle_epi8(next,
                                 _mm256_add_epi8(a1, _mm256_set1_epi32(static_cast<int>(s1[k]))));
        a2 = _mm256_shuffle_epi8(next,
                                 _mm256_add_epi8(a2, _mm256_set1_epi32(static_cast<int>(s2[k]))));
    }
    const __m256i ends[3] = {a0, a1, a2};
    for (int j = 0; j < 3; ++j) {
        alignas(32) uint8_t bytes[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), ends[j]);
        for (size_t e = 0; e < 8; ++e) {
            maps[j].red[e] = bytes[4 * e];
            maps[j].blue[e] = bytes[4 * e + 2];
        }
        for (size_t e = 0; e < 4; ++e) maps[j].green[e] = bytes[4 * e + 1];
    }
}

// One chain step: the sums replace the entry in `steps`, the errors move on.
PELMORA_AVX2 [[gnu::always_inline]] inline __m128i ChainStep(__m128i errors, uint32_t* step,
                                                             __m128i next) {
    const __m128i sums = _mm_add_epi8(errors, _mm_loadu_si128(reinterpret_cast<__m128i*>(step)));
    *step = static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
    return _mm_shuffle_epi8(next, sums);
}

// Runs the chain through `n` steps from `errors` (bytes red, doubled green, blue), leaving
// each step's sums in `steps`. Returns the errors after the last step.
PELMORA_AVX2 uint32_t RunChain(uint32_t* steps, int32_t n, uint32_t errors) {
    const __m128i next = _mm256_castsi256_si128(NextTable256());
    if (n < kShortPiece) {
        __m128i e = _mm_cvtsi32_si128(static_cast<int>(errors));
        for (int32_t k = 0; k < n; ++k) e = ChainStep(e, steps + k, next);
        return static_cast<uint32_t>(_mm_cvtsi128_si32(e)) & 0x00FFFFFF;
    }
    const int32_t length = (n + kSegments - 1) / kSegments;
    const int32_t last = n - (kSegments - 1) * length;  // the last segment's steps, >= 1
    SegmentMap maps[kSegments - 1];
    SegmentMaps(steps, length, maps);
    uint32_t starts[kSegments] = {errors};
    for (int j = 1; j < kSegments; ++j) starts[j] = maps[j - 1].After(starts[j - 1]);
    __m128i e0 = _mm_cvtsi32_si128(static_cast<int>(starts[0]));
    __m128i e1 = _mm_cvtsi32_si128(static_cast<int>(starts[1]));
    __m128i e2 = _mm_cvtsi32_si128(static_cast<int>(starts[2]));
    __m128i e3 = _mm_cvtsi32_si128(static_cast<int>(starts[3]));
    uint32_t* s1 = steps + length;
    uint32_t* s2 = steps + 2 * length;
    uint32_t* s3 = steps + 3 * length;
    int32_t k = 0;
    for (; k < last; ++k) {
        e0 = ChainStep(e0, steps + k, next);
        e1 = ChainStep(e1, s1 + k, next);
        e2 = ChainStep(e2, s2 + k, next);
        e3 = ChainStep(e3, s3 + k, next);
    }
    for (; k < length; ++k) {
        e0 = ChainStep(e0, steps + k, next);
        e1 = ChainStep(e1, s1 + k, next);
        e2 = ChainStep(e2, s2 + k, next);
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(e3)) & 0x00FFFFFF;
}

// The palette indices of `n` steps' sums (`sums` readable to a multiple of 32): each
// channel's level is its sum over 8 (over 4 for green, whose sum is doubled), at most the top
// level.
PELMORA_AVX2 void IndicesOfSums(const uint32_t* sums, int32_t n, uint8_t* indices) {
    const __m256i bias =
        _mm256_set1_epi32(kRedBias / 8 | (kGreenBias / 8) << 8 | (kBlueBias / 8) << 16);
    const __m256i top = _mm256_set1_epi32(3 | 7 << 8 | 3 << 16);
    const __m256i weights = _mm256_set1_epi32(1 | 4 << 8 | 32 << 16);
    const __m256i fives = _mm256_set1_epi8(0x1F);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int32_t k = 0; k < n; k += 32) {
        __m256i index[4];
        for (int q = 0; q < 4; ++q) {
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k + 8 * q));
            __m256i level = _mm256_and_si256(_mm256_srli_epi16(v, 3), fives);
            level = _mm256_min_epu8(_mm256_subs_epu8(level, bias), top);
            index[q] = _mm256_madd_epi16(_mm256_maddubs_epi16(level, weights), ones);
        }
        const __m256i words01 = _mm256_packus_epi32(index[0], index[1]);
        const __m256i words23 = _mm256_packus_epi32(index[2], index[3]);
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words01, words23), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices + k), bytes);
    }
}

// Slot 1's pixels of widened groups: four of every five.
PELMORA_AVX2 void DropFifths(const uint8_t* from, int32_t groups, uint8_t* to) {
    const __m128i four = _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1);
    int32_t g = 0;
    for (; g + 2 <= groups; g += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 5 * g));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 4 * g), _mm_shuffle_epi8(v, four));
    }
    if (g < groups) std::memcpy(to + 4 * g, from + 5 * g, 4);
}

// Groups per piece: a widened piece's steps fit it.
constexpr int32_t kPieceGroups = kPieceSteps / 5;

// A piece holds whole rows while they fit, and rows too long for one piece in parts.
PELMORA_AVX2 void DitherInSegments(const Rows& rows) {
    if (rows.groups <= 0) return;
    struct Part {
        int32_t row, group, groups, step;
    };
    Piece piece;
    Part parts[kPieceGroups];
    uint32_t errors = 0;
    int32_t r = 0, g = 0;  // the next group to dither
    while (r < rows.height) {
        int32_t n = 0, count = 0, room = kPieceGroups;
        while (r < rows.height && room > 0) {
            const int32_t groups = rows.groups - g < room ? rows.groups - g : room;
            parts[count++] = Part{r, g, groups, n};
            n += FillSteps(rows.SourceRow(r) + 8 * g, groups, rows.widen, piece.steps + n);
            room -= groups;
            g += groups;
            if (g == rows.groups) {
                g = 0;
                ++r;
            }
        }
        // The vector loads past the last step read zeros.
        std::memset(piece.steps + n, 0, 32 * sizeof(uint32_t));
        errors = RunChain(piece.steps, n, errors);
        IndicesOfSums(piece.steps, n, piece.indices);
        for (int32_t i = 0; i < count; ++i) {
            const Part& part = parts[i];
            const uint8_t* from = piece.indices + part.step;
            uint8_t* out0 = rows.Slot0Row(part.row) + (rows.widen ? 5 : 4) * part.group;
            uint8_t* out1 = rows.Slot1Row(part.row) + 4 * part.group;
            std::memcpy(out0, from, static_cast<size_t>((rows.widen ? 5 : 4) * part.groups));
            if (rows.widen) {
                DropFifths(from, part.groups, out1);
            } else {
                std::memcpy(out1, from, static_cast<size_t>(4 * part.groups));
            }
        }
    }
}
#endif

}  // namespace

void Convert8(const Rows& rows) {
#ifdef PELMORA_DITHER_AVX2
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2) {
        DitherInSegments(rows);
        return;
    }
#endif
    DitherOneByOne(rows);
}

}  // namespace pelmora::convert
