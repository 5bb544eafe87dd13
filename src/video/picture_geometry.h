#pragma once
// The picture as coded and as shown, shared by the readers, the converters and the transforms.

#include <cstdint>

namespace pelmora {

struct PictureGeometry {
    int32_t m_width = 128;  // picture as coded
    int32_t m_height = 120;
    int32_t m_displayWidth = 160;  // picture as shown (four pixels shown as five with m_widen)
    int32_t m_displayHeight = 120;
    int32_t m_widen = 1;
    int32_t m_stride = 0;  // bytes per row of a frame slot
};

// (bits x width) / 8 rounded up to a multiple of 4.
constexpr int32_t RowStride(int32_t bitsPerPixel, int32_t width) {
    return static_cast<int32_t>(((int64_t{bitsPerPixel} * width / 8) + 3) / 4 * 4);
}

}  // namespace pelmora
