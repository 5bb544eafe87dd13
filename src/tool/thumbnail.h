#pragma once
// Thumbnails for file managers: the picture the player shows a tenth of the way into a movie,
// scaled to fit a square.

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora {

// Rows from the top, three bytes (red, green, blue) per pixel.
struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// The picture shown a tenth of the way into the movie at `path`, as a display window at zoom 1
// paints it (the display size, so widened pictures come widened). Where the position bar can
// seek, the picture is the one a drag to that frame shows (FILM and AVI: its key frame);
// pictures that build on the one before are played up to, from the start. False when the file
// does not open as a movie or shows no picture there; `whyNot`, when given, then says why.
[[nodiscard]] bool CaptureTenthFrame(const std::string& path, RgbImage& picture,
                                     std::string* whyNot = nullptr);

// `source` scaled, keeping its aspect, so that its longer side is `size` pixels (the shorter at
// least 1); every output pixel is the average of the source area it covers.
RgbImage ScaleToFit(const RgbImage& source, int32_t size);

}  // namespace pelmora
