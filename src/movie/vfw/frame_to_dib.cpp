#include "movie/vfw/frame_to_dib.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "movie/vfw/dib_rows.h"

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
    for (int i = 0; i < 256; ++i) {
        const auto grey = static_cast<uint8_t>(i);
        m_greys[i] = m_packer->Pack(grey, grey, grey);
    }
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

namespace {

// The decoder formats whose rows PackRows reads straight; libswscale gives each of them the
// same 8-bit channels (bits repeated for 5 and 6 bits, grey copied to all three).
bool DirectSource(int format, RowSource& source) {
    switch (format) {
        case AV_PIX_FMT_RGB24:
            source = RowSource::Rgb24;
            return true;
        case AV_PIX_FMT_BGR24:
            source = RowSource::Bgr24;
            return true;
        case AV_PIX_FMT_RGB555LE:
            source = RowSource::Rgb555;
            return true;
        case AV_PIX_FMT_RGB565LE:
            source = RowSource::Rgb565;
            return true;
        case AV_PIX_FMT_BGR0:
        case AV_PIX_FMT_BGRA:
            source = RowSource::Bgrx32;
            return true;
        case AV_PIX_FMT_PAL8:
        case AV_PIX_FMT_GRAY8:
            source = RowSource::Indexed8;
            return true;
        default:
            return false;
    }
}

}  // namespace

bool FrameToDib::Convert(const AVFrame& frame, uint8_t* bits) {
    if (!m_packer || !frame.data[0] || frame.width < 1 || frame.height < 1) return false;
    const int width = std::min(frame.width, m_layout.width);
    const int height = std::min(frame.height, m_layout.height);
    RowPlan plan;
    if (DirectSource(frame.format, plan.source)) {
        if (frame.format == AV_PIX_FMT_PAL8) {
            if (!frame.data[1]) return false;
            for (int i = 0; i < 256; ++i) {
                uint32_t argb;
                std::memcpy(&argb, frame.data[1] + 4 * i, sizeof argb);
                m_palette[i] =
                    m_packer->Pack(static_cast<uint8_t>(argb >> 16),
                                   static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb));
            }
            plan.palette = m_palette.data();
        } else if (frame.format == AV_PIX_FMT_GRAY8) {
            plan.palette = m_greys.data();
        }
        plan.from = frame.data[0];
        plan.fromStride = frame.linesize[0];
        plan.to = m_layout.Row(bits, 0);
        plan.toStride = m_layout.RowStep();
        plan.width = width;
        plan.rows = height;
        PackRows(*m_packer, plan);
        return true;
    }
    // Everything else (YUV above all) goes through libswscale into blue, green, red words.
    if (!PrepareScaler(frame.format, width, height)) return false;
    uint8_t* scratch[4] = {m_scratch, nullptr, nullptr, nullptr};
    const int scratchStrides[4] = {m_scratchStride, 0, 0, 0};
    if (sws_scale(m_scaler, frame.data, frame.linesize, 0, height, scratch, scratchStrides) !=
        height) {
        return false;
    }
    plan.source = RowSource::Bgrx32;
    plan.from = m_scratch;
    plan.fromStride = m_scratchStride;
    plan.to = m_layout.Row(bits, 0);
    plan.toStride = m_layout.RowStep();
    plan.width = width;
    plan.rows = height;
    PackRows(*m_packer, plan);
    return true;
}

}  // namespace pelmora
