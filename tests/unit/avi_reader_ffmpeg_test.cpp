// Movies that ffmpeg writes, run as a black box: they open with the fields ffmpeg gave them,
// their pictures decode to what ffmpeg itself decodes, and their sound reads back as ffmpeg
// reads it. Skipped where ffmpeg is missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "movie/vfw/dib_pixels.h"

namespace pelmora {
namespace {

using fixtures::Avi;

using fixtures::MovieHarness;
using fixtures::TempDir;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 10;

bool HaveFfmpeg() {
    return std::system("command -v ffmpeg > /dev/null 2>&1") == 0;
}

bool RunCommand(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

struct FfmpegCase {
    const char* name;
    const char* videoOptions;
    bool withSound;
    const char* comment;  // the decompressor's name; empty for raw pictures
};

class AviFromFfmpeg : public testing::TestWithParam<FfmpegCase> {};

// The largest difference of any channel between slot 0 (bottom-up, 32 bits) and ffmpeg's
// picture (top-down bgr0).
int LargestDifference(const Movie& movie, const std::vector<uint8_t>& bgr0) {
    int largest = 0;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* shown = movie.FrameSlots()[0] + (kHeight - 1 - y) * movie.m_stride;
        const uint8_t* wanted = bgr0.data() + y * kWidth * 4;
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                largest = std::max(largest, std::abs(shown[4 * x + c] - wanted[4 * x + c]));
            }
        }
    }
    return largest;
}

TEST_P(AviFromFfmpeg, OpensDecodesAndSoundsAsFfmpegDoes) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const FfmpegCase& c = GetParam();
    TempDir dir;
    const std::string movie = (dir.path() / "movie.avi").string();
    const std::string frames = (dir.path() / "frames.raw").string();
    const std::string sound = (dir.path() / "sound.raw").string();
    std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10";
    if (c.withSound) make += " -f lavfi -i sine=r=22050";
    make += std::string(" -t 1 ") + c.videoOptions;
    if (c.withSound) make += " -c:a pcm_s16le";
    ASSERT_TRUE(RunCommand(make + " '" + movie + "'"));
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i '" + movie +
                           "' -map 0:v -f rawvideo -pix_fmt bgr0 '" + frames + "'"));
    if (c.withSound) {
        ASSERT_TRUE(
            RunCommand("ffmpeg -v error -y -i '" + movie + "' -map 0:a -f s16le '" + sound + "'"));
    }

    MovieHarness h(32);
    std::deque<std::string> queue{movie};
    ASSERT_TRUE(h.movie.OpenMovie(queue));
    Movie& m = h.movie;
    EXPECT_EQ(m.m_width, kWidth);
    EXPECT_EQ(m.m_height, kHeight);
    EXPECT_EQ(m.FrameCount(), kFrames);
    EXPECT_EQ(Avi(m).TimeBase(), 10);
    EXPECT_EQ(Avi(m).FrameDuration(), 1);
    EXPECT_EQ(m.TickPeriod(), 50);
    EXPECT_EQ(m.Comment(), c.comment);
    EXPECT_EQ(Avi(m).Uncompressed(), std::string(c.comment).empty());
    EXPECT_EQ(m.SrcRate(), c.withSound ? 22050 : 0);

    const std::vector<uint8_t> decoded = fixtures::ReadFileBytes(frames);
    ASSERT_EQ(decoded.size(), size_t{kFrames} * kWidth * kHeight * 4);
    for (int32_t f = 0; f < kFrames; ++f) {
        fixtures::DecodeAviFrameThroughRing(m, f);
        const std::vector<uint8_t> picture(decoded.begin() + f * kWidth * kHeight * 4,
                                           decoded.begin() + (f + 1) * kWidth * kHeight * 4);
        EXPECT_EQ(LargestDifference(m, picture), 0) << "frame " << f;
    }

    if (!c.withSound) return;
    EXPECT_EQ(m.SrcBits(), 16);
    EXPECT_EQ(m.Channels(), 1);
    fixtures::TestWaveBuffers buffers(h.wave, 22050, 16, m.SrcChunkBytes() + 16, 0);
    std::vector<uint8_t> heard;
    for (int k = 0; k < 10000 && Avi(m).ReadAviAudio() == 1; ++k) {
        heard.insert(heard.end(), buffers.buffer(0).begin(),
                     buffers.buffer(0).begin() + h.wave.m_waveLength[0]);
    }
    EXPECT_EQ(heard, fixtures::ReadFileBytes(sound));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AviFromFfmpeg,
    testing::Values(FfmpegCase{"Cinepak", "-c:v cinepak", true, "cinepak"},
                    FfmpegCase{"MsVideo1", "-c:v msvideo1", false, "msvideo1"},
                    FfmpegCase{"RawBgr24", "-c:v rawvideo -pix_fmt bgr24", true, ""},
                    FfmpegCase{"RawBgra", "-c:v rawvideo -pix_fmt bgra", false, ""},
                    FfmpegCase{"RawRgb555", "-c:v rawvideo -pix_fmt rgb555le", false, ""},
                    FfmpegCase{"RawPal8", "-c:v rawvideo -pix_fmt pal8", false, ""},
                    FfmpegCase{"Gray", "-c:v rawvideo -pix_fmt gray", false, "rawvideo"},
                    FfmpegCase{"Mjpeg", "-c:v mjpeg", false, "mjpeg"}),
    [](const testing::TestParamInfo<FfmpegCase>& paramInfo) {
        return std::string(paramInfo.param.name);
    });

}  // namespace
}  // namespace pelmora
