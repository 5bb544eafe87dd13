#include "video/present_frame.h"

#include <algorithm>

#include "video/display_transforms.h"

namespace pelmora {

namespace {

// One mark per transform a frame may need, in the order they are computed.
enum Mark {
    kMarkRotateRight,
    kMarkRotateLeft,
    kMarkSpinHorizontal,
    kMarkSpinVertical,
    kMarkFlipVertical,
    kMarkFlipHorizontal,
    kMarkRotate180,
    kMarkUnstretchedFlipVertical,
    kMarkUnstretchedFlipHorizontal,
    kMarkUnstretchedRotate180,
    kMarkCount,
};

// At zoom 2 to 4 a widened movie is shown from its unstretched picture, which painting widens
// more smoothly than the program's own five-for-four widening would look enlarged.
bool IsWide(const DisplayWindowState& window, const PictureGeometry& geometry) {
    return window.m_nZoom != 1 && geometry.m_widen == 1;
}

int WindowsInUse(int windowCount) {
    return std::clamp(windowCount, 0, kMaxDisplayWindows);
}

void Show(DisplayWindowState& window, const FrameSlotPointers& slots, int slot, bool unstretched) {
    window.m_pBits = slots[slot];
    window.m_bUnstretched = unstretched ? 1 : 0;
}

// Picks the window's slot and marks the transform that fills it.
void AssignSlot(DisplayWindowState& window, const PictureGeometry& geometry,
                const FrameSlotPointers& slots, std::array<bool, kMarkCount>& marks) {
    window.m_bUnstretched = 0;
    const bool wide = IsWide(window, geometry);
    // Shows `slot` filled by `mark`, or its unstretched counterpart in a wide window.
    auto showMarked = [&](Mark mark, int slot, Mark wideMark, int wideSlot) {
        if (wide) {
            marks[wideMark] = true;
            Show(window, slots, wideSlot, true);
        } else {
            marks[mark] = true;
            Show(window, slots, slot, false);
        }
    };
    switch (static_cast<DisplayMode>(window.m_nMode)) {
        case DisplayMode::Normal:
            Show(window, slots, wide ? frame_slot::kUnstretched : frame_slot::kShown, wide);
            break;
        case DisplayMode::FlipVertical:
            showMarked(kMarkFlipVertical, frame_slot::kFlipVertical, kMarkUnstretchedFlipVertical,
                       frame_slot::kUnstretchedFlipVertical);
            break;
        case DisplayMode::FlipHorizontal:
            showMarked(kMarkFlipHorizontal, frame_slot::kFlipHorizontal,
                       kMarkUnstretchedFlipHorizontal, frame_slot::kUnstretchedFlipHorizontal);
            break;
        case DisplayMode::Rotate180:
            showMarked(kMarkRotate180, frame_slot::kRotate180, kMarkUnstretchedRotate180,
                       frame_slot::kUnstretchedRotate180);
            break;
        case DisplayMode::RotateRight:
            marks[kMarkRotateRight] = true;
            Show(window, slots, frame_slot::kRotateRight, false);
            break;
        case DisplayMode::RotateLeft:
            marks[kMarkRotateLeft] = true;
            Show(window, slots, frame_slot::kRotateLeft, false);
            break;
        case DisplayMode::SpinHorizontal:
            marks[kMarkSpinHorizontal] = true;
            Show(window, slots, frame_slot::kSpinHorizontal, false);
            break;
        case DisplayMode::SpinVertical:
            marks[kMarkSpinVertical] = true;
            Show(window, slots, frame_slot::kSpinVertical, false);
            break;
        default:
            break;
    }
}

void Advance(int32_t& step, int32_t period) {
    if (++step >= period) step = 0;
}

}  // namespace

void PresentFrame(DisplayWindows& windows, int windowCount, const PictureGeometry& geometry,
                  int bitCount, const FrameSlotPointers& slots, TransformSteps& steps) {
    std::array<bool, kMarkCount> marks{};
    const int count = WindowsInUse(windowCount);
    for (int i = 0; i < count; ++i) AssignSlot(windows[i], geometry, slots, marks);

    namespace fs = frame_slot;
    const uint8_t* shown = slots[fs::kShown];
    const uint8_t* unstretched = slots[fs::kUnstretched];
    if (marks[kMarkRotateRight]) {
        RotatePicture(geometry, bitCount, kRotationSteps - steps.m_nRotateRightStep, shown,
                      slots[fs::kRotateRight]);
        Advance(steps.m_nRotateRightStep, kRotationSteps);
    }
    if (marks[kMarkRotateLeft]) {
        RotatePicture(geometry, bitCount, steps.m_nRotateLeftStep, shown, slots[fs::kRotateLeft]);
        Advance(steps.m_nRotateLeftStep, kRotationSteps);
    }
    if (marks[kMarkSpinHorizontal]) {
        SpinPictureHorizontal(geometry, bitCount, steps.m_nSpinHStep, shown,
                              slots[fs::kSpinHorizontal]);
        Advance(steps.m_nSpinHStep, kSpinSteps);
    }
    if (marks[kMarkSpinVertical]) {
        SpinPictureVertical(geometry, steps.m_nSpinVStep, shown, slots[fs::kSpinVertical]);
        Advance(steps.m_nSpinVStep, kSpinSteps);
    }
    if (marks[kMarkFlipVertical]) {
        FlipPictureVertical(geometry, shown, slots[fs::kFlipVertical]);
    }
    if (marks[kMarkFlipHorizontal]) {
        FlipPictureHorizontal(geometry, bitCount, geometry.m_displayWidth, shown,
                              slots[fs::kFlipHorizontal]);
    }
    if (marks[kMarkRotate180]) {
        RotatePicture180(geometry, bitCount, geometry.m_displayWidth, shown, slots[fs::kRotate180]);
    }
    if (marks[kMarkUnstretchedFlipVertical]) {
        FlipPictureVertical(geometry, unstretched, slots[fs::kUnstretchedFlipVertical]);
    }
    if (marks[kMarkUnstretchedFlipHorizontal]) {
        FlipPictureHorizontal(geometry, bitCount, geometry.m_width, unstretched,
                              slots[fs::kUnstretchedFlipHorizontal]);
    }
    if (marks[kMarkUnstretchedRotate180]) {
        RotatePicture180(geometry, bitCount, geometry.m_width, unstretched,
                         slots[fs::kUnstretchedRotate180]);
    }
}

void PointWindowAtPicture(DisplayWindowState& window, const PictureGeometry& geometry,
                          const FrameSlotPointers& slots) {
    const bool wide = IsWide(window, geometry);
    Show(window, slots, wide ? frame_slot::kUnstretched : frame_slot::kShown, wide);
}

void PointWindowsAtPicture(DisplayWindows& windows, int windowCount,
                           const PictureGeometry& geometry, const FrameSlotPointers& slots) {
    const int count = WindowsInUse(windowCount);
    for (int i = 0; i < count; ++i) PointWindowAtPicture(windows[i], geometry, slots);
}

}  // namespace pelmora
