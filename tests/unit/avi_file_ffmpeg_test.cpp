// The AVI file library against ffmpeg, run as a black box: ffprobe reads the files we write as
// we wrote them, and we read the files ffmpeg writes as ffprobe does. Skipped where the tools
// are missing.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "base/byte_order.h"
#include "fixtures/avi_fixtures.h"
#include "fixtures/ffmpeg_runs.h"
#include "fixtures/temp_dir.h"
#include "movie/vfw/avi_file.h"

namespace pelmora {
namespace {

using fixtures::Capture;
using fixtures::JsonValue;
using fixtures::PacketsOf;
using fixtures::Probe;
using fixtures::RunProbe;
using fixtures::TempDir;

bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

int64_t TotalBytes(const std::vector<Probe::Packet>& packets) {
    int64_t total = 0;
    for (const auto& packet : packets) total += packet.size;
    return total;
}

TEST(AviFfprobe, ReadsOurFilesWithTheNamesLengthsRatesAndKeyFramesWeWrote) {
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    fixtures::AviFixtureSpec spec;
    // A compressed stream, so that ffprobe takes the key frames from the index.
    spec.video.handler = spec.video.compression = AviFourCC("cvid");
    spec.video.frameBytes = 21;
    spec.video.frames = 7;
    spec.video.keyInterval = 3;
    spec.video.name = "PELMORA Cinepack Video #1";
    spec.hasSound = true;
    spec.sound.channels = 2;
    spec.sound.blocksPerChunk = 735;
    spec.sound.name = "PELMORA Cinepack Audio #1";
    TempDir dir;
    std::string path = (dir.path() / "ours.avi").string();
    ASSERT_TRUE(fixtures::WriteFixtureAvi(path, spec));

    Probe probe = RunProbe(path);
    ASSERT_EQ(probe.streams.size(), 2u);
    const std::string& video = probe.streams[0];
    EXPECT_EQ(JsonValue(video, "codec_type"), "video");
    EXPECT_EQ(JsonValue(video, "title"), spec.video.name);
    EXPECT_EQ(JsonValue(video, "nb_frames"), "7");
    EXPECT_EQ(JsonValue(video, "r_frame_rate"), "15/1");
    EXPECT_EQ(JsonValue(video, "width"), "8");
    const std::string& sound = probe.streams[1];
    EXPECT_EQ(JsonValue(sound, "codec_type"), "audio");
    EXPECT_EQ(JsonValue(sound, "title"), spec.sound.name);
    EXPECT_EQ(JsonValue(sound, "sample_rate"), "22050");
    EXPECT_EQ(JsonValue(sound, "channels"), "2");
    EXPECT_EQ(JsonValue(sound, "nb_frames"), std::to_string(7 * 735));

    std::vector<Probe::Packet> frames = PacketsOf(probe, 0);
    ASSERT_EQ(frames.size(), 7u);
    for (size_t f = 0; f < frames.size(); ++f) {
        EXPECT_EQ(frames[f].size, 21) << f;
        EXPECT_EQ(frames[f].key, f % 3 == 0) << f;
    }
    EXPECT_EQ(TotalBytes(PacketsOf(probe, 1)), 7 * 735 * 4);
}

struct FfmpegCase {
    const char* label;
    const char* videoOptions;
    bool withSound;
};

class AviFromFfmpeg : public testing::TestWithParam<FfmpegCase> {};

TEST_P(AviFromFfmpeg, ReadsSamplesSizesAndKeyFramesAsFfprobeSeesThem) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    const FfmpegCase& c = GetParam();
    TempDir dir;
    std::string path = (dir.path() / "ffmpeg.avi").string();
    std::string command =
        std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 ") +
        (c.withSound ? "-f lavfi -i sine=sample_rate=22050 " : "") + "-t 1 " + c.videoOptions +
        (c.withSound ? " -c:a pcm_s16le" : "") + " '" + path + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Probe probe = RunProbe(path);

    auto file = AviFile::Open(path);
    ASSERT_TRUE(file);
    AviStream* video = file->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(video);
    std::vector<Probe::Packet> frames = PacketsOf(probe, 0);
    ASSERT_EQ(video->Length(), static_cast<int64_t>(frames.size()));
    EXPECT_EQ(video->Info().dwRate / video->Info().dwScale, 10u);
    EXPECT_EQ(video->Info().rcFrame.right, 64);
    EXPECT_EQ(video->Info().rcFrame.bottom, 48);
    ASSERT_GE(video->Format().size(), 40u);
    std::vector<uint8_t> buffer(video->Info().dwSuggestedBufferSize);
    for (size_t f = 0; f < frames.size(); ++f) {
        int64_t bytes = 0;
        ASSERT_TRUE(video->Read(static_cast<int64_t>(f), 1, buffer.data(),
                                static_cast<int64_t>(buffer.size()), &bytes, nullptr));
        EXPECT_EQ(bytes, frames[f].size) << f;
        EXPECT_EQ(video->IsKeyFrame(static_cast<int64_t>(f)), frames[f].key) << f;
    }
    if (std::string(c.label) == "RawBgr24") {
        // Raw pictures: no handler, and rows stored top-down (a negative height).
        EXPECT_EQ(video->Info().fccHandler, 0u);
        EXPECT_LT(static_cast<int32_t>(GetLittleEndian32(video->Format().data() + 8)), 0);
    }

    AviStream* sound = file->GetStream(kAviTypeAudio, 0);
    ASSERT_EQ(sound != nullptr, c.withSound);
    if (!sound) return;
    EXPECT_EQ(sound->Info().dwScale, 1u);
    EXPECT_EQ(sound->Info().dwRate, 22050u);
    EXPECT_EQ(sound->BlockAlign(), 2u);
    std::vector<Probe::Packet> chunks = PacketsOf(probe, 1);
    EXPECT_EQ(sound->Length() * 2, TotalBytes(chunks));
    std::vector<uint8_t> blocks(sound->Info().dwSuggestedBufferSize);
    int64_t position = 0;
    int64_t total = 0;
    int64_t bytes = 0;
    int32_t samples = 0;
    while (sound->Read(position, kAviReadConvenient, blocks.data(),
                       static_cast<int64_t>(blocks.size()), &bytes, &samples)) {
        position += samples;
        total += bytes;
    }
    EXPECT_EQ(position, sound->Length());
    EXPECT_EQ(total, TotalBytes(chunks));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AviFromFfmpeg,
    testing::Values(FfmpegCase{"RawBgr24", "-c:v rawvideo -pix_fmt bgr24", true},
                    FfmpegCase{"Cinepak", "-c:v cinepak -g 4", true},
                    FfmpegCase{"MsVideo1", "-c:v msvideo1 -g 5", false},
                    FfmpegCase{"Mjpeg", "-c:v mjpeg", false}),
    [](const testing::TestParamInfo<FfmpegCase>& paramInfo) { return paramInfo.param.label; });

struct PartsCase {
    const char* label;
    bool compressed;  // a 'cvid' stream, so that the key flags come from our indexes
};

class AviFfmpegParts : public testing::TestWithParam<PartsCase> {};

// A file split into many small AVIX parts: ffprobe counts every frame and sound byte with the
// key flags we wrote, ffmpeg copies out exactly the bytes we wrote, and decodes raw pictures
// to the end without a complaint.
TEST_P(AviFfmpegParts, ReadsEveryPartOfAFileWeSplit) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    const PartsCase& c = GetParam();
    fixtures::AviFixtureSpec spec;
    spec.video.width = 64;
    spec.video.height = 48;  // 9216 bytes a raw picture
    spec.video.frames = 60;
    if (c.compressed) {
        spec.video.handler = spec.video.compression = AviFourCC("cvid");
        spec.video.frameBytes = 4001;
        spec.video.keyInterval = 4;
    }
    spec.hasSound = true;  // 16-bit mono, 1470 blocks a frame
    TempDir dir;
    std::string path = (dir.path() / "parts.avi").string();
    ASSERT_TRUE(fixtures::WriteFixtureAvi(path, spec, AviWriterLimits{.partBytes = 64 * 1024}));
    std::vector<uint8_t> bytes = fixtures::ReadFileBytes(path);
    int extensions = 0;
    for (size_t i = 0; i + 12 <= bytes.size(); ++i)
        extensions += GetLittleEndian32(bytes.data() + i) == AviFourCC("RIFF") &&
                      GetLittleEndian32(bytes.data() + i + 8) == AviFourCC("AVIX");
    ASSERT_GE(extensions, 5);

    std::string frames;
    for (int f = 0; f < spec.video.frames; ++f) {
        std::vector<uint8_t> frame = fixtures::FixtureFrameBytes(spec.video, f);
        frames.append(frame.begin(), frame.end());
    }
    const int64_t blocks = int64_t{spec.video.frames} * spec.sound.blocksPerChunk;
    std::vector<uint8_t> soundBytes = fixtures::FixtureSoundBytes(spec.sound, 0, blocks);
    std::string sound(soundBytes.begin(), soundBytes.end());

    Probe probe = RunProbe(path);
    ASSERT_EQ(probe.streams.size(), 2u);
    EXPECT_EQ(JsonValue(probe.streams[0], "nb_frames"), std::to_string(spec.video.frames));
    EXPECT_EQ(JsonValue(probe.streams[1], "nb_frames"), std::to_string(blocks));
    std::vector<Probe::Packet> packets = PacketsOf(probe, 0);
    ASSERT_EQ(packets.size(), static_cast<size_t>(spec.video.frames));
    for (size_t f = 0; f < packets.size(); ++f)
        EXPECT_EQ(packets[f].key, f % static_cast<size_t>(spec.video.keyInterval) == 0) << f;
    EXPECT_EQ(TotalBytes(packets), static_cast<int64_t>(frames.size()));
    EXPECT_EQ(TotalBytes(PacketsOf(probe, 1)), static_cast<int64_t>(sound.size()));

    const std::string input = "ffmpeg -v error -i '" + path + "' ";
    EXPECT_TRUE(Capture(input + "-map 0:v -c copy -f rawvideo -") == frames);
    EXPECT_TRUE(Capture(input + "-map 0:a -c copy -f s16le -") == sound);
    if (!c.compressed) {
        std::string errors = (dir.path() / "errors.txt").string();
        std::string decode = input + "-f null - 2> '" + errors + "'";
        EXPECT_EQ(std::system(decode.c_str()), 0);
        EXPECT_TRUE(fixtures::ReadFileBytes(errors).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, AviFfmpegParts,
                         testing::Values(PartsCase{"RawPictures", false},
                                         PartsCase{"KeyFramesEveryFourth", true}),
                         [](const testing::TestParamInfo<PartsCase>& paramInfo) {
                             return paramInfo.param.label;
                         });

TEST(AviFfprobe, ReadsTheHandBuiltOpenDmlFixtureAsWeDo) {
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    fixtures::OpenDmlFixture spec;
    spec.withSound = true;
    spec.withIdx1 = false;
    TempDir dir;
    std::string path = dir.Write("odml.avi", fixtures::BuildOpenDmlAvi(spec));
    Probe probe = RunProbe(path);
    std::vector<Probe::Packet> frames = PacketsOf(probe, 0);
    ASSERT_EQ(frames.size(), 9u);
    for (size_t f = 0; f < frames.size(); ++f) EXPECT_EQ(frames[f].key, f % 2 == 0) << f;
    EXPECT_EQ(TotalBytes(PacketsOf(probe, 1)), 9 * 3 * 2);
}

}  // namespace
}  // namespace pelmora
