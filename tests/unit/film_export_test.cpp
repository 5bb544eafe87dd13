// FILM into AVI without decoding: the streams as our reader finds them in the file written, the
// samples (fixed-up pictures with their repeats and key flags, interleaved little-endian sound),
// the progress, and every way the conversion can fail without leaving a file behind or touching
// the one it was to replace.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "base/byte_order.h"
#include "base/heap_block.h"
#include "fixtures/film_writer.h"
#include "fixtures/temp_dir.h"
#include "movie/film_export.h"
#include "movie/vfw/avi_file.h"

namespace pelmora {
namespace {

using fixtures::FilmParams;
using fixtures::TempDir;
using fixtures::WrittenFilm;
using Bytes = std::vector<uint8_t>;

// A FILM file on disk with the source description a reader of it would give.
struct FilmOnDisk {
    WrittenFilm written;
    std::string path;
    MovieFile file;
    std::vector<SampleEntry> table;
    FilmExportSource source;
};

void Load(FilmOnDisk& film, const TempDir& dir, const FilmParams& params,
          const std::string& name = "movie.cpk") {
    film.written = fixtures::WriteFilmMovie(params);
    ASSERT_FALSE(film.written.bytes.empty()) << "the Cinepak encoder is missing";
    film.path = dir.Write(name, film.written.bytes);
    ASSERT_TRUE(film.file.Open(film.path));
    const fixtures::ExpectedFilm& e = film.written.expected;
    for (const fixtures::FilmEntry& entry : e.entries) {
        film.table.push_back(
            SampleEntry{static_cast<int32_t>(entry.offset), entry.length,
                        entry.sound ? kFilmSoundMarker : static_cast<uint32_t>(entry.timeStamp),
                        entry.duration});
    }
    FilmExportSource& s = film.source;
    s.file = &film.file;
    s.table = film.table;
    s.dataStart = e.dataStart;
    s.frameDuration = e.frameDuration;
    s.timeBase = e.timeBase;
    s.maxPictureBytes = (e.longestPicture + 3) / 4 * 4 + 4;
    s.srcChunkBytes = (e.longestSound + 3) / 4 * 4;
    const BitmapInfoHeader header{.biWidth = e.width,
                                  .biHeight = e.height,
                                  .biBitCount = 24,
                                  .biCompression = AviFourCC("cvid")};
    std::memcpy(s.videoFormat.data(), &header, sizeof header);
    s.width = e.width;
    s.height = e.height;
    s.srcRate = e.srcRate;
    s.srcBits = e.srcBits;
    s.channels = e.channels;
}

// What a stored picture chunk becomes as a video sample: its 10-byte frame header with the
// length field 8 more, the chunk from byte 12 on, and two zero bytes, L bytes in all.
Bytes ExpectedVideoSample(const Bytes& file, const fixtures::FilmEntry& entry) {
    const auto* chunk = file.data() + entry.offset;
    Bytes sample(chunk, chunk + 10);
    const uint32_t field = GetBigEndian32(chunk) + 8;
    for (int i = 0; i < 4; ++i) sample[i] = static_cast<uint8_t>(field >> (24 - 8 * i));
    sample.insert(sample.end(), chunk + 12, chunk + entry.length);
    sample.insert(sample.end(), {0, 0});
    return sample;
}

// The movie's whole sound as the AVI must hold it: little-endian, 8-bit samples unsigned.
Bytes ExpectedSound(const fixtures::ExpectedFilm& e) {
    Bytes sound = e.sound;
    if (e.srcBits == 16) {
        for (size_t i = 0; i + 1 < sound.size(); i += 2) std::swap(sound[i], sound[i + 1]);
    } else {
        for (uint8_t& sample : sound) sample = static_cast<uint8_t>(sample + 0x80);
    }
    return sound;
}

Bytes ReadSample(AviStream& stream, int64_t sample) {
    int64_t bytes = 0;
    int32_t count = 0;
    if (!stream.Read(sample, 1, nullptr, 0, &bytes, &count)) return {};
    Bytes data(static_cast<size_t>(bytes));
    EXPECT_TRUE(stream.Read(sample, 1, data.data(), bytes, &bytes, &count));
    return data;
}

Bytes ReadAllSound(AviStream& stream) {
    Bytes sound(static_cast<size_t>(stream.Length() * stream.BlockAlign()));
    int64_t bytes = 0;
    int32_t samples = 0;
    if (!sound.empty()) {
        EXPECT_TRUE(stream.Read(0, static_cast<int32_t>(stream.Length()), sound.data(),
                                static_cast<int64_t>(sound.size()), &bytes, &samples));
    }
    return sound;
}

class RecordedProgress final : public ExportProgress {
  public:
    void Started(int64_t total) override { started.push_back(total); }
    void Advanced(int64_t done, int64_t total) override {
        percents.push_back(ExportPercent(done, total));
    }
    std::vector<int64_t> started;
    std::vector<int> percents;
};

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct RoundTripCase {
    const char* name;
    FilmParams params;
    bool sound;  // whether the AVI has a sound stream
    AviWriterLimits limits{};
};

// How many RIFF 'AVIX' extensions the file has.
int ExtensionParts(const Bytes& file) {
    int parts = 0;
    for (size_t i = 0; i + 12 <= file.size(); ++i) {
        if (std::memcmp(&file[i], "RIFF", 4) == 0 && std::memcmp(&file[i + 8], "AVIX", 4) == 0) {
            ++parts;
        }
    }
    return parts;
}

class FilmExportRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(FilmExportRoundTrip, TheAviHoldsEveryPictureRepeatedAndTheSoundInterleaved) {
    const RoundTripCase& c = GetParam();
    TempDir dir;
    FilmOnDisk film;
    ASSERT_NO_FATAL_FAILURE(Load(film, dir, c.params));
    const int64_t before = 123;
    ASSERT_TRUE(film.file.Seek(before));
    const std::string target = (dir.path() / "movie.avi").string();
    ASSERT_TRUE(ExportIntoFile(film.path, target, [&](AviSink& sink) {
                    return WriteFilmAvi(film.source, sink, nullptr, c.limits);
                }).Ok());
    EXPECT_EQ(film.file.Position(), before);
    EXPECT_EQ(ExtensionParts(fixtures::ReadFileBytes(target)) > 0,
              c.limits.partBytes < AviWriterLimits::kMaxPartBytes);

    const fixtures::ExpectedFilm& e = film.written.expected;
    auto avi = AviFile::Open(target);
    ASSERT_TRUE(avi);
    ASSERT_EQ(avi->StreamCount(), c.sound ? 2 : 1);
    AviStream* video = avi->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(video);
    const AviStreamInfo& vi = video->Info();
    EXPECT_EQ(vi.name, "PELMORA Cinepack Video #1");
    EXPECT_EQ(vi.fccHandler, AviFourCC("cvid"));
    EXPECT_EQ(vi.dwScale, static_cast<uint32_t>(e.frameDuration));
    EXPECT_EQ(vi.dwRate, static_cast<uint32_t>(e.timeBase));
    EXPECT_EQ(vi.rcFrame.right, e.width);
    EXPECT_EQ(vi.rcFrame.bottom, e.height);
    // The largest picture in whole 32-bit words and one more: no decoder's padding.
    EXPECT_EQ(vi.dwSuggestedBufferSize, static_cast<uint32_t>((e.longestPicture + 3) / 4 * 4 + 4));
    ASSERT_GE(video->Format().size(), 40u);
    EXPECT_EQ(GetLittleEndian32(video->Format().data() + 16), AviFourCC("cvid"));

    // Each picture fills the shortest frames up to the one nearest its end time.
    int64_t sample = 0;
    for (const fixtures::FilmEntry& entry : e.entries) {
        if (entry.sound) continue;
        const Bytes expected = ExpectedVideoSample(film.written.bytes, entry);
        const auto nearestFrame = [&](int64_t units) {
            return static_cast<int64_t>(
                std::floor(static_cast<double>(units) / e.frameDuration + 0.5));
        };
        const int64_t end = nearestFrame(int64_t{entry.timeStamp} + entry.duration);
        ASSERT_GT(end, sample) << "a picture left out";
        for (; sample < end; ++sample) {
            EXPECT_EQ(ReadSample(*video, sample), expected) << "sample " << sample;
            EXPECT_EQ(video->IsKeyFrame(sample), entry.keyFrame) << "sample " << sample;
        }
    }
    EXPECT_EQ(video->Length(), sample);
    EXPECT_EQ(vi.dwLength, static_cast<uint32_t>(sample));

    AviStream* sound = avi->GetStream(kAviTypeAudio, 0);
    ASSERT_EQ(sound != nullptr, c.sound);
    if (!sound) return;
    const int32_t blockAlign = e.srcBits / 8 * e.channels;
    EXPECT_EQ(sound->Info().name, "PELMORA Cinepack Audio #1");
    EXPECT_EQ(sound->Info().dwScale, static_cast<uint32_t>(blockAlign));
    EXPECT_EQ(sound->Info().dwRate, static_cast<uint32_t>(e.srcRate * blockAlign));
    EXPECT_EQ(sound->Info().dwSampleSize, static_cast<uint32_t>(blockAlign));
    const Bytes& format = sound->Format();
    ASSERT_EQ(format.size(), 18u);
    EXPECT_EQ(GetLittleEndian16(&format[0]), 1);
    EXPECT_EQ(GetLittleEndian16(&format[2]), e.channels);
    EXPECT_EQ(GetLittleEndian32(&format[4]), static_cast<uint32_t>(e.srcRate));
    EXPECT_EQ(GetLittleEndian16(&format[14]), e.srcBits);
    EXPECT_EQ(ReadAllSound(*sound), ExpectedSound(e));
}

FilmParams WithSound(int32_t channels, int32_t bits) {
    FilmParams p;
    p.channels = channels;
    p.bits = bits;
    p.keyFrameInterval = 3;  // inter frames too, which must not be flagged
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FilmExportRoundTrip,
    ::testing::Values(
        RoundTripCase{"stereo16", WithSound(2, 16), true},
        RoundTripCase{"mono16", WithSound(1, 16), true},
        RoundTripCase{"stereo8", WithSound(2, 8), true},
        RoundTripCase{"mono8", WithSound(1, 8), true},
        // Pictures lasting 2, 2 and 1 shortest frames: written twice, twice and once.
        RoundTripCase{"repeats", FilmParams{.frameCount = 3, .durations = {80, 80, 40}}, true},
        // 3 and 2 units by turns: pictures of one and a half shortest frames
        // take two and one by turns, and the video keeps the sound's time.
        RoundTripCase{
            "uneven_durations",
            FilmParams{.frameCount = 8, .timeBase = 30, .durations = {3, 2, 3, 2, 3, 2, 3, 2}},
            true},
        RoundTripCase{"ffmpeg_layout", fixtures::FfmpegLikeFilmParams(), true},
        // Past a part's size the file goes on in OpenDML parts, each indexed.
        RoundTripCase{"opendml_parts", FilmParams{.frameCount = 24, .channels = 2}, true,
                      AviWriterLimits{.partBytes = 32 * 1024, .parts = 64}},
        RoundTripCase{"silent", FilmParams{.rate = 0}, false},
        // Sound the player does not take (12 bits): its chunks are left out.
        RoundTripCase{"unplayable_sound", FilmParams{.headerBits = 12}, false}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(FilmVideoTimeline, RepeatsEachPictureUpToTheShortestFrameNearestItsEnd) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const struct {
        const char* what;
        int32_t frameDuration;
        std::vector<int32_t> durations;
        std::vector<int64_t> repeats;
    } cases[] = {
        {"whole multiples: duration / shortest", 40, {80, 80, 40, 120}, {2, 2, 1, 3}},
        {"one and a half by turns, halves up", 2, {3, 2, 3, 2}, {2, 1, 1, 1}},
        {"a quarter more each time", 4, {5, 5, 5, 5}, {1, 2, 1, 1}},
        {"three quarters more", 4, {7, 4}, {2, 1}},
        {"a damaged negative duration adds nothing", 2, {2, -5, 2}, {1, 0, 1}},
        {"the longest durations", 1, {kMax, kMax}, {kMax, kMax}},
    };
    for (const auto& c : cases) {
        FilmVideoTimeline timeline(c.frameDuration);
        std::vector<int64_t> repeats;
        for (const int32_t duration : c.durations) repeats.push_back(timeline.Repeats(duration));
        EXPECT_EQ(repeats, c.repeats) << c.what;
    }
}

// However uneven the durations, the video written never drifts more than half a shortest frame
// from the movie's own time.
TEST(FilmVideoTimeline, TheVideoStaysWithinHalfAShortestFrameOfTheMovie) {
    for (const std::vector<int32_t>& pattern :
         {std::vector<int32_t>{3, 2}, {7, 5, 5}, {101, 100, 150, 199}, {13, 10, 10, 10, 17}}) {
        const int32_t shortest = *std::min_element(pattern.begin(), pattern.end());
        FilmVideoTimeline timeline(shortest);
        int64_t elapsed = 0, samples = 0;
        for (int picture = 0; picture < 10000; ++picture) {
            const int32_t duration = pattern[static_cast<size_t>(picture) % pattern.size()];
            const int64_t repeats = timeline.Repeats(duration);
            ASSERT_GE(repeats, 1) << "picture " << picture << " left out";
            elapsed += duration;
            samples += repeats;
            ASSERT_LE(2 * std::abs(samples * shortest - elapsed), shortest)
                << "picture " << picture << " of pattern starting " << pattern[0];
        }
    }
}

TEST(FilmExportProgress, CountsTheRepeatedPicturesInSixtyFourBits) {
    TempDir dir;
    FilmOnDisk film;
    ASSERT_NO_FATAL_FAILURE(
        Load(film, dir, FilmParams{.frameCount = 3, .timeBase = 10, .durations = {2, 2, 1}}));
    RecordedProgress progress;
    ASSERT_TRUE(ConvertFilmToAviFile(film.source, (dir.path() / "a.avi").string(), &progress).Ok());
    EXPECT_EQ(progress.started, std::vector<int64_t>{5});
    EXPECT_EQ(progress.percents, (std::vector<int>{40, 80, 100}));

    struct Case {
        int64_t done, total;
        int percent;
    };
    for (const Case& c :
         {Case{1, 3, 33}, Case{0, 5, 0}, Case{int64_t{3} << 31, int64_t{1} << 34, 37},
          Case{(int64_t{1} << 32) - 1, (int64_t{1} << 32) - 1, 100}}) {
        EXPECT_EQ(ExportPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
    }
}

TEST(ConvertFilmAudio, InterleavesAndTurnsEveryLayoutLittleEndianUnsigned) {
    struct Case {
        const char* name;
        int32_t channels, bits;
        Bytes in, out;
    };
    const Case cases[] = {
        {"16-bit stereo",
         2,
         16,
         {0xA0, 0xA1, 0xB0, 0xB1, 0xC0, 0xC1, 0xD0, 0xD1},
         {0xA1, 0xA0, 0xC1, 0xC0, 0xB1, 0xB0, 0xD1, 0xD0}},
        {"16-bit mono", 1, 16, {0x12, 0x34, 0x56, 0x78}, {0x34, 0x12, 0x78, 0x56}},
        {"8-bit stereo", 2, 8, {0x00, 0x7F, 0x80, 0xFF}, {0x80, 0x00, 0xFF, 0x7F}},
        {"8-bit mono", 1, 8, {0x00, 0x7F, 0x80, 0xFF}, {0x80, 0xFF, 0x00, 0x7F}},
        // Shorter than one frame: nothing.
        {"16-bit stereo, 3 bytes", 2, 16, {1, 2, 3}, {}},
        {"16-bit mono, 1 byte", 1, 16, {1}, {}},
        {"8-bit stereo, 1 byte", 2, 8, {1}, {}},
    };
    for (const Case& c : cases) {
        Bytes out(c.in.size() + 4, 0xEE);
        const int64_t written = ConvertFilmAudio(
            c.in.data(), out.data(), static_cast<int64_t>(c.in.size()), c.channels, c.bits);
        out.resize(static_cast<size_t>(written));
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST(ProposedAviName, ReplacesTheLastExtensionAndDropsTheFolder) {
    struct Case {
        const char* path;
        const char* name;
    };
    for (const Case& c :
         {Case{"OPENING.CPK", "OPENING.avi"}, Case{"MOVIE", "MOVIE.avi"},
          Case{"A.B.CPK", "A.B.avi"}, Case{"/movies/x.y/OPENING.CPK", "OPENING.avi"},
          Case{"/movies/x.y/MOVIE", "MOVIE.avi"}}) {
        EXPECT_EQ(ProposedAviName(c.path), c.name) << c.path;
    }
}

// Keeps what is written in memory; the `failing`-th call (from 1) and every one after it fail
// with ENOSPC.
class FailingSink final : public AviSink {
  public:
    explicit FailingSink(int failing) : m_failing(failing) {}
    bool Write(std::span<const uint8_t> bytes) override {
        if (!Call()) return false;
        m_size += static_cast<int64_t>(bytes.size());
        return true;
    }
    bool WriteAt(int64_t, std::span<const uint8_t>) override { return Call(); }
    int64_t Position() const override { return m_size; }
    int Error() const override { return m_error; }
    int calls = 0;

  private:
    bool Call() {
        if (++calls == m_failing) m_error = ENOSPC;
        return m_error == 0;
    }
    int m_failing;
    int m_error = 0;
    int64_t m_size = 0;
};

TEST(FilmExportFailures, TheFirstFailedWriteStopsTheConversion) {
    TempDir dir;
    FilmOnDisk film;
    ASSERT_NO_FATAL_FAILURE(Load(film, dir, FilmParams{.channels = 2}));
    FailingSink whole(0);
    ASSERT_TRUE(WriteFilmAvi(film.source, whole).Ok());
    for (int failing = 1; failing <= whole.calls; ++failing) {
        FailingSink sink(failing);
        RecordedProgress progress;
        ASSERT_TRUE(film.file.Seek(7));
        const ExportResult result = WriteFilmAvi(film.source, sink, &progress);
        EXPECT_EQ(result.failure, ExportFailure::Write) << "failing call " << failing;
        EXPECT_EQ(result.error, ENOSPC);
        // Nothing is tried after the failure, and the file is back where it was.
        EXPECT_EQ(sink.calls, failing);
        EXPECT_EQ(film.file.Position(), 7);
    }
}

// An existing target that a failed conversion must leave as it was, with no other file beside.
class FilmExportIntoFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Load(film, dir, FilmParams{.frameCount = 8}));
        target = dir.Write("old.avi", oldContents);
    }
    void ExpectTargetUntouched() {
        EXPECT_EQ(fixtures::ReadFileBytes(target), oldContents);
        EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"movie.cpk", "old.avi"}));
    }
    TempDir dir;
    FilmOnDisk film;
    const Bytes oldContents{'o', 'l', 'd'};
    std::string target;
};

TEST_F(FilmExportIntoFile, AFileSizeLimitLeavesNothingPartial) {
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ExportResult result = ConvertFilmToAviFile(film.source, target);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result.failure, ExportFailure::Write);
    EXPECT_EQ(result.error, EFBIG);
    EXPECT_NE(ExportFailureText(result, target).find(ErrorText(EFBIG)), std::string::npos);
    ExpectTargetUntouched();
}

TEST_F(FilmExportIntoFile, AWorkingBufferThatCannotBeHadLeavesNothing) {
    FailNthAllocation(1);
    const ExportResult result = ConvertFilmToAviFile(film.source, target);
    FailNthAllocation(0);
    EXPECT_EQ(result.failure, ExportFailure::Memory);
    ExpectTargetUntouched();
}

TEST_F(FilmExportIntoFile, AZeroFrameDurationIsRefusedRatherThanDividedBy) {
    film.source.frameDuration = 0;
    EXPECT_EQ(ConvertFilmToAviFile(film.source, target).failure, ExportFailure::NotConvertible);
    ExpectTargetUntouched();
}

TEST_F(FilmExportIntoFile, MoreSamplesThanAnAviIndexHoldsAreRefused) {
    // Two pictures of 2^31 - 1 shortest frames each: F passes 32 bits.
    for (SampleEntry& entry : film.table) {
        if (!entry.IsSound()) entry.info2 = 0x7FFFFFFF;
    }
    film.source.frameDuration = 1;
    const FilmExportPlan plan = PlanFilmExport(film.source);
    EXPECT_EQ(plan.videoSamples, int64_t{8} * 0x7FFFFFFF);
    EXPECT_EQ(ConvertFilmToAviFile(film.source, target).failure, ExportFailure::TooLarge);
    ExpectTargetUntouched();
}

TEST_F(FilmExportIntoFile, PicturesRepeatedPastSixtyFourBitsOfBytesAreRefused) {
    // Eight pictures of 2^31 - 1 bytes, each for 2^31 - 1 shortest frames: their bytes pass
    // 2^64 and must not wrap round.
    for (SampleEntry& entry : film.table) {
        if (entry.IsSound()) continue;
        entry.info2 = 0x7FFFFFFF;
        entry.length = 0x7FFFFFFF;
    }
    film.source.frameDuration = 1;
    EXPECT_EQ(PlanFilmExport(film.source).videoBytes, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(ConvertFilmToAviFile(film.source, target).failure, ExportFailure::TooLarge);
    ExpectTargetUntouched();
}

TEST_F(FilmExportIntoFile, AMovieFileThatEndsEarlyIsAReadFailureAndLeavesNothing) {
    // The file lost its end after it was opened: the last chunk is not all there.
    film.table.back().length += 4096;
    const ExportResult result = ConvertFilmToAviFile(film.source, target);
    EXPECT_EQ(result.failure, ExportFailure::Read);
    ExpectTargetUntouched();
}

TEST_F(FilmExportIntoFile, TheMovieItselfIsRefusedWhateverTheSpelling) {
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string link = (dir.path() / "link.cpk").string();
    std::filesystem::create_symlink(film.path, link);
    const std::string hard = (dir.path() / "sub" / "hard.cpk").string();
    std::filesystem::create_hard_link(film.path, hard);
    const auto original = fixtures::ReadFileBytes(film.path);
    for (const std::string& spelling :
         {film.path, (dir.path() / "." / "movie.cpk").string(),
          (dir.path() / "sub" / ".." / "movie.cpk").string(), link, hard}) {
        EXPECT_EQ(ConvertFilmToAviFile(film.source, spelling).failure, ExportFailure::SameFile)
            << spelling;
    }
    EXPECT_EQ(fixtures::ReadFileBytes(film.path), original);
}

TEST_F(FilmExportIntoFile, AFolderThatCannotHoldTheFileIsReportedAsACreateFailure) {
    const std::string missing = (dir.path() / "missing" / "out.avi").string();
    const ExportResult result = ConvertFilmToAviFile(film.source, missing);
    EXPECT_EQ(result.failure, ExportFailure::Create);
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_NE(ExportFailureText(result, missing).find(missing), std::string::npos);
    ExpectTargetUntouched();
}

TEST_F(FilmExportIntoFile, ASuccessfulConversionReplacesTheTarget) {
    ASSERT_TRUE(ConvertFilmToAviFile(film.source, target).Ok());
    const Bytes written = fixtures::ReadFileBytes(target);
    ASSERT_GE(written.size(), 12u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{'R', 'I', 'F', 'F'}));
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"movie.cpk", "old.avi"}));
}

}  // namespace
}  // namespace pelmora
