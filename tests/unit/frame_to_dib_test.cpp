#include "movie/vfw/frame_to_dib.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixtures/dib_check.h"
#include "movie/vfw/dib_pixels.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace pelmora {
namespace {

using fixtures::DibFormatCase;
using fixtures::DibOutputFormats;
using fixtures::FilledDib;
using fixtures::MakeDibOutput;

constexpr uint8_t kFill = 0xA5;

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// A frame of `format` whose every byte (the palette included) is random: 16-bit pixels with
// their unused top bit set, alpha that must not matter, grey levels from 0 to 255.
FramePtr RandomFrame(AVPixelFormat format, int width, int height, uint32_t seed) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        for (int i = 0; i < frame->linesize[0]; ++i) row[i] = static_cast<uint8_t>(random());
    }
    if (format == AV_PIX_FMT_PAL8) {
        for (int i = 0; i < 1024; ++i) frame->data[1][i] = static_cast<uint8_t>(random());
    }
    return frame;
}

// The way every frame went before the direct path: libswscale into blue, green, red words
// (nearest neighbour, no dithering), then each pixel packed from its three bytes.
std::vector<uint8_t> ThroughSwscale(const AVFrame& frame, const BitmapInfo& output) {
    std::vector<uint8_t> dib = FilledDib(output, kFill);
    DibLayout layout;
    if (!GetDibLayout(output.bmiHeader, output.bmiColors, layout)) return {};
    const int width = std::min(frame.width, layout.width);
    const int height = std::min(frame.height, layout.height);
    SwsContext* scaler =
        sws_getContext(width, height, static_cast<AVPixelFormat>(frame.format), width, height,
                       AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler) return {};
    const int stride = (width * 4 + 63) / 64 * 64;
    std::vector<uint8_t> bgrx(static_cast<size_t>(stride) * (height + 1) + 64);
    uint8_t* planes[4] = {bgrx.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    const int rows = sws_scale(scaler, frame.data, frame.linesize, 0, height, planes, strides);
    sws_freeContext(scaler);
    if (rows != height) return {};
    const PixelPacker packer(layout);
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = bgrx.data() + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x, from += 4) {
            packer.Store(layout.Row(dib.data(), y), x, packer.Pack(from[2], from[1], from[0]));
        }
    }
    return dib;
}

struct SizeCase {
    const char* name;
    int frameWidth, frameHeight, dibWidth, dibHeight;
};

// Odd widths on both sides of the 16-byte steps of the row loops and of their 16- and 32-pixel
// steps (50: one of each and two pixels more), and DIBs that are larger (the rest must stay
// untouched) or smaller (the frame is cut) than the frame.
const SizeCase kSizes[] = {
    {"1x1", 1, 1, 1, 1},
    {"5x3", 5, 3, 5, 3},
    {"7x4", 7, 4, 7, 4},
    {"33x5", 33, 5, 33, 5},
    {"50x3", 50, 3, 50, 3},
    {"322x3", 322, 3, 322, 3},
    {"frame_narrower", 13, 4, 18, 6},
    {"frame_wider", 21, 6, 11, 3},
};

const AVPixelFormat kSources[] = {AV_PIX_FMT_RGB24,    AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB555LE,
                                  AV_PIX_FMT_RGB565LE, AV_PIX_FMT_BGR0,  AV_PIX_FMT_BGRA,
                                  AV_PIX_FMT_PAL8,     AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUV420P};

TEST(FrameToDib, EverySourceFormatGivesWhatSwscaleAndPackingGaveIntoEveryOutputFormat) {
    uint32_t seed = 1;
    for (const AVPixelFormat source : kSources) {
        for (const DibFormatCase& format : DibOutputFormats()) {
            for (const SizeCase& size : kSizes) {
                // 4:2:0 pictures come in whole 2 x 2 blocks.
                if (source == AV_PIX_FMT_YUV420P && (size.frameWidth % 2 || size.frameHeight % 2))
                    continue;
                const std::string what = std::string(av_get_pix_fmt_name(source)) + " into " +
                                         format.name + " " + size.name;
                const FramePtr frame =
                    RandomFrame(source, size.frameWidth, size.frameHeight, seed++);
                ASSERT_TRUE(frame) << what;
                const BitmapInfo output = MakeDibOutput(format, size.dibWidth, size.dibHeight);
                DibLayout layout;
                ASSERT_TRUE(GetDibLayout(output.bmiHeader, output.bmiColors, layout)) << what;
                FrameToDib converter;
                ASSERT_TRUE(converter.SetOutput(output.bmiHeader, layout)) << what;
                std::vector<uint8_t> dib = FilledDib(output, kFill);
                ASSERT_TRUE(converter.Convert(*frame, dib.data())) << what;
                const std::vector<uint8_t> expected = ThroughSwscale(*frame, output);
                ASSERT_FALSE(expected.empty()) << what;
                ASSERT_EQ(dib, expected) << what;
            }
        }
    }
}

}  // namespace
}  // namespace pelmora
