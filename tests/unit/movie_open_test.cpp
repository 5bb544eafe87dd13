// Opening and closing movies: kind recognition, the queue, geometry and frame slots, and the
// release of everything a failed or finished open acquired.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"

namespace pelmora {
namespace {

using fixtures::MovieHarness;
using fixtures::SivFamilyParams;
using fixtures::WriteSivFamilyMovie;
using fixtures::WriteXvdMovie;
using fixtures::WrittenMovie;
using fixtures::XvdParams;
using fixtures::XvdPictureCoding;

WrittenMovie SmallSiv() {
    return WriteSivFamilyMovie(SivFamilyParams{});
}

// The kind's tables and buffers go with its reader (LeakSanitizer sees any it kept); the movie
// counts as closed and holds no shared buffer.
void ExpectNothingHeld(const Movie& movie) {
    EXPECT_FALSE(movie.IsOpen());
    EXPECT_FALSE(movie.File().IsOpen());
    EXPECT_FALSE(movie.ChunkRingBlock());
    EXPECT_EQ(movie.ChunkRing()[0], nullptr);
    EXPECT_FALSE(movie.FrameBuffers());
    EXPECT_EQ(movie.FrameSlots()[0], nullptr);
}

// Each movie opens under its own signature and under no variant of it in another case.
TEST(OpenMovie, RecognisesOnlyTheExactSignatures) {
    const WrittenMovie movies[] = {SmallSiv(), WriteSivFamilyMovie({.kind = MovieKind::SjV}),
                                   WriteSivFamilyMovie({.kind = MovieKind::VPK}),
                                   WriteXvdMovie(XvdParams{})};
    for (const WrittenMovie& written : movies) {
        for (int flipped = -1; flipped < 3; ++flipped) {
            std::vector<uint8_t> bytes = written.bytes;
            if (flipped >= 0) bytes[flipped] ^= 0x20;  // the other case of that letter
            SCOPED_TRACE(std::string(bytes.begin(), bytes.begin() + 3));
            MovieHarness h;
            EXPECT_EQ(h.Open(bytes), flipped < 0);
            EXPECT_TRUE(h.notifier.messages.empty());
            if (flipped >= 0) ExpectNothingHeld(h.movie);
        }
    }
}

TEST(OpenMovie, OpensEveryKindItHasAReaderFor) {
    SivFamilyParams vpk;
    vpk.kind = MovieKind::VPK;
    const WrittenMovie movies[] = {SmallSiv(),
                                   WriteSivFamilyMovie(SivFamilyParams{.kind = MovieKind::SjV}),
                                   WriteSivFamilyMovie(vpk), WriteXvdMovie(XvdParams{})};
    for (const WrittenMovie& written : movies) {
        MovieHarness h;
        ASSERT_TRUE(h.Open(written.bytes));
        EXPECT_EQ(fixtures::DescribeMismatches(h.movie, written.expected), "");
        EXPECT_TRUE(h.movie.IsOpen());
    }
}

// Any file starting "FIL" goes to the FILM reader and any RIFF file to the AVI reader, which
// refuse these headers without a word.
TEST(OpenMovie, HandsFilAndRifFilesToTheirReadersWhichRefuseBadHeadersSilently) {
    const std::pair<const char*, MovieKind> cases[] = {{"FILM....", MovieKind::FILM},
                                                       {"RIFF....AVI ", MovieKind::AVI}};
    for (const auto& [text, kind] : cases) {
        MovieHarness h;
        EXPECT_FALSE(h.Open(std::vector<uint8_t>(text, text + std::strlen(text))));
        EXPECT_EQ(h.movie.Kind(), kind);
        EXPECT_EQ(h.movie.Comment(), "");
        EXPECT_TRUE(h.notifier.messages.empty());
        ExpectNothingHeld(h.movie);
    }
}

TEST(OpenMovie, ShortFilesHaveNoKind) {
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{'S', 'i'}}) {
        MovieHarness h;
        EXPECT_FALSE(h.Open(bytes));
        EXPECT_TRUE(h.notifier.messages.empty());
        ExpectNothingHeld(h.movie);
    }
}

TEST(OpenMovie, TheQueueLosesItsHeadWhetherOrNotTheOpenWorks) {
    MovieHarness h;
    const std::string good = h.Write(SmallSiv().bytes, "good.vdt");
    const std::string bad = h.Write({'n', 'o', 'p', 'e'}, "bad.vdt");
    std::deque<std::string> queue{h.Write({}, "missing") + "-not-there", bad, good, good};

    EXPECT_FALSE(h.movie.OpenMovie(queue));  // cannot be opened
    EXPECT_EQ(queue, (std::deque<std::string>{bad, good, good}));
    EXPECT_FALSE(h.movie.OpenMovie(queue));  // not recognised
    EXPECT_EQ(queue, (std::deque<std::string>{good, good}));
    EXPECT_TRUE(h.movie.OpenMovie(queue));
    EXPECT_EQ(queue, (std::deque<std::string>{good}));
    EXPECT_FALSE(h.movie.OpenMovie(queue = {}));
    EXPECT_TRUE(h.notifier.messages.empty());
}

struct GeometryCase {
    const char* name;
    WrittenMovie movie;
    int screenBits;
    int32_t displayWidth, displayHeight, stride, slotCount;
};

TEST(OpenMovie, CarvesTheFrameSlotsForThePictureAndTheScreen) {
    const GeometryCase cases[] = {
        {"SiV at 16 bits", SmallSiv(), 16, 160, 120, 320, 12},
        {"SiV at 8 bits", SmallSiv(), 8, 160, 120, 160, 12},
        {"SiV at 24 bits", SmallSiv(), 24, 160, 120, 480, 12},
        {"SjV 256 x 192",
         WriteSivFamilyMovie({.kind = MovieKind::SjV, .width = 256, .height = 192}), 16, 256, 192,
         512, 9},
        {"SjV 30 pixels at 8 bits",
         WriteSivFamilyMovie({.kind = MovieKind::SjV, .width = 30, .height = 4}), 8, 30, 4, 32, 9},
        {"XVD widened at 32 bits", WriteXvdMovie({.width = 322, .height = 8, .widen = 1}), 32, 400,
         8, 1600, 12},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        MovieHarness h(c.screenBits);
        ASSERT_TRUE(h.Open(c.movie.bytes));
        const Movie& m = h.movie;
        EXPECT_EQ(m.m_displayWidth, c.displayWidth);
        EXPECT_EQ(m.m_displayHeight, c.displayHeight);
        EXPECT_EQ(m.m_stride, c.stride);
        EXPECT_EQ(m.FrameSlotCount(), c.slotCount);
        const int64_t slotBytes = int64_t{c.displayHeight} * c.stride;
        EXPECT_EQ(m.FrameBuffers().size(), static_cast<size_t>(slotBytes * c.slotCount));
        for (int k = 0; k < kFrameSlotCount; ++k) {
            EXPECT_EQ(m.FrameSlots()[k],
                      k < c.slotCount ? m.FrameBuffers().data() + k * slotBytes : nullptr);
        }
        const BitmapInfoHeader& info = h.screen.m_pBitmapInfo->bmiHeader;
        EXPECT_EQ(info.biWidth, c.displayWidth);
        EXPECT_EQ(info.biHeight, c.displayHeight);
        EXPECT_EQ(info.biSizeImage, static_cast<uint32_t>(slotBytes));
        EXPECT_EQ(info.biBitCount, c.screenBits);
    }
}

TEST(OpenMovie, SiVSlotsAtSixteenBitsHold38400Bytes) {
    MovieHarness h(16);
    ASSERT_TRUE(h.Open(SmallSiv().bytes));
    EXPECT_EQ(h.movie.FrameSlotBytes(), 38400);
    EXPECT_EQ(h.movie.TickPeriod(), 33);  // four sixtieths: 200 / 3 = 66 ms, halved
}

TEST(OpenMovie, EightBitScreensGetTheCubePaletteInTheBitmapInfo) {
    MovieHarness h(8);
    h.screen.m_pBitmapInfo->bmiColors[0] = RgbQuad{1, 2, 3, 0};
    ASSERT_TRUE(h.Open(WriteXvdMovie(XvdParams{}).bytes));
    const RgbQuad& first = h.screen.m_pBitmapInfo->bmiColors[0];
    EXPECT_EQ(first.rgbRed, 62);
    EXPECT_EQ(first.rgbGreen, 30);
    EXPECT_EQ(first.rgbBlue, 62);
}

TEST(OpenMovie, RestoresTheBitmapInfoThatACodecMayHaveChanged) {
    MovieHarness h(16);
    h.screen.m_pBitmapInfo->bmiHeader.biBitCount = 24;
    h.screen.m_pBitmapInfo->bmiHeader.biCompression = kBiRgb;
    ASSERT_TRUE(h.Open(SmallSiv().bytes));
    EXPECT_EQ(h.screen.m_pBitmapInfo->bmiHeader.biBitCount, 16);
    EXPECT_EQ(h.screen.m_pBitmapInfo->bmiHeader.biCompression, kBiBitfields);
}

struct AllocationCase {
    const char* name;
    WrittenMovie movie;
    int allocations;  // in a successful open, frame buffers included
};

// Every allocation in turn fails: the open fails with the memory message and leaves nothing
// behind; once the failure lies past the last allocation the open works.
TEST(OpenMovie, EveryFailedAllocationReleasesTheOpenAndSaysSo) {
    const AllocationCase cases[] = {
        {"SiV, PCM", WriteSivFamilyMovie({.soundFormat = fixtures::kSiv22050Mono}), 3},
        {"SiV, ADPCM", WriteSivFamilyMovie({.soundFormat = fixtures::kSiv15600Adpcm}), 4},
        {"VPK, PCM", WriteSivFamilyMovie({.kind = MovieKind::VPK}), 5},
        {"VPK, ADPCM",
         WriteSivFamilyMovie({.kind = MovieKind::VPK,
                              .soundFormat = fixtures::kSiv22050Mono,
                              .vpkAdpcm69 = true,
                              .vpkAudioChunkBytes = 368}),
         6},
        {"XVD uncoded, PCM", WriteXvdMovie({.coding = XvdPictureCoding::Uncoded}), 4},
        {"XVD coded, ADPCM", WriteXvdMovie({.soundCode = 3}), 6},
    };
    for (const AllocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int failing = 1; failing <= c.allocations; ++failing) {
            SCOPED_TRACE(failing);
            MovieHarness h;
            FailNthAllocation(failing);
            EXPECT_FALSE(h.Open(c.movie.bytes));
            FailNthAllocation(0);
            EXPECT_EQ(h.notifier.messages, std::vector<std::string>{kMemoryMessage});
            ExpectNothingHeld(h.movie);
        }
        MovieHarness h;
        FailNthAllocation(c.allocations + 1);
        EXPECT_TRUE(h.Open(c.movie.bytes));
        FailNthAllocation(0);
        EXPECT_TRUE(h.notifier.messages.empty());
    }
}

TEST(CloseMovie, ReleasesEverythingAndASecondCloseIsHarmless) {
    const WrittenMovie movies[] = {
        WriteSivFamilyMovie({.kind = MovieKind::VPK, .soundFormat = fixtures::kSiv15600Adpcm}),
        WriteXvdMovie({.soundCode = 1})};
    for (const WrittenMovie& written : movies) {
        MovieHarness h;
        ASSERT_TRUE(h.Open(written.bytes));
        h.movie.CloseMovie();
        ExpectNothingHeld(h.movie);
        EXPECT_FALSE(h.movie.IsOpen());
        h.movie.CloseMovie();
        ExpectNothingHeld(h.movie);
    }
}

TEST(OpenMovie, ANewOpenDropsThePreviousMoviesBuffers) {
    MovieHarness h;
    ASSERT_TRUE(h.Open(WriteXvdMovie({.soundCode = 3}).bytes, "first"));
    ASSERT_TRUE(fixtures::Xvd(h.movie).AdpcmScratch());
    ASSERT_TRUE(fixtures::Xvd(h.movie).PictureBlock());
    std::vector<uint8_t> broken = SmallSiv().bytes;
    broken.resize(100);
    EXPECT_FALSE(h.Open(broken, "second"));
    ExpectNothingHeld(h.movie);
}

// The rules the engine and the program leave to each kind: how movies convert, which can be
// stepped and sought, how their sound is fed, and which show a header picture before their
// first frame.
TEST(MovieReader, EachKindDescribesItsOwnRules) {
    using enum Conversion;
    using enum SoundFeed;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        Conversion conversion;
        bool steps, positionBar, headerPicture;
        SoundFeed feed;
        const char* kindName;
    } cases[] = {
        {"SiV PCM", WriteSivFamilyMovie({.soundFormat = fixtures::kSiv22050Mono}).bytes,
         PlayedPictures, true, true, true, NominalChunks, "SiV"},
        {"SjV silent", WriteSivFamilyMovie({.kind = MovieKind::SjV}).bytes, PlayedPictures, true,
         true, true, NominalChunks, "SjV"},
        {"SiV ADPCM", WriteSivFamilyMovie({.soundFormat = fixtures::kSiv15600Adpcm}).bytes,
         PlayedPictures, false, false, true, NominalChunks, "SiV"},
        {"VPK PCM", WriteSivFamilyMovie({.kind = MovieKind::VPK}).bytes, PlayedPictures, false,
         false, true, NominalChunks, "VPK"},
        {"XVD PCM", WriteXvdMovie({}).bytes, PlayedPictures, false, false, true, WithChunks, "XVD"},
        {"FILM", fixtures::WriteFilmMovie(fixtures::FilmParams{}).bytes, CopySamples, false, true,
         false, BetweenFrames, "FILM"},
        {"AVI", fixtures::BuildAviMovie(fixtures::WithSound({})).bytes, AlreadyAvi, false, true,
         false, ByBuffer, "AVI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MovieHarness h;
        ASSERT_TRUE(h.Open(c.bytes));
        const MovieReader& reader = h.movie.Reader();
        const ReaderTraits& traits = reader.Traits();
        EXPECT_EQ(traits.conversion, c.conversion);
        EXPECT_EQ(traits.frameSteps, c.steps);
        EXPECT_EQ(traits.positionBar, c.positionBar);
        EXPECT_EQ(reader.HeaderPicture() != nullptr, c.headerPicture);
        EXPECT_EQ(traits.soundFeed, c.feed);
        EXPECT_STREQ(traits.kindName, c.kindName);
        // Only the kinds written out as they play have a picture timing of their own.
        EXPECT_EQ(traits.playedTiming.rate > 0, c.conversion == PlayedPictures);
    }
}

}  // namespace
}  // namespace pelmora
