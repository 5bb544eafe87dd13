#pragma once
// The tool's picture files: frame slots as BMP files.

#include <cstdint>
#include <string>
#include <vector>

#include "video/bitmap_info.h"

namespace pelmora {

// A bottom-up BMP of `width` x `height` pixels with rows of `stride` bytes, in the format of
// `info` (16 and 32 bits as BI_BITFIELDS with its three masks, 24 bits BI_RGB, 8 bits BI_RGB
// with its 256 colours).
std::vector<uint8_t> EncodeBmp(const BitmapInfo& info, int32_t width, int32_t height,
                               int32_t stride, const uint8_t* pixels);

}  // namespace pelmora
