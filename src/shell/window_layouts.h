#pragma once
// The arithmetic of window layouts, without a window toolkit: which layout the arrow keys go to,
// what a display window starts with when a layout creates it, how the current windows are saved
// into a layout, where aligning puts a window, and how the layout dialog reads its number
// fields.

#include <cstdint>
#include <string_view>

#include "shell/player_settings.h"
#include "video/display_window.h"

namespace pelmora {

// The layout before and after `layout`; both wrap around between 0 and 7.
int32_t PreviousLayout(int32_t layout);
int32_t NextLayout(int32_t layout);

// The entry of layout `layout` that describes window `index`; nullptr when either is out of
// range.
const LayoutEntry* FindLayoutEntry(const PlayerSettings& settings, int32_t layout, int32_t index);

// A window made from `entry`: its frame flag, place, zoom and mode. Its picture stays as it
// was; the caller points it at a slot once the geometry is known.
void TakeLayoutEntry(const LayoutEntry& entry, DisplayWindowState& window);

// Stores the first `windowCount` windows as layout `layout`: the count, and the place, zoom,
// mode and frame flag of each window in use. Entries beyond the windows in use and every
// reserved byte keep what they held. Nothing happens for a layout number outside 0..7.
void SaveLayout(PlayerSettings& settings, int32_t layout, const DisplayWindows& windows,
                int32_t windowCount);

// Where aligning puts a window's corner coordinate `position`: the corner of its cell in a grid
// of `spacing` anchored at 0 (division truncates toward zero, so a window partly off the left
// or top edge goes to 0), shifted by `start`. A spacing below 1 counts as 1.
int32_t AlignedCoordinate(int32_t position, int32_t start, int32_t spacing);

// A number field of the layout dialog as its spin control keeps it: a 16-bit position inside
// [minimum, maximum].
struct SpinRange {
    int32_t minimum = 0;
    int32_t maximum = 0;
};
inline constexpr SpinRange kLayoutStartRange{0, 2000};
inline constexpr SpinRange kLayoutSpacingRange{1, 2000};

// The position a spin control takes when it is set to `value`: its low 16 bits, brought into
// the range.
int32_t SpinPositionFor(int32_t value, SpinRange range);

// The position a spin control reports for the text in its field: the number when the text is a
// decimal number inside the range, otherwise `lastValid`.
int32_t SpinPositionFromText(std::string_view text, SpinRange range, int32_t lastValid);

}  // namespace pelmora
