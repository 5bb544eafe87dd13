#pragma once
// Device-independent bitmaps as the decompressors write them and painting reads them: the
// layout of an uncompressed DIB (rows, stride, orientation, channel masks), the packing of
// 8-bit red, green and blue into its pixels, and the conversion of one uncompressed DIB into
// another format, which AVI movies need when their pictures do not have the screen's depth.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "video/bitmap_info.h"

namespace pelmora {

// Larger pictures are refused: none of these movies comes close, and it bounds every buffer
// sized from a picture's header.
inline constexpr int kMaxDibDimension = 4096;

struct DibLayout {
    int width = 0;
    int height = 0;        // rows, always positive
    bool topDown = false;  // a negative biHeight: the first row in memory is the top one
    int bitCount = 0;      // 8, 16, 24 or 32
    int64_t stride = 0;    // bytes per row, a multiple of 4
    // Red, green and blue masks of 16- and 32-bit pixels (BI_RGB: 5-5-5 and x8-8-8); 24-bit
    // pixels are stored blue, green, red; 8-bit pixels index a colour table.
    std::array<uint32_t, 3> masks{};

    int64_t ImageBytes() const { return stride * height; }
    int BytesPerPixel() const { return bitCount / 8; }
    // Row `y` of the picture, counted from its top.
    uint8_t* Row(uint8_t* bits, int y) const { return bits + RowOffset(y); }
    const uint8_t* Row(const uint8_t* bits, int y) const { return bits + RowOffset(y); }
    // Bytes from a row to the one below it.
    ptrdiff_t RowStep() const { return static_cast<ptrdiff_t>(topDown ? stride : -stride); }

  private:
    int64_t RowOffset(int y) const { return (topDown ? y : height - 1 - y) * stride; }
};

// Bytes per row of a DIB: whole 32-bit words.
constexpr int64_t DibStride(int width, int bitCount) {
    return (int64_t{width} * bitCount + 31) / 32 * 4;
}

// The layout of an uncompressed DIB of 8, 16, 24 or 32 bits (BI_RGB, or BI_BITFIELDS at 16 and
// 32 bits with non-zero masks that fit the pixel). `colors` holds the masks of a BI_BITFIELDS
// header. False for anything else, and for sizes outside 1..kMaxDibDimension.
[[nodiscard]] bool GetDibLayout(const BitmapInfoHeader& header, const RgbQuad* colors,
                                DibLayout& layout);

// The colours of 8-bit output: index r·32 + g·4 + b for 3 bits of red, 3 of green and 2 of
// blue, each level spread evenly over 0..255. The decompressors write 8-bit pictures in these
// colours, and ICGetDisplayFormat hands them out as the decompressor's own.
void FillColourTable332(RgbQuad* colors);
bool HasColourTable332(const RgbQuad* colors);

// Turns 8-bit red, green and blue into pixels of one output layout. Channels of up to 8 bits
// keep the top bits of the value; wider ones repeat its bits; 8-bit output takes the nearest
// 3-3-2 level.
class PixelPacker {
  public:
    // How whole rows are packed (PackRows): the common layouts by arithmetic the compiler
    // turns into vector code, the rest through the channel tables.
    enum class Output : uint8_t {
        Bgrx32,     // 32 bits, x8-8-8
        Bgr24,      // 24 bits
        Shifted16,  // 16 bits, every mask one run of at most 8 bits (5-5-5, 5-6-5, ...)
        Index332,   // 8 bits, the 3-3-2 colours
        Tabled,     // anything else of 16 or 32 bits
    };

    explicit PixelPacker(const DibLayout& output);

    uint32_t Pack(uint8_t red, uint8_t green, uint8_t blue) const {
        return m_red[red] | m_green[green] | m_blue[blue];
    }
    // Stores pixel `x` of `row`, little-endian, in the layout's bytes per pixel.
    void Store(uint8_t* row, int x, uint32_t pixel) const;

    Output output() const { return m_output; }
    int bytesPerPixel() const { return m_bytesPerPixel; }
    // Shifted16: the bits each channel (red, green, blue) drops and the bit it then starts at.
    const std::array<uint8_t, 3>& dropBits() const { return m_dropBits; }
    const std::array<uint8_t, 3>& lowBits() const { return m_lowBits; }

  private:
    int m_bytesPerPixel = 4;
    Output m_output = Output::Tabled;
    std::array<uint8_t, 3> m_dropBits{}, m_lowBits{};
    std::array<uint32_t, 256> m_red{}, m_green{}, m_blue{};
};

// Converts an uncompressed picture described by `source` (8 bits with its colour table, 16 or
// 32 with its masks, 24; top-down or bottom-up) into `outputBits`, laid out as `output`
// describes. Only the part both pictures cover is written (their top-left corner), and only
// within output height × stride. False, with the output untouched, when either format is not
// an uncompressed one GetDibLayout accepts or when `sourceBytes` is shorter than the picture.
[[nodiscard]] bool ConvertDibPicture(const BitmapInfo& source, const uint8_t* sourceBits,
                                     size_t sourceBytes, const BitmapInfo& output,
                                     uint8_t* outputBits);

// ConvertDibPicture for one picture after another: the packer of the output format (three
// 256-entry tables, as long to build as a small picture takes to convert) is built for the
// first picture and kept while the output's depth and masks stay the same.
class DibConverter {
  public:
    [[nodiscard]] bool Convert(const BitmapInfo& source, const uint8_t* sourceBits,
                               size_t sourceBytes, const BitmapInfo& output, uint8_t* outputBits);

  private:
    const PixelPacker& PackerFor(const DibLayout& output);

    std::optional<PixelPacker> m_packer;
    int m_packerBits = 0;
    std::array<uint32_t, 3> m_packerMasks{};
};

}  // namespace pelmora
