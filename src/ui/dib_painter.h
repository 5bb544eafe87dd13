#pragma once
// Paints a bottom-up DIB onto a cairo context the way the display windows need it: nearest
// neighbour, every destination pixel taken from exactly one source pixel, so that integer zooms
// are pixel-exact and a 4:5 widening picks its columns by a floor rule.
//
// Scale writes the finished picture at the window's size into memory the caller owns (what a
// display window hands the X server to copy). Paint leaves whole-pixel enlargement to cairo:
// 32-bit pixels with the native masks are wrapped as they are; every other format (8 bits with
// a palette, 16 bits with any masks, 24 bits, 32 bits with other masks) and every non-integer
// stretch go through one RGB buffer that is reallocated only when the size it needs changes.

#include <cairo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/bitmap_info.h"

namespace pelmora {

// A bottom-up DIB: `height` rows of `stride` bytes, row 0 the bottom row on the screen.
struct DibImage {
    const BitmapInfo* info = nullptr;
    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

class DibPainter {
  public:
    // The longest side of a destination rectangle Paint and Scale accept (cairo refuses larger
    // image surfaces).
    static constexpr int32_t kMaxDestSide = 32767;

    // Paints the `sourceWidth` x `sourceHeight` pixels at the bottom left of `image` into the
    // rectangle (0, 0) - (destWidth, destHeight) of `cr`. Destination pixel (x, y), y counted
    // from the top, shows source column x * sourceWidth / destWidth and source row
    // y * sourceHeight / destHeight counted from the top of that rectangle, both rounded down.
    // False, with nothing painted, when the format cannot be shown (not 8, 16, 24 or 32 bits,
    // or compressed) or the rectangle does not lie within the image.
    bool Paint(cairo_t* cr, const DibImage& image, int32_t sourceWidth, int32_t sourceHeight,
               int32_t destWidth, int32_t destHeight);
    // The same picture by the same rule, written as 0x00RRGGBB pixels into `out`: `destHeight`
    // rows from the top, `outStride` pixels apart. False, with nothing written, where Paint
    // refuses.
    bool Scale(const DibImage& image, int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
               int32_t destHeight, uint32_t* out, int32_t outStride);

  private:
    struct Channel {
        uint32_t mask = 0;
        int shift = 0;                      // of the mask's lowest bit
        int dropBits = 0;                   // low bits dropped to keep at most 8
        std::array<uint8_t, 256> expand{};  // the kept bits widened to 8 by repeating them
    };
    struct MaskedFormat {
        std::array<Channel, 3> channels;  // red, green, blue
    };

    // The bytes of one source pixel, or 0 when the image or the rectangle cannot be shown; sets
    // the masks the format's pixels are read with.
    int AcceptImage(const DibImage& image, int32_t sourceWidth, int32_t sourceHeight,
                    int32_t destWidth, int32_t destHeight);
    bool NativeMasks() const;
    void SetMasks(uint32_t red, uint32_t green, uint32_t blue);
    // Converts the source rectangle into `out`, `outWidth` x `outHeight` top-down pixels with
    // rows `outStride` pixels apart, stretching by the floor rule where a dimension differs from
    // the source's.
    void Convert(const DibImage& image, int32_t sourceWidth, int32_t sourceHeight, int32_t outWidth,
                 int32_t outHeight, uint32_t* out, int32_t outStride);
    template <typename ReadPixel>
    void ConvertRows(const DibImage& image, int32_t sourceWidth, int32_t sourceHeight,
                     int32_t outWidth, int32_t outHeight, uint32_t* out, int32_t outStride,
                     ReadPixel readPixel);
    uint32_t MaskedToRgb(uint32_t pixel) const;

    MaskedFormat m_masked;
    std::array<uint32_t, 3> m_maskKey{};  // the masks m_masked was built for
    bool m_masksBuilt = false;

    std::vector<uint32_t> m_buffer;     // 0x00RRGGBB, as CAIRO_FORMAT_RGB24 stores it
    std::vector<uint32_t> m_sourceRow;  // one source row converted, before it is spread
    std::vector<int32_t> m_columnMap;   // output column -> source column
    int32_t m_mapWidth = -1;            // the widths m_columnMap was built for
    int32_t m_mapSourceWidth = -1;
};

}  // namespace pelmora
