#pragma once
// Turns a finished picture of 16-bit movie pixels into the screen format: frame slot 0 (widened
// 5:4 when the movie asks for it) and slot 1 (unstretched), bottom-up, rows of m_stride bytes.

#include <cstdint>

#include "video/picture_geometry.h"
#include "video/screen_format.h"

namespace pelmora {

// `source` holds m_width x m_height big-endian pixels. Both slots hold m_displayHeight rows of
// m_stride bytes. Screens of another depth than 8, 16, 24 or 32 bits are not converted.
void ConvertPicture(const ScreenFormat& screen, const PictureGeometry& geometry,
                    const uint8_t* source, uint8_t* slot0, uint8_t* slot1);

}  // namespace pelmora
