#include "video/present_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "video/display_transforms.h"

namespace pelmora {
namespace {

constexpr int kBitCount = 32;
constexpr uint8_t kUntouched = 0xEE;

PictureGeometry MovieGeometry(bool widen) {
    PictureGeometry geometry;
    geometry.m_width = widen ? 128 : 160;
    geometry.m_height = 120;
    geometry.m_displayWidth = 160;
    geometry.m_displayHeight = 120;
    geometry.m_widen = widen ? 1 : 0;
    geometry.m_stride = RowStride(kBitCount, geometry.m_displayWidth);
    return geometry;
}

// A frame pool as the open carves it: 12 slots for a widened movie, else 9. Slots 0 and 1 hold
// distinct pictures with no zero byte; the transform slots start out as kUntouched.
class FramePool {
  public:
    explicit FramePool(const PictureGeometry& geometry)
        : m_geometry(geometry),
          m_slotBytes(static_cast<size_t>(geometry.m_displayHeight) * geometry.m_stride),
          m_bytes(m_slotBytes * (geometry.m_widen + 3) * 3, kUntouched) {
        for (int k = 0; k < (geometry.m_widen + 3) * 3; ++k) m_slots[k] = &m_bytes[k * m_slotBytes];
        for (size_t i = 0; i < m_slotBytes; ++i) {
            m_slots[0][i] = static_cast<uint8_t>(1 + (i * 37) % 255);
            m_slots[1][i] = static_cast<uint8_t>(1 + (i * 101 + 7) % 255);
        }
    }

    const FrameSlotPointers& Slots() const { return m_slots; }
    std::vector<uint8_t> Bytes(int slot) const {
        return std::vector<uint8_t>(m_slots[slot], m_slots[slot] + m_slotBytes);
    }
    std::vector<uint8_t> Untouched() const { return std::vector<uint8_t>(m_slotBytes, kUntouched); }
    uint32_t Pixel(int slot, int32_t j, int32_t r) const {
        uint32_t value;
        std::memcpy(&value, m_slots[slot] + r * m_geometry.m_stride + j * 4, 4);
        return value;
    }

  private:
    PictureGeometry m_geometry;
    size_t m_slotBytes;
    std::vector<uint8_t> m_bytes;
    FrameSlotPointers m_slots{};
};

DisplayWindowState Window(DisplayMode mode, int32_t zoom) {
    DisplayWindowState window;
    window.m_nMode = static_cast<int32_t>(mode);
    window.m_nZoom = zoom;
    return window;
}

TEST(PresentFrame, PointsEachWindowAtTheSlotOfItsModeAndZoom) {
    using M = DisplayMode;
    const struct {
        DisplayMode mode;
        int32_t zoom;
        bool widen;
        int slot;
        int32_t unstretched;
    } cases[] = {
        {M::Normal, 1, true, 0, 0},
        {M::FlipVertical, 1, true, 2, 0},
        {M::FlipHorizontal, 1, true, 3, 0},
        {M::Rotate180, 1, true, 4, 0},
        {M::RotateRight, 1, true, 5, 0},
        {M::RotateLeft, 1, true, 6, 0},
        {M::SpinHorizontal, 1, true, 7, 0},
        {M::SpinVertical, 1, true, 8, 0},
        {M::Normal, 2, true, 1, 1},
        {M::FlipVertical, 2, true, 9, 1},
        {M::FlipHorizontal, 3, true, 10, 1},
        {M::Rotate180, 4, true, 11, 1},
        {M::RotateRight, 2, true, 5, 0},
        {M::RotateLeft, 3, true, 6, 0},
        {M::SpinHorizontal, 4, true, 7, 0},
        {M::SpinVertical, 2, true, 8, 0},
        // Not widened: the shown picture is the coded one, at every zoom.
        {M::Normal, 2, false, 0, 0},
        {M::FlipVertical, 2, false, 2, 0},
        {M::FlipHorizontal, 4, false, 3, 0},
        {M::Rotate180, 3, false, 4, 0},
        {M::RotateRight, 2, false, 5, 0},
        {M::SpinVertical, 4, false, 8, 0},
    };
    for (const auto& c : cases) {
        const PictureGeometry geometry = MovieGeometry(c.widen);
        FramePool pool(geometry);
        DisplayWindows windows{};
        windows[0] = Window(c.mode, c.zoom);
        windows[0].m_bUnstretched = 1 - c.unstretched;
        TransformSteps steps;
        PresentFrame(windows, 1, geometry, kBitCount, pool.Slots(), steps);
        EXPECT_EQ(windows[0].m_pBits, pool.Slots()[c.slot])
            << "mode " << static_cast<int>(c.mode) << " zoom " << c.zoom << " widen " << c.widen;
        EXPECT_EQ(windows[0].m_bUnstretched, c.unstretched)
            << "mode " << static_cast<int>(c.mode) << " zoom " << c.zoom << " widen " << c.widen;
    }
}

TEST(PresentFrame, WidenedFlipsWorkOnTheShownOrTheUnstretchedPicture) {
    const PictureGeometry geometry = MovieGeometry(true);
    FramePool pool(geometry);
    DisplayWindows windows{};
    windows[0] = Window(DisplayMode::FlipHorizontal, 1);
    windows[1] = Window(DisplayMode::FlipHorizontal, 2);
    TransformSteps steps;
    PresentFrame(windows, 2, geometry, kBitCount, pool.Slots(), steps);
    for (int32_t r : {0, 59, 119}) {
        for (int32_t j : {0, 1, 64, 127, 128, 159}) {
            EXPECT_EQ(pool.Pixel(3, j, r), pool.Pixel(0, 159 - j, r)) << j << "," << r;
        }
        for (int32_t j : {0, 1, 64, 127}) {
            EXPECT_EQ(pool.Pixel(10, j, r), pool.Pixel(1, 127 - j, r)) << j << "," << r;
        }
        // Beyond the 128 unstretched pixels nothing is written.
        EXPECT_EQ(pool.Pixel(10, 128, r), 0xEEEEEEEEu);
        EXPECT_EQ(pool.Pixel(10, 159, r), 0xEEEEEEEEu);
    }
}

TEST(PresentFrame, FillsEachUnstretchedFlipFromSlotOneWithTheCodedWidth) {
    const PictureGeometry geometry = MovieGeometry(true);
    FramePool pool(geometry);
    DisplayWindows windows{};
    windows[0] = Window(DisplayMode::FlipVertical, 2);
    windows[1] = Window(DisplayMode::Rotate180, 3);
    windows[2] = Window(DisplayMode::FlipVertical, 1);
    windows[3] = Window(DisplayMode::Rotate180, 1);
    TransformSteps steps;
    PresentFrame(windows, 4, geometry, kBitCount, pool.Slots(), steps);

    const auto& slots = pool.Slots();
    std::vector<uint8_t> expected = pool.Untouched();
    FlipPictureVertical(geometry, slots[1], expected.data());
    EXPECT_EQ(pool.Bytes(9), expected);
    expected = pool.Untouched();
    RotatePicture180(geometry, kBitCount, 128, slots[1], expected.data());
    EXPECT_EQ(pool.Bytes(11), expected);
    expected = pool.Untouched();
    FlipPictureVertical(geometry, slots[0], expected.data());
    EXPECT_EQ(pool.Bytes(2), expected);
    expected = pool.Untouched();
    RotatePicture180(geometry, kBitCount, 160, slots[0], expected.data());
    EXPECT_EQ(pool.Bytes(4), expected);
}

TEST(PresentFrame, WindowsSharingAnAnimatedModeAdvanceItOnceAndShowOneSlot) {
    const PictureGeometry geometry = MovieGeometry(true);
    FramePool pool(geometry);
    DisplayWindows windows{};
    windows[0] = Window(DisplayMode::RotateRight, 1);
    windows[1] = Window(DisplayMode::RotateRight, 3);
    windows[2] = Window(DisplayMode::SpinVertical, 1);
    windows[3] = Window(DisplayMode::SpinVertical, 2);
    TransformSteps steps;
    PresentFrame(windows, 4, geometry, kBitCount, pool.Slots(), steps);
    EXPECT_EQ(steps.m_nRotateRightStep, 1);
    EXPECT_EQ(steps.m_nSpinVStep, 1);
    EXPECT_EQ(windows[0].m_pBits, pool.Slots()[5]);
    EXPECT_EQ(windows[1].m_pBits, pool.Slots()[5]);
    EXPECT_EQ(windows[2].m_pBits, pool.Slots()[8]);
    EXPECT_EQ(windows[3].m_pBits, pool.Slots()[8]);
}

// An animated mode: its slot, the step it moves, its period and the argument its transform
// receives in the k-th frame after a reset.
struct AnimatedCase {
    const char* name;
    DisplayMode mode;
    int slot;
    int32_t TransformSteps::*step;
    int32_t period;
    int32_t (*argumentInFrame)(int32_t k);
    void (*transform)(const PictureGeometry&, int32_t argument, const uint8_t*, uint8_t*);
};

const AnimatedCase kAnimatedCases[] = {
    {"RotateRight", DisplayMode::RotateRight, 5, &TransformSteps::m_nRotateRightStep, 45,
     [](int32_t k) { return 45 - k % 45; },
     [](const PictureGeometry& g, int32_t a, const uint8_t* s, uint8_t* d) {
         RotatePicture(g, kBitCount, a, s, d);
     }},
    {"RotateLeft", DisplayMode::RotateLeft, 6, &TransformSteps::m_nRotateLeftStep, 45,
     [](int32_t k) { return k % 45; },
     [](const PictureGeometry& g, int32_t a, const uint8_t* s, uint8_t* d) {
         RotatePicture(g, kBitCount, a, s, d);
     }},
    {"SpinHorizontal", DisplayMode::SpinHorizontal, 7, &TransformSteps::m_nSpinHStep, 60,
     [](int32_t k) { return k % 60; },
     [](const PictureGeometry& g, int32_t a, const uint8_t* s, uint8_t* d) {
         SpinPictureHorizontal(g, kBitCount, a, s, d);
     }},
    {"SpinVertical", DisplayMode::SpinVertical, 8, &TransformSteps::m_nSpinVStep, 60,
     [](int32_t k) { return k % 60; },
     [](const PictureGeometry& g, int32_t a, const uint8_t* s, uint8_t* d) {
         SpinPictureVertical(g, a, s, d);
     }},
};

class AnimatedMode : public testing::TestWithParam<AnimatedCase> {};

INSTANTIATE_TEST_SUITE_P(EveryAnimatedMode, AnimatedMode, testing::ValuesIn(kAnimatedCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_P(AnimatedMode, RunsThroughItsStepsFromAResetAndWrapsAround) {
    const AnimatedCase& c = GetParam();
    const PictureGeometry geometry = MovieGeometry(true);
    FramePool pool(geometry);
    DisplayWindows windows{};
    windows[0] = Window(c.mode, 2);
    TransformSteps steps;
    steps.m_nRotateRightStep = steps.m_nRotateLeftStep = 17;
    steps.m_nSpinHStep = steps.m_nSpinVStep = 17;
    steps.Reset();
    std::vector<uint8_t> expected;
    for (int32_t k = 0; k <= c.period; ++k) {
        PresentFrame(windows, 1, geometry, kBitCount, pool.Slots(), steps);
        expected = pool.Bytes(c.slot);
        c.transform(geometry, c.argumentInFrame(k), pool.Slots()[0], expected.data());
        ASSERT_EQ(pool.Bytes(c.slot), expected) << "frame " << k;
        ASSERT_EQ(steps.*c.step, (k + 1) % c.period) << "frame " << k;
    }
}

TEST(PresentFrame, LeavesUnusedStepsAndUnneededSlotsAlone) {
    const PictureGeometry geometry = MovieGeometry(true);
    FramePool pool(geometry);
    DisplayWindows windows{};
    windows[0] = Window(DisplayMode::RotateLeft, 1);
    windows[1] = Window(DisplayMode::Normal, 2);
    windows[2] = Window(DisplayMode::Normal, 1);
    // Window 3 is not in use: its mode is neither computed nor advanced.
    windows[3] = Window(DisplayMode::SpinHorizontal, 1);
    TransformSteps steps;
    steps.m_nRotateRightStep = 7;
    steps.m_nRotateLeftStep = 44;
    steps.m_nSpinHStep = 30;
    steps.m_nSpinVStep = 59;
    PresentFrame(windows, 3, geometry, kBitCount, pool.Slots(), steps);
    EXPECT_EQ(steps.m_nRotateRightStep, 7);
    EXPECT_EQ(steps.m_nRotateLeftStep, 0);
    EXPECT_EQ(steps.m_nSpinHStep, 30);
    EXPECT_EQ(steps.m_nSpinVStep, 59);
    for (int slot = 2; slot < 12; ++slot) {
        if (slot == 6) continue;
        EXPECT_EQ(pool.Bytes(slot), pool.Untouched()) << "slot " << slot;
    }
    EXPECT_NE(pool.Bytes(6), pool.Untouched());
    EXPECT_EQ(windows[3].m_pBits, nullptr);
}

TEST(PresentFrame, AnUnknownModeKeepsItsSlotButPaintsStretched) {
    const PictureGeometry geometry = MovieGeometry(true);
    FramePool pool(geometry);
    for (int32_t mode : {8, -1, 1000}) {
        DisplayWindows windows{};
        windows[0].m_nMode = mode;
        windows[0].m_nZoom = 2;
        windows[0].m_pBits = pool.Slots()[4];
        windows[0].m_bUnstretched = 1;
        TransformSteps steps;
        PresentFrame(windows, 1, geometry, kBitCount, pool.Slots(), steps);
        EXPECT_EQ(windows[0].m_pBits, pool.Slots()[4]) << mode;
        EXPECT_EQ(windows[0].m_bUnstretched, 0) << mode;
        EXPECT_EQ(pool.Bytes(4), pool.Untouched()) << mode;
    }
}

TEST(PresentFrame, CountsOnlyTheSixteenWindowsThatExist) {
    const PictureGeometry geometry = MovieGeometry(false);
    FramePool pool(geometry);
    DisplayWindows windows{};
    for (auto& window : windows) window = Window(DisplayMode::RotateRight, 1);
    TransformSteps steps;
    PresentFrame(windows, -3, geometry, kBitCount, pool.Slots(), steps);
    EXPECT_EQ(steps.m_nRotateRightStep, 0);
    EXPECT_EQ(windows[0].m_pBits, nullptr);
    PresentFrame(windows, 40, geometry, kBitCount, pool.Slots(), steps);
    EXPECT_EQ(steps.m_nRotateRightStep, 1);
    for (const auto& window : windows) EXPECT_EQ(window.m_pBits, pool.Slots()[5]);
}

TEST(PointWindowsAtPicture, ChoosesThePlainOrTheUnstretchedPictureByZoom) {
    const struct {
        int32_t zoom;
        bool widen;
        int slot;
        int32_t unstretched;
    } cases[] = {{1, true, 0, 0},  {2, true, 1, 1},  {3, true, 1, 1}, {4, true, 1, 1},
                 {1, false, 0, 0}, {2, false, 0, 0}, {4, false, 0, 0}};
    for (const auto& c : cases) {
        const PictureGeometry geometry = MovieGeometry(c.widen);
        FramePool pool(geometry);
        DisplayWindows windows{};
        for (auto& window : windows) {
            // The mode plays no part: the plain picture is shown until the next frame.
            window = Window(DisplayMode::FlipHorizontal, c.zoom);
            window.m_bUnstretched = 1 - c.unstretched;
        }
        PointWindowsAtPicture(windows, 3, geometry, pool.Slots());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(windows[i].m_pBits, pool.Slots()[c.slot]) << c.zoom << " " << c.widen;
            EXPECT_EQ(windows[i].m_bUnstretched, c.unstretched) << c.zoom << " " << c.widen;
        }
        EXPECT_EQ(windows[3].m_pBits, nullptr);
        PointWindowsAtPicture(windows, kMaxDisplayWindows, geometry, pool.Slots());
        EXPECT_EQ(windows[15].m_pBits, pool.Slots()[c.slot]);
    }
}

}  // namespace
}  // namespace pelmora
