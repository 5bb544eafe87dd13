// The turning display modes' RotatePicture at three movie sizes and every screen depth, against
// the loop it replaced: one destination row at a time, left to right, which near a quarter turn
// reads the source a column at a time. Each iteration turns one picture at the next angle
// index, so a run averages over the whole turn the modes play through; `@88deg` keeps to index
// 11, the angle whose source reads cross the most rows. Bytes processed are the destination's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "video/display_transforms.h"
#include "video/picture_geometry.h"
#include "video/pixel_size.h"

namespace pelmora {
namespace {

// The row-by-row loop, as it was: the same fixed-point running sums, one destination row after
// the other.
template <int N>
void ReferenceRows(int64_t width, int64_t height, size_t stride, int32_t c, int32_t s,
                   const uint8_t* source, uint8_t* destination) {
    const int64_t cx = width / 2;
    const int64_t cy = height / 2;
    int64_t rowSumX = -cx * c - cy * s;
    int64_t rowSumY = -cy * c + cx * s;
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* out = destination + static_cast<size_t>(y) * stride;
        int64_t sumX = rowSumX;
        int64_t sumY = rowSumY;
        for (int64_t x = 0; x < width; ++x, out += N) {
            const int64_t sx = cx + (sumX >> 10);
            const int64_t sy = cy + (sumY >> 10);
            if (sx >= 0 && sx < width && sy >= 0 && sy < height) {
                std::memcpy(out, source + static_cast<size_t>(sy) * stride + sx * N, N);
            } else {
                std::memset(out, 0, N);
            }
            sumX += c;
            sumY -= s;
        }
        rowSumX += s;
        rowSumY += c;
    }
}

void ReferenceRotate(const PictureGeometry& geometry, int bitCount, int32_t angleIndex,
                     const uint8_t* source, uint8_t* destination) {
    const TransformTables& tables = GetTransformTables();
    const int32_t c = tables.m_rotCos[angleIndex];
    const int32_t s = tables.m_rotSin[angleIndex];
    const auto stride = static_cast<size_t>(geometry.m_stride);
    const int64_t width = geometry.m_displayWidth;
    const int64_t height = geometry.m_displayHeight;
    switch (PixelSizeForBitCount(bitCount)) {
        case 1:
            ReferenceRows<1>(width, height, stride, c, s, source, destination);
            break;
        case 2:
            ReferenceRows<2>(width, height, stride, c, s, source, destination);
            break;
        case 3:
            ReferenceRows<3>(width, height, stride, c, s, source, destination);
            break;
        case 4:
            ReferenceRows<4>(width, height, stride, c, s, source, destination);
            break;
        default:
            break;
    }
}

struct SizeCase {
    const char* name;
    int32_t width, height;
};

const SizeCase kSizes[] = {{"320x240", 320, 240}, {"640x480", 640, 480}, {"1280x720", 1280, 720}};
const int kBitCounts[] = {8, 16, 24, 32};
constexpr int32_t kSteepIndex = 11;

using RotateFunction = void (*)(const PictureGeometry&, int, int32_t, const uint8_t*, uint8_t*);

void Rotate(benchmark::State& state, RotateFunction rotate, int bitCount, const SizeCase* size,
            bool everyAngle) {
    PictureGeometry geometry;
    geometry.m_width = geometry.m_displayWidth = size->width;
    geometry.m_height = geometry.m_displayHeight = size->height;
    geometry.m_widen = 0;
    geometry.m_stride = RowStride(bitCount, size->width);
    const size_t bytes = static_cast<size_t>(geometry.m_stride) * size->height;
    std::vector<uint8_t> source(bytes);
    for (size_t i = 0; i < bytes; ++i) source[i] = static_cast<uint8_t>(i * 131 + 7);
    std::vector<uint8_t> destination(bytes, 0);
    int32_t index = everyAngle ? 0 : kSteepIndex;
    for (auto _ : state) {
        rotate(geometry, bitCount, index, source.data(), destination.data());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
        if (everyAngle) index = index == kRotationSteps ? 0 : index + 1;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

std::string Name(const char* function, int bits, const SizeCase& size, bool everyAngle) {
    std::string name = function;
    name.append("/").append(std::to_string(bits)).append("bit/").append(size.name);
    if (!everyAngle) name.append("@88deg");
    return name;
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const SizeCase& size : kSizes) {
        for (const int bits : kBitCounts) {
            for (const bool everyAngle : {true, false}) {
                benchmark::RegisterBenchmark(Name("RotatePicture", bits, size, everyAngle).c_str(),
                                             Rotate, RotatePicture, bits, &size, everyAngle)
                    ->MinTime(0.1);
                benchmark::RegisterBenchmark(Name("RotateRowByRow", bits, size, everyAngle).c_str(),
                                             Rotate, ReferenceRotate, bits, &size, everyAngle)
                    ->MinTime(0.1);
            }
        }
    }
    return true;
}();

}  // namespace
}  // namespace pelmora
