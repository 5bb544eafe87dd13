// The FILM header reader: what the header and the sample table yield, which tables are refused,
// what a failed allocation or a missing decompressor leaves, the picture fix-up and the key-frame
// test, and the pictures as the decompressor shows them, in playback order and one at a time.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/heap_block.h"
#include "fixtures/film_checks.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"
#include "movie/vfw/dib_pixels.h"

namespace pelmora {
namespace {

using fixtures::Film;

using fixtures::ExpectedFilm;
using fixtures::FfmpegLikeFilmParams;
using fixtures::FilmEntryOffset;
using fixtures::FilmInterleave;
using fixtures::FilmParams;
using fixtures::MovieHarness;
using fixtures::ReferenceDecoder;
using fixtures::WriteFilmMovie;
using fixtures::WrittenFilm;

using Bytes = std::vector<uint8_t>;

uint32_t Get32(const Bytes& bytes, int64_t at) {
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
           (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

void Put32(Bytes& bytes, int64_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

WrittenFilm Write(const FilmParams& params) {
    WrittenFilm written = WriteFilmMovie(params);
    EXPECT_FALSE(written.bytes.empty()) << "the Cinepak encoder is missing";
    return written;
}

// Every field and table entry of `m` that differs from what the writer wrote.
std::string DescribeFilm(const Movie& m, const ExpectedFilm& e) {
    std::ostringstream out;
    auto check = [&out](const char* name, auto got, auto want) {
        if (got != want) out << name << ": got " << got << ", want " << want << "\n";
    };
    check("m_movieKind", static_cast<int>(m.Kind()), static_cast<int>(MovieKind::FILM));
    check("m_comment", m.Comment(), std::string());
    check("m_width", m.m_width, e.width);
    check("m_height", m.m_height, e.height);
    check("m_displayWidth", m.m_displayWidth, e.width);
    check("m_displayHeight", m.m_displayHeight, e.height);
    check("m_widen", m.m_widen, 0);
    check("m_dataStart", Film(m).DataStart(), e.dataStart);
    check("m_timeBase", Film(m).TimeBase(), e.timeBase);
    check("m_sampleCount", Film(m).SampleCount(), e.sampleCount);
    check("m_frameCount", m.FrameCount(), e.frameCount);
    check("m_audioSampleCount", Film(m).AudioSampleCount(), e.audioSampleCount);
    check("m_srcRate", m.SrcRate(), e.srcRate);
    check("m_channels", m.Channels(), e.channels);
    check("m_srcBits", m.SrcBits(), e.srcBits);
    check("m_frameDuration", Film(m).FrameDuration(), e.frameDuration);
    check("m_totalDuration", Film(m).TotalDuration(), e.totalDuration);
    check("m_tickPeriod", m.TickPeriod(), e.tickPeriod);
    check("m_primeWholeRing", m.PrimeWholeRing(), e.primeWholeRing);
    check("m_srcChunkBytes", m.SrcChunkBytes(), (e.longestSound + 3) / 4 * 4);
    check("m_ringSize", m.RingSize(), 15);
    check("open", m.IsOpen(), true);
    // A slot holds the duration, the longest chunk, the two bytes the decoder reads past it
    // and the decoder's padding.
    if (Film(m).MaxPictureBytes() < e.longestPicture + 4 + 2 + 64 ||
        Film(m).MaxPictureBytes() % 4 != 0 || m.RingSlotBytes() != Film(m).MaxPictureBytes()) {
        out << "ring slot of " << Film(m).MaxPictureBytes() << " bytes\n";
    }
    if (Film(m).SampleCount() != e.sampleCount || !Film(m).SampleTable()) return out.str();
    int32_t sound = 0, picture = 0;
    for (int32_t i = 0; i < e.sampleCount; ++i) {
        const SampleEntry& got = Film(m).SampleTable()[i];
        const fixtures::FilmEntry& want = e.entries[i];
        if (got.offset != want.offset || got.length != want.length || got.IsSound() != want.sound) {
            out << "entry " << i << " differs\n";
            continue;
        }
        const SampleEntry& listed =
            want.sound ? Film(m).AudioSamples()[sound++] : Film(m).VideoSamples()[picture++];
        if (listed.offset != got.offset || listed.length != got.length) {
            out << "list entry of " << i << " differs\n";
        }
        if (want.sound) continue;
        check("time stamp", got.info1, static_cast<uint32_t>(want.timeStamp));
        check("duration", got.info2, want.duration);
        check("listed time stamp", listed.info1, static_cast<uint32_t>(want.timeStamp));
        check("key-frame field", listed.info2, -1);
    }
    return out.str();
}

// The format, the sample table, the sound scratch and the decompressor go with the reader
// (LeakSanitizer sees any it kept); the movie counts as closed and holds no shared buffer.
void ExpectNothingHeld(const Movie& movie) {
    EXPECT_FALSE(movie.IsOpen());
    EXPECT_FALSE(movie.File().IsOpen());
    EXPECT_FALSE(movie.ChunkRingBlock());
    EXPECT_EQ(movie.ChunkRing()[0], nullptr);
    EXPECT_FALSE(movie.FrameBuffers());
    EXPECT_EQ(movie.FrameSlots()[0], nullptr);
}

TEST(OpenFilm, ReadsTheHeaderAndTheSampleTable) {
    struct Case {
        const char* name;
        FilmParams params;
        int32_t srcRate, frameDuration, tickPeriod;
    };
    FilmParams stereo8 = FfmpegLikeFilmParams();
    stereo8.bits = 8;
    const Case cases[] = {
        {"16-bit mono, each picture's sound before it", {}, 22050, 40, 33},
        {"8-bit planar stereo in ffmpeg's order, ending in sound", stereo8, 22050, 1, 50},
        {"15 frames: the ring is not filled whole", {.frameCount = 15}, 22050, 40, 33},
        {"silent", {.rate = 0}, 0, 40, 33},
        {"three channels play silent", {.headerChannels = 3}, 0, 40, 33},
        {"12-bit sound plays silent", {.headerBits = 12}, 0, 40, 33},
        // 1001 units at 30000 a second: 33 ms a frame, a 16 ms timer.
        {"durations 2002, 2002, 1001",
         {.frameCount = 3, .timeBase = 30000, .durations = {2002, 2002, 1001}},
         22050,
         1001,
         16},
        {"every picture 12000 units",
         {.frameCount = 2, .frameDuration = 12000},
         22050,
         10000,
         8333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenFilm written = Write(c.params);
        MovieHarness h;
        ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));
        EXPECT_EQ(DescribeFilm(h.movie, written.expected), "");
        EXPECT_EQ(h.movie.SrcRate(), c.srcRate);
        EXPECT_EQ(Film(h.movie).FrameDuration(), c.frameDuration);
        EXPECT_EQ(h.movie.TickPeriod(), c.tickPeriod);
        EXPECT_TRUE(h.notifier.messages.empty());
        h.movie.CloseMovie();
        ExpectNothingHeld(h.movie);
        h.movie.CloseMovie();
        ExpectNothingHeld(h.movie);
    }
}

TEST(OpenFilm, RefusesTablesTheFileCannotHoldSilently) {
    const WrittenFilm written = Write({});
    const ExpectedFilm& e = written.expected;
    const int64_t size = static_cast<int64_t>(written.bytes.size());
    const int64_t firstPicture = FilmEntryOffset(1);  // each picture's sound comes first
    auto everyPicture = [&e](Bytes& b, int64_t field, uint32_t value) {
        for (int32_t i = 0; i < e.sampleCount; ++i) {
            if (!e.entries[i].sound) Put32(b, FilmEntryOffset(i) + field, value);
        }
    };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* reason;  // the check it fails, the first of them
    };
    const Case cases[] = {
        {"not Cinepak", [](Bytes& b) { b[24] = 'x'; }, "the pictures are not Cinepak"},
        {"header cut short", [](Bytes& b) { b.resize(40); },
         "the header runs past the end of the file"},
        {"no entries", [](Bytes& b) { Put32(b, 60, 0); }, "the sample table is empty"},
        {"more entries than the file holds", [](Bytes& b) { Put32(b, 60, 0x10000000); },
         "the sample table runs past the end of the file"},
        {"a negative count", [](Bytes& b) { Put32(b, 60, 0xFFFFFFFF); },
         "the sample table is empty"},
        {"data start past the end",
         [size](Bytes& b) { Put32(b, 4, static_cast<uint32_t>(size + 1)); },
         "the chunks start past the end of the file"},
        {"a chunk past the end",
         [size, &e](Bytes& b) {
             Put32(b, FilmEntryOffset(0), static_cast<uint32_t>(size - e.dataStart + 1));
         },
         "a sample past the end of the file comes before one inside it"},
        {"a chunk past the end before chunks inside it",
         [&e](Bytes& b) {
             const int64_t at = FilmEntryOffset(e.sampleCount - 2) + 4;
             Put32(b, at, 0x7FFFFF00);
         },
         "a sample past the end of the file comes before one inside it"},
        {"a negative length", [](Bytes& b) { Put32(b, FilmEntryOffset(0) + 4, 0x80000000); },
         "a sample has a negative length"},
        {"an offset beyond 2 GiB", [](Bytes& b) { Put32(b, FilmEntryOffset(0), 0xFFFFFF00); },
         "a sample lies beyond 2 GiB"},
        {"no picture", [&](Bytes& b) { everyPicture(b, 8, 0xFFFFFFFF); },
         "the sample table lists no picture"},
        {"time base 0", [](Bytes& b) { Put32(b, 56, 0); }, "the time base is not positive"},
        {"negative time base", [](Bytes& b) { Put32(b, 56, 0xFFFFFFF6); },
         "the time base is not positive"},
        {"frames shorter than 2 ms", [&](Bytes& b) { everyPicture(b, 12, 1); },
         "the frame period is shorter than 2 ms"},
        {"a picture of no duration", [=](Bytes& b) { Put32(b, firstPicture + 12, 0); },
         "a picture's duration is not positive"},
        {"a negative duration", [=](Bytes& b) { Put32(b, firstPicture + 12, 0xFFFFFFFF); },
         "a picture's duration is not positive"},
        {"a clock past 2^31 ms", [=](Bytes& b) { Put32(b, firstPicture + 12, 0x7FFFFFFF); },
         "its whole time does not fit the clock"},
        // Seconds as the time base: a time stamp of 16777215 is 194 days in.
        {"a time stamp past the clock",
         [&e](Bytes& b) {
             Put32(b, 56, 1);
             Put32(b, FilmEntryOffset(e.sampleCount - 1) + 8, 0xFFFFFF);
         },
         "its whole time does not fit the clock"},
        {"width 0", [](Bytes& b) { Put32(b, 32, 0); }, "the picture size is out of range"},
        {"height beyond any picture", [](Bytes& b) { Put32(b, 28, 5000); },
         "the picture size is out of range"},
        {"pictures larger than every sample could code",
         [](Bytes& b) {
             Put32(b, 28, 2048);
             Put32(b, 32, 4096);
         },
         "a picture is larger than every sample could code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = written.bytes;
        c.damage(bytes);
        MovieHarness h;
        EXPECT_FALSE(h.Open(bytes, "movie.cpk"));
        EXPECT_TRUE(h.notifier.messages.empty());
        ExpectNothingHeld(h.movie);
        // The reason names the check the table failed.
        EXPECT_EQ(h.movie.OpenFailureReason(), std::string("damaged: ") + c.reason);
    }

    // The last chunk running past the end is a movie whose end is missing: the pictures
    // before it play.
    Bytes cut = written.bytes;
    const int64_t lastLength = FilmEntryOffset(e.sampleCount - 1) + 4;
    Put32(cut, lastLength, Get32(cut, lastLength) + 1);
    MovieHarness played;
    ASSERT_TRUE(played.Open(cut, "movie.cpk"));
    EXPECT_EQ(played.movie.FrameCount(), e.frameCount - 1);

    // 2 ms frames make a 1 ms timer, which still ticks.
    Bytes shortest = written.bytes;
    Put32(shortest, 56, 1000);
    everyPicture(shortest, 12, 2);
    MovieHarness h;
    ASSERT_TRUE(h.Open(shortest, "movie.cpk"));
    EXPECT_EQ(h.movie.TickPeriod(), 1);
}

TEST(OpenFilm, EveryFailedAllocationShowsTheMemoryMessage) {
    for (const FilmParams& params : {FilmParams{}, FilmParams{.rate = 0}}) {
        const WrittenFilm written = Write(params);
        // The format, the table, the ring, the sound scratch, the decompressor's own buffer
        // (without which it cannot start: no decompressor) and the frame slots.
        for (int n = 1; n <= 6; ++n) {
            SCOPED_TRACE(n);
            MovieHarness h;
            FailNthAllocation(n);
            EXPECT_FALSE(h.Open(written.bytes, "movie.cpk"));
            FailNthAllocation(0);
            EXPECT_EQ(h.notifier.messages,
                      std::vector<std::string>{n == 5 ? kCodecMessage : kMemoryMessage});
            EXPECT_EQ(h.movie.OpenFailureReason(),
                      n == 5 ? "no decompressor for its pictures" : "out of memory");
            ExpectNothingHeld(h.movie);
        }
        MovieHarness h;
        FailNthAllocation(7);
        EXPECT_TRUE(h.Open(written.bytes, "movie.cpk"));
        FailNthAllocation(0);
    }
}

TEST(OpenFilm, WithoutADecompressorShowsTheCodecMessage) {
    const WrittenFilm written = Write({});
    MovieHarness h;
    // A screen format that no decompressor writes.
    h.screen.m_pScreenBitmapInfo->bmiHeader.biBitCount = 12;
    EXPECT_FALSE(h.Open(written.bytes, "movie.cpk"));
    EXPECT_EQ(h.notifier.messages, std::vector<std::string>{kCodecMessage});
    ExpectNothingHeld(h.movie);
}

TEST(OpenFilm, EightBitScreensTakeTheDecompressorsColours) {
    const WrittenFilm written = Write({});
    MovieHarness h(8);
    const auto cube = h.screen.m_palEntries;
    ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));
    const BitmapInfo& info = *h.screen.m_pBitmapInfo;
    EXPECT_EQ(info.bmiHeader.biBitCount, 8);
    EXPECT_TRUE(HasColourTable332(info.bmiColors));
    EXPECT_EQ(std::memcmp(cube.data(), h.screen.m_palEntries.data(), sizeof cube), 0);
    EXPECT_EQ(h.movie.m_stride, 64);
}

TEST(FixFilmFrameHeader, AddsEightToTheLengthAndMovesTheHeaderTwoBytesOn) {
    Bytes chunk = {0x00, 0x00, 0x30, 0x00, 1, 2, 3, 4, 5, 6, 0xAA, 0xBB, 7, 8};
    FilmReader::FixFilmFrameHeader(chunk.data(), static_cast<int64_t>(chunk.size()));
    EXPECT_EQ(chunk, Bytes({0x00, 0x00, 0x00, 0x00, 0x30, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}));

    Bytes tooShort = {0x00, 0x00, 0x30, 0x00, 1, 2, 3, 4, 5, 6, 0xAA};
    const Bytes before = tooShort;
    FilmReader::FixFilmFrameHeader(tooShort.data(), static_cast<int64_t>(tooShort.size()));
    EXPECT_EQ(tooShort, before);

    // Undoes what a FILM file does to a Cinepak frame, but for a length two bytes longer.
    const WrittenFilm written = Write({.keyFrameInterval = 3});
    for (const fixtures::EncodedVideoFrame& frame : written.expected.frames) {
        Bytes stored = fixtures::StoreFilmPicture(frame.bytes);
        ASSERT_EQ(stored.size(), frame.bytes.size() + 2);
        FilmReader::FixFilmFrameHeader(stored.data(), static_cast<int64_t>(stored.size()));
        Bytes want = frame.bytes;
        Put32(want, 0, Get32(want, 0) + 2);
        EXPECT_EQ(Bytes(stored.begin() + 2, stored.end()), want);
    }
}

TEST(IsFilmKeyFrame, NeedsAnIntraStripThatOpensWithAWholeCodebook) {
    struct Case {
        const char* name;
        uint8_t strip0, strip1, chunk0, chunk1;
        size_t bytes;
        bool key;
    };
    const Case cases[] = {
        {"intra strip, whole codebook", 0x10, 0x00, 0x20, 0x00, 26, true},
        {"codebook 0x2001", 0x10, 0x00, 0x20, 0x01, 26, false},
        {"codebook 0x2200", 0x10, 0x00, 0x22, 0x00, 26, false},
        {"inter strip, whole codebook", 0x11, 0x00, 0x20, 0x00, 26, false},
        {"too short to tell", 0x10, 0x00, 0x20, 0x00, 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chunk(26, 0);
        chunk[12] = c.strip0;
        chunk[13] = c.strip1;
        chunk[24] = c.chunk0;
        chunk[25] = c.chunk1;
        EXPECT_EQ(FilmReader::IsFilmKeyFrame(chunk.data(), static_cast<int64_t>(c.bytes)), c.key);
    }
    EXPECT_FALSE(FilmReader::IsFilmKeyFrame(nullptr, 26));

    // libavcodec's encoder opens inter strips with a whole codebook too.
    const WrittenFilm written = Write({.frameCount = 9, .keyFrameInterval = 4});
    int keys = 0;
    for (const fixtures::EncodedVideoFrame& frame : written.expected.frames) {
        const Bytes stored = fixtures::StoreFilmPicture(frame.bytes);
        EXPECT_EQ(stored[24], 0x20);
        EXPECT_EQ(FilmReader::IsFilmKeyFrame(stored.data(), static_cast<int64_t>(stored.size())),
                  frame.keyFrame);
        keys += frame.keyFrame ? 1 : 0;
    }
    EXPECT_GT(keys, 1);
    EXPECT_LT(keys, 9);
}

// Reads and decodes every frame as the tick does: the chunk into the next slot, then the slot
// into frame slot 0.
TEST(DecompressFilmFrame, EveryFrameShowsWhatTheCodecManagerDecodes) {
    const WrittenFilm written = Write({.frameCount = 10, .keyFrameInterval = 4});
    const ExpectedFilm& e = written.expected;
    for (int bits : {8, 15, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        MovieHarness h(bits);
        ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));
        Movie& m = h.movie;
        ReferenceDecoder reference(e.width, e.height, *h.screen.m_pBitmapInfo);
        ASSERT_TRUE(reference.ok());
        ASSERT_EQ(Film(m).PositionFilmAt(0, false), 0);
        int32_t lastKey = -1;
        for (int32_t n = 0; n < e.frameCount; ++n) {
            SCOPED_TRACE(n);
            m.SetReadFrame(n);
            m.SetReadSlot(n % m.RingSize());
            EXPECT_EQ(Film(m).ReadFilmChunks(), 0);
            int32_t duration;
            std::memcpy(&duration, m.ChunkRing()[m.ReadSlot()], 4);
            EXPECT_EQ(duration, 40);
            if (e.frames[n].keyFrame) lastKey = n;
            EXPECT_EQ(Film(m).LastKeyFrame(), lastKey);
            EXPECT_EQ(Film(m).VideoSamples()[n].info2, lastKey);
            Film(m).DecompressFilmFrame(m.ReadSlot());
            const Bytes want = reference.Decode(e.frames[n]);
            ASSERT_FALSE(want.empty());
            EXPECT_TRUE(fixtures::ShownPicture(m) == want);
        }
    }
}

// Key frames at 0, 25 and 50.
class ShowFilmFrameAtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        written = Write({.frameCount = 60, .keyFrameInterval = 25});
        const ExpectedFilm& e = written.expected;
        for (int32_t n = 0; n < e.frameCount; ++n) {
            ASSERT_EQ(e.frames[n].keyFrame, n % 25 == 0) << n;
        }
    }
    // The stored chunk of frame `n` in the file.
    int64_t PictureAt(int32_t n) const {
        for (const fixtures::FilmEntry& entry : written.expected.entries) {
            if (entry.frame == n) return entry.offset;
        }
        return -1;
    }
    // Rewrites the movie's file (which stays open) so that frame `n` looks like a key frame,
    // or not.
    void MarkStrip(MovieHarness& h, int32_t n, uint8_t type) {
        written.bytes[PictureAt(n) + 12] = type;
        h.Write(written.bytes, "movie.cpk");
    }
    Bytes Decoded(const MovieHarness& h, int32_t n) const {
        ReferenceDecoder reference(written.expected.width, written.expected.height,
                                   *h.screen.m_pBitmapInfo);
        return reference.Decode(written.expected.frames[n]);
    }
    WrittenFilm written;
};

TEST_F(ShowFilmFrameAtTest, ShowsTheKeyFrameBeforeAndRemembersItForTheFramesBetween) {
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));
    Movie& m = h.movie;
    int32_t frame = 57;
    Film(m).ShowFilmFrameAt(frame);
    EXPECT_EQ(frame, 50);
    EXPECT_TRUE(fixtures::ShownPicture(m) == Decoded(h, 50));
    for (int32_t n = 0; n < 60; ++n) {
        EXPECT_EQ(Film(m).VideoSamples()[n].info2, n >= 50 && n <= 57 ? 50 : -1) << n;
    }

    // Frames 51 to 58 now look like key frames; only a search that read them would see it.
    for (int32_t n = 51; n <= 58; ++n) MarkStrip(h, n, 0x10);
    frame = 55;
    Film(m).ShowFilmFrameAt(frame);
    EXPECT_EQ(frame, 50);
    frame = 59;  // searched: 59 is not a key frame, and 58's field is not known yet
    Film(m).ShowFilmFrameAt(frame);
    EXPECT_EQ(frame, 58);
    EXPECT_EQ(Film(m).VideoSamples()[59].info2, 58);

    frame = 24;
    Film(m).ShowFilmFrameAt(frame);
    EXPECT_EQ(frame, 0);
    EXPECT_TRUE(fixtures::ShownPicture(m) == Decoded(h, 0));
    for (int32_t n = 0; n <= 24; ++n) EXPECT_EQ(Film(m).VideoSamples()[n].info2, 0) << n;
}

TEST_F(ShowFilmFrameAtTest, StopsAtTheFirstFrameWhenNoKeyFrameComesBefore) {
    written.bytes[PictureAt(0) + 12] = 0x11;
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));
    int32_t frame = 7;
    Film(h.movie).ShowFilmFrameAt(frame);
    EXPECT_EQ(frame, 0);
    for (int32_t n = 0; n <= 7; ++n) EXPECT_EQ(Film(h.movie).VideoSamples()[n].info2, 0) << n;
    frame = 60;  // past the end: the last frame
    Film(h.movie).ShowFilmFrameAt(frame);
    EXPECT_EQ(frame, 50);
}

}  // namespace
}  // namespace pelmora
