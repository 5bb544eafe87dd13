// Damaged and hostile AVI files: each either fails to open or reads what is intact, within its
// buffers, without looping forever or allocating what the file cannot back (run under ASan).

#include <gtest/gtest.h>

#include <functional>

#include "base/byte_order.h"
#include "fixtures/avi_fixtures.h"
#include "fixtures/temp_dir.h"
#include "movie/vfw/avi_file.h"

namespace pelmora {
namespace {

using fixtures::RiffBuilder;
using fixtures::TempDir;

// A movie of 4 pictures of 10 bytes and mono 16-bit sound in chunks of 5 blocks.
fixtures::AviFixtureSpec SmallMovie() {
    fixtures::AviFixtureSpec spec;
    spec.video.frames = 4;
    spec.video.frameBytes = 10;
    spec.hasSound = true;
    spec.sound.blocksPerChunk = 5;
    return spec;
}

std::vector<uint8_t> SmallMovieBytes(const TempDir& dir) {
    std::string path = (dir.path() / "small.avi").string();
    EXPECT_TRUE(fixtures::WriteFixtureAvi(path, SmallMovie()));
    return fixtures::ReadFileBytes(path);
}

// Offset of the n-th `code` (0 = the first) in `bytes`.
size_t FindCode(const std::vector<uint8_t>& bytes, const char (&code)[5], int n = 0) {
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (GetLittleEndian32(bytes.data() + i) == AviFourCC(code) && n-- == 0) return i;
    }
    ADD_FAILURE() << "no " << code;
    return 0;
}

int64_t VideoLength(AviFile& file) {
    AviStream* video = file.GetStream(kAviTypeVideo, 0);
    return video ? video->Length() : -1;
}

TEST(AviHostile, RefusesWhatIsNoAviFile) {
    TempDir dir;
    std::vector<uint8_t> movie = SmallMovieBytes(dir);
    std::vector<uint8_t> wave = movie;
    PutLittleEndian32(wave.data() + 8, AviFourCC("WAVE"));
    std::vector<uint8_t> noHeaderList = movie;
    PutLittleEndian32(noHeaderList.data() + FindCode(movie, "hdrl"), AviFourCC("hdrX"));
    std::vector<uint8_t> headerPastTheEnd = movie;
    PutLittleEndian32(headerPastTheEnd.data() + FindCode(movie, "hdrl") - 4, 0xFFFFFFF0);
    std::vector<uint8_t> noMainHeader = movie;
    PutLittleEndian32(noMainHeader.data() + FindCode(movie, "avih"), AviFourCC("avjh"));
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {'R', 'I', 'F', 'F'},
        std::vector<uint8_t>(movie.begin(), movie.begin() + 12),
        wave,
        noHeaderList,
        headerPastTheEnd,
        noMainHeader,
        std::vector<uint8_t>(4096, 0xFF)};
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(AviFile::Open(dir.Write("bad.avi", cases[i])), nullptr) << i;
    EXPECT_EQ(AviFile::Open(dir.path().string()), nullptr);
    EXPECT_EQ(AviFile::Open((dir.path() / "missing.avi").string()), nullptr);
}

TEST(AviHostile, ReadsWhatATruncatedFileStillHolds) {
    TempDir dir;
    std::vector<uint8_t> movie = SmallMovieBytes(dir);
    const size_t moviCode = FindCode(movie, "movi");
    const size_t idx1 = FindCode(movie, "idx1");
    // The samples of the chunks wholly inside the first `cut` bytes, from the full file's index.
    auto wholeSamples = [&](size_t cut) {
        int64_t samples = 0;
        for (size_t entry = idx1 + 8; entry + 16 <= movie.size(); entry += 16) {
            size_t end = moviCode + GetLittleEndian32(movie.data() + entry + 8) + 8 +
                         GetLittleEndian32(movie.data() + entry + 12);
            bool video = movie[entry + 2] == 'd';
            if (end <= cut) samples += video ? 1 : GetLittleEndian32(movie.data() + entry + 12) / 2;
        }
        return samples;
    };
    for (size_t cut = 0; cut <= movie.size(); ++cut) {
        std::string path =
            dir.Write("cut.avi", std::vector<uint8_t>(movie.begin(), movie.begin() + cut));
        int64_t samples = fixtures::ReadEveryAviSample(path);
        // A header cut short refuses the file; a cut movi list or index leaves the chunks before
        // the cut, found by walking the movi list.
        EXPECT_EQ(samples, cut < moviCode - 8 ? -1 : wholeSamples(cut)) << cut;
    }
    EXPECT_EQ(wholeSamples(movie.size()), 4 + 4 * 5);
}

TEST(AviHostile, WalksZeroSizedAndEmptyChunksToTheirEnd) {
    RiffBuilder b;
    b.BeginList("RIFF", "AVI ");
    b.Chunk("JUNK", {});
    b.BeginList("LIST", "hdrl");
    b.Chunk("JUNK", {});
    b.Code("LIST");
    b.U32(0);  // a list too small to hold its own type
    b.Chunk("avih", std::vector<uint8_t>(56));
    b.BeginList("LIST", "strl");
    std::vector<uint8_t> header(56);
    PutLittleEndian32(header.data(), kAviTypeVideo);
    PutLittleEndian32(header.data() + 20, 1);
    PutLittleEndian32(header.data() + 24, 15);
    b.Chunk("strh", header);
    b.Chunk("strf", fixtures::FixtureVideoFormat({}));
    b.Chunk("strn", {});
    b.EndList();
    b.EndList();
    b.BeginList("LIST", "movi");
    for (int i = 0; i < 1000; ++i) b.Chunk(i % 2 ? "00dc" : "JUNK", {});
    b.BeginList("LIST", "rec ");
    b.Chunk("00dc", {1, 2, 3});
    b.EndList();
    b.EndList();
    b.EndList();
    TempDir dir;
    auto file = AviFile::Open(dir.Write("empty.avi", b.bytes()));
    ASSERT_TRUE(file);
    AviStream* video = file->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Info().name, "");
    ASSERT_EQ(video->Length(), 501);
    uint8_t buffer[4];
    int64_t bytes = -1;
    int32_t samples = 0;
    EXPECT_TRUE(video->Read(0, 1, buffer, 4, &bytes, &samples));
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(samples, 1);
    EXPECT_TRUE(video->Read(500, 1, buffer, 4, &bytes, &samples));
    EXPECT_EQ(bytes, 3);
}

struct Patch {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> apply;
    int streams;     // streams offered
    int64_t frames;  // video samples; -1: no video stream
    bool soundOffered;
};

void SetU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    PutLittleEndian32(bytes.data() + at, value);
}

// The idx1 entry of video frame `frame` (entries alternate picture, sound).
size_t VideoIndexEntry(const std::vector<uint8_t>& bytes, int frame) {
    return FindCode(bytes, "idx1") + 8 + 32 * static_cast<size_t>(frame);
}

class AviPatched : public testing::TestWithParam<Patch> {};

TEST_P(AviPatched, OpensAndReadsWhatIsIntact) {
    const Patch& patch = GetParam();
    TempDir dir;
    std::vector<uint8_t> bytes = SmallMovieBytes(dir);
    patch.apply(bytes);
    std::string path = dir.Write("patched.avi", bytes);
    auto file = AviFile::Open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->StreamCount(), patch.streams);
    EXPECT_EQ(VideoLength(*file), patch.frames);
    EXPECT_EQ(file->GetStream(kAviTypeAudio, 0) != nullptr, patch.soundOffered);
    for (int i = 0; i < file->StreamCount(); ++i)
        EXPECT_LE(file->GetStream(0, i)->Info().dwSuggestedBufferSize, bytes.size());
    EXPECT_GE(fixtures::ReadEveryAviSample(path), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AviPatched,
    testing::Values(
        Patch{"RiffSizeZero", [](auto& b) { SetU32(b, 4, 0); }, 2, 4, true},
        Patch{"RiffSizePastTheEnd", [](auto& b) { SetU32(b, 4, 0xFFFFFFF0); }, 2, 4, true},
        Patch{"FormatPastItsList", [](auto& b) { SetU32(b, FindCode(b, "strf") + 4, 0xFFFFFFF0); },
              2, 4, true},
        Patch{"StreamHeaderTooShort", [](auto& b) { SetU32(b, FindCode(b, "strh") + 4, 40); }, 1,
              -1, true},
        Patch{"MoviSizeZero", [](auto& b) { SetU32(b, FindCode(b, "movi") - 4, 0); }, 2, 4, true},
        Patch{"IndexPastTheEnd", [](auto& b) { SetU32(b, FindCode(b, "idx1") + 4, 0xFFFFFFF0); }, 2,
              4, true},
        // An entry pointing outside the file ends that stream's index there.
        Patch{"IndexOffsetOutside",
              [](auto& b) { SetU32(b, VideoIndexEntry(b, 2) + 8, 0x7FFFFFF0); }, 2, 2, true},
        Patch{"IndexSizeOutside",
              [](auto& b) { SetU32(b, VideoIndexEntry(b, 1) + 12, 0xFFFFFFFF); }, 2, 1, true},
        // A scale or rate of 0 would divide by zero: such a stream is not offered.
        Patch{"SoundScaleZero", [](auto& b) { SetU32(b, FindCode(b, "strh", 1) + 8 + 20, 0); }, 1,
              4, false},
        Patch{"VideoRateZero", [](auto& b) { SetU32(b, FindCode(b, "strh") + 8 + 24, 0); }, 1, -1,
              true},
        Patch{"HugeHeaderBufferSize",
              [](auto& b) { SetU32(b, FindCode(b, "strh") + 8 + 36, 0xFFFFFFFF); }, 2, 4, true}),
    [](const testing::TestParamInfo<Patch>& paramInfo) { return paramInfo.param.label; });

// A file of `streams` stream lists, each a stream of type `type` with `format`, and one chunk
// of `chunkBytes` for stream 0.
std::vector<uint8_t> StreamsFile(int streams, uint32_t type, const std::vector<uint8_t>& format,
                                 uint32_t sampleSize, const std::vector<uint8_t>& chunk) {
    RiffBuilder b;
    b.BeginList("RIFF", "AVI ");
    b.BeginList("LIST", "hdrl");
    b.Chunk("avih", std::vector<uint8_t>(56));
    for (int i = 0; i < streams; ++i) {
        b.BeginList("LIST", "strl");
        std::vector<uint8_t> header(56);
        PutLittleEndian32(header.data(), type);
        PutLittleEndian32(header.data() + 20, 1);
        PutLittleEndian32(header.data() + 24, 8000);
        PutLittleEndian32(header.data() + 44, sampleSize);
        b.Chunk("strh", header);
        b.Chunk("strf", format);
        b.EndList();
    }
    b.EndList();
    b.BeginList("LIST", "movi");
    b.Chunk("00wb", chunk);
    b.Chunk("00wb", chunk);
    b.EndList();
    b.EndList();
    return std::move(b.bytes());
}

TEST(AviHostile, OffersAtMostOneHundredStreams) {
    TempDir dir;
    auto file = AviFile::Open(dir.Write(
        "many.avi", StreamsFile(150, kAviTypeVideo, fixtures::FixtureVideoFormat({}), 0, {1})));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->StreamCount(), 100);
    EXPECT_EQ(file->GetStream(kAviTypeVideo, 99) != nullptr, true);
    EXPECT_EQ(file->GetStream(kAviTypeVideo, 100), nullptr);
    EXPECT_EQ(file->GetStream(kAviTypeVideo, -1), nullptr);
}

TEST(AviHostile, SoundWithoutABlockSizeCountsChunks) {
    // A wave format with no block align, no bits and a stream without a sample size.
    std::vector<uint8_t> format = {0x55, 0, 1, 0, 0x40, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    TempDir dir;
    for (uint32_t sampleSize : {0u, 3u}) {
        auto file = AviFile::Open(dir.Write(
            "vbr.avi", StreamsFile(1, kAviTypeAudio, format, sampleSize, {1, 2, 3, 4, 5, 6, 7})));
        ASSERT_TRUE(file);
        AviStream* sound = file->GetStream(kAviTypeAudio, 0);
        ASSERT_TRUE(sound);
        // Without a sample size every chunk is a sample; with one, whole samples of that size.
        EXPECT_EQ(sound->BlockAlign(), sampleSize);
        EXPECT_EQ(sound->Length(), sampleSize ? 4 : 2);
        uint8_t buffer[8];
        int64_t bytes = 0;
        int32_t samples = 0;
        ASSERT_TRUE(sound->Read(1, kAviReadConvenient, buffer, 8, &bytes, &samples));
        EXPECT_EQ(bytes, sampleSize ? 3 : 7);
        EXPECT_EQ(buffer[0], sampleSize ? 4 : 1);
    }
}

}  // namespace
}  // namespace pelmora
