// Movies whose end is missing (a download or a copy cut short) play the frames whose chunks the
// file still holds whole, for every kind; the file information shows those frames and their
// time, and a file that holds no whole frame is refused as damaged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "movie/file_info.h"
#include "playback/headless_player.h"

namespace pelmora {
namespace {

using namespace fixtures;

constexpr int kCuts = 16;

// What a cut leaves: the frames that play and the time the file information gives them
// (empty: the cut leaves nothing that plays).
struct CutResult {
    int32_t frames = 0;
    std::string time;
};

// The frames of `ends` (each frame's last byte + 1, in file order) that end inside `size`.
int32_t WholeFrames(const std::vector<int64_t>& ends, int64_t size) {
    int32_t whole = 0;
    while (whole < static_cast<int32_t>(ends.size()) && ends[whole] <= size) ++whole;
    return whole;
}

std::string TimeText(double seconds) {
    const int minutes = static_cast<int>(seconds) / 60;
    return FormatMovieTime(minutes, seconds - minutes * 60);
}

struct CutCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // The chunk ends of the frames as the writer laid them out.
    std::vector<int64_t> frameEnds;
    double secondsPerFrame;
    // Bytes before which every cut is refused whatever the chunks say (tables that follow the
    // chunks); 0 when the chunks decide.
    int64_t wholeFileNeeded = 0;
};

std::vector<int64_t> ChunkEnds(const ExpectedMovie& e, int32_t soundArea) {
    std::vector<int64_t> ends;
    for (size_t k = 0; k < e.chunkOffsets.size(); ++k) {
        ends.push_back(e.chunkOffsets[k] + e.pictureSizes[k] + soundArea);
    }
    return ends;
}

CutCase SivFamilyCase(const char* name, const SivFamilyParams& params) {
    const WrittenMovie w = WriteSivFamilyMovie(params);
    return {name, w.bytes, ChunkEnds(w.expected, w.expected.audioChunkBytes),
            params.vsyncsPerFrame / 60.0};
}

CutCase XvdCase(const char* name, const XvdParams& params) {
    const WrittenMovie w = WriteXvdMovie(params);
    CutCase c{name, w.bytes, ChunkEnds(w.expected, w.expected.audioChunkBytes),
              static_cast<double>(params.frameDuration) / params.timeBase};
    if (params.tablesAfterChunks) c.wholeFileNeeded = static_cast<int64_t>(w.bytes.size());
    return c;
}

// FILM: the table lists the chunks in file order; a picture plays when its own chunk is whole
// and every entry before it in the table is, whatever became of its sound.
CutCase FilmCase(const char* name, const FilmParams& params) {
    const WrittenFilm w = WriteFilmMovie(params);
    CutCase c{name, w.bytes, {}, static_cast<double>(params.frameDuration) / params.timeBase};
    int64_t end = 0;
    for (const FilmEntry& entry : w.expected.entries) {
        end = std::max(end, entry.offset + entry.length);
        if (!entry.sound) c.frameEnds.push_back(end);
    }
    return c;
}

CutCase AviCase(const char* name, const AviMovieSpec& spec, const char (&pictureCode)[5]) {
    const AviMovie avi = BuildAviMovie(spec);
    CutCase c{name, avi.bytes, {}, static_cast<double>(spec.scale) / spec.rate};
    for (int k = 0; k < spec.frames; ++k) {
        c.frameEnds.push_back(FindChunkData(avi.bytes, pictureCode, k) + avi.frameBytes[k]);
    }
    return c;
}

std::vector<CutCase> Movies() {
    return {
        SivFamilyCase("SiV with PCM",
                      {.frameCount = 16, .soundFormat = kSiv22050Mono, .comment = "cut"}),
        SivFamilyCase("SjV silent", {.kind = MovieKind::SjV, .frameCount = 16}),
        SivFamilyCase("SiV with ADPCM", {.frameCount = 16, .soundFormat = kSiv15600Adpcm}),
        SivFamilyCase("VPK with ADPCM", {.kind = MovieKind::VPK,
                                         .frameCount = 16,
                                         .soundFormat = kSiv22050Mono,
                                         .vpkAdpcm69 = true,
                                         .vpkAudioChunkBytes = 368}),
        XvdCase("XVD coded", {.frameCount = 16, .soundCode = 1}),
        XvdCase("XVD uncoded stereo", {.width = 32,
                                       .height = 16,
                                       .frameCount = 16,
                                       .coding = XvdPictureCoding::Uncoded,
                                       .channels = 2}),
        XvdCase("XVD with its tables at the end", {.frameCount = 16, .tablesAfterChunks = true}),
        FilmCase("FILM with the sound first", {.frameCount = 16}),
        FilmCase("FILM laid out as ffmpeg does",
                 [] {
                     FilmParams p = FfmpegLikeFilmParams();
                     p.frameCount = 16;
                     return p;
                 }()),
        AviCase("AVI uncompressed with sound", WithSound({.frames = 16}), "00dc"),
    };
}

// What the player makes of `bytes`: the frames of its file information, its time, and the
// frames a play to the end shows (-1 when it does not open; `reason` then says why).
struct Played {
    int32_t frames = -1;
    std::string framesText, time, reason;
    int32_t shown = 0, lastShown = -1;
    // A digest of the picture shown for each frame, in the order shown, and the sound played.
    std::vector<size_t> pictures;
    std::vector<uint8_t> sound;
};

Played Play(const TempDir& dir, const std::vector<uint8_t>& bytes, const std::string& name) {
    Played played;
    HeadlessPlayer headless;
    if (!headless.Open(dir.Write(name, bytes), DisplayFormatForBits(16))) {
        played.reason = headless.OpenFailureReason();
        return played;
    }
    const Movie& movie = headless.m_player.m_movie;
    played.frames = movie.FrameCount();
    const FileInfoTexts info = BuildFileInfo(movie);
    played.framesText = info.frames;
    played.time = info.time;
    headless.PlayToEnd([&](int32_t frame) {
        ++played.shown;
        played.lastShown = frame;
        const auto* slot = reinterpret_cast<const char*>(movie.FrameSlots()[0]);
        played.pictures.push_back(std::hash<std::string_view>{}(
            std::string_view(slot, static_cast<size_t>(movie.FrameSlotBytes()))));
    });
    played.sound = headless.m_device.bytes();
    return played;
}

TEST(CutMovies, PlayTheFramesWhoseChunksAreWholeAtEverySixteenthOfTheFile) {
    TempDir dir;
    for (const CutCase& c : Movies()) {
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        const auto size = static_cast<int64_t>(c.bytes.size());
        const Played whole = Play(dir, c.bytes, "whole.bin");
        ASSERT_EQ(whole.frames, static_cast<int32_t>(c.frameEnds.size())) << c.name;
        for (int k = 1; k <= kCuts; ++k) {
            const int64_t cut = size * k / kCuts;
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(k) + "/16");
            const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.begin() + cut);
            const int32_t frames = cut < c.wholeFileNeeded ? 0 : WholeFrames(c.frameEnds, cut);
            const Played played = Play(dir, bytes, "cut.bin");
            if (frames == 0) {
                EXPECT_EQ(played.frames, -1);
                EXPECT_EQ(played.reason.rfind("damaged: ", 0), 0u) << played.reason;
                continue;
            }
            ASSERT_EQ(played.frames, frames) << played.reason;
            EXPECT_EQ(played.framesText, std::to_string(frames));
            EXPECT_EQ(played.time, TimeText(frames * c.secondsPerFrame));
            EXPECT_EQ(played.shown, frames);
            EXPECT_EQ(played.lastShown, frames - 1);
            // The frames that play show what they show in the whole movie.
            EXPECT_EQ(played.pictures,
                      std::vector<size_t>(whole.pictures.begin(), whole.pictures.begin() + frames));
            // Their sound is the whole movie's as far as it goes.
            ASSERT_LE(played.sound.size(), whole.sound.size());
            EXPECT_TRUE(std::equal(played.sound.begin(), played.sound.end(), whole.sound.begin()));
            // Sound stored after its picture may be what the cut took, but only the last one's.
            if (frames >= 2) {
                EXPECT_EQ(played.sound.empty(), whole.sound.empty());
            }
        }
    }
}

// A cut that leaves the header but not one whole chunk names the check it failed.
TEST(CutMovies, AFileWithoutOneWholeFrameIsRefusedAsDamaged) {
    TempDir dir;
    for (const CutCase& c : Movies()) {
        if (c.wholeFileNeeded != 0) continue;
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.begin() + c.frameEnds[0] - 1);
        const Played played = Play(dir, bytes, "cut.bin");
        EXPECT_EQ(played.frames, -1);
        if (std::string(c.name).rfind("AVI", 0) == 0) continue;  // its library says it its way
        EXPECT_EQ(played.reason, "damaged: not one whole frame lies in the file");
    }
}

}  // namespace
}  // namespace pelmora
