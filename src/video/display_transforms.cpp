#include "video/display_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelmora {

namespace {

// 45 steps make 6.283032 radians, just short of a full turn, so the table is not quite
// symmetric; the values are the ones the turning modes have always shown.
constexpr double kRotationStepRadians = 0.13962293333333334;
constexpr double kSpinStepRadians = 0.1047172;
constexpr int kFixedPointShift = 10;
constexpr double kFixedPointScale = 1 << kFixedPointShift;
constexpr int kSpinHalfTurn = kSpinSteps / 2;

// Rounded away from zero to three decimals, then truncated to fixed point.
int32_t RotationEntry(double f) {
    return static_cast<int32_t>((f > 0 ? f + 0.0005 : f - 0.0005) * kFixedPointScale);
}

TransformTables BuildTransformTables() {
    TransformTables tables;
    for (int i = 0; i <= kRotationSteps; ++i) {
        const double theta = i * kRotationStepRadians;
        tables.m_rotCos[i] = RotationEntry(std::cos(theta));
        tables.m_rotSin[i] = RotationEntry(std::sin(theta));
    }
    for (int k = 0; k < kSpinScaleEntries; ++k) {
        tables.m_spinScale[k] =
            static_cast<int32_t>((std::sin(k * kSpinStepRadians) + 0.0005) * kFixedPointScale);
    }
    return tables;
}

template <int N>
using PixelSize = std::integral_constant<int, N>;

// Runs `body` with the pixel size as a compile-time constant so that the per-pixel copies
// become plain moves.
template <typename Body>
void WithPixelSize(int pixelSize, Body&& body) {
    switch (pixelSize) {
        case 1:
            body(PixelSize<1>{});
            break;
        case 2:
            body(PixelSize<2>{});
            break;
        case 3:
            body(PixelSize<3>{});
            break;
        case 4:
            body(PixelSize<4>{});
            break;
        default:
            break;
    }
}

// The slot's rows as the transforms see them; `pixelsPerRow` is never more than the stride
// holds.
struct SlotLayout {
    int32_t pixelsPerRow = 0;
    int32_t rows = 0;
    size_t stride = 0;

    bool Empty() const { return pixelsPerRow <= 0 || rows <= 0 || stride == 0; }
};

SlotLayout RowLayout(const PictureGeometry& geometry, int32_t width, int pixelSize) {
    SlotLayout layout;
    if (geometry.m_stride <= 0 || pixelSize <= 0) return layout;
    layout.pixelsPerRow = std::min(width, geometry.m_stride / pixelSize);
    layout.rows = geometry.m_displayHeight;
    layout.stride = static_cast<size_t>(geometry.m_stride);
    return layout;
}

int32_t SpinScale(int32_t step) {
    const int32_t u = step % kSpinHalfTurn;
    const auto& spinScale = GetTransformTables().m_spinScale;
    return u < kSpinScaleEntries - 1 ? spinScale[u] : spinScale[kSpinHalfTurn - u];
}

bool ValidSpinStep(int32_t step) {
    return step >= 0 && step < kSpinSteps;
}

// The number of pixels (or rows) shown out of `full` at this spin step.
int32_t ShownLength(int32_t step, int32_t full) {
    return static_cast<int32_t>((int64_t{SpinScale(step)} * full) >> kFixedPointShift);
}

// floor(a / b) for b > 0, which is what an arithmetic shift does for powers of two.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Narrows [first, end) to the k for which 0 <= a + k * d < limit.
void KeepInside(int64_t a, int64_t d, int64_t limit, int64_t& first, int64_t& end) {
    if (d == 0) {
        if (a < 0 || a >= limit) end = first;
        return;
    }
    int64_t low = 0;
    int64_t high = 0;  // the last k inside
    if (d > 0) {
        low = -FloorDiv(a, d);
        high = FloorDiv(limit - 1 - a, d);
    } else {
        low = -FloorDiv(limit - 1 - a, -d);
        high = FloorDiv(a, -d);
    }
    first = std::max(first, low);
    end = std::min(end, high + 1);
}

// Turned steeply, the destination is worked in tiles of kTileRows rows by kTilePixels pixels:
// near a quarter turn consecutive pixels of a destination row come from consecutive source rows,
// so a tile reads a few cache lines of each of a few dozen source rows, and those lines stay in
// the cache (and their pages in the TLB) for the tile's next rows instead of being evicted by the
// rest of a full-width row. Within 45 degrees of upright or upside down (|sin| below
// kSteepSine) a destination row runs along the source rows and reads each line it touches for
// several pixels, so whole rows go faster than tiles there.
constexpr int64_t kTileRows = 32;
constexpr int64_t kTilePixels = 64;
constexpr int32_t kSteepSine = 724;  // sin 45 degrees in fixed point

// Copies `count` pixels whose source lies inside, from the folded sums of the first one on.
// `inInt16` says that the source columns and rows, and the stride, fit in 16 bits, so that
// four offsets sy * stride + sx * N come from one multiply-add of 16-bit pairs.
template <int N>
void CopyTurnedRun(const uint8_t* source, size_t stride, int64_t sumX, int64_t sumY, int32_t c,
                   int32_t s, int64_t count, bool inInt16, uint8_t* out) {
    int64_t k = 0;
#if defined(__SSE2__)
    if (inInt16 && count >= 4) {
        // Inside the run every sum lies in [0, 32768 << 10), so four of them fit in 32-bit lanes
        // and step by 4C and -4S exactly as the 64-bit sums do.
        __m128i x =
            _mm_setr_epi32(static_cast<int32_t>(sumX), static_cast<int32_t>(sumX + c),
                           static_cast<int32_t>(sumX + 2 * c), static_cast<int32_t>(sumX + 3 * c));
        __m128i y =
            _mm_setr_epi32(static_cast<int32_t>(sumY), static_cast<int32_t>(sumY - s),
                           static_cast<int32_t>(sumY - 2 * s), static_cast<int32_t>(sumY - 3 * s));
        const __m128i stepX = _mm_set1_epi32(4 * c);
        const __m128i stepY = _mm_set1_epi32(-4 * s);
        const __m128i scale = _mm_set1_epi32(static_cast<int32_t>(stride << 16) | N);
        alignas(16) std::array<int32_t, 4> at{};
        for (; k + 4 <= count; k += 4, out += 4 * N) {
            const __m128i pairs =
                _mm_or_si128(_mm_srai_epi32(x, kFixedPointShift),
                             _mm_slli_epi32(_mm_srai_epi32(y, kFixedPointShift), 16));
            _mm_store_si128(reinterpret_cast<__m128i*>(at.data()), _mm_madd_epi16(pairs, scale));
            std::memcpy(out, source + at[0], N);
            std::memcpy(out + N, source + at[1], N);
            std::memcpy(out + 2 * N, source + at[2], N);
            std::memcpy(out + 3 * N, source + at[3], N);
            x = _mm_add_epi32(x, stepX);
            y = _mm_add_epi32(y, stepY);
        }
        sumX += k * c;
        sumY -= k * s;
    }
#else
    (void)inInt16;
#endif
    for (; k < count; ++k, out += N) {
        const auto sx = static_cast<size_t>(sumX >> kFixedPointShift);
        const auto sy = static_cast<size_t>(sumY >> kFixedPointShift);
        std::memcpy(out, source + sy * stride + sx * N, N);
        sumX += c;
        sumY -= s;
    }
}

// Each destination pixel (x, y) takes the source pixel at
//   sx = cx + (((x - cx) * C + (y - cy) * S) >> 10),
//   sy = cy + (((y - cy) * C - (x - cx) * S) >> 10),
// or zero when that falls outside. The sums are kept with the centre folded in (adding a
// multiple of 1024 before the shift is the same as adding cx after it) and step by C and -S
// along a row, so every pixel gets the same source pixel as a plain row-by-row loop; the part of
// each row whose source lies inside is worked out once per row, leaving the copies unchecked.
template <int N>
void RotateRows(const SlotLayout& slot, int32_t c, int32_t s, const uint8_t* source,
                uint8_t* destination) {
    const int64_t width = slot.pixelsPerRow;
    const int64_t height = slot.rows;
    const int64_t cx = width / 2;
    const int64_t cy = height / 2;
    const int64_t limitX = width << kFixedPointShift;
    const int64_t limitY = height << kFixedPointShift;
    // The folded sums at the start of row y.
    const auto rowX = [&](int64_t y) { return (cx << kFixedPointShift) - cx * c + (y - cy) * s; };
    const auto rowY = [&](int64_t y) { return (cy << kFixedPointShift) + (y - cy) * c + cx * s; };
    std::array<int64_t, kTileRows> first{};
    std::array<int64_t, kTileRows> end{};
    // Four pixels' offsets at a time need each pair (sx, sy) and (N, stride) to fit in 16 bits.
    const bool inInt16 = width <= 32768 && height <= 32768 && slot.stride <= 32767;
    const int64_t tilePixels = (s >= kSteepSine || s <= -kSteepSine) ? kTilePixels : width;
    for (int64_t bandTop = 0; bandTop < height; bandTop += kTileRows) {
        const int64_t bandRows = std::min(kTileRows, height - bandTop);
        for (int64_t r = 0; r < bandRows; ++r) {
            const int64_t y = bandTop + r;
            first[r] = 0;
            end[r] = width;
            KeepInside(rowX(y), c, limitX, first[r], end[r]);
            KeepInside(rowY(y), -int64_t{s}, limitY, first[r], end[r]);
            if (first[r] >= end[r]) first[r] = end[r] = 0;
            uint8_t* row = destination + static_cast<size_t>(y) * slot.stride;
            std::memset(row, 0, static_cast<size_t>(first[r]) * N);
            std::memset(row + static_cast<size_t>(end[r]) * N, 0,
                        static_cast<size_t>(width - end[r]) * N);
        }
        for (int64_t tileLeft = 0; tileLeft < width; tileLeft += tilePixels) {
            const int64_t tileRight = std::min(tileLeft + tilePixels, width);
            for (int64_t r = 0; r < bandRows; ++r) {
                const int64_t from = std::max(tileLeft, first[r]);
                const int64_t to = std::min(tileRight, end[r]);
                if (from >= to) continue;
                const int64_t y = bandTop + r;
                uint8_t* out = destination + static_cast<size_t>(y) * slot.stride +
                               static_cast<size_t>(from) * N;
                CopyTurnedRun<N>(source, slot.stride, rowX(y) + from * c, rowY(y) - from * s, c, s,
                                 to - from, inInt16, out);
            }
        }
    }
}

template <int N>
void MirrorRow(int32_t width, const uint8_t* in, uint8_t* out) {
    const uint8_t* from = in + static_cast<size_t>(width - 1) * N;
    for (int32_t j = 0; j < width; ++j, out += N, from -= N) std::memcpy(out, from, N);
}

// Squeezes a line of `length` units (the pixels of a row, or the rows of a picture) of `unit`
// bytes each to `shown` evenly spaced ones, centred between zeroed margins and taken from the
// far end first on the back side. `unit` is a std::integral_constant where the unit is a pixel,
// so that its copies become plain moves.
template <typename Unit>
void SqueezeLine(int32_t length, int32_t shown, bool backSide, Unit unit, const uint8_t* in,
                 uint8_t* out) {
    const int32_t margin = (length - shown) / 2;
    std::memset(out, 0, static_cast<size_t>(margin) * unit);
    int32_t n = margin;
    // An error accumulator picks `shown` evenly spaced units without dividing.
    int64_t acc = length;
    for (int32_t k = 0; k < length; ++k) {
        acc -= shown;
        if (acc > 0) continue;
        const int32_t from = backSide ? length - 1 - k : k;
        std::memcpy(out + static_cast<size_t>(n) * unit, in + static_cast<size_t>(from) * unit,
                    unit);
        ++n;
        acc += length;
    }
    std::memset(out + static_cast<size_t>(n) * unit, 0, static_cast<size_t>(length - n) * unit);
}

template <int N>
void SpinRows(const SlotLayout& slot, int32_t shown, bool backSide, const uint8_t* source,
              uint8_t* destination) {
    for (int32_t r = 0; r < slot.rows; ++r) {
        const size_t row = static_cast<size_t>(r) * slot.stride;
        SqueezeLine(slot.pixelsPerRow, shown, backSide, std::integral_constant<size_t, N>{},
                    source + row, destination + row);
    }
}

// The first `width` pixels of each row left to right, the rows also taken bottom to top when
// `upsideDown`.
void MirrorRows(const PictureGeometry& geometry, int bitCount, int32_t width, bool upsideDown,
                const uint8_t* source, uint8_t* destination) {
    if (!source || !destination) return;
    const int pixelSize = PixelSizeForBitCount(bitCount);
    const SlotLayout slot = RowLayout(geometry, width, pixelSize);
    if (slot.Empty()) return;
    WithPixelSize(pixelSize, [&](auto size) {
        for (int32_t r = 0; r < slot.rows; ++r) {
            const int32_t from = upsideDown ? slot.rows - 1 - r : r;
            MirrorRow<decltype(size)::value>(slot.pixelsPerRow,
                                             source + static_cast<size_t>(from) * slot.stride,
                                             destination + static_cast<size_t>(r) * slot.stride);
        }
    });
}

}  // namespace

const TransformTables& GetTransformTables() {
    static const TransformTables tables = BuildTransformTables();
    return tables;
}

void RotatePicture(const PictureGeometry& geometry, int bitCount, int32_t angleIndex,
                   const uint8_t* source, uint8_t* destination) {
    if (!source || !destination || angleIndex < 0 || angleIndex > kRotationSteps) return;
    const int pixelSize = PixelSizeForBitCount(bitCount);
    const SlotLayout slot = RowLayout(geometry, geometry.m_displayWidth, pixelSize);
    if (slot.Empty()) return;
    const auto& tables = GetTransformTables();
    const int32_t c = tables.m_rotCos[angleIndex];
    const int32_t s = tables.m_rotSin[angleIndex];
    WithPixelSize(pixelSize, [&](auto size) {
        RotateRows<decltype(size)::value>(slot, c, s, source, destination);
    });
}

void FlipPictureVertical(const PictureGeometry& geometry, const uint8_t* source,
                         uint8_t* destination) {
    if (!source || !destination || geometry.m_stride <= 0) return;
    const auto stride = static_cast<size_t>(geometry.m_stride);
    const int32_t height = geometry.m_displayHeight;
    for (int32_t r = 0; r < height; ++r) {
        std::memcpy(destination + static_cast<size_t>(height - 1 - r) * stride,
                    source + static_cast<size_t>(r) * stride, stride);
    }
}

void FlipPictureHorizontal(const PictureGeometry& geometry, int bitCount, int32_t width,
                           const uint8_t* source, uint8_t* destination) {
    MirrorRows(geometry, bitCount, width, false, source, destination);
}

void RotatePicture180(const PictureGeometry& geometry, int bitCount, int32_t width,
                      const uint8_t* source, uint8_t* destination) {
    MirrorRows(geometry, bitCount, width, true, source, destination);
}

void SpinPictureHorizontal(const PictureGeometry& geometry, int bitCount, int32_t step,
                           const uint8_t* source, uint8_t* destination) {
    if (!source || !destination || !ValidSpinStep(step)) return;
    const int pixelSize = PixelSizeForBitCount(bitCount);
    const SlotLayout slot = RowLayout(geometry, geometry.m_displayWidth, pixelSize);
    if (slot.Empty()) return;
    const int32_t shown = ShownLength(step, slot.pixelsPerRow);
    const bool backSide = step >= kSpinHalfTurn;
    WithPixelSize(pixelSize, [&](auto size) {
        SpinRows<decltype(size)::value>(slot, shown, backSide, source, destination);
    });
}

void SpinPictureVertical(const PictureGeometry& geometry, int32_t step, const uint8_t* source,
                         uint8_t* destination) {
    if (!source || !destination || !ValidSpinStep(step) || geometry.m_stride <= 0) return;
    const int32_t height = geometry.m_displayHeight;
    if (height <= 0) return;
    const auto stride = static_cast<size_t>(geometry.m_stride);
    SqueezeLine(height, ShownLength(step, height), step >= kSpinHalfTurn, stride, source,
                destination);
}

}  // namespace pelmora
