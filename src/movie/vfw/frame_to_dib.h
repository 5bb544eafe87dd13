#pragma once
// Writes decoded frames into a DIB. The packed RGB formats of the decoders (24-bit, 5-5-5,
// 5-6-5, 32-bit), palette frames and grey frames go straight from the decoder's frame into
// the DIB in one pass (PackRows); everything else (YUV) through libswscale into 8-bit blue,
// green, red words (nearest neighbour, no dithering, so that each pixel keeps its colour
// exactly) and from there through PixelPacker. Both ways give every pixel the same value.
// Only the part that the frame and the DIB both cover is written.

#include <array>
#include <cstdint>
#include <optional>

#include "base/heap_block.h"
#include "movie/vfw/dib_pixels.h"
#include "video/bitmap_info.h"

struct AVFrame;
struct SwsContext;

namespace pelmora {

class FrameToDib {
  public:
    FrameToDib() = default;
    ~FrameToDib();
    FrameToDib(const FrameToDib&) = delete;
    FrameToDib& operator=(const FrameToDib&) = delete;

    // Sets the DIB that Convert writes (`header` as given, `layout` its checked layout) and
    // makes room for one picture of it. False when memory runs out.
    [[nodiscard]] bool SetOutput(const BitmapInfoHeader& header, const DibLayout& layout);
    // Whether `output` lays out its pixels as the format of the last SetOutput does.
    bool Matches(const BitmapInfo& output) const;
    // False, with `bits` untouched, for a frame without pictures or one libswscale cannot read.
    [[nodiscard]] bool Convert(const AVFrame& frame, uint8_t* bits);

  private:
    [[nodiscard]] bool PrepareScaler(int format, int width, int height);

    BitmapInfoHeader m_header{};
    std::array<uint32_t, 3> m_maskWords{};
    DibLayout m_layout;
    std::optional<PixelPacker> m_packer;
    std::array<uint32_t, 256> m_palette{};  // the current frame's colours, packed
    std::array<uint32_t, 256> m_greys{};    // grey levels, packed

    SwsContext* m_scaler = nullptr;
    int m_scalerFormat = -1;
    int m_scalerWidth = 0;
    int m_scalerHeight = 0;

    ByteBlock m_scratchBlock;
    uint8_t* m_scratch = nullptr;  // m_scratchBlock aligned for libswscale
    int m_scratchStride = 0;
};

}  // namespace pelmora
