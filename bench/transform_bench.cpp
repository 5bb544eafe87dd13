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

#include "fixtures/row_by_row_turn.h"
#include "video/display_transforms.h"
#include "video/picture_geometry.h"
#include "video/pixel_size.h"

namespace pelmora {
namespace {

// The row-by-row loop, as it was.
void ReferenceRotate(const PictureGeometry& geometry, int bitCount, int32_t angleIndex,
                     const uint8_t* source, uint8_t* destination) {
    fixtures::RowByRowTurn(geometry, PixelSizeForBitCount(bitCount), angleIndex, source,
                           destination);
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
