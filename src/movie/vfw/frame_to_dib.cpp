#include "movie/vfw/frame_to_dib.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace pelmora {
namespace {

constexpr int kScratchAlignment = 64;

std::array<uint32_t, 3> FirstColourWords(const RgbQuad* colours) {
    std::array<uint32_t, 3> words{};
    std::memcpy(words.data(), colours, sizeof words);
    return words;
}

}  // namespace

FrameToDib::~FrameToDib() {
    sws_freeContext(m_scaler);
}

bool FrameToDib::SetOutput(const BitmapInfoHeader& header, const DibLayout& layout) {
    m_packer.reset();
    m_scratch = nullptr;
    m_scratchStride =
        (layout.width * 4 + kScratchAlignment - 1) / kScratchAlignment * kScratchAlignment;
    // One spare row and the alignment slack: vector code in libswscale may run past a row.
    const int64_t bytes = int64_t{m_scratchStride} * (layout.height + 1) + kScratchAlignment;
    if (!AllocateBlock(m_scratchBlock, bytes)) return false;
    const auto address = reinterpret_cast<uintptr_t>(m_scratchBlock.data());
    m_scratch = m_scratchBlock.data() +
                (kScratchAlignment - address % kScratchAlignment) % kScratchAlignment;
    m_header = header;
    m_layout = layout;
    m_packer.emplace(layout);
    return true;
}

// Only what shapes the pixels counts: callers may change the image size or resolution fields
// from frame to frame.
bool FrameToDib::Matches(const BitmapInfo& output) const {
    const BitmapInfoHeader& h = output.bmiHeader;
    if (!m_packer || h.biWidth != m_header.biWidth || h.biHeight != m_header.biHeight ||
        h.biBitCount != m_header.biBitCount || h.biCompression != m_header.biCompression) {
        return false;
    }
    if (m_layout.bitCount == 8) return HasColourTable332(output.bmiColors);
    return m_header.biCompression != kBiBitfields ||
           FirstColourWords(output.bmiColors) == m_layout.masks;
}

bool FrameToDib::PrepareScaler(int format, int width, int height) {
    if (m_scaler && format == m_scalerFormat && width == m_scalerWidth &&
        height == m_scalerHeight) {
        return true;
    }
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    const auto pixelFormat = static_cast<AVPixelFormat>(format);
    if (!sws_isSupportedInput(pixelFormat)) return false;
    m_scaler = sws_alloc_context();
    if (!m_scaler) return false;
    av_opt_set_int(m_scaler, "srcw", width, 0);
    av_opt_set_int(m_scaler, "srch", height, 0);
    av_opt_set_int(m_scaler, "src_format", pixelFormat, 0);
    av_opt_set_int(m_scaler, "dstw", width, 0);
    av_opt_set_int(m_scaler, "dsth", height, 0);
    av_opt_set_int(m_scaler, "dst_format", AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(m_scaler, "sws_flags", SWS_POINT, 0);
    av_opt_set(m_scaler, "sws_dither", "none", 0);
    if (sws_init_context(m_scaler, nullptr, nullptr) < 0) {
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
        return false;
    }
    m_scalerFormat = format;
    m_scalerWidth = width;
    m_scalerHeight = height;
    return true;
}

bool FrameToDib::Convert(const AVFrame& frame, uint8_t* bits) {
    if (!m_packer || !frame.data[0] || frame.width < 1 || frame.height < 1) return false;
    const int width = std::min(frame.width, m_layout.width);
    const int height = std::min(frame.height, m_layout.height);
    if (frame.format == AV_PIX_FMT_PAL8) {
        if (!frame.data[1]) return false;
        std::array<uint32_t, 256> pixels;
        for (int i = 0; i < 256; ++i) {
            uint32_t argb;
            std::memcpy(&argb, frame.data[1] + 4 * i, sizeof argb);
            pixels[i] = m_packer->Pack(static_cast<uint8_t>(argb >> 16),
                                       static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb));
        }
        for (int y = 0; y < height; ++y) {
            const uint8_t* from = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
            uint8_t* to = m_layout.Row(bits, y);
            for (int x = 0; x < width; ++x) m_packer->Store(to, x, pixels[from[x]]);
        }
        return true;
    }
    if (!PrepareScaler(frame.format, width, height)) return false;
    uint8_t* scratch[4] = {m_scratch, nullptr, nullptr, nullptr};
    const int scratchStrides[4] = {m_scratchStride, 0, 0, 0};
    if (sws_scale(m_scaler, frame.data, frame.linesize, 0, height, scratch, scratchStrides) !=
        height) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        m_packer->PackBgrxRow(m_scratch + static_cast<ptrdiff_t>(y) * m_scratchStride, width,
                              m_layout.Row(bits, y));
    }
    return true;
}

}  // namespace pelmora
