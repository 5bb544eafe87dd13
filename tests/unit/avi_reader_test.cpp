// The AVI reader's open: what it takes from the streams, what it refuses, how it sizes its
// buffers, and that every failure, damaged file and close leaves nothing behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/heap_block.h"
#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/movie_writers.h"

namespace pelmora {
namespace {

using fixtures::Avi;

using fixtures::AviMovie;
using fixtures::AviMovieSpec;
using fixtures::BuildAviMovie;
using fixtures::MovieHarness;
using fixtures::TestWaveBuffers;

constexpr uint32_t kDib = AviFourCC("DIB ");

// ---- The open -------------------------------------------------------------------------------

struct TimingCase {
    uint32_t scale, rate;
    int frames;
    int32_t tickPeriod, primeWholeRing;
};

TEST(OpenAvi, TakesGeometryFrameCountAndTimingFromTheVideoStream) {
    const TimingCase cases[] = {
        {1, 15, 6, 33, 1},         // 66 ms a frame
        {1001, 30000, 20, 16, 0},  // 33 ms a frame
        {1, 10, 15, 50, 0},
        {1, 500, 3, 1, 1},  // 2 ms a frame: the shortest a 1 ms timer keeps
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.scale));
        const AviMovie avi = BuildAviMovie({.frames = c.frames, .scale = c.scale, .rate = c.rate});
        MovieHarness h;
        ASSERT_TRUE(h.Open(avi.bytes));
        const Movie& m = h.movie;
        EXPECT_EQ(m.Kind(), MovieKind::AVI);
        EXPECT_EQ(m.m_width, 30);
        EXPECT_EQ(m.m_height, 20);
        EXPECT_EQ(m.m_displayWidth, 30);
        EXPECT_EQ(m.m_displayHeight, 20);
        EXPECT_EQ(m.m_widen, 0);
        EXPECT_EQ(m.FrameCount(), c.frames);
        EXPECT_EQ(Avi(m).TimeBase(), static_cast<int32_t>(c.rate));
        EXPECT_EQ(Avi(m).FrameDuration(), static_cast<int32_t>(c.scale));
        EXPECT_EQ(m.TickPeriod(), c.tickPeriod);
        EXPECT_EQ(m.PrimeWholeRing(), c.primeWholeRing);
        EXPECT_EQ(m.RingSize(), 15);
        EXPECT_EQ(Avi(m).MaxPictureBytes(), 92 * 20);  // 30 pixels of 24 bits: rows of 92 bytes
        EXPECT_GE(m.RingSlotBytes(), Avi(m).MaxPictureBytes());
        EXPECT_EQ(m.SrcRate(), 0);
        EXPECT_TRUE(m.IsOpen());
        EXPECT_TRUE(h.notifier.messages.empty());
    }
}

// Raw pictures have no decompressor and no comment, whether the handler says "DIB " or, as
// ffmpeg writes them, nothing, or even names a codec while the format says BI_RGB.
TEST(OpenAvi, RawPicturesNeedNoDecompressorWhateverTheHandler) {
    for (uint32_t handler : {kDib, 0u, AviFourCC("cvid")}) {
        const AviMovie avi = BuildAviMovie({.handler = handler});
        MovieHarness h;
        ASSERT_TRUE(h.Open(avi.bytes));
        EXPECT_TRUE(Avi(h.movie).Uncompressed());
        EXPECT_EQ(Avi(h.movie).Codec(), nullptr);
        EXPECT_EQ(h.movie.Comment(), "");
    }
}

struct SoundCase {
    const char* name;
    fixtures::AviFixtureSound sound;
    int frames;
    int64_t audioEnd;
};

TEST(OpenAvi, ReadsThePcmFormatAndWhereTheSoundEnds) {
    const SoundCase cases[] = {
        // 100,000 blocks of 16-bit stereo: scale 4 counts blocks, scale 1 counts bytes.
        {"scale 4", fixtures::PcmSound(22050, 16, 2, true, 10000), 10, 100000},
        {"scale 1", fixtures::PcmSound(22050, 16, 2, false, 10000), 10, 400000},
        {"8-bit mono", fixtures::PcmSound(11025, 8, 1, true, 735), 6, 4410},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AviMovie avi = BuildAviMovie(fixtures::WithSound({.frames = c.frames}, c.sound));
        MovieHarness h;
        ASSERT_TRUE(h.Open(avi.bytes));
        const Movie& m = h.movie;
        const int32_t blockAlign = c.sound.bits / 8 * c.sound.channels;
        EXPECT_EQ(m.SrcRate(), c.sound.rate);
        EXPECT_EQ(m.SrcBits(), c.sound.bits);
        EXPECT_EQ(m.Channels(), c.sound.channels);
        EXPECT_EQ(Avi(m).AudioPos(), 0);
        EXPECT_EQ(Avi(m).AudioEnd(), c.audioEnd);
        EXPECT_EQ(m.SrcChunkBytes(), c.sound.blocksPerChunk * blockAlign);
        EXPECT_EQ(Avi(m).AudioScratch().size(), size_t(m.SrcChunkBytes()));
    }
}

TEST(OpenAvi, SoundTheConvertersCannotTakePlaysSilent) {
    const AviMovie avi = BuildAviMovie(fixtures::WithSound({}));
    const std::pair<const char*, std::function<void(std::vector<uint8_t>&, int64_t)>> cases[] = {
        {"ADPCM", [](auto& b, int64_t f) { fixtures::PatchLe16(b, f, 2); }},
        {"three channels", [](auto& b, int64_t f) { fixtures::PatchLe16(b, f + 2, 3); }},
        {"12 bits", [](auto& b, int64_t f) { fixtures::PatchLe16(b, f + 14, 12); }},
        {"a block align that is no frame",
         [](auto& b, int64_t f) { fixtures::PatchLe16(b, f + 12, 3); }},
        {"rate 0", [](auto& b, int64_t f) { fixtures::PatchLe32(b, f + 4, 0); }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = avi.bytes;
        damage(bytes, fixtures::FindChunkData(bytes, "strf", 1));
        MovieHarness h;
        ASSERT_TRUE(h.Open(bytes));
        EXPECT_EQ(h.movie.SrcRate(), 0);
        TestWaveBuffers buffers(h.wave, 22050, 16, 8192, 0);
        EXPECT_EQ(Avi(h.movie).ReadAviAudio(), 0);
    }
}

struct RefusalCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;  // the reason the open gives: the first check it fails
};

// Headers the movie cannot be played from are refused silently, before anything is allocated
// for them.
TEST(OpenAvi, RefusesHeadersItCannotPlayFrom) {
    const AviMovie avi = BuildAviMovie({});
    auto strh = [](int64_t field, uint32_t value) {
        return [field, value](std::vector<uint8_t>& b) {
            fixtures::PatchLe32(b, fixtures::FindChunkData(b, "strh") + field, value);
        };
    };
    auto rect = [](int64_t field, uint16_t value) {
        return [field, value](std::vector<uint8_t>& b) {
            fixtures::PatchLe16(b, fixtures::FindChunkData(b, "strh") + field, value);
        };
    };
    auto strf = [](int64_t field, uint32_t value, bool wide = true) {
        return [field, value, wide](std::vector<uint8_t>& b) {
            const int64_t at = fixtures::FindChunkData(b, "strf") + field;
            wide ? fixtures::PatchLe32(b, at, value)
                 : fixtures::PatchLe16(b, at, static_cast<uint16_t>(value));
        };
    };
    const char* const untimeable = "damaged: the frame rate is not one a timer can keep";
    const RefusalCase cases[] = {
        // The file library itself takes no stream without a rate.
        {"scale 0", strh(fixtures::kStrhScale, 0), "damaged: it has no video stream"},
        {"rate 0", strh(fixtures::kStrhRate, 0), "damaged: it has no video stream"},
        {"1 ms a frame", strh(fixtures::kStrhRate, 1000), untimeable},
        {"1.67 ms a frame", strh(fixtures::kStrhRate, 600), untimeable},
        {"a rate beyond 32 bits signed", strh(fixtures::kStrhRate, 0x80000000u), untimeable},
        {"no stream of video", strh(0, AviFourCC("txts")), "damaged: it has no video stream"},
        {"too wide to show", rect(fixtures::kStrhFrameRight, 4097),
         "damaged: the picture size is out of range"},
        {"no size anywhere",
         [rect, strf](auto& b) {
             rect(fixtures::kStrhFrameRight, 0)(b);
             strf(4, 0)(b);
         },
         "damaged: the picture size is out of range"},
        {"raw pictures of 4 bits", strf(14, 4, false), "its picture format cannot be shown"},
        {"raw pictures of 0 bits", strf(14, 0, false), "its picture format cannot be shown"},
        // The frame slots would be sized from the format: 400 rows where the samples hold 20.
        {"raw pictures larger than every sample", strf(8, 400),
         "damaged: a picture is larger than every sample in the index"},
        {"a frame larger than its raw pictures", rect(fixtures::kStrhFrameBottom, 400),
         "damaged: a picture is larger than every sample in the index"},
        {"a code no decompressor knows",
         [strh, strf](auto& b) {
             strh(fixtures::kStrhHandler, AviFourCC("zzzz"))(b);
             strf(16, AviFourCC("zzzz"))(b);
         },
         "no decompressor for its pictures"},
        {"not an AVI file", [](auto& b) { std::copy_n("WAVE", 4, b.begin() + 8); }, "not a movie"},
        {"cut inside its headers", [](auto& b) { b.resize(100); },
         "damaged: its headers are not understood"},
        {"just the signature", [](auto& b) { b.resize(3); }, "not a movie"},
    };
    std::vector<std::pair<const char*, std::vector<uint8_t>>> files;
    for (const RefusalCase& c : cases) {
        files.emplace_back(c.name, avi.bytes);
        c.damage(files.back().second);
        SCOPED_TRACE(c.name);
        MovieHarness h;
        EXPECT_FALSE(h.Open(files.back().second));
        EXPECT_EQ(h.movie.OpenFailureReason(), c.reason);
    }
    files.emplace_back("a format shorter than a bitmap header",
                       BuildAviMovie({.formatBytes = 36}).bytes);
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        MovieHarness h;
        EXPECT_FALSE(h.Open(bytes));
        EXPECT_EQ(h.movie.Kind(), MovieKind::AVI);
        EXPECT_TRUE(h.notifier.messages.empty());
        EXPECT_EQ(fixtures::HeldAviParts(h.movie), "");
    }
}

// Every allocation of an open fails in turn: the movie is not opened, the memory message is
// shown when the allocation was the reader's own, and nothing of the movie remains.
TEST(OpenAvi, EveryFailedAllocationLeavesNothingBehind) {
    const AviMovie movies[] = {
        BuildAviMovie(fixtures::WithSound({.width = 32, .codec = "cinepak"})),
        BuildAviMovie(fixtures::WithSound({.rawBits = 16}))};
    for (const AviMovie& avi : movies) {
        MovieHarness h;
        const std::string path = h.Write(avi.bytes, "movie.avi");
        int memoryMessages = 0;
        bool opened = false;
        for (int n = 1; n < 100 && !opened; ++n) {
            SCOPED_TRACE(n);
            h.notifier.messages.clear();
            std::deque<std::string> queue{path};
            FailNthAllocation(n);
            opened = h.movie.OpenMovie(queue);
            FailNthAllocation(0);
            if (opened) break;
            EXPECT_EQ(fixtures::HeldAviParts(h.movie), "");
            ASSERT_LE(h.notifier.messages.size(), 1u);
            memoryMessages += static_cast<int>(h.notifier.messages.size());
            if (!h.notifier.messages.empty()) {
                EXPECT_EQ(h.notifier.messages[0], kMemoryMessage);
            }
        }
        ASSERT_TRUE(opened);
        // The format, the ring, the sound scratch and the frame buffers.
        EXPECT_GE(memoryMessages, 4);
        h.movie.CloseMovie();
        EXPECT_EQ(fixtures::HeldAviParts(h.movie), "");
        h.movie.CloseMovie();
        EXPECT_EQ(fixtures::HeldAviParts(h.movie), "");
    }
}

// A suggested buffer size of 0, or one smaller than the largest sample, still gives a ring
// that holds every sample; one beyond the file gives no ring larger than the file.
TEST(OpenAvi, SizesTheRingFromTheSamplesWhateverTheHeaderSuggests) {
    const AviMovie avi = BuildAviMovie({.width = 32, .frames = 8, .codec = "cinepak"});
    const int64_t largest = *std::max_element(avi.frameBytes.begin(), avi.frameBytes.end());
    for (uint32_t suggested : {0u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(suggested);
        std::vector<uint8_t> bytes = avi.bytes;
        fixtures::PatchLe32(
            bytes, fixtures::FindChunkData(bytes, "strh") + fixtures::kStrhSuggestedBufferSize,
            suggested);
        MovieHarness h(32);
        ASSERT_TRUE(h.Open(bytes));
        EXPECT_GE(Avi(h.movie).MaxPictureBytes(), largest);
        EXPECT_LE(Avi(h.movie).MaxPictureBytes(), static_cast<int64_t>(bytes.size()));
        for (int32_t f = 0; f < 8; ++f) {
            fixtures::DecodeAviFrameThroughRing(h.movie, f);
            EXPECT_EQ(fixtures::ClosestPicture(h.movie.FrameSlots()[0], *h.screen.m_pBitmapInfo,
                                               avi.pictures),
                      f);
        }
    }
}

// ---- Damaged files ----------------------------------------------------------------------------

// Whatever a damaged file opens as, showing, decoding and reading every frame and all of the
// sound stays inside every buffer (the sanitizers watch).
void PlayThrough(MovieHarness& h) {
    Movie& m = h.movie;
    TestWaveBuffers buffers(h.wave, 22050, 8, 512, 0);
    for (int32_t f = 0; f < std::min(m.FrameCount(), 20); ++f) {
        int32_t frame = f;
        Avi(m).ShowAviFrameAt(frame);
        fixtures::DecodeAviFrameThroughRing(m, f);
    }
    for (int k = 0; k < 200 && Avi(m).ReadAviAudio() == 1; ++k) {
    }
    h.wave = WaveRing{};
}

TEST(OpenAvi, DamagedFilesAreRefusedOrReadSafely) {
    const AviMovie movies[] = {
        BuildAviMovie(fixtures::WithSound({.width = 32, .codec = "cinepak"})),
        BuildAviMovie(fixtures::WithSound({.rawBits = 16, .topDown = true},
                                          fixtures::PcmSound(11025, 8, 2, false, 700)))};
    for (const AviMovie& avi : movies) {
        // Every byte of the headers and of the index, set to values that break sizes, counts
        // and codes; and the file cut short at every length.
        const auto headersEnd =
            static_cast<size_t>(fixtures::FindChunkData(avi.bytes, "movi") + 32);
        const auto indexStart = static_cast<size_t>(fixtures::FindChunkData(avi.bytes, "idx1") - 8);
        std::vector<std::vector<uint8_t>> damaged;
        for (size_t at = 0; at < avi.bytes.size();
             at = at + 1 == headersEnd ? indexStart : at + 1) {
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
                damaged.push_back(avi.bytes);
                damaged.back()[at] = value;
            }
        }
        for (size_t size = 12; size < avi.bytes.size(); size += avi.bytes.size() / 40) {
            damaged.emplace_back(avi.bytes.begin(), avi.bytes.begin() + static_cast<int64_t>(size));
        }
        // One movie opens them all, one after the other, as the player's does.
        MovieHarness h;
        for (const std::vector<uint8_t>& bytes : damaged) {
            if (h.Open(bytes, "movie.avi")) {
                PlayThrough(h);
                h.movie.CloseMovie();
            }
            EXPECT_EQ(fixtures::HeldAviParts(h.movie), "");
        }
        EXPECT_TRUE(h.notifier.messages.empty());
    }
}

}  // namespace
}  // namespace pelmora
