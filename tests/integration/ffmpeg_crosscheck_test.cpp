// FILM and AVI movies written by ffmpeg, played by pelmora-tool: every frame equals ffmpeg's
// own decoding of it, and the sound equals ffmpeg's decoded sound. ffmpeg is run only as a
// black box that writes and decodes files; the tests skip where it is not installed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/byte_order.h"
#include "fixtures/ffmpeg_runs.h"
#include "fixtures/temp_dir.h"

namespace pelmora {
namespace {

using fixtures::HaveFfmpeg;
using fixtures::ReadFileBytes;
using fixtures::Shell;
using fixtures::TempDir;

std::string Tool() {
    const char* tool = std::getenv("PELMORA_TOOL");
    return tool ? tool : "pelmora-tool";
}

struct Source {
    const char* name;
    const char* container;  // file extension
    const char* video;      // ffmpeg's video encoder options
    const char* audio;      // ffmpeg's audio encoder options, or "" for a silent movie
    int channels;
};

// The pictures of a 32-bit BMP the tool wrote, turned top-down like ffmpeg's raw frames.
std::vector<uint8_t> TopDownPixels(const std::string& path, int width, int height) {
    std::vector<uint8_t> pixels = fixtures::TopDownPixels(path, width, height, 4);
    // The fourth byte of every pixel is padding for both.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
    return pixels;
}

class FfmpegMovies : public ::testing::TestWithParam<Source> {
  protected:
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    TempDir dir;
};

TEST_P(FfmpegMovies, FramesAndSoundEqualFfmpegsOwnDecoding) {
    const Source& source = GetParam();
    constexpr int kWidth = 64, kHeight = 48, kFrames = 10;
    const std::string movie = (dir.path() / (std::string("movie.") + source.container)).string();
    std::string make =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10";
    if (*source.audio) make += " -f lavfi -i sine=frequency=440:sample_rate=22050";
    make += std::string(" -t 1 ") + source.video + " " + source.audio;
    if (*source.container == 'c') make += " -f film_cpk";
    make += " " + movie;
    ASSERT_EQ(Shell(make), 0) << make;

    const auto framesDir = dir.path() / "frames";
    ASSERT_EQ(Shell(Tool() + " frames " + movie + " " + framesDir.string() + " --screen-bits 32"),
              0);
    const std::string raw = (dir.path() / "frames.raw").string();
    ASSERT_EQ(Shell("ffmpeg -hide_banner -loglevel error -y -i " + movie +
                    " -f rawvideo -pix_fmt bgr0 -sws_flags neighbor " + raw),
              0);
    const auto reference = ReadFileBytes(raw);
    const size_t frameBytes = kWidth * kHeight * 4;
    ASSERT_EQ(reference.size(), frameBytes * kFrames);
    for (int f = 0; f < kFrames; ++f) {
        char name[16];
        std::snprintf(name, sizeof name, "%05d.bmp", f);
        std::vector<uint8_t> expected(reference.begin() + static_cast<long>(f * frameBytes),
                                      reference.begin() + static_cast<long>((f + 1) * frameBytes));
        for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 0;
        EXPECT_EQ(TopDownPixels((framesDir / name).string(), kWidth, kHeight), expected)
            << source.name << " frame " << f;
    }

    const std::string wav = (dir.path() / "sound.wav").string();
    ASSERT_EQ(Shell(Tool() + " audio " + movie + " " + wav + " --system-rate"), 0);
    const auto ours = ReadFileBytes(wav);
    ASSERT_GE(ours.size(), 44u);
    const std::vector<uint8_t> ourSamples(ours.begin() + 44, ours.end());
    if (!*source.audio) {
        EXPECT_TRUE(ourSamples.empty());
        return;
    }
    const std::string pcm = (dir.path() / "sound.raw").string();
    const int bits = GetLittleEndian16(&ours[34]);
    ASSERT_EQ(Shell("ffmpeg -hide_banner -loglevel error -y -i " + movie + " -f " +
                    (bits == 16 ? "s16le" : "u8") + " " + pcm),
              0);
    EXPECT_EQ(GetLittleEndian16(&ours[22]), source.channels);
    EXPECT_EQ(GetLittleEndian32(&ours[24]), 22050u);
    EXPECT_EQ(ourSamples, ReadFileBytes(pcm)) << source.name;
}

// The first line `command` prints, or "" when it prints nothing.
std::string FirstLine(const std::string& command) {
    std::string line;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, pipe)) line = buffer;
        pclose(pipe);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// A movie cut short at every sixteenth of its length: we play as many frames as ffmpeg decodes
// from it (give or take the one whose chunk the cut splits), and every one of them.
TEST_P(FfmpegMovies, ACutMoviePlaysTheFramesFfmpegDecodes) {
    const Source& source = GetParam();
    const std::string movie = (dir.path() / (std::string("movie.") + source.container)).string();
    std::string make =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10";
    if (*source.audio) make += " -f lavfi -i sine=frequency=440:sample_rate=22050";
    make += std::string(" -t 3 ") + source.video + " " + source.audio;
    if (*source.container == 'c') make += " -f film_cpk";
    make += " " + movie;
    ASSERT_EQ(Shell(make), 0) << make;
    const std::vector<uint8_t> bytes = ReadFileBytes(movie);
    for (int k = 1; k <= 16; ++k) {
        const size_t size = bytes.size() * static_cast<size_t>(k) / 16;
        SCOPED_TRACE(std::string(source.name) + " cut at " + std::to_string(k) + "/16");
        const std::string cut = (dir.path() / (std::string("cut.") + source.container)).string();
        {
            FILE* out = std::fopen(cut.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(std::fwrite(bytes.data(), 1, size, out), size);
            std::fclose(out);
        }
        const std::string decoded = FirstLine(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=nb_read_frames -of csv=p=0 " +
            cut + " 2>/dev/null");
        const int theirs = decoded.empty() ? 0 : std::stoi(decoded);
        const std::string framesLine =
            FirstLine(Tool() + " info " + cut + " 2>/dev/null | grep '^Frames: '");
        const int ours = framesLine.empty() ? 0 : std::stoi(framesLine.substr(8));
        EXPECT_LE(std::abs(ours - theirs), 1) << "ffmpeg decodes " << theirs << ", we " << ours;
        if (ours == 0) continue;

        const auto framesDir = dir.path() / ("frames" + std::to_string(k));
        ASSERT_EQ(Shell(Tool() + " frames " + cut + " " + framesDir.string() + " --quiet"), 0);
        char last[16], past[16];
        std::snprintf(last, sizeof last, "%05d.bmp", ours - 1);
        std::snprintf(past, sizeof past, "%05d.bmp", ours);
        EXPECT_TRUE(std::filesystem::exists(framesDir / last));
        EXPECT_FALSE(std::filesystem::exists(framesDir / past));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Movies, FfmpegMovies,
    ::testing::Values(
        Source{"film_stereo16", "cpk", "-c:v cinepak", "-c:a pcm_s16be_planar -ac 2", 2},
        Source{"film_stereo8", "cpk", "-c:v cinepak", "-c:a pcm_s8_planar -ac 2", 2},
        Source{"film_mono16", "cpk", "-c:v cinepak", "-c:a pcm_s16be_planar -ac 1", 1},
        Source{"avi_cinepak", "avi", "-c:v cinepak", "-c:a pcm_s16le -ac 2", 2},
        Source{"avi_msvideo1", "avi", "-c:v msvideo1", "-c:a pcm_s16le -ac 1", 1},
        Source{"avi_bgr24", "avi", "-c:v rawvideo -pix_fmt bgr24", "-c:a pcm_u8 -ac 1", 1},
        Source{"avi_mjpeg", "avi", "-c:v mjpeg", "-c:a pcm_s16le -ac 2", 2},
        Source{"avi_silent", "avi", "-c:v cinepak", "", 0}),
    [](const ::testing::TestParamInfo<Source>& paramInfo) {
        return std::string(paramInfo.param.name);
    });

}  // namespace
}  // namespace pelmora
