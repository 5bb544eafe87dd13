// Converting a decoded picture into frame slots 0 and 1 on every screen format, at the size of
// SiV and VPK (128 x 120, widened to 160) and at a larger SjV size (320 x 240), against plain
// memcpy of the same bytes into the same two slots: the floor that the table look-ups, the
// widening and, on 8-bit screens, the dithering add to. Bytes processed are the bytes of the
// two slots.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/movie_writers.h"
#include "video/picture_convert.h"
#include "video/picture_geometry.h"
#include "video/screen_format.h"

namespace pelmora {
namespace {

struct SizeCase {
    const char* name;
    int32_t width, height, widen;
};

const SizeCase kSizes[] = {
    {"128x120_widened", 128, 120, 1},
    {"320x240", 320, 240, 0},
};

const int kScreenBits[] = {8, 15, 16, 24, 32};

// A probed screen and the slots of a picture of one size on it.
struct Slots {
    ScreenFormat screen;
    PictureGeometry geometry;
    std::vector<uint8_t> slot0, slot1;
    bool ready = false;

    Slots(int screenBits, const SizeCase& size) {
        SilentNotifier notifier;
        if (!screen.ProbeScreenFormat(DisplayFormatForBits(screenBits), notifier)) return;
        geometry.m_width = size.width;
        geometry.m_height = size.height;
        geometry.m_widen = size.widen;
        geometry.m_displayWidth = size.width * (4 + size.widen) / 4;
        geometry.m_displayHeight = size.height;
        geometry.m_stride = RowStride(screen.m_nScreenBits, geometry.m_displayWidth);
        slot0.assign(static_cast<size_t>(SlotBytes()), 0);
        slot1 = slot0;
        ready = true;
    }
    int64_t SlotBytes() const { return int64_t{geometry.m_displayHeight} * geometry.m_stride; }
};

void Convert(benchmark::State& state, int screenBits, const SizeCase* size) {
    Slots slots(screenBits, *size);
    if (!slots.ready) {
        state.SkipWithError("the screen format cannot be set up");
        return;
    }
    const fixtures::Picture picture = fixtures::MakeTestPicture(size->width, size->height, 5);
    for (auto _ : state) {
        ConvertPicture(slots.screen, slots.geometry, picture.data(), slots.slot0.data(),
                       slots.slot1.data());
        benchmark::DoNotOptimize(slots.slot0.data());
        benchmark::DoNotOptimize(slots.slot1.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * slots.SlotBytes());
}

void Memcpy(benchmark::State& state, int screenBits, const SizeCase* size) {
    Slots slots(screenBits, *size);
    if (!slots.ready) {
        state.SkipWithError("the screen format cannot be set up");
        return;
    }
    const auto bytes = static_cast<size_t>(slots.SlotBytes());
    const std::vector<uint8_t> source(bytes, 0x5A);
    for (auto _ : state) {
        std::memcpy(slots.slot0.data(), source.data(), bytes);
        std::memcpy(slots.slot1.data(), source.data(), bytes);
        benchmark::DoNotOptimize(slots.slot0.data());
        benchmark::DoNotOptimize(slots.slot1.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * slots.SlotBytes());
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const SizeCase& size : kSizes) {
        for (const int bits : kScreenBits) {
            const std::string suffix = "/" + std::to_string(bits) + "bit/" + size.name;
            benchmark::RegisterBenchmark(("ConvertPicture" + suffix).c_str(), Convert, bits, &size)
                ->MinTime(0.1);
            benchmark::RegisterBenchmark(("Memcpy" + suffix).c_str(), Memcpy, bits, &size)
                ->MinTime(0.1);
        }
    }
    return true;
}();

}  // namespace
}  // namespace pelmora
