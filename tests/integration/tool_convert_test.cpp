// pelmora-tool convert end to end, held against ffmpeg run as a black box: ffprobe finds the
// streams, names, lengths, rates and key flags we wrote; ffmpeg's decoding of a FILM movie and
// of our AVI of it agree frame for frame and sound for sound; for the other kinds ffmpeg's
// decoding of our AVI is what `frames --screen-bits 24` and `audio --system-rate` write. And
// every failure is one line on stderr with no file left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>

#include "base/byte_order.h"
#include "fixtures/avi_fixtures.h"
#include "fixtures/ffmpeg_runs.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"
#include "fixtures/quiet_engine.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tool_runs.h"
#include "movie/played_export.h"

namespace pelmora {
namespace {

using namespace fixtures;
using Bytes = std::vector<uint8_t>;

ProgramRun Tool(const std::vector<std::string>& arguments) {
    return RunProgram(ToolPath(), arguments);
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// ffmpeg's decoding of `path`: the pictures as top-down rows of `pixelFormat`, or the sound as
// raw samples of `soundFormat` ("s16le" or "u8").
Bytes DecodedPictures(const TempDir& dir, const std::string& path, const std::string& extra = "") {
    const std::string raw = (dir.path() / "decoded.raw").string();
    std::filesystem::remove(raw);
    EXPECT_EQ(Shell("ffmpeg -hide_banner -loglevel error -y -i " + Quoted(path) + " " + extra +
                    " -f rawvideo -pix_fmt bgr24 " + Quoted(raw)),
              0);
    return ReadFileBytes(raw);
}

Bytes DecodedSound(const TempDir& dir, const std::string& path, int bits) {
    const std::string raw = (dir.path() / "decoded.pcm").string();
    std::filesystem::remove(raw);
    EXPECT_EQ(Shell("ffmpeg -hide_banner -loglevel error -y -i " + Quoted(path) + " -f " +
                    (bits == 16 ? "s16le" : "u8") + " " + Quoted(raw)),
              0);
    return ReadFileBytes(raw);
}

std::string Title(const std::string& stream) {
    return JsonValue(stream, "title");
}

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ToolConvert : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    // Converts `movie` into out.avi and checks that it said nothing.
    std::string Convert(const std::string& movie) {
        const std::string out = (dir.path() / "out.avi").string();
        const ProgramRun run = Tool({"convert", movie, out});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        return out;
    }
    TempDir dir;
};

struct FfmpegFilm {
    const char* name;
    const char* audio;  // ffmpeg's options for the sound
    int bits;
};

class ToolConvertFfmpegFilm : public ToolConvert,
                              public ::testing::WithParamInterface<FfmpegFilm> {};

TEST_P(ToolConvertFfmpegFilm, TheAviDecodesAsTheFilmDoesAndFlagsOnlyItsKeyFrames) {
    const FfmpegFilm& c = GetParam();
    const std::string movie = (dir.path() / "movie.cpk").string();
    // A key frame every third picture: the others are inter frames that must not be flagged,
    // although ffmpeg opens every strip of them with a codebook.
    ASSERT_EQ(Shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10"
                    " -f lavfi -i sine=frequency=440:sample_rate=22050 -t 1 -c:v cinepak -g 3 " +
                    std::string(c.audio) + " -f film_cpk " + Quoted(movie)),
              0);
    const std::string avi = Convert(movie);

    const Probe probe = RunProbe(avi);
    ASSERT_EQ(probe.streams.size(), 2u);
    EXPECT_EQ(Title(probe.streams[0]), "PELMORA Cinepack Video #1");
    EXPECT_EQ(JsonValue(probe.streams[0], "codec_name"), "cinepak");
    EXPECT_EQ(JsonValue(probe.streams[0], "nb_frames"), "10");
    EXPECT_EQ(JsonValue(probe.streams[0], "r_frame_rate"), "10/1");
    EXPECT_EQ(Title(probe.streams[1]), "PELMORA Cinepack Audio #1");
    EXPECT_EQ(JsonValue(probe.streams[1], "sample_rate"), "22050");
    const auto pictures = PacketsOf(probe, 0);
    ASSERT_EQ(pictures.size(), 10u);
    for (size_t f = 0; f < pictures.size(); ++f) EXPECT_EQ(pictures[f].key, f % 3 == 0) << f;

    const Bytes film = DecodedPictures(dir, movie);
    ASSERT_EQ(film.size(), 64u * 48 * 3 * 10);
    EXPECT_EQ(DecodedPictures(dir, avi), film);
    const Bytes sound = DecodedSound(dir, movie, c.bits);
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(DecodedSound(dir, avi, c.bits), sound);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ToolConvertFfmpegFilm,
                         ::testing::Values(FfmpegFilm{"stereo16", "-c:a pcm_s16be_planar -ac 2",
                                                      16},
                                           FfmpegFilm{"mono16", "-c:a pcm_s16be_planar -ac 1", 16},
                                           FfmpegFilm{"stereo8", "-c:a pcm_s8_planar -ac 2", 8}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(ToolConvert, AFilmPictureLastingSeveralFramesIsRepeatedInTheAvi) {
    // Pictures lasting 2, 1 and 3 tenths of a second become 6 frames at 10 per second.
    const WrittenFilm film = WriteFilmMovie(
        FilmParams{.frameCount = 3, .timeBase = 10, .durations = {2, 1, 3}, .rate = 0});
    ASSERT_FALSE(film.bytes.empty());
    const std::string movie = dir.Write("movie.cpk", film.bytes);
    const std::string avi = Convert(movie);
    const Probe probe = RunProbe(avi);
    ASSERT_EQ(probe.streams.size(), 1u);
    EXPECT_EQ(JsonValue(probe.streams[0], "nb_frames"), "6");
    // ffmpeg's own pictures of the FILM, one per picture, each repeated for its duration; every
    // repeat carries its picture's key flag.
    const Bytes once = DecodedPictures(dir, movie, "-fps_mode passthrough");
    const size_t pictureBytes = 64 * 48 * 3;
    ASSERT_EQ(once.size(), pictureBytes * 3);
    Bytes repeated;
    std::vector<bool> keys;
    for (size_t n = 0; n < 3; ++n) {
        for (int k = 0; k < film.expected.entries[n].duration; ++k) {
            repeated.insert(repeated.end(), once.begin() + static_cast<long>(n * pictureBytes),
                            once.begin() + static_cast<long>((n + 1) * pictureBytes));
            keys.push_back(film.expected.entries[n].keyFrame);
        }
    }
    EXPECT_EQ(DecodedPictures(dir, avi), repeated);
    std::vector<bool> flagged;
    for (const auto& packet : PacketsOf(probe, 0)) flagged.push_back(packet.key);
    EXPECT_EQ(flagged, keys);
    EXPECT_NE(std::count(keys.begin(), keys.end(), false), 0) << "no inter frame to tell apart";
}

struct PlayedCase {
    const char* name;
    const char* kind;
    WrittenMovie movie;
    int64_t scale, rate;  // the frame rate is rate / scale
    int channels, bits;   // 0 channels: silent
};

class ToolConvertPlayed : public ToolConvert, public ::testing::WithParamInterface<int> {};

std::vector<PlayedCase> PlayedCases() {
    std::vector<PlayedCase> cases;
    cases.push_back({"siv_stereo", "SiV",
                     WriteSivFamilyMovie({.kind = MovieKind::SiV,
                                          .frameCount = 6,
                                          .vsyncsPerFrame = 4,
                                          .soundFormat = kSiv22050Stereo}),
                     4, 60, 2, 16});
    cases.push_back(
        {"siv_silent", "SiV",
         WriteSivFamilyMovie({.kind = MovieKind::SiV, .frameCount = 5, .vsyncsPerFrame = 3}), 3, 60,
         0, 0});
    cases.push_back({"sjv_adpcm", "SjV", WriteSjvAdpcmMovie(6), 2, 60, 1, 16});
    cases.push_back({"vpk_adpcm", "VPK", WriteVpkAdpcmMovie(6), 2, 60, 1, 16});
    cases.push_back({"xvd_pcm16_widened", "XVD",
                     WriteXvdMovie({.widen = 1,
                                    .frameCount = 6,
                                    .timeBase = 30,
                                    .frameDuration = 2,
                                    .soundCode = 2,
                                    .channels = 2}),
                     2, 30, 2, 16});
    cases.push_back({"xvd_pcm8", "XVD",
                     WriteXvdMovie({.frameCount = 5,
                                    .timeBase = 25,
                                    .frameDuration = 1,
                                    .coding = XvdPictureCoding::PerPixel,
                                    .soundCode = 4}),
                     1, 25, 1, 8});
    return cases;
}

// Checks that `avi`, written from `movie`, holds the pictures `frames --screen-bits 24` writes
// and the sound `audio --system-rate` writes, with the streams named and timed as `c` says.
void ExpectWhatThePlayerPresents(const TempDir& dir, const PlayedCase& c, const std::string& movie,
                                 const std::string& avi) {
    const std::string frames = (dir.path() / "frames").string();
    ASSERT_EQ(Tool({"frames", movie, frames, "--screen-bits", "24"}).exitCode, 0);
    const std::string wav = (dir.path() / "sound.wav").string();
    ASSERT_EQ(Tool({"audio", movie, wav, "--system-rate"}).exitCode, 0);
    const int width = c.movie.expected.displayWidth;
    const int height = c.movie.expected.displayHeight;
    Bytes shown;
    int frameCount = 0;
    for (;; ++frameCount) {
        char name[16];
        std::snprintf(name, sizeof name, "%05d.bmp", frameCount);
        const auto path = std::filesystem::path(frames) / name;
        if (!std::filesystem::exists(path)) break;
        const Bytes picture = TopDownPixels(path.string(), width, height, 3);
        ASSERT_FALSE(picture.empty()) << name;
        shown.insert(shown.end(), picture.begin(), picture.end());
    }
    ASSERT_EQ(frameCount, c.movie.expected.frameCount);

    const Probe probe = RunProbe(avi);
    ASSERT_EQ(probe.streams.size(), c.channels ? 2u : 1u);
    EXPECT_EQ(Title(probe.streams[0]), std::string(c.kind) + " video");
    EXPECT_EQ(JsonValue(probe.streams[0], "width"), std::to_string(width));
    EXPECT_EQ(JsonValue(probe.streams[0], "height"), std::to_string(height));
    EXPECT_EQ(JsonValue(probe.streams[0], "nb_frames"), std::to_string(frameCount));
    const int64_t divisor = std::gcd(c.rate, c.scale);
    EXPECT_EQ(JsonValue(probe.streams[0], "r_frame_rate"),
              std::to_string(c.rate / divisor) + "/" + std::to_string(c.scale / divisor));
    for (const auto& packet : PacketsOf(probe, 0)) EXPECT_TRUE(packet.key);
    EXPECT_EQ(DecodedPictures(dir, avi), shown);

    const Bytes wavBytes = ReadFileBytes(wav);
    ASSERT_GE(wavBytes.size(), 44u);
    const Bytes played(wavBytes.begin() + 44, wavBytes.end());
    if (!c.channels) {
        EXPECT_TRUE(played.empty());
        return;
    }
    EXPECT_EQ(Title(probe.streams[1]), std::string(c.kind) + " sound");
    EXPECT_EQ(JsonValue(probe.streams[1], "channels"), std::to_string(c.channels));
    EXPECT_EQ(JsonValue(probe.streams[1], "sample_rate"), std::to_string(c.movie.expected.srcRate));
    EXPECT_EQ(JsonValue(probe.streams[1], "codec_name"), c.bits == 16 ? "pcm_s16le" : "pcm_u8");
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(DecodedSound(dir, avi, c.bits), played);
    // Our own reader takes every picture and every sound block.
    EXPECT_EQ(ReadEveryAviSample(avi),
              frameCount + static_cast<int64_t>(played.size()) / (c.channels * c.bits / 8));
}

TEST_P(ToolConvertPlayed, TheAviHoldsWhatThePlayerShowsAndPlays) {
    const PlayedCase c = PlayedCases()[static_cast<size_t>(GetParam())];
    const std::string movie = dir.Write("movie.bin", c.movie.bytes);
    ExpectWhatThePlayerPresents(dir, c, movie, Convert(movie));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ToolConvertPlayed, ::testing::Range(0, 6),
                         [](const auto& paramInfo) {
                             return std::string(PlayedCases()[paramInfo.param].name);
                         });

// A movie longer than a part of the file: the writer goes on in OpenDML parts, and ffmpeg and
// our reader still read it whole.
TEST_F(ToolConvert, AMovieLargerThanAPartIsWrittenInOpenDmlParts) {
    PlayedCase c{"siv_parts",
                 "SiV",
                 WriteSivFamilyMovie({.kind = MovieKind::SiV,
                                      .frameCount = 30,
                                      .vsyncsPerFrame = 2,
                                      .soundFormat = kSiv22050Stereo}),
                 2,
                 60,
                 2,
                 16};
    const std::string movie = dir.Write("movie.vdt", c.movie.bytes);
    const std::string avi = (dir.path() / "out.avi").string();
    HeadlessPlayer headless;
    ASSERT_TRUE(OpenForConversion(headless, movie));
    const AviWriterLimits limits{.partBytes = 256 * 1024, .parts = 64};
    ASSERT_TRUE(ExportIntoFile(movie, avi, [&](AviSink& sink) {
                    return WritePlayedAvi(headless, sink, nullptr, limits);
                }).Ok());
    const Bytes file = ReadFileBytes(avi);
    int parts = 0;
    for (size_t i = 0; i + 12 <= file.size(); ++i) {
        parts += std::equal(file.begin() + static_cast<long>(i),
                            file.begin() + static_cast<long>(i + 4), "RIFF") &&
                 std::equal(file.begin() + static_cast<long>(i + 8),
                            file.begin() + static_cast<long>(i + 12), "AVIX");
    }
    EXPECT_GE(parts, 4);
    ExpectWhatThePlayerPresents(dir, c, movie, avi);
}

// Failures need no ffmpeg.
class ToolConvertFailures : public ::testing::Test {
  protected:
    TempDir dir;
    const Bytes oldContents{'o', 'l', 'd'};
};

TEST_F(ToolConvertFailures, AFailedWriteLeavesNoFileAndTheOldOneAsItWas) {
    const WrittenFilm film = WriteFilmMovie(FilmParams{.frameCount = 12});
    ASSERT_FALSE(film.bytes.empty());
    const std::string movies[] = {
        dir.Write("film.cpk", film.bytes),
        dir.Write("siv.vdt", WriteSivPcmMovie(12).bytes),
    };
    const std::string out = dir.Write("out.avi", oldContents);
    const auto before = FilesIn(dir.path());
    for (const std::string& movie : movies) {
        // A file-size limit of 16 KiB makes a write fail with EFBIG part way.
        const ProgramRun run = RunProgram(
            "bash", {"-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" convert \"$1\" \"$2\"",
                     ToolPath(), movie, out});
        EXPECT_EQ(run.exitCode, 1) << movie;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(out), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(out), oldContents);
        EXPECT_EQ(FilesIn(dir.path()), before);
    }
}

TEST_F(ToolConvertFailures, WhatCannotBeConvertedIsOneLineOnStderr) {
    const std::string film = dir.Write("film.cpk", WriteFilmMovie(FilmParams{}).bytes);
    const std::string avi = (dir.path() / "movie.avi").string();
    ASSERT_TRUE(WriteFixtureAvi(avi, AviFixtureSpec{}));
    const std::string notMovie = dir.Write("text.txt", {'h', 'e', 'l', 'l', 'o'});
    const std::string out = (dir.path() / "out.avi").string();
    const std::string sub = (dir.path() / "sub").string();
    std::filesystem::create_directory(sub);
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"convert", avi, out}, "already an AVI file"},
        {{"convert", notMovie, out}, "cannot be opened as a movie"},
        {{"convert", (dir.path() / "missing.cpk").string(), out}, "cannot be opened as a movie"},
        {{"convert", film, (dir.path() / "nowhere" / "out.avi").string()},
         "No such file or directory"},
        // The movie itself, however it is spelt: converting over it would destroy it.
        {{"convert", film, film}, "is the movie being converted"},
        {{"convert", film, sub + "/../film.cpk"}, "is the movie being converted"},
    };
    const auto filmBytes = ReadFileBytes(film);
    const auto before = FilesIn(dir.path());
    for (const Case& c : cases) {
        const ProgramRun run = Tool(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments[1] << " " << c.arguments[2];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(FilesIn(dir.path()), before) << c.says;
    }
    EXPECT_EQ(ReadFileBytes(film), filmBytes);
}

TEST_F(ToolConvertFailures, UsageErrorsExitWithTwo) {
    const std::string film = dir.Write("film.cpk", WriteFilmMovie(FilmParams{}).bytes);
    const std::string out = (dir.path() / "out.avi").string();
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"convert"},
                                               {"convert", film},
                                               {"convert", film, out, "--size", "3"},
                                               {"convert", film, out, "--quiet", "extra"}}) {
        const ProgramRun run = Tool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.size();
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_EQ(Tool({"convert", film, out, "--quiet"}).exitCode, 0);
}

}  // namespace
}  // namespace pelmora
