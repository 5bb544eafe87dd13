#include "shell/window_layouts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pelmora {
namespace {

TEST(WindowLayoutsTest, ArrowKeysWrapBetweenTheFirstAndTheLastLayout) {
    const struct {
        int32_t current, previous, next;
    } cases[] = {{0, 7, 1}, {1, 0, 2}, {6, 5, 7}, {7, 6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        EXPECT_EQ(PreviousLayout(c.current), c.previous);
        EXPECT_EQ(NextLayout(c.current), c.next);
    }
}

TEST(WindowLayoutsTest, AligningMovesTheCornerToItsCellTruncatingTowardZero) {
    const struct {
        int32_t position, start, spacing, aligned;
    } cases[] = {
        {250, 10, 160, 170}, {130, 0, 120, 120}, {100, 10, 160, 10},
        {100, 0, 120, 0},    {-30, 0, 160, 0},   {-170, 0, 160, -160},
        {-30, 5, 160, 5},    {159, 0, 160, 0},   {160, 0, 160, 160},
        {7, 2000, 1, 2007},  {0, 0, 0, 0},       {INT32_MAX, 2000, 1, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " " << c.start << " " << c.spacing);
        EXPECT_EQ(AlignedCoordinate(c.position, c.start, c.spacing), c.aligned);
    }
}

// A record whose every byte is distinct from what saving writes, so that any byte it touches
// and should not shows.
PlayerSettings Scribbled() {
    PlayerSettings settings{};
    std::memset(static_cast<void*>(&settings), 0xA5, sizeof settings);
    return settings;
}

TEST(WindowLayoutsTest, SavingWritesTheCountAndTheWindowsInUseAndNothingElse) {
    DisplayWindows windows{};
    for (int k = 0; k < kMaxDisplayWindows; ++k) {
        windows[k].m_nX = -30 + 100 * k;
        windows[k].m_nY = 7 * k;
        windows[k].m_nZoom = 1 + k % 4;
        windows[k].m_nMode = k % 8;
        windows[k].m_bFrame = k % 2;
    }
    for (const int32_t count : {0, 3, 16}) {
        SCOPED_TRACE(count);
        const PlayerSettings before = Scribbled();
        PlayerSettings settings = before;
        SaveLayout(settings, 5, windows, count);

        PlayerSettings expected = before;
        expected.layoutWindowCount[5] = count;
        for (int k = 0; k < count; ++k) {
            LayoutEntry& entry = expected.layouts[5][k];
            entry.x = windows[k].m_nX;
            entry.y = windows[k].m_nY;
            entry.zoom = windows[k].m_nZoom;
            entry.mode = windows[k].m_nMode;
            entry.frame = windows[k].m_bFrame;
        }
        EXPECT_EQ(std::memcmp(&settings, &expected, sizeof settings), 0);
    }
    // A layout number the record does not have changes nothing.
    for (const int32_t layout : {-1, 8}) {
        const PlayerSettings before = Scribbled();
        PlayerSettings settings = before;
        SaveLayout(settings, layout, windows, 4);
        EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
    }
}

TEST(WindowLayoutsTest, AWindowTakesFrameFlagPlaceZoomAndModeFromItsEntryAndKeepsItsPicture) {
    uint8_t slot[4] = {};
    DisplayWindowState window;
    window.m_pBits = slot;
    window.m_bUnstretched = 1;
    const LayoutEntry entry{-40, 60, 3, 5, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    TakeLayoutEntry(entry, window);
    EXPECT_EQ(window.m_nX, -40);
    EXPECT_EQ(window.m_nY, 60);
    EXPECT_EQ(window.m_nZoom, 3);
    EXPECT_EQ(window.m_nMode, 5);
    EXPECT_EQ(window.m_bFrame, 0);
    EXPECT_EQ(window.m_pBits, slot);
    EXPECT_EQ(window.m_bUnstretched, 1);

    PlayerSettings settings{};
    EXPECT_EQ(FindLayoutEntry(settings, 7, 15), &settings.layouts[7][15]);
    for (const auto& [layout, index] : {std::pair{8, 0}, {-1, 0}, {0, 16}, {0, -1}}) {
        EXPECT_EQ(FindLayoutEntry(settings, layout, index), nullptr) << layout << " " << index;
    }
}

TEST(WindowLayoutsTest, SpinPositionsAreSixteenBitAndKeepTheLastValidOne) {
    const struct {
        int32_t value;
        SpinRange range;
        int32_t position;
    } set[] = {
        {160, kLayoutSpacingRange, 160},      {0, kLayoutSpacingRange, 1},
        {5000, kLayoutSpacingRange, 2000},    {0x10000 + 192, kLayoutSpacingRange, 192},
        {0x8000 + 5, kLayoutSpacingRange, 1}, {-5, kLayoutStartRange, 0},
    };
    for (const auto& c : set) {
        EXPECT_EQ(SpinPositionFor(c.value, c.range), c.position) << c.value;
    }

    const struct {
        const char* text;
        SpinRange range;
        int32_t position;
    } typed[] = {
        {"250", kLayoutStartRange, 250},
        {" 17 ", kLayoutStartRange, 17},
        {"+9", kLayoutStartRange, 9},
        {"0", kLayoutStartRange, 0},
        {"2000", kLayoutStartRange, 2000},
        {"2001", kLayoutStartRange, 42},
        {"0", kLayoutSpacingRange, 42},
        {"-1", kLayoutStartRange, 42},
        {"65546", kLayoutStartRange, 42},
        {"12a", kLayoutStartRange, 42},
        {"", kLayoutStartRange, 42},
        {"+-3", kLayoutStartRange, 42},
        {"99999999999", kLayoutStartRange, 42},
    };
    for (const auto& c : typed) {
        EXPECT_EQ(SpinPositionFromText(c.text, c.range, 42), c.position) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace pelmora
