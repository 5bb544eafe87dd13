// pelmora-tool convert into Matroska, MP4 and WebM, held against ffmpeg and ffprobe run as black
// boxes: the streams and times ffprobe finds, the Matroska's pictures and sound exactly what
// `frames --screen-bits 24` and `audio --system-rate` write for every kind, MP4's and WebM's
// pictures close to them, a FILM's uneven durations kept as times, the stream on standard
// output readable as it comes, and every failure one line with nothing left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

#include "fixtures/avi_fixtures.h"
#include "fixtures/ffmpeg_runs.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"
#include "fixtures/quiet_engine.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tool_runs.h"

namespace pelmora {
namespace {

using namespace fixtures;
using Bytes = std::vector<uint8_t>;

// Each conversion is checked against a reference that does not come from the convert path. For a
// movie kind, the fixture first has the tool write the movie's pictures as BMPs and its sound as a
// WAV and keeps both in memory. Tests then convert the same movie, let ffmpeg decode the result to
// raw bytes, and compare those bytes exactly or by PSNR. The FILM tests use ffmpeg's own reading
// of the source movie as reference instead. The failure tests compare exit codes, messages and
// directory listings taken before and after a run.
ProgramRun Tool(const std::vector<std::string>& arguments) {
    return RunProgram(ToolPath(), arguments);
}

// Makes `text` one word for the shell. Nothing inside is escaped, so `text` must hold no single
// quote.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Names are sorted because directory_iterator gives them in no set order, and callers compare two
// listings for equality. Subfolders are listed by name but not entered.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Reads one number from the start of each line and skips blank lines. std::stod throws on a line
// that starts with no number, which ends the test as a failure.
std::vector<double> Numbers(const std::string& lines) {
    std::vector<double> numbers;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) numbers.push_back(std::stod(line));
    }
    return numbers;
}

// Gives -1 when ffprobe prints no number, so the caller's EXPECT_NEAR fails with a clear value
// instead of an empty vector being indexed.
double ProbedDuration(const std::string& path) {
    const auto numbers =
        Numbers(Capture("ffprobe -v error -show_entries format=duration -of "
                        "csv=p=0 " +
                        Quoted(path)));
    return numbers.empty() ? -1 : numbers[0];
}

// Packets are listed in the order they are stored, which for a codec that reorders pictures is
// decoding order. The numeric sort puts the times back in the order of showing.
std::vector<double> PictureTimes(const std::string& path) {
    return Numbers(
        Capture("ffprobe -v error -select_streams v -show_entries packet=pts_time -of "
                "csv=p=0 " +
                Quoted(path) + " | sort -n"));
}

// What ffmpeg decodes from `input` (a path, or "-" with `feed` piped in), as raw `format`.
Bytes Decoded(const TempDir& dir, const std::string& input, const std::string& output,
              const std::string& feed = "") {
    const std::string raw = (dir.path() / "decoded.raw").string();
    // Each call reuses the same raw file, so the old one goes first: otherwise a failed ffmpeg run
    // would leave the previous call's bytes to be compared.
    std::filesystem::remove(raw);
    // `feed`, `input` and `output` go into the command as shell text, so a path in `input` must
    // come already quoted, and `feed` must end in a pipe.
    EXPECT_EQ(Shell(feed + "ffmpeg -hide_banner -loglevel error -y -i " + input + " " + output +
                    " " + Quoted(raw)),
              0)
        << input;
    return ReadFileBytes(raw);
}

// The lowest luma PSNR over the frames of `a` and `b`, both `frameBytes` a frame of gray.
double LowestPsnr(const Bytes& a, const Bytes& b, size_t frameBytes) {
    // Starts above the 99 that identical frames score, so the first frame replaces it. It comes
    // back as 1000 if there is not one whole frame to compare.
    double lowest = 1000;
    // Stops at the shorter buffer and ignores a partial frame at its end, so callers must compare
    // the sizes themselves.
    for (size_t at = 0; at + frameBytes <= std::min(a.size(), b.size()); at += frameBytes) {
        double squares = 0;
        for (size_t i = at; i < at + frameBytes; ++i) {
            const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
            squares += d * d;
        }
        const double mse = squares / static_cast<double>(frameBytes);
        // Identical frames have an error of 0, which cannot be divided by, and count as 99 dB.
        // Otherwise a mean squared error of 65.025 gives 10 * log10(1000) = 30 dB.
        lowest = std::min(lowest, mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
    }
    return lowest;
}

// One movie with the facts its exports are held to. `write` is a function so that each test makes
// the movie in its own temporary folder.
struct KindCase {
    const char* name;
    const char* kind;
    std::function<std::string(const TempDir&)> write;  // the movie's path
    double seconds;                                    // how long its pictures last
    double period;                                     // its longest picture
    int channels;                                      // 0: silent
    int bits;
};

// Tests pick a case by its position here, so the range given to INSTANTIATE_TEST_SUITE_P has to
// cover the whole list. Names become part of the test names and must be unique, with letters,
// digits and underscores.
std::vector<KindCase> KindCases() {
    // The returned lambda outlives this call, so it owns the movie's bytes. `name` stays a bare
    // pointer, which is fine for the string literals passed here.
    const auto written = [](const char* name, WrittenMovie movie) {
        return [name, bytes = std::move(movie.bytes)](const TempDir& dir) {
            return dir.Write(name, bytes);
        };
    };
    std::vector<KindCase> cases;
    // 6 pictures of 4 vsyncs at 60 a second last 24 / 60 = 0.4 s.
    cases.push_back({"siv_stereo", "SiV",
                     written("m.vdt", WriteSivFamilyMovie({.kind = MovieKind::SiV,
                                                           .frameCount = 6,
                                                           .vsyncsPerFrame = 4,
                                                           .soundFormat = kSiv22050Stereo})),
                     0.4, 4 / 60.0, 2, 16});
    // An odd size: H.264's 4:2:0 needs the picture padded by one row and column.
    cases.push_back({"sjv_adpcm_odd", "SjV",
                     written("m.vdt", WriteSivFamilyMovie({.kind = MovieKind::SjV,
                                                           .width = 90,
                                                           .height = 45,
                                                           .frameCount = 6,
                                                           .vsyncsPerFrame = 2,
                                                           .soundFormat = kSiv15600Adpcm})),
                     0.2, 2 / 60.0, 1, 16});
    cases.push_back(
        {"vpk_adpcm", "VPK", written("m.vdt", WriteVpkAdpcmMovie(6)), 0.2, 2 / 60.0, 1, 16});
    // 6 pictures of 2 ticks at 30 ticks a second last 12 / 30 = 0.4 s.
    cases.push_back({"xvd_widened", "XVD",
                     written("m.xvd", WriteXvdMovie({.widen = 1,
                                                     .frameCount = 6,
                                                     .timeBase = 30,
                                                     .frameDuration = 2,
                                                     .soundCode = 2,
                                                     .channels = 2})),
                     0.4, 2 / 30.0, 2, 16});
    // The one case with 8-bit sound, so the one that compares samples as u8. Its 5 pictures of
    // 1/25 s last 0.2 s.
    cases.push_back({"xvd_pcm8", "XVD",
                     written("m.xvd", WriteXvdMovie({.frameCount = 5,
                                                     .timeBase = 25,
                                                     .frameDuration = 1,
                                                     .coding = XvdPictureCoding::PerPixel,
                                                     .soundCode = 4})),
                     0.2, 1 / 25.0, 1, 8});
    cases.push_back(
        {"film", "FILM",
         [](const TempDir& dir) { return dir.Write("m.cpk", WriteFilmMovie(FilmParams{}).bytes); },
         0.4, 40 / 600.0, 1, 16});
    // An AVI as convert writes one: uncompressed pictures of a SiV movie, which x264 sees as it
    // sees any camera's.
    cases.push_back({"avi", "AVI",
                     [](const TempDir& dir) {
                         // 5 pictures of 4 vsyncs last 20 / 60 s, which is the 5 / 15 expected of
                         // the AVI made from them.
                         const std::string siv = dir.Write(
                             "siv.vdt", WriteSivFamilyMovie({.frameCount = 5,
                                                             .vsyncsPerFrame = 4,
                                                             .soundFormat = kSiv22050Mono})
                                            .bytes);
                         const std::string avi = (dir.path() / "m.avi").string();
                         // EXPECT rather than ASSERT: a failed ASSERT returns without a value,
                         // which does not compile in a lambda that returns a path.
                         EXPECT_EQ(Tool({"convert", siv, avi}).exitCode, 0);
                         return avi;
                     },
                     5 / 15.0, 1 / 15.0, 1, 16});
    return cases;
}

// The parameter is an index into KindCases(). SetUp builds the reference pictures and sound anew
// for each test, and the Expect helpers compare an export with them.
class ToolMediaExport : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test sees the members half
        // filled.
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        c = KindCases()[static_cast<size_t>(GetParam())];
        movie = c.write(dir);
        const std::string frames = (dir.path() / "frames").string();
        ASSERT_EQ(Tool({"frames", movie, frames, "--screen-bits", "24", "--quiet"}).exitCode, 0);
        const std::string first = (dir.path() / "frames" / "00000.bmp").string();
        const Bytes header = ReadFileBytes(first);
        // The height field of a BMP header ends at byte 26, so this guards the reads below.
        ASSERT_GE(header.size(), 26u);
        // Both sizes are little-endian. The two low bytes are enough for a picture under 65,536
        // pixels a side whose height is stored as a positive number.
        width = header[18] | header[19] << 8;
        height = header[22] | header[23] << 8;
        // Frames are numbered from 0 without gaps, so the first missing name ends the movie. With
        // 6 pictures, 00000.bmp to 00005.bmp are read and 00006.bmp stops the loop.
        for (int f = 0;; ++f) {
            char name[16];
            std::snprintf(name, sizeof name, "%05d.bmp", f);
            const auto path = dir.path() / "frames" / name;
            if (!std::filesystem::exists(path)) break;
            const Bytes picture = TopDownPixels(path.string(), width, height, 3);
            shown.insert(shown.end(), picture.begin(), picture.end());
            ++frameCount;
        }
        // Without this, a movie with no pictures would be compared with empty references and could
        // pass.
        ASSERT_GT(frameCount, 0);
        // ffmpeg turns the BMPs to gray just as it later does the exports, so the PSNR measures
        // the coding and not two different gray formulas.
        shownLuma = Decoded(dir, Quoted(frames + "/%05d.bmp"), "-f rawvideo -pix_fmt gray");
        const std::string wav = (dir.path() / "sound.wav").string();
        ASSERT_EQ(Tool({"audio", movie, wav, "--system-rate", "--quiet"}).exitCode, 0);
        const Bytes wavBytes = ReadFileBytes(wav);
        ASSERT_GE(wavBytes.size(), 44u);
        // Drops the 44-byte WAV header, leaving bare samples that can be compared with ffmpeg's
        // raw output.
        played.assign(wavBytes.begin() + 44, wavBytes.end());
        // The sample rate is little-endian at byte 24, and three bytes hold rates up to
        // 16,777,215. For 22050 the bytes are 0x22 and 0x56: 34 + 86 * 256. This is the rate after
        // --system-rate, which the Matroska's sound must have too.
        rate = wavBytes[24] | wavBytes[25] << 8 | wavBytes[26] << 16;
    }

    // Returns the path even when the conversion failed, since a function with a result can use
    // EXPECT but not ASSERT. Both output streams must be empty: off a terminal, a good run says
    // nothing.
    std::string Convert(const std::string& name, std::vector<std::string> extra = {}) {
        const std::string out = (dir.path() / name).string();
        std::vector<std::string> arguments{"convert", movie, out};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ProgramRun run = Tool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        return out;
    }

    // The streams are there, named for the kind, and last as long as the pictures.
    void ExpectStreams(const std::string& path, const char* video, const char* audio, int soundRate,
                       bool titled = true) {
        const Probe probe = RunProbe(path);
        // Stops here if a stream is absent, before streams[1] is read. ASSERT leaves this helper,
        // not the test that called it.
        ASSERT_EQ(probe.streams.size(), c.channels ? 2u : 1u);
        EXPECT_EQ(JsonValue(probe.streams[0], "codec_name"), video);
        // One packet for each BMP the frames command wrote, so a picture dropped or repeated by
        // the export shows up.
        EXPECT_EQ(PacketsOf(probe, 0).size(), static_cast<size_t>(frameCount));
        if (titled) {
            EXPECT_EQ(JsonValue(probe.streams[0], "title"), std::string(c.kind) + " video");
        }
        // Sound need not end exactly with the last picture, so the length may differ by the
        // longest picture: 0.4 s give or take 4/60 s for the first case.
        EXPECT_NEAR(ProbedDuration(path), c.seconds, c.period) << path;
        if (!c.channels) return;
        EXPECT_EQ(JsonValue(probe.streams[1], "codec_name"), audio);
        EXPECT_EQ(JsonValue(probe.streams[1], "channels"), std::to_string(c.channels));
        EXPECT_EQ(JsonValue(probe.streams[1], "sample_rate"), std::to_string(soundRate));
        if (titled) {
            EXPECT_EQ(JsonValue(probe.streams[1], "title"), std::string(c.kind) + " sound");
        }
    }

    // Raw bgr24 has the byte order of a 24-bit BMP, and `shown` was turned to rows from the top,
    // so the buffers can be compared whole. Sound is decoded to the sample size of the WAV for the
    // same reason. When `feed` is given, the tool converts anew for each of the two decodes.
    void ExpectLosslessPicturesAndSound(const std::string& input, const std::string& feed = "") {
        EXPECT_EQ(Decoded(dir, input, "-f rawvideo -pix_fmt bgr24", feed), shown);
        if (!c.channels) return;
        // An empty reference would match an export whose sound decodes to nothing.
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(
            Decoded(dir, input, std::string("-vn -f ") + (c.bits == 16 ? "s16le" : "u8"), feed),
            played);
    }

    // An export padded to even sizes, such as 45 rows stored as 46, is cut back to the shown size
    // from the top left corner. Gray comes before the crop because ffmpeg rounds a crop of 4:2:0
    // pictures to even sizes.
    void ExpectCloseLuma(const std::string& path) {
        const std::string crop =
            "-vf format=gray,crop=" + std::to_string(width) + ":" + std::to_string(height) + ":0:0";
        const Bytes luma =
            Decoded(dir, Quoted(path), crop + " -fps_mode passthrough -f rawvideo -pix_fmt gray");
        // LowestPsnr looks at the common length alone, so a missing or extra frame has to be
        // caught here. Passthrough keeps ffmpeg from adding or dropping frames to even out the
        // rate.
        ASSERT_EQ(luma.size(), shownLuma.size()) << path;
        // 35 dB is a mean squared error of about 20.6, or roughly 4.5 gray levels. The worst frame
        // has to reach it, so one bad picture cannot hide in an average.
        EXPECT_GE(LowestPsnr(luma, shownLuma, static_cast<size_t>(width) * height), 35.0) << path;
    }

    TempDir dir;
    KindCase c;
    std::string movie;
    // Size and count are those of the BMPs written by the frames command; `rate` is read from the
    // reference WAV.
    int width = 0, height = 0, frameCount = 0, rate = 0;
    // `shown` is all pictures joined as blue, green and red bytes with rows from the top,
    // `shownLuma` the same pictures in gray, and `played` the samples without a header.
    Bytes shown, shownLuma, played;
};

TEST_P(ToolMediaExport, MatroskaHoldsExactlyWhatThePlayerShowsAndPlays) {
    const std::string mkv = Convert("out.mkv");
    ExpectStreams(mkv, "ffv1", "flac", rate);
    ExpectLosslessPicturesAndSound(Quoted(mkv));
    // The comment is the title; FILM and AVI movies have none.
    const bool commented = c.kind != std::string("FILM") && c.kind != std::string("AVI");
    EXPECT_EQ(
        Capture("ffprobe -v error -show_entries format_tags=title -of csv=p=0 " + Quoted(mkv)),
        commented ? "pelmora test movie\n" : "\n");
}

// Compares whole files, so a creation time or random identifier stored by the container would fail
// it, as would an encoder whose output varies from run to run.
TEST_P(ToolMediaExport, TheSameMovieGivesTheSameFileEveryTime) {
    for (const char* extension : {".mkv", ".mp4", ".webm"}) {
        const std::string first = Convert(std::string("first") + extension);
        const std::string second = Convert(std::string("second") + extension);
        EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(second)) << extension;
    }
}

TEST_P(ToolMediaExport, Mp4AndWebmPicturesStayCloseToTheShownOnes) {
    const std::string mp4 = Convert("out.mp4");
    // AAC has no 15600 Hz: such sound goes up to the next rate it has.
    ExpectStreams(mp4, "h264", "aac", rate == 15600 ? 16000 : rate, false);
    ExpectCloseLuma(mp4);
    const std::string webm = Convert("out.webm");
    // Opus is decoded at 48000 Hz whatever rate went in, so the movie's own rate is not expected
    // here.
    ExpectStreams(webm, "vp9", "opus", 48000);
    ExpectCloseLuma(webm);
}

TEST_P(ToolMediaExport, StandardOutputCarriesMatroskaThatIsReadAsItComes) {
    // A pipe cannot be sought in, so this fails if the reader needs anything that is written at
    // the end or patched in afterwards.
    const std::string feed = Quoted(ToolPath()) + " convert " + Quoted(movie) + " - | ";
    EXPECT_EQ(Capture(feed + "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 -"),
              c.channels ? "ffv1\nflac\n" : "ffv1\n");
    ExpectLosslessPicturesAndSound("-", feed);
}

// The end of the range is the number of entries in KindCases(). A new case needs it raised, or it
// is silently left out.
INSTANTIATE_TEST_SUITE_P(Kinds, ToolMediaExport, ::testing::Range(0, 7), [](const auto& paramInfo) {
    return std::string(KindCases()[paramInfo.param].name);
});

class ToolMediaExportFilm : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    TempDir dir;
};

// At 10 ticks a second the pictures start at 0, 0.2 and 0.3 s and the movie ends at 0.6 s. A
// fixed-rate export would have to repeat pictures to show this, giving six instead of three.
TEST_F(ToolMediaExportFilm, UnevenDurationsAreKeptAsTimesWithNothingRepeated) {
    // Pictures lasting 2, 1 and 3 tenths of a second.
    const WrittenFilm film = WriteFilmMovie(
        FilmParams{.frameCount = 3, .timeBase = 10, .durations = {2, 1, 3}, .rate = 0});
    const std::string movie = dir.Write("movie.cpk", film.bytes);
    const std::string ffmpegPictures = (dir.path() / "film.raw").string();
    ASSERT_EQ(Shell("ffmpeg -v error -y -i " + Quoted(movie) +
                    " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " + Quoted(ffmpegPictures)),
              0);
    struct Case {
        const char* name;
        std::vector<std::string> extra;
    };
    for (const Case& c : {Case{"out.mkv", {}}, Case{"copy.mkv", {"--video", "copy"}},
                          Case{"out.mp4", {}}, Case{"out.webm", {}}}) {
        const std::string out = (dir.path() / c.name).string();
        std::vector<std::string> arguments{"convert", movie, out};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(Tool(arguments).exitCode, 0) << c.name;
        const std::vector<double> times = PictureTimes(out);
        // Guards the indexing below as well as the count.
        ASSERT_EQ(times.size(), 3u) << c.name;
        // Two milliseconds leave room for containers that round times to their own units, such as
        // Matroska's usual milliseconds.
        EXPECT_NEAR(times[0], 0.0, 0.002) << c.name;
        EXPECT_NEAR(times[1], 0.2, 0.002) << c.name;
        EXPECT_NEAR(times[2], 0.3, 0.002) << c.name;
        EXPECT_NEAR(ProbedDuration(out), 0.6, 0.002) << c.name;
    }
    // The copied pictures are the FILM's own, as ffmpeg decodes them from either file.
    const std::string copy = (dir.path() / "copy.mkv").string();
    // The codec name shows that the pictures were not encoded again; the comparison after it shows
    // that they still decode to the same bytes.
    EXPECT_EQ(JsonValue(RunProbe(copy).streams[0], "codec_name"), "cinepak");
    EXPECT_EQ(Decoded(dir, Quoted(copy), "-fps_mode passthrough -f rawvideo -pix_fmt bgr24"),
              ReadFileBytes(ffmpegPictures));
}

// Copying applies to the pictures: the sound still becomes FLAC, which is lossless, so its samples
// must equal those ffmpeg decodes from the FILM itself.
TEST_F(ToolMediaExportFilm, CopiedPicturesComeWithTheSoundTheFilmHolds) {
    const std::string movie =
        dir.Write("movie.cpk", WriteFilmMovie(FilmParams{.channels = 2}).bytes);
    const std::string copy = (dir.path() / "copy.mkv").string();
    ASSERT_EQ(Tool({"convert", movie, copy, "--video", "copy"}).exitCode, 0);
    const Probe probe = RunProbe(copy);
    ASSERT_EQ(probe.streams.size(), 2u);
    EXPECT_EQ(JsonValue(probe.streams[1], "codec_name"), "flac");
    EXPECT_EQ(Decoded(dir, Quoted(copy), "-vn -f s16le"),
              Decoded(dir, Quoted(movie), "-vn -f s16le"));
    // The same file every time, as the encoded exports.
    const std::string again = (dir.path() / "again.mkv").string();
    ASSERT_EQ(Tool({"convert", movie, again, "--video", "copy"}).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(again));
}

// Failures need no ffmpeg.
class ToolMediaExportFailures : public ::testing::Test {
  protected:
    TempDir dir;
    // Stands for a file already at the target, to show that a failed conversion does not replace
    // or cut it.
    const Bytes oldContents{'o', 'l', 'd'};
};

// Going past a file-size limit normally kills the process with SIGXFSZ. The empty trap makes bash
// ignore the signal, and that carries over the exec, so the tool sees a failed write. The first
// argument after the script is $0, here the tool, which leaves $1 for the movie and $2 for the
// target.
TEST_F(ToolMediaExportFailures, AFailedWriteLeavesNoFileAndTheOldOneAsItWas) {
    const std::string movie = dir.Write("siv.vdt", WriteSivPcmMovie(12).bytes);
    for (const char* name : {"out.mkv", "out.mp4", "out.webm"}) {
        const std::string out = dir.Write(name, oldContents);
        // Taken after the old file is in place, so an equal listing afterwards also means no
        // temporary file was left beside the target.
        const auto before = FilesIn(dir.path());
        // A file-size limit of 16 KiB makes a write fail with EFBIG part way.
        const ProgramRun run = RunProgram(
            "bash", {"-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" convert \"$1\" \"$2\"",
                     ToolPath(), movie, out});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(out + ": cannot be written: File too large"), std::string::npos)
            << run.err;
        EXPECT_EQ(ReadFileBytes(out), oldContents);
        EXPECT_EQ(FilesIn(dir.path()), before);
    }
}

TEST_F(ToolMediaExportFailures, WhatCannotBeWrittenIsOneLineOnStderr) {
    const std::string siv = dir.Write("siv.vdt", WriteSivPcmMovie(3).bytes);
    const std::string notMovie = dir.Write("text.txt", {'h', 'e', 'l', 'l', 'o'});
    const std::string out = (dir.path() / "out.mkv").string();
    // A movie is known by its bytes, whatever its name: this one could be written over.
    const std::string namedMkv = dir.Write("movie.mkv", WriteSivPcmMovie(3).bytes);
    // Needed for the path sub/../movie.mkv to resolve. It names the movie in a different spelling,
    // so comparing the two path strings would not reveal that they are one file.
    std::filesystem::create_directory(dir.path() / "sub");
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"convert", siv, out, "--video", "copy"}, "only a FILM movie's pictures can be copied"},
        {{"convert", notMovie, out}, "text.txt: "},
        {{"convert", siv, (dir.path() / "nowhere" / "out.mkv").string()},
         "No such file or directory"},
        {{"convert", namedMkv, (dir.path() / "sub" / ".." / "movie.mkv").string()},
         "is the movie being converted"},
        {{"convert", namedMkv, "-", "--video", "copy"}, "only a FILM movie's pictures"},
    };
    // Taken once all inputs exist, so whatever a refused run adds will differ from it.
    const auto before = FilesIn(dir.path());
    for (const Case& c : cases) {
        const ProgramRun run = Tool(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.says;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(FilesIn(dir.path()), before) << c.says;
    }
    // Standard output on a terminal gets no movie bytes.
    const ProgramRun onTerminal = RunProgramOnTerminal(ToolPath(), {"convert", siv, "-"});
    // The message is looked for in `out`, which holds what the terminal received.
    EXPECT_EQ(onTerminal.exitCode, 1);
    EXPECT_NE(onTerminal.out.find("standard output is a terminal"), std::string::npos)
        << onTerminal.out;
    // Leaves room for the message but not for a movie after it.
    EXPECT_LT(onTerminal.out.size(), 200u);
}

// A command line that cannot be right exits with 2, unlike the 1 for a run that fails on its
// files. The cases cover a codec foreign to the container, a quality where the codec takes none, a
// quality one past the limit, an unknown codec and an option without its value.
TEST_F(ToolMediaExportFailures, CodecsTheContainerDoesNotTakeAreUsageErrors) {
    const std::string siv = dir.Write("siv.vdt", WriteSivPcmMovie(3).bytes);
    const auto target = [&](const char* name) { return (dir.path() / name).string(); };
    const std::vector<std::vector<std::string>> cases{
        {"convert", siv, target("o.mp4"), "--video", "ffv1"},
        {"convert", siv, target("o.webm"), "--audio", "aac"},
        {"convert", siv, target("o.avi"), "--video", "h264"},
        {"convert", siv, target("o.avi"), "--quality", "20"},
        {"convert", siv, target("o.mkv"), "--quality", "20"},
        {"convert", siv, target("o.mkv"), "--video", "h264", "--quality", "52"},
        {"convert", siv, target("o.mkv"), "--video", "theora"},
        {"convert", siv, target("o.mkv"), "--audio"},
    };
    for (const auto& arguments : cases) {
        const ProgramRun run = Tool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.back();
        EXPECT_EQ(run.out, "");
    }
    // The source is the only file left, so the arguments were refused without leaving an output
    // behind.
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"siv.vdt"});
    // The accepted counterpart: 51 is the highest quality number taken for h264, against the 52
    // refused above, so the refusals are not due to the options as such.
    EXPECT_EQ(Tool({"convert", siv, target("o.mkv"), "--video", "h264", "--quality", "51",
                    "--audio", "opus", "--quiet"})
                  .exitCode,
              0);
}

}  // namespace
}  // namespace pelmora
