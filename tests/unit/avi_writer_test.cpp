// The AVI writer past one RIFF: files split into AVIX parts read back whole and exactly, a small
// file stays plain, the first failed write is reported and ends the writing, and what the
// indexes cannot hold is refused before anything of it is written.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>

#include "base/byte_order.h"
#include "fixtures/avi_fixtures.h"
#include "fixtures/temp_dir.h"
#include "movie/vfw/avi_file.h"
#include "movie/vfw/avi_sink.h"

namespace pelmora {
namespace {

using fixtures::AviFixtureSpec;
using fixtures::TempDir;

struct Chunk {
    uint32_t id;
    uint32_t listType;  // 0 for a plain chunk
    size_t at;          // of the chunk header
    size_t size;        // as declared
};

// The chunks of [begin, end), one level deep.
std::vector<Chunk> ChunksIn(const std::vector<uint8_t>& bytes, size_t begin, size_t end) {
    std::vector<Chunk> chunks;
    for (size_t at = begin; at + 8 <= end;) {
        uint32_t id = GetLittleEndian32(bytes.data() + at);
        size_t size = GetLittleEndian32(bytes.data() + at + 4);
        bool list = id == AviFourCC("RIFF") || id == AviFourCC("LIST");
        chunks.push_back(Chunk{id, list ? GetLittleEndian32(bytes.data() + at + 8) : 0, at, size});
        at += 8 + size + (size & 1);
    }
    return chunks;
}

bool IsDataChunk(uint32_t id) {
    auto digit = [](uint32_t c) { return c >= '0' && c <= '9'; };
    return digit(id & 0xFF) && digit((id >> 8) & 0xFF);
}

int CountCode(const std::vector<uint8_t>& bytes, const char* code) {
    int count = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        count += std::memcmp(bytes.data() + i, code, 4) == 0;
    return count;
}

size_t FindCode(const std::vector<uint8_t>& bytes, const char (&code)[5], size_t from = 0) {
    for (size_t i = from; i + 4 <= bytes.size(); ++i) {
        if (GetLittleEndian32(bytes.data() + i) == AviFourCC(code)) return i;
    }
    ADD_FAILURE() << "no " << code;
    return 0;
}

AviFixtureSpec Movie(int frames, int32_t frameBytes, int keyInterval, bool sound, uint16_t bits,
                     int32_t blocksPerChunk) {
    AviFixtureSpec spec;
    spec.video.frames = frames;
    spec.video.frameBytes = frameBytes;
    spec.video.keyInterval = keyInterval;
    spec.video.name = "video";
    spec.hasSound = sound;
    spec.sound.bits = bits;
    spec.sound.blocksPerChunk = blocksPerChunk;
    spec.sound.name = "sound";
    return spec;
}

struct PartsCase {
    const char* label;
    AviFixtureSpec spec;
    AviWriterLimits limits;
};

class AviWriterParts : public testing::TestWithParam<PartsCase> {};

TEST_P(AviWriterParts, SplitsIntoRiffsUnderTheLimitThatReadBackWhole) {
    const PartsCase& c = GetParam();
    const AviFixtureSpec& spec = c.spec;
    TempDir dir;
    std::string path = (dir.path() / "parts.avi").string();
    ASSERT_TRUE(fixtures::WriteFixtureAvi(path, spec, c.limits));
    std::vector<uint8_t> bytes = fixtures::ReadFileBytes(path);

    // RIFFs that tile the file, each within the limit: 'AVI ' first, then AVIX ones holding a
    // movi list each.
    std::vector<Chunk> riffs = ChunksIn(bytes, 0, bytes.size());
    ASSERT_GE(riffs.size(), 3u);
    EXPECT_EQ(riffs.back().at + 8 + riffs.back().size, bytes.size());
    int64_t firstFrames = 0;
    for (size_t r = 0; r < riffs.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(riffs[r].id, AviFourCC("RIFF"));
        EXPECT_EQ(riffs[r].listType, r == 0 ? AviFourCC("AVI ") : AviFourCC("AVIX"));
        EXPECT_LE(static_cast<int64_t>(riffs[r].size + 8), c.limits.partBytes);
        std::vector<Chunk> top = ChunksIn(bytes, riffs[r].at + 12, riffs[r].at + 8 + riffs[r].size);
        std::vector<Chunk> movi;
        for (const Chunk& chunk : top) {
            if (chunk.listType == AviFourCC("movi")) movi.push_back(chunk);
        }
        ASSERT_EQ(movi.size(), 1u);
        std::vector<Chunk> inside = ChunksIn(bytes, movi[0].at + 12, movi[0].at + 8 + movi[0].size);
        int data = 0;
        int frames = 0;
        int indexes = 0;
        for (const Chunk& chunk : inside) {
            data += IsDataChunk(chunk.id);
            frames += IsDataChunk(chunk.id) && ((chunk.id >> 16) == (AviFourCC("00dc") >> 16));
            indexes += (chunk.id & 0xFFFF) == (AviFourCC("ix00") & 0xFFFF);
        }
        EXPECT_GT(data, 0);
        EXPECT_EQ(indexes, spec.hasSound ? 2 : 1);
        if (r > 0) {
            EXPECT_EQ(top.size(), 1u);
            continue;
        }
        firstFrames = frames;
        // idx1 covers the first RIFF's chunks, and only those.
        ASSERT_EQ(top.back().id, AviFourCC("idx1"));
        EXPECT_EQ(top.back().size, static_cast<size_t>(data) * 16);
    }
    // avih counts the first RIFF's frames for readers that know nothing else; dmlh all of them.
    EXPECT_EQ(GetLittleEndian32(bytes.data() + FindCode(bytes, "avih") + 8 + 16), firstFrames);
    EXPECT_EQ(GetLittleEndian32(bytes.data() + FindCode(bytes, "dmlh") + 8),
              static_cast<uint32_t>(spec.video.frames));

    // Each super index entry names its ix chunk with that chunk's size and duration.
    const int64_t blocks =
        spec.hasSound ? int64_t{spec.video.frames} * spec.sound.blocksPerChunk : 0;
    size_t indx = 0;
    for (int64_t length : {int64_t{spec.video.frames}, blocks}) {
        if (length == 0) break;
        indx = FindCode(bytes, "indx", indx + 4);
        const uint8_t* header = bytes.data() + indx + 8;
        int64_t total = 0;
        for (uint32_t e = 0; e < GetLittleEndian32(header + 4); ++e) {
            const uint8_t* entry = header + 24 + 16 * e;
            size_t ix = GetLittleEndian32(entry);  // the files are far below 4 GiB
            ASSERT_LT(ix + 32, bytes.size());
            EXPECT_EQ(GetLittleEndian32(bytes.data() + ix + 16), GetLittleEndian32(header + 8));
            EXPECT_EQ(GetLittleEndian32(bytes.data() + ix + 4) + 8, GetLittleEndian32(entry + 8));
            uint32_t samples = 0;
            for (uint32_t k = 0; k < GetLittleEndian32(bytes.data() + ix + 12); ++k) {
                uint32_t size = GetLittleEndian32(bytes.data() + ix + 32 + 8 * k + 4) & 0x7FFFFFFF;
                samples += length == blocks ? size / fixtures::FixtureBlockAlign(spec.sound) : 1;
            }
            EXPECT_EQ(GetLittleEndian32(entry + 12), samples);
            total += GetLittleEndian32(entry + 12);
        }
        EXPECT_EQ(total, length);
    }

    auto file = AviFile::Open(path);
    ASSERT_TRUE(file);
    AviStream* video = file->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Info().dwLength, static_cast<uint32_t>(spec.video.frames));
    ASSERT_EQ(video->Length(), spec.video.frames);
    std::vector<uint8_t> frame(fixtures::FixtureFrameBytes(spec.video, 0).size());
    for (int f = 0; f < spec.video.frames; ++f) {
        int64_t read = 0;
        ASSERT_TRUE(
            video->Read(f, 1, frame.data(), static_cast<int64_t>(frame.size()), &read, nullptr));
        EXPECT_EQ(frame, fixtures::FixtureFrameBytes(spec.video, f)) << f;
        EXPECT_EQ(video->IsKeyFrame(f), f % spec.video.keyInterval == 0) << f;
    }
    if (spec.hasSound) {
        AviStream* sound = file->GetStream(kAviTypeAudio, 0);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->Info().dwLength, blocks);
        ASSERT_EQ(sound->Length(), blocks);
        std::vector<uint8_t> all(
            static_cast<size_t>(blocks * fixtures::FixtureBlockAlign(spec.sound)));
        int64_t read = 0;
        ASSERT_TRUE(sound->Read(0, static_cast<int32_t>(blocks), all.data(),
                                static_cast<int64_t>(all.size()), &read, nullptr));
        EXPECT_EQ(all, fixtures::FixtureSoundBytes(spec.sound, 0, blocks));
    }
    EXPECT_EQ(fixtures::ReadEveryAviSample(path), spec.video.frames + blocks);

    // Without the super indexes a reader has idx1: the first RIFF's frames, as avih says.
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        if (GetLittleEndian32(bytes.data() + at) == AviFourCC("indx"))
            PutLittleEndian32(bytes.data() + at, AviFourCC("JUNK"));
    }
    file = AviFile::Open(dir.Write("legacy.avi", bytes));
    ASSERT_TRUE(file);
    video = file->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Length(), firstFrames);
}

INSTANTIATE_TEST_SUITE_P(Movies, AviWriterParts,
                         testing::Values(PartsCase{"VideoAndSound64KiB",
                                                   Movie(200, 3001, 3, true, 16, 1470),
                                                   {.partBytes = 64 * 1024}},
                                         PartsCase{"VideoOnlyTinyParts",
                                                   Movie(50, 777, 4, false, 16, 0),
                                                   {.partBytes = 4096, .parts = 32}},
                                         // Odd sound chunks, so that sound is padded too.
                                         PartsCase{"OddSoundChunks",
                                                   Movie(40, 5, 2, true, 8, 1001),
                                                   {.partBytes = 8192, .parts = 32}}),
                         [](const testing::TestParamInfo<PartsCase>& paramInfo) {
                             return paramInfo.param.label;
                         });

TEST(AviWriterParts, AFileWithinOneRiffStaysPlain) {
    AviFixtureSpec spec = Movie(20, 301, 2, true, 16, 100);
    TempDir dir;
    std::string path = (dir.path() / "plain.avi").string();
    ASSERT_TRUE(fixtures::WriteFixtureAvi(path, spec));
    std::vector<uint8_t> bytes = fixtures::ReadFileBytes(path);
    EXPECT_EQ(ChunksIn(bytes, 0, bytes.size()).size(), 1u);
    for (const auto& code : {"AVIX", "indx", "ix00", "ix01", "odml", "dmlh"})
        EXPECT_EQ(CountCode(bytes, code), 0) << code;
    EXPECT_EQ(fixtures::ReadEveryAviSample(path), 20 + 20 * 100);
}

// Keeps what is written in memory; the `failing`-th call (from 1) fails with ENOSPC, and so does
// every call after it.
class MemorySink : public AviSink {
  public:
    explicit MemorySink(int failing = 0) : m_failing(failing) {}
    bool Write(std::span<const uint8_t> bytes) override {
        if (!Call()) return false;
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool WriteAt(int64_t offset, std::span<const uint8_t> bytes) override {
        if (!Call()) return false;
        EXPECT_LE(offset + static_cast<int64_t>(bytes.size()), Position());
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + offset);
        return true;
    }
    int64_t Position() const override { return static_cast<int64_t>(m_bytes.size()); }
    int Error() const override { return m_error; }
    bool Reserve(int64_t plannedBytes) override {
        reserved = plannedBytes;
        return !refuseRoom;
    }
    int calls = 0;
    int callsAfterFailure = 0;
    int64_t reserved = -1;  // the last planned size the writer told
    bool refuseRoom = false;
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

  private:
    bool Call() {
        ++calls;
        if (m_error != 0) ++callsAfterFailure;
        if (calls == m_failing) m_error = ENOSPC;
        return m_error == 0;
    }
    int m_failing;
    int m_error = 0;
    std::vector<uint8_t> m_bytes;
};

TEST(AviWriterFailures, TheFirstFailedWriteIsReportedAndEndsTheWriting) {
    const AviFixtureSpec spec = Movie(12, 301, 3, true, 16, 147);
    const AviWriterLimits limits{.partBytes = 2048, .parts = 16};
    MemorySink whole;
    {
        AviWriter writer(limits);
        ASSERT_TRUE(writer.Create(whole));
        ASSERT_TRUE(fixtures::WriteFixtureStreams(writer, spec));
        ASSERT_TRUE(writer.Close());
        ASSERT_GE(ChunksIn(whole.bytes(), 0, whole.bytes().size()).size(), 3u);
    }
    // Every write may be the one that fails: a chunk, an index, a RIFF's size, the header.
    for (int failing = 1; failing <= whole.calls; ++failing) {
        SCOPED_TRACE(failing);
        MemorySink sink(failing);
        AviWriter writer(limits);
        ASSERT_TRUE(writer.Create(sink));
        bool wrote = fixtures::WriteFixtureStreams(writer, spec);
        // No sample reported as written once a write has failed...
        EXPECT_EQ(wrote, sink.calls < failing);
        if (!wrote) {
            EXPECT_FALSE(writer.WriteSample(0, "abc", 3, true));
        }
        // ...nor the file as complete, and nothing written after the failure.
        EXPECT_FALSE(writer.Close());
        EXPECT_EQ(sink.callsAfterFailure, 0);
        EXPECT_EQ(writer.LastError(), AviWriteError::System);
        EXPECT_EQ(writer.SystemError(), ENOSPC);
        EXPECT_EQ(writer.ErrorText(), std::strerror(ENOSPC));
    }
}

AviStreamInfo Video() {
    AviStreamInfo info;
    info.fccType = kAviTypeVideo;
    info.dwRate = 15;
    return info;
}

TEST(AviWriterFailures, NamesWhyTheFileCouldNotBeCreatedOrWritten) {
    TempDir dir;
    struct Case {
        std::string path;
        int error;
        bool created;
    };
    std::vector<Case> cases = {{(dir.path() / "no" / "such.avi").string(), ENOENT, false},
                               {dir.path().string(), EISDIR, false}};
    if (std::filesystem::exists("/dev/full")) cases.push_back({"/dev/full", ENOSPC, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        AviWriter writer;
        ASSERT_EQ(writer.Create(c.path), c.created);
        if (c.created) {
            ASSERT_EQ(writer.AddStream(Video(), fixtures::FixtureVideoFormat({})), 0);
            EXPECT_FALSE(writer.WriteSample(0, "abc", 3, true));
            EXPECT_FALSE(writer.Close());
        }
        EXPECT_EQ(writer.LastError(), AviWriteError::System);
        EXPECT_EQ(writer.SystemError(), c.error);
        EXPECT_EQ(writer.ErrorText(), std::strerror(c.error));
    }
}

TEST(AviWriterLimits, RefusesWhatTheIndexesCannotHoldBeforeWritingIt) {
    TempDir dir;
    std::string path = (dir.path() / "limits.avi").string();
    std::vector<uint8_t> frame(1000, 7);
    {
        // Two RIFFs at most: the first sample past them is refused, and the file is complete.
        AviWriter writer(AviWriterLimits{.partBytes = 4096, .parts = 2});
        ASSERT_TRUE(writer.Create(path));
        ASSERT_EQ(writer.AddStream(Video(), fixtures::FixtureVideoFormat({})), 0);
        int written = 0;
        while (writer.WriteSample(0, frame.data(), 1000, true)) ++written;
        EXPECT_EQ(writer.LastError(), AviWriteError::TooLarge);
        EXPECT_GE(written, 5);
        ASSERT_TRUE(writer.Close());
        std::vector<uint8_t> bytes = fixtures::ReadFileBytes(path);
        EXPECT_EQ(ChunksIn(bytes, 0, bytes.size()).size(), 2u);
        EXPECT_EQ(fixtures::ReadEveryAviSample(path), written);
    }
    {
        // A sample larger than a RIFF: refused without starting one; smaller ones go on.
        MemorySink sink;
        AviWriter writer(AviWriterLimits{.partBytes = 4096, .parts = 8});
        ASSERT_TRUE(writer.Create(sink));
        ASSERT_EQ(writer.AddStream(Video(), fixtures::FixtureVideoFormat({})), 0);
        ASSERT_TRUE(writer.WriteSample(0, frame.data(), 100, true));
        std::vector<uint8_t> big(5000, 1);
        int64_t before = sink.Position();
        EXPECT_FALSE(writer.WriteSample(0, big.data(), 5000, true));
        EXPECT_EQ(writer.LastError(), AviWriteError::TooLarge);
        EXPECT_EQ(sink.Position(), before);
        // A size past 32 bits is refused before its bytes are looked at.
        EXPECT_FALSE(writer.WriteSample(0, frame.data(), int64_t{1} << 32, true));
        EXPECT_EQ(writer.LastError(), AviWriteError::TooLarge);
        EXPECT_TRUE(writer.WriteSample(0, frame.data(), 100, false));
        ASSERT_TRUE(writer.Close());
        EXPECT_EQ(ChunksIn(sink.bytes(), 0, sink.bytes().size()).size(), 1u);
    }
    {
        // A stream whose header would not fit in the first RIFF.
        AviWriter writer(AviWriterLimits{.partBytes = 4096, .parts = 2});
        ASSERT_TRUE(writer.Create(path));
        std::vector<uint8_t> format = fixtures::FixtureVideoFormat({});
        format.resize(5000);
        EXPECT_EQ(writer.AddStream(Video(), format), -1);
        EXPECT_EQ(writer.LastError(), AviWriteError::TooLarge);
        EXPECT_EQ(writer.AddStream(Video(), fixtures::FixtureVideoFormat({})), 0);
        EXPECT_TRUE(writer.Close());
    }
}

struct PlanCase {
    const char* label;
    AviWriterLimits limits;
    AviStreamPlan plan;  // of one video stream with chunks of equal size
    bool holds;
};

class AviWriterPlans : public testing::TestWithParam<PlanCase> {};

TEST_P(AviWriterPlans, SaysWhetherAPlannedFileFitsAndKeepsItsWord) {
    const PlanCase& c = GetParam();
    MemorySink sink;
    AviWriter writer(c.limits);
    ASSERT_TRUE(writer.Create(sink));
    ASSERT_EQ(writer.AddStream(Video(), fixtures::FixtureVideoFormat({})), 0);
    ASSERT_EQ(writer.CanHold({c.plan}), c.holds);
    if (!c.holds) {
        EXPECT_EQ(writer.LastError(), AviWriteError::TooLarge);
        return;
    }
    std::vector<uint8_t> frame(static_cast<size_t>(c.plan.largestChunk), 3);
    for (int64_t f = 0; f < c.plan.chunks; ++f)
        ASSERT_TRUE(writer.WriteSample(0, frame.data(), c.plan.largestChunk, f % 5 == 0)) << f;
    ASSERT_TRUE(writer.Close());
    // The sink was told a size the file does not pass, and not far above it: a free-space
    // check on it neither lets a disk fill nor refuses what fits.
    const int64_t written = sink.Position();
    EXPECT_EQ(writer.PlannedBytes(), sink.reserved);
    EXPECT_GE(sink.reserved, written);
    EXPECT_LE(sink.reserved, written + 16 * c.plan.chunks + 1024);
}

TEST(AviWriterPlans, ASinkWithoutRoomStopsThePlanBeforeAnyByteIsWritten) {
    MemorySink sink;
    sink.refuseRoom = true;
    AviWriter writer;
    ASSERT_TRUE(writer.Create(sink));
    ASSERT_EQ(writer.AddStream(Video(), fixtures::FixtureVideoFormat({})), 0);
    EXPECT_FALSE(writer.CanHold({AviStreamPlan{10, 10, 1000, 100}}));
    EXPECT_EQ(writer.LastError(), AviWriteError::NoRoom);
    EXPECT_GT(sink.reserved, 1000);
    EXPECT_TRUE(sink.bytes().empty());
    // The refusal does not stick: with room, the same plan goes ahead.
    sink.refuseRoom = false;
    EXPECT_TRUE(writer.CanHold({AviStreamPlan{10, 10, 1000, 100}}));
}

AviStreamPlan Frames(int64_t count, int64_t bytes) {
    return AviStreamPlan{count, count, count * bytes, bytes};
}

INSTANTIATE_TEST_SUITE_P(
    Plans, AviWriterPlans,
    testing::Values(
        PlanCase{"OneRiff", {.partBytes = 65536, .parts = 1}, Frames(10, 100), true},
        PlanCase{
            "MoreThanOneRiffAllowed", {.partBytes = 65536, .parts = 1}, Frames(1000, 100), false},
        PlanCase{"SeveralRiffs", {.partBytes = 65536, .parts = 20}, Frames(1000, 1001), true},
        PlanCase{"MoreRiffsThanItsSuperIndexes",
                 {.partBytes = 65536, .parts = 10},
                 Frames(1000, 1001),
                 false},
        PlanCase{"ChunkLargerThanARiff", {.partBytes = 65536}, Frames(1, 70000), false},
        PlanCase{"LengthPast32Bits", {}, Frames(int64_t{1} << 32, 0), false}),
    [](const testing::TestParamInfo<PlanCase>& paramInfo) { return paramInfo.param.label; });

}  // namespace
}  // namespace pelmora
