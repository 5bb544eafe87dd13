// The AVI file library: files written with AviWriter read back exactly, reading by sample
// number (video chunks, sound blocks across chunks), key frames, timing, OpenDML indexes with
// AVIX extensions, idx1 variants and the writer's failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "base/byte_order.h"
#include "base/heap_block.h"
#include "fixtures/avi_fixtures.h"
#include "fixtures/temp_dir.h"
#include "movie/vfw/avi_file.h"

namespace pelmora {
namespace {

using fixtures::AviFixtureSpec;
using fixtures::TempDir;

std::vector<uint8_t> ReadSample(AviStream& stream, int64_t sample) {
    int64_t bytes = 0;
    int32_t count = 0;
    if (!stream.Read(sample, 1, nullptr, 0, &bytes, &count)) return {};
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    EXPECT_TRUE(stream.Read(sample, 1, data.data(), bytes, &bytes, &count));
    return data;
}

// Offset of the first `code` in `bytes` at or after `from`.
size_t FindCode(const std::vector<uint8_t>& bytes, const char (&code)[5], size_t from = 0) {
    for (size_t i = from; i + 4 <= bytes.size(); ++i) {
        if (GetLittleEndian32(bytes.data() + i) == AviFourCC(code)) return i;
    }
    ADD_FAILURE() << "no " << code;
    return 0;
}

struct RoundTripCase {
    const char* label;
    AviFixtureSpec spec;
};

AviFixtureSpec VideoOnly(int frames, int32_t frameBytes, int keyInterval) {
    AviFixtureSpec spec;
    spec.video.frames = frames;
    spec.video.frameBytes = frameBytes;
    spec.video.keyInterval = keyInterval;
    spec.video.name = "PELMORA Cinepack Video #1";
    return spec;
}

AviFixtureSpec WithSound(AviFixtureSpec spec, uint16_t bits, uint16_t channels, bool blockScale,
                         int32_t blocksPerChunk) {
    spec.hasSound = true;
    spec.sound.bits = bits;
    spec.sound.channels = channels;
    spec.sound.scaleIsBlockAlign = blockScale;
    spec.sound.blocksPerChunk = blocksPerChunk;
    spec.sound.name = "PELMORA Cinepack Audio #1";
    return spec;
}

class AviRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(AviRoundTrip, ReadsBackWhatWasWritten) {
    const AviFixtureSpec& spec = GetParam().spec;
    TempDir dir;
    std::string path = (dir.path() / "movie.avi").string();
    ASSERT_TRUE(fixtures::WriteFixtureAvi(path, spec));
    auto file = AviFile::Open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->StreamCount(), spec.hasSound ? 2 : 1);
    EXPECT_EQ(file->Info().dwStreams, spec.hasSound ? 2u : 1u);
    EXPECT_EQ(file->Info().dwTotalFrames, static_cast<uint32_t>(spec.video.frames));
    EXPECT_EQ(file->Info().dwFlags & kAvifHasIndex, kAvifHasIndex);
    EXPECT_EQ(file->Info().dwWidth, static_cast<uint32_t>(spec.video.width));
    EXPECT_EQ(file->Info().dwHeight, static_cast<uint32_t>(spec.video.height));
    EXPECT_EQ(file->Info().dwMicroSecPerFrame, 66667u);

    AviStatus status = AviStatus::Memory;
    AviStream* video = file->GetStream(kAviTypeVideo, 0, &status);
    ASSERT_TRUE(video);
    EXPECT_EQ(status, AviStatus::Ok);
    const AviStreamInfo& info = video->Info();
    EXPECT_EQ(info.fccType, kAviTypeVideo);
    EXPECT_EQ(info.fccHandler, AviFourCC("DIB "));
    EXPECT_EQ(info.dwScale, 1u);
    EXPECT_EQ(info.dwRate, 15u);
    EXPECT_EQ(info.dwLength, static_cast<uint32_t>(spec.video.frames));
    EXPECT_EQ(video->Length(), spec.video.frames);
    EXPECT_EQ(info.rcFrame.right, spec.video.width);
    EXPECT_EQ(info.rcFrame.bottom, spec.video.height);
    EXPECT_EQ(info.dwQuality, -1);
    EXPECT_EQ(info.name, spec.video.name);
    EXPECT_EQ(video->Format(), fixtures::FixtureVideoFormat(spec.video));
    EXPECT_EQ(info.dwSuggestedBufferSize, fixtures::FixtureFrameBytes(spec.video, 0).size());
    for (int f = 0; f < spec.video.frames; ++f) {
        EXPECT_EQ(ReadSample(*video, f), fixtures::FixtureFrameBytes(spec.video, f)) << f;
        EXPECT_EQ(video->IsKeyFrame(f), f % spec.video.keyInterval == 0) << f;
        EXPECT_EQ(video->FindKeyFrameAtOrBefore(f), f - f % spec.video.keyInterval) << f;
    }
    EXPECT_EQ(file->GetStream(kAviTypeVideo, 1, &status), nullptr);
    EXPECT_EQ(status, AviStatus::NoData);

    AviStream* sound = file->GetStream(kAviTypeAudio, 0, &status);
    if (!spec.hasSound) {
        EXPECT_EQ(sound, nullptr);
        EXPECT_EQ(status, AviStatus::NoData);
        return;
    }
    ASSERT_TRUE(sound);
    const fixtures::AviFixtureSound& s = spec.sound;
    const int64_t blockAlign = fixtures::FixtureBlockAlign(s);
    const int64_t totalBlocks = int64_t{spec.video.frames} * s.blocksPerChunk;
    EXPECT_EQ(sound->Info().dwScale, s.scaleIsBlockAlign ? blockAlign : 1);
    EXPECT_EQ(sound->Info().dwRate, s.rate * (s.scaleIsBlockAlign ? blockAlign : 1));
    EXPECT_EQ(sound->Info().dwSampleSize, blockAlign);
    EXPECT_EQ(sound->Info().dwLength, totalBlocks);
    EXPECT_EQ(sound->Info().name, s.name);
    EXPECT_EQ(sound->BlockAlign(), blockAlign);
    EXPECT_EQ(sound->Format(), fixtures::FixtureSoundFormat(s));
    // Reading what is convenient walks the stream chunk by chunk.
    std::vector<uint8_t> buffer(sound->Info().dwSuggestedBufferSize);
    int64_t position = 0;
    while (position < sound->Length()) {
        int64_t bytes = 0;
        int32_t samples = 0;
        ASSERT_TRUE(sound->Read(position, kAviReadConvenient, buffer.data(),
                                static_cast<int64_t>(buffer.size()), &bytes, &samples));
        ASSERT_EQ(samples, s.blocksPerChunk);
        ASSERT_EQ(bytes, samples * blockAlign);
        buffer.resize(static_cast<size_t>(bytes));
        EXPECT_EQ(buffer, fixtures::FixtureSoundBytes(s, position, samples));
        position += samples;
    }
    EXPECT_EQ(position, totalBlocks);
}

INSTANTIATE_TEST_SUITE_P(
    Movies, AviRoundTrip,
    testing::Values(
        RoundTripCase{"VideoOnly", VideoOnly(10, 0, 1)},
        RoundTripCase{"OddFramesKeyEveryThird", VideoOnly(7, 33, 3)},
        RoundTripCase{"EmptyFrames", VideoOnly(4, 0, 2)},
        RoundTripCase{"Mono16BlockScale", WithSound(VideoOnly(6, 0, 1), 16, 1, true, 1470)},
        RoundTripCase{"Stereo16ScaleOne", WithSound(VideoOnly(5, 0, 2), 16, 2, false, 441)},
        RoundTripCase{"Stereo8OddChunks", WithSound(VideoOnly(5, 9, 1), 8, 2, true, 7)},
        RoundTripCase{"Mono8OddBytes", WithSound(VideoOnly(3, 0, 1), 8, 1, true, 5)}),
    [](const testing::TestParamInfo<RoundTripCase>& paramInfo) { return paramInfo.param.label; });

class AviReadTest : public testing::Test {
  protected:
    void SetUp() override {
        m_spec = WithSound(VideoOnly(4, 10, 1), 16, 2, true, 5);  // sound blocks of 4 bytes
        m_path = (m_dir.path() / "movie.avi").string();
        ASSERT_TRUE(fixtures::WriteFixtureAvi(m_path, m_spec));
        m_file = AviFile::Open(m_path);
        ASSERT_TRUE(m_file);
        m_video = m_file->GetStream(kAviTypeVideo, 0);
        m_sound = m_file->GetStream(kAviTypeAudio, 0);
        ASSERT_TRUE(m_video && m_sound);
    }
    std::vector<uint8_t> Sound(int64_t first, int64_t count) const {
        return fixtures::FixtureSoundBytes(m_spec.sound, first, count);
    }

    TempDir m_dir;
    AviFixtureSpec m_spec;
    std::string m_path;
    std::unique_ptr<AviFile> m_file;
    AviStream* m_video = nullptr;
    AviStream* m_sound = nullptr;
};

TEST_F(AviReadTest, VideoReadReportsTheSizeNeededAndRefusesSmallBuffersAndPositionsOutside) {
    std::vector<uint8_t> buffer(64, 0xEE);
    int64_t bytes = -1;
    int32_t samples = -1;
    EXPECT_TRUE(m_video->Read(2, 1, nullptr, 0, &bytes, &samples));
    EXPECT_EQ(bytes, 10);
    EXPECT_EQ(samples, 1);
    EXPECT_FALSE(m_video->Read(2, 1, buffer.data(), 9, &bytes, &samples));
    EXPECT_EQ(bytes, 10);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(buffer[0], 0xEE);
    // Several frames at once: as many whole frames as fit.
    EXPECT_TRUE(m_video->Read(1, 3, buffer.data(), 25, &bytes, &samples));
    EXPECT_EQ(bytes, 20);
    EXPECT_EQ(samples, 2);
    for (int64_t start : {int64_t{-1}, int64_t{4}, int64_t{1} << 40}) {
        EXPECT_FALSE(m_video->Read(start, 1, buffer.data(), 64, &bytes, &samples)) << start;
        EXPECT_EQ(bytes, 0);
        EXPECT_EQ(samples, 0);
    }
    EXPECT_FALSE(m_video->Read(0, 0, buffer.data(), 64, &bytes, &samples));
}

TEST_F(AviReadTest, SoundReadsWholeBlocksFromAnyBlockAcrossChunks) {
    std::vector<uint8_t> buffer(64);
    int64_t bytes = 0;
    int32_t samples = 0;
    // Convenient: the rest of the chunk holding the start (blocks 5 to 9 form chunk 1).
    ASSERT_TRUE(m_sound->Read(7, kAviReadConvenient, buffer.data(), 64, &bytes, &samples));
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + bytes), Sound(7, 3));
    // A count crosses chunks; a buffer of 2.5 blocks takes 2.
    ASSERT_TRUE(m_sound->Read(3, 9, buffer.data(), 64, &bytes, &samples));
    EXPECT_EQ(samples, 9);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + bytes), Sound(3, 9));
    ASSERT_TRUE(m_sound->Read(9, 9, buffer.data(), 10, &bytes, &samples));
    EXPECT_EQ(samples, 2);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + bytes), Sound(9, 2));
    // A count past the end stops at the end; a start at the end reads nothing.
    ASSERT_TRUE(m_sound->Read(17, 9, buffer.data(), 64, &bytes, &samples));
    EXPECT_EQ(samples, 3);
    EXPECT_FALSE(m_sound->Read(20, kAviReadConvenient, buffer.data(), 64, &bytes, &samples));
    EXPECT_EQ(samples, 0);
    // No buffer: the size of the read; less than a block of room: refused with the size.
    EXPECT_TRUE(m_sound->Read(1, kAviReadConvenient, nullptr, 0, &bytes, &samples));
    EXPECT_EQ(bytes, 16);
    EXPECT_EQ(samples, 4);
    EXPECT_FALSE(m_sound->Read(1, kAviReadConvenient, buffer.data(), 3, &bytes, &samples));
    EXPECT_EQ(bytes, 16);
    EXPECT_EQ(samples, 0);
    EXPECT_TRUE(m_sound->IsKeyFrame(13));
    EXPECT_EQ(m_sound->FindKeyFrameAtOrBefore(13), 13);
}

TEST_F(AviReadTest, FailsCleanlyWhenTheFileShrinksUnderIt) {
    std::filesystem::resize_file(m_path, 40);
    std::vector<uint8_t> buffer(64);
    int64_t bytes = -1;
    int32_t samples = -1;
    EXPECT_FALSE(m_video->Read(3, 1, buffer.data(), 64, &bytes, &samples));
    EXPECT_EQ(samples, 0);
    EXPECT_FALSE(m_sound->Read(0, 20, buffer.data(), 64, &bytes, &samples));
    EXPECT_EQ(samples, 0);
}

struct TimingCase {
    uint32_t scale;
    uint32_t rate;
    int64_t sample;
    int64_t ms;  // sample's time, rounded to nearest
    int64_t time;
    int64_t sampleAtTime;  // rounded down
};

class AviTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(AviTiming, ConvertsSamplesAndMilliseconds) {
    const TimingCase& c = GetParam();
    AviFixtureSpec spec = VideoOnly(1, 4, 1);
    spec.video.scale = c.scale;
    spec.video.rate = c.rate;
    TempDir dir;
    std::string path = (dir.path() / "t.avi").string();
    ASSERT_TRUE(fixtures::WriteFixtureAvi(path, spec));
    auto file = AviFile::Open(path);
    ASSERT_TRUE(file);
    AviStream* stream = file->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->SampleToTime(c.sample), c.ms);
    EXPECT_EQ(stream->TimeToSample(c.time), c.sampleAtTime);
    EXPECT_EQ(stream->SampleToTime(-1), -1);
    EXPECT_EQ(stream->TimeToSample(-1), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, AviTiming,
    testing::Values(TimingCase{1, 15, 1, 67, 66, 0},  // 66.67 ms a frame
                    TimingCase{1, 15, 15, 1000, 1000, 15}, TimingCase{1001, 30000, 1, 33, 34, 1},
                    TimingCase{1001, 30000, 3, 100, 33, 0},
                    TimingCase{1, 2000, 1, 1, 1, 2},  // 0.5 ms rounds up
                    TimingCase{4, 88200, 22050, 1000, 500, 11025},
                    TimingCase{1, 22050, 441, 20, 1000, 22050},
                    TimingCase{0xFFFFFFFF, 1, int64_t{1} << 40, INT64_MAX, 4294967295000, 1}));

TEST(AviKeyFrames, FindsThePreviousKeyFrameAndTreatsUnflaggedStreamsAsAllKey) {
    TempDir dir;
    // Frames 2 and 5 are key frames, frames 0 and 1 come before any.
    std::string path = (dir.path() / "keys.avi").string();
    {
        AviWriter writer;
        ASSERT_TRUE(writer.Create(path));
        AviStreamInfo info;
        info.fccType = kAviTypeVideo;
        info.dwRate = 15;
        int stream = writer.AddStream(info, fixtures::FixtureVideoFormat({}));
        for (int f = 0; f < 8; ++f)
            ASSERT_TRUE(writer.WriteSample(stream, "abc", 3, f == 2 || f == 5));
        ASSERT_TRUE(writer.Close());
    }
    auto file = AviFile::Open(path);
    ASSERT_TRUE(file);
    AviStream* video = file->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(video);
    const int64_t expected[] = {-1, -1, 2, 2, 2, 5, 5, 5};
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(video->FindKeyFrameAtOrBefore(f), expected[f]) << f;
        EXPECT_EQ(video->IsKeyFrame(f), f == 2 || f == 5) << f;
    }
    EXPECT_EQ(video->FindKeyFrameAtOrBefore(100), 5);
    EXPECT_EQ(video->FindKeyFrameAtOrBefore(-1), -1);
    EXPECT_FALSE(video->IsKeyFrame(8));

    std::string plain = (dir.path() / "plain.avi").string();
    {
        AviWriter writer;
        ASSERT_TRUE(writer.Create(plain));
        AviStreamInfo info;
        info.fccType = kAviTypeVideo;
        info.dwRate = 15;
        int stream = writer.AddStream(info, fixtures::FixtureVideoFormat({}));
        for (int f = 0; f < 4; ++f) ASSERT_TRUE(writer.WriteSample(stream, "abc", 3, false));
        ASSERT_TRUE(writer.Close());
    }
    file = AviFile::Open(plain);
    ASSERT_TRUE(file);
    video = file->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(video);
    for (int f = 0; f < 4; ++f) {
        EXPECT_TRUE(video->IsKeyFrame(f));
        EXPECT_EQ(video->FindKeyFrameAtOrBefore(f), f);
    }
}

TEST(AviOpenDml, ReadsEveryRiffThroughTheSuperIndexesInPreferenceToIdx1) {
    for (bool withIdx1 : {true, false}) {
        SCOPED_TRACE(withIdx1 ? "with idx1" : "without idx1");
        fixtures::OpenDmlFixture spec;
        spec.withSound = true;
        spec.withIdx1 = withIdx1;
        TempDir dir;
        auto file = AviFile::Open(dir.Write("odml.avi", fixtures::BuildOpenDmlAvi(spec)));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->Info().dwTotalFrames, 3u);  // the first RIFF only
        AviStream* video = file->GetStream(kAviTypeVideo, 0);
        ASSERT_TRUE(video);
        EXPECT_EQ(video->Length(), 9);
        EXPECT_EQ(video->Info().dwLength, 9u);
        EXPECT_EQ(video->Info().name, "ODML");
        for (int f = 0; f < 9; ++f) {
            EXPECT_EQ(ReadSample(*video, f), fixtures::OpenDmlFrameBytes(spec, f)) << f;
            EXPECT_EQ(video->IsKeyFrame(f), f % 2 == 0) << f;
        }
        EXPECT_EQ(video->FindKeyFrameAtOrBefore(7), 6);

        AviStream* sound = file->GetStream(kAviTypeAudio, 0);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->Length(), 27);
        std::vector<uint8_t> buffer(32);
        int64_t bytes = 0;
        int32_t samples = 0;
        // Blocks 8 to 10 lie in the first RIFF's last chunk and the first AVIX's first.
        ASSERT_TRUE(sound->Read(8, 3, buffer.data(), 32, &bytes, &samples));
        EXPECT_EQ(samples, 3);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + bytes),
                  fixtures::OpenDmlSoundBytes(8, 3));
    }
}

struct OpenDmlDamage {
    const char* label;
    bool withIdx1;
    int superEntry;           // the super index entry to change
    int64_t offsetFromFirst;  // its new offset: the first entry's plus this; -1: past the file
    int64_t frames;           // frames left
    bool keyFlagsKept;
};

class AviOpenDmlDamage : public testing::TestWithParam<OpenDmlDamage> {};

TEST_P(AviOpenDmlDamage, FallsBackToWhatRemainsIndexed) {
    const OpenDmlDamage& c = GetParam();
    fixtures::OpenDmlFixture spec;
    spec.withIdx1 = c.withIdx1;
    std::vector<uint8_t> bytes = fixtures::BuildOpenDmlAvi(spec);
    size_t entries = FindCode(bytes, "indx") + 8 + 24;
    uint64_t first = GetLittleEndian32(bytes.data() + entries);
    uint64_t offset = c.offsetFromFirst < 0 ? bytes.size() + 100 : first + c.offsetFromFirst;
    PutLittleEndian32(bytes.data() + entries + 16 * c.superEntry, static_cast<uint32_t>(offset));
    TempDir dir;
    auto file = AviFile::Open(dir.Write("odml.avi", bytes));
    ASSERT_TRUE(file);
    AviStream* video = file->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(video);
    ASSERT_EQ(video->Length(), c.frames);
    for (int f = 0; f < c.frames; ++f) {
        EXPECT_EQ(ReadSample(*video, f), fixtures::OpenDmlFrameBytes(spec, f)) << f;
        EXPECT_EQ(video->IsKeyFrame(f), !c.keyFlagsKept || f % 2 == 0) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, AviOpenDmlDamage,
    testing::Values(
        // The first ix chunk lies past the end: idx1 gives the first RIFF's frames.
        OpenDmlDamage{"SuperIndexOutsideUsesIdx1", true, 0, -1, 3, true},
        // Without idx1 every movi list is walked, AVIX ones included; no key flags remain.
        OpenDmlDamage{"SuperIndexOutsideWalksTheMoviLists", false, 0, -1, 9, false},
        // A super index naming one ix chunk twice stops there instead of counting it again.
        OpenDmlDamage{"RepeatedIxChunkCountsOnce", false, 1, 0, 3, true},
        // A super index entry pointing at something other than an ix chunk ends the index.
        OpenDmlDamage{"EntryNotAnIxChunk", false, 2, 2, 7, true}),
    [](const testing::TestParamInfo<OpenDmlDamage>& paramInfo) { return paramInfo.param.label; });

TEST(AviOpenDml, HugeEntryCountsAreBoundedByTheChunks) {
    fixtures::OpenDmlFixture spec;
    std::vector<uint8_t> bytes = fixtures::BuildOpenDmlAvi(spec);
    PutLittleEndian32(bytes.data() + FindCode(bytes, "indx") + 12, 0xFFFFFFFF);
    PutLittleEndian32(bytes.data() + FindCode(bytes, "ix00") + 12, 0xFFFFFFFF);
    TempDir dir;
    auto file = AviFile::Open(dir.Write("odml.avi", bytes));
    ASSERT_TRUE(file);
    AviStream* video = file->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Length(), 9);
}

TEST(AviIdx1, ReadsOffsetsFromTheFileStartAndWalksTheMoviListWithoutAnIndex) {
    AviFixtureSpec spec = WithSound(VideoOnly(5, 9, 2), 16, 1, true, 3);
    TempDir dir;
    std::string path = (dir.path() / "movie.avi").string();
    ASSERT_TRUE(fixtures::WriteFixtureAvi(path, spec));
    std::vector<uint8_t> original = fixtures::ReadFileBytes(path);
    size_t idx1 = FindCode(original, "idx1");
    uint32_t moviStart = static_cast<uint32_t>(FindCode(original, "movi"));

    std::vector<uint8_t> absolute = original;
    for (size_t entry = idx1 + 8; entry + 16 <= absolute.size(); entry += 16)
        PutLittleEndian32(absolute.data() + entry + 8,
                          GetLittleEndian32(absolute.data() + entry + 8) + moviStart);
    std::vector<uint8_t> unindexed = original;
    PutLittleEndian32(unindexed.data() + idx1, AviFourCC("JUNK"));

    for (const auto& [name, bytes, keyFlags] : {std::tuple{"absolute.avi", absolute, true},
                                                std::tuple{"unindexed.avi", unindexed, false}}) {
        SCOPED_TRACE(name);
        auto file = AviFile::Open(dir.Write(name, bytes));
        ASSERT_TRUE(file);
        AviStream* video = file->GetStream(kAviTypeVideo, 0);
        AviStream* sound = file->GetStream(kAviTypeAudio, 0);
        ASSERT_TRUE(video && sound);
        ASSERT_EQ(video->Length(), 5);
        for (int f = 0; f < 5; ++f) {
            EXPECT_EQ(ReadSample(*video, f), fixtures::FixtureFrameBytes(spec.video, f)) << f;
            EXPECT_EQ(video->IsKeyFrame(f), !keyFlags || f % 2 == 0) << f;
        }
        EXPECT_EQ(sound->Length(), 15);
        std::vector<uint8_t> buffer(30);
        int64_t read = 0;
        ASSERT_TRUE(sound->Read(0, 15, buffer.data(), 30, &read, nullptr));
        EXPECT_EQ(buffer, fixtures::FixtureSoundBytes(spec.sound, 0, 15));
    }
}

TEST(AviWriterLayout, PadsChunksAndCompletesTheHeaders) {
    AviFixtureSpec spec = WithSound(VideoOnly(3, 9, 1), 8, 1, true, 5);
    TempDir dir;
    std::string path = (dir.path() / "movie.avi").string();
    ASSERT_TRUE(fixtures::WriteFixtureAvi(path, spec));
    std::vector<uint8_t> bytes = fixtures::ReadFileBytes(path);
    EXPECT_EQ(GetLittleEndian32(bytes.data() + 4), bytes.size() - 8);
    EXPECT_EQ(bytes.size() % 2, 0u);
    size_t movi = FindCode(bytes, "movi");
    size_t idx1 = FindCode(bytes, "idx1");
    EXPECT_EQ(GetLittleEndian32(bytes.data() + movi - 4), idx1 - movi);
    ASSERT_EQ(GetLittleEndian32(bytes.data() + idx1 + 4), 6u * 16);
    for (size_t entry = idx1 + 8; entry < bytes.size(); entry += 16) {
        uint32_t offset = GetLittleEndian32(bytes.data() + entry + 8);
        EXPECT_EQ(offset % 2, 0u);
        EXPECT_EQ(GetLittleEndian32(bytes.data() + movi + offset),
                  GetLittleEndian32(bytes.data() + entry));
        EXPECT_EQ(GetLittleEndian32(bytes.data() + entry + 4), kAviIfKeyFrame);
    }
    // Each stream header's length and suggested buffer size as completed on closing.
    size_t videoHeader = FindCode(bytes, "strh");
    size_t soundHeader = FindCode(bytes, "strh", videoHeader + 4);
    EXPECT_EQ(GetLittleEndian32(bytes.data() + videoHeader + 8 + 32), 3u);
    EXPECT_EQ(GetLittleEndian32(bytes.data() + videoHeader + 8 + 36), 9u);
    EXPECT_EQ(GetLittleEndian32(bytes.data() + soundHeader + 8 + 32), 15u);
    EXPECT_EQ(GetLittleEndian32(bytes.data() + soundHeader + 8 + 36), 5u);
}

AviStreamInfo VideoInfo() {
    AviStreamInfo info;
    info.fccType = kAviTypeVideo;
    info.dwRate = 15;
    return info;
}

TEST(AviWriterFailures, ReportsAFullDisk) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    AviWriter writer;
    ASSERT_TRUE(writer.Create("/dev/full"));
    int stream = writer.AddStream(VideoInfo(), fixtures::FixtureVideoFormat({}));
    ASSERT_EQ(stream, 0);
    std::vector<uint8_t> frame(1000, 1);
    for (int f = 0; f < 20; ++f) (void)writer.WriteSample(stream, frame.data(), 1000, true);
    EXPECT_FALSE(writer.WriteSample(stream, frame.data(), 1000, true));
    EXPECT_FALSE(writer.Close());
}

TEST(AviWriterFailures, RefusesSamplesPastItsLimitAndStillWritesAValidFile) {
    TempDir dir;
    std::string path = (dir.path() / "small.avi").string();
    AviWriter writer(AviWriterLimits{.partBytes = 2048, .parts = 1});
    ASSERT_TRUE(writer.Create(path));
    int stream = writer.AddStream(VideoInfo(), fixtures::FixtureVideoFormat({}));
    std::vector<uint8_t> frame(100, 7);
    int written = 0;
    while (writer.WriteSample(stream, frame.data(), 100, true)) ++written;
    EXPECT_GT(written, 5);
    EXPECT_TRUE(writer.WriteSample(stream, frame.data(), 0, true));  // an empty frame still fits
    ASSERT_TRUE(writer.Close());
    EXPECT_LE(std::filesystem::file_size(path), 2048u);
    auto file = AviFile::Open(path);
    ASSERT_TRUE(file);
    AviStream* video = file->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Length(), written + 1);
    EXPECT_EQ(ReadSample(*video, written - 1), frame);
}

TEST(AviWriterFailures, RefusesBadStreamsAndCallsOutOfOrder) {
    TempDir dir;
    AviWriter writer;
    EXPECT_EQ(writer.AddStream(VideoInfo(), fixtures::FixtureVideoFormat({})), -1);
    EXPECT_FALSE(writer.WriteSample(0, "a", 1, true));
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(writer.Create((dir.path() / "no" / "such.avi").string()));
    ASSERT_TRUE(writer.Create((dir.path() / "a.avi").string()));
    EXPECT_FALSE(writer.Create((dir.path() / "b.avi").string()));

    std::vector<uint8_t> wave = fixtures::FixtureSoundFormat({});
    AviStreamInfo noRate = VideoInfo();
    noRate.dwRate = 0;
    AviStreamInfo noScale = VideoInfo();
    noScale.dwScale = 0;
    AviStreamInfo text = VideoInfo();
    text.fccType = AviFourCC("txts");
    AviStreamInfo sound = VideoInfo();
    sound.fccType = kAviTypeAudio;
    std::vector<uint8_t> noBlockAlign = wave;
    noBlockAlign[12] = noBlockAlign[13] = 0;
    EXPECT_EQ(writer.AddStream(noRate, wave), -1);
    EXPECT_EQ(writer.AddStream(noScale, wave), -1);
    EXPECT_EQ(writer.AddStream(text, wave), -1);
    EXPECT_EQ(writer.AddStream(VideoInfo(), {}), -1);
    EXPECT_EQ(writer.AddStream(sound, std::vector<uint8_t>(wave.begin(), wave.begin() + 12)), -1);
    EXPECT_EQ(writer.AddStream(sound, noBlockAlign), -1);

    ASSERT_EQ(writer.AddStream(VideoInfo(), fixtures::FixtureVideoFormat({})), 0);
    EXPECT_FALSE(writer.WriteSample(1, "a", 1, true));
    EXPECT_FALSE(writer.WriteSample(0, nullptr, 1, true));
    EXPECT_FALSE(writer.WriteSample(0, "a", -1, true));
    EXPECT_TRUE(writer.WriteSample(0, "a", 1, true));
    EXPECT_EQ(writer.AddStream(sound, wave), -1);  // streams come before samples
    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(writer.WriteSample(0, "a", 1, true));
}

TEST(AviAllocation, OpenAndGetStreamFailCleanlyWhenMemoryRunsOut) {
    TempDir dir;
    std::string path = (dir.path() / "movie.avi").string();
    AviFixtureSpec spec = WithSound(VideoOnly(6, 4, 3), 16, 1, true, 10);
    ASSERT_TRUE(fixtures::WriteFixtureAvi(path, spec));
    FailNthAllocation(1);
    EXPECT_EQ(AviFile::Open(path), nullptr);
    FailNthAllocation(0);

    auto file = AviFile::Open(path);
    ASSERT_TRUE(file);
    // Sound: the sample table, then the blocks' prefix sums. Video: the table, then key frames.
    for (uint32_t type : {kAviTypeAudio, kAviTypeVideo}) {
        for (int failing : {1, 2}) {
            AviStatus status = AviStatus::Ok;
            FailNthAllocation(failing);
            EXPECT_EQ(file->GetStream(type, 0, &status), nullptr);
            EXPECT_EQ(status, AviStatus::Memory);
            FailNthAllocation(0);
        }
        AviStatus status = AviStatus::Memory;
        AviStream* stream = file->GetStream(type, 0, &status);
        ASSERT_TRUE(stream);
        EXPECT_EQ(status, AviStatus::Ok);
        EXPECT_EQ(stream->Length(), type == kAviTypeAudio ? 60 : 6);
    }
}

}  // namespace
}  // namespace pelmora
