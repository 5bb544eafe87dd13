#pragma once
// The display modes' picture transforms: flips, half turn, turning about the centre and spinning
// like a card. Each writes a destination frame slot from a source slot in the screen's pixel
// format (bottom-up rows of m_stride bytes, m_displayHeight rows), so none of them knows colours.
// A pixel with no source is written as all zero bytes.

#include <array>
#include <cstdint>

#include "video/picture_geometry.h"
#include "video/pixel_size.h"

namespace pelmora {

inline constexpr int kRotationSteps = 45;     // angle indices 0..45; 0 and 45 are upright
inline constexpr int kSpinSteps = 60;         // spin steps 0..59; 30..59 show the back side
inline constexpr int kSpinScaleEntries = 16;  // a quarter sine in 6-degree steps

// Fixed-point (scale 1024) sines and cosines, built once at first use.
struct TransformTables {
    std::array<int32_t, kRotationSteps + 1> m_rotCos{};
    std::array<int32_t, kRotationSteps + 1> m_rotSin{};
    std::array<int32_t, kSpinScaleEntries> m_spinScale{};
};
const TransformTables& GetTransformTables();

// Every transform writes nothing when a slot pointer is null, an index or step is out of range,
// or the geometry is empty. A row never receives more pixels than m_stride bytes hold, so a
// geometry whose stride is too narrow cannot make a transform write past its slot.

// Turns the picture counter-clockwise (as seen on the screen) by `angleIndex` steps of about 8
// degrees about the pixel (W/2, H/2), W x H = m_displayWidth x m_displayHeight. Indices 0 and
// 45 leave it upright; RotateRight runs the indices downward, RotateLeft upward.
void RotatePicture(const PictureGeometry& geometry, int bitCount, int32_t angleIndex,
                   const uint8_t* source, uint8_t* destination);
// Top to bottom; whole rows of m_stride bytes, any pixel format.
void FlipPictureVertical(const PictureGeometry& geometry, const uint8_t* source,
                         uint8_t* destination);
// Left to right over the first `width` pixels of each row; the rest of a row is not written.
void FlipPictureHorizontal(const PictureGeometry& geometry, int bitCount, int32_t width,
                           const uint8_t* source, uint8_t* destination);
// Both flips at once over the first `width` pixels of each row.
void RotatePicture180(const PictureGeometry& geometry, int bitCount, int32_t width,
                      const uint8_t* source, uint8_t* destination);
// The picture narrowed about its vertical axis to a card seen at `step` (0..59), mirrored on
// the back side.
void SpinPictureHorizontal(const PictureGeometry& geometry, int bitCount, int32_t step,
                           const uint8_t* source, uint8_t* destination);
// The same about the horizontal axis, copying whole rows.
void SpinPictureVertical(const PictureGeometry& geometry, int32_t step, const uint8_t* source,
                         uint8_t* destination);

}  // namespace pelmora
