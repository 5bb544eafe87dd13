#pragma once
// Presenting a frame: after the picture has been converted into frame slots 0 and 1, decides
// which slot each display window paints, computes each transform that some window needs exactly
// once into its own slot, and moves the turning and spinning modes one step on. Invalidating the
// windows is the caller's: the engine tells its view.

#include <array>
#include <cstdint>

#include "video/display_window.h"
#include "video/picture_geometry.h"

namespace pelmora {

// The frame slots of the open movie; slots 9 to 11 exist only for a widened movie.
using FrameSlotPointers = std::array<uint8_t*, 12>;

// What each frame slot holds.
namespace frame_slot {
inline constexpr int kShown = 0;        // the picture as shown (widened 5:4 with m_widen)
inline constexpr int kUnstretched = 1;  // the picture as coded
inline constexpr int kFlipVertical = 2;
inline constexpr int kFlipHorizontal = 3;
inline constexpr int kRotate180 = 4;
inline constexpr int kRotateRight = 5;
inline constexpr int kRotateLeft = 6;
inline constexpr int kSpinHorizontal = 7;
inline constexpr int kSpinVertical = 8;
inline constexpr int kUnstretchedFlipVertical = 9;
inline constexpr int kUnstretchedFlipHorizontal = 10;
inline constexpr int kUnstretchedRotate180 = 11;
}  // namespace frame_slot

// The animated modes' positions, kept from frame to frame. A step moves only in frames in
// which some window shows its mode, so a paused movie resumes turning where it stopped.
struct TransformSteps {
    int32_t m_nRotateRightStep = 0;  // 0..44
    int32_t m_nRotateLeftStep = 0;   // 0..44
    int32_t m_nSpinHStep = 0;        // 0..59
    int32_t m_nSpinVStep = 0;        // 0..59

    void Reset() { *this = TransformSteps{}; }
};

// Presents the frame in slots 0 and 1 in the first `windowCount` windows. `bitCount` is the
// bit count of the bitmap info that describes the slots. Slots 2 to 11 that no window needs
// keep what they held.
void PresentFrame(DisplayWindows& windows, int windowCount, const PictureGeometry& geometry,
                  int bitCount, const FrameSlotPointers& slots, TransformSteps& steps);

// Points a window at the plain picture: slot 0 at zoom 1 or for a movie that is not widened;
// slot 1, widened by painting, at zoom 2 to 4 of a widened movie.
void PointWindowAtPicture(DisplayWindowState& window, const PictureGeometry& geometry,
                          const FrameSlotPointers& slots);
// The same for the first `windowCount` windows.
void PointWindowsAtPicture(DisplayWindows& windows, int windowCount,
                           const PictureGeometry& geometry, const FrameSlotPointers& slots);

}  // namespace pelmora
