#pragma once
// PNG files through libpng.

#include <string>

#include "tool/thumbnail.h"

namespace pelmora {

// Writes `image` as an 8-bit RGB PNG at `path`, through a temporary file in the same folder
// that replaces `path` only once it is complete: a reader (a file manager waiting for its
// thumbnail) never sees half a file, and a failure leaves no file behind.
[[nodiscard]] bool WritePngFile(const std::string& path, const RgbImage& image);

}  // namespace pelmora
