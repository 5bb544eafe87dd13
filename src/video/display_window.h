#pragma once
// What the engine knows of a display window: the slot it paints, its zoom, mode, caption and
// place on the screen. The desktop program's window only shows this state; the engine and the
// layout rules read and write it without a window toolkit.

#include <array>
#include <cstdint>

namespace pelmora {

inline constexpr int kMaxDisplayWindows = 16;

// A window's m_nMode; the values are the positions of the items in its mode menu.
enum class DisplayMode : int32_t {
    Normal = 0,
    FlipVertical,
    FlipHorizontal,
    Rotate180,
    RotateRight,
    RotateLeft,
    SpinHorizontal,
    SpinVertical,
};

// A display window shows the picture at 1 to 4 times its size.
inline constexpr int32_t kMinZoom = 1;
inline constexpr int32_t kMaxZoom = 4;

struct DisplayWindowState {
    uint8_t* m_pBits = nullptr;  // the frame slot the window paints
    int32_t m_bUnstretched = 0;  // paints the unstretched picture, widened by painting
    int32_t m_nMode = static_cast<int32_t>(DisplayMode::Normal);
    int32_t m_nZoom = kMinZoom;  // kMinZoom..kMaxZoom
    int32_t m_bFrame = 1;        // has a caption frame
    int32_t m_nX = 0;            // screen position of the top-left corner
    int32_t m_nY = 0;
};

using DisplayWindows = std::array<DisplayWindowState, kMaxDisplayWindows>;

}  // namespace pelmora
