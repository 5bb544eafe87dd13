#pragma once
// PNG files through libpng.

#include <string>

#include "tool/thumbnail.h"

namespace pelmora {

// Writes `image` as an 8-bit RGB PNG at `path`, through a FileReplacement that replaces `path`
// only once it is complete: a reader (a file manager waiting for its thumbnail) never sees half
// a file, and a failure leaves no file behind. On failure `whyNot` (when given) says why, and
// nothing has been printed.
[[nodiscard]] bool WritePngFile(const std::string& path, const RgbImage& image,
                                std::string* whyNot = nullptr);

}  // namespace pelmora
