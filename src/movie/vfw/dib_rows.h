#pragma once
// Whole pictures converted row by row from the pixel layouts that decoders and stored DIBs
// hand over straight into an output DIB, in one pass: no intermediate picture, the rows
// flipped by the stride. Each pixel gets exactly the value PixelPacker::Pack gives its 8-bit
// red, green and blue; 5- and 6-bit source channels are widened by repeating their bits.

#include <cstddef>
#include <cstdint>

namespace pelmora {

class PixelPacker;

enum class RowSource : uint8_t {
    Rgb24,     // bytes red, green, blue
    Bgr24,     // bytes blue, green, red
    Rgb555,    // little-endian 16-bit words x-5-5-5, red on top
    Rgb565,    // little-endian 16-bit words 5-6-5, red on top
    Bgrx32,    // bytes blue, green, red, unused
    Indexed8,  // one byte indexing 256 pixels already packed for the output
};

struct RowPlan {
    RowSource source = RowSource::Rgb24;
    const uint8_t* from = nullptr;  // the first row of the source
    ptrdiff_t fromStride = 0;       // bytes from one source row to the next (may be negative)
    uint8_t* to = nullptr;          // where the first row goes in the output
    ptrdiff_t toStride = 0;         // bytes from one output row to the next (may be negative)
    int width = 0;                  // pixels per row
    int rows = 0;
    const uint32_t* palette = nullptr;  // Indexed8: 256 output pixels
};

// Converts the rows of `plan` into the output layout of `packer`.
void PackRows(const PixelPacker& packer, const RowPlan& plan);

}  // namespace pelmora
