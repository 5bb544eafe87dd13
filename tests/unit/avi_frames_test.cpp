// AVI pictures into frame slot 0: raw pictures of every depth and orientation on every screen,
// coded pictures through the decompressor, and the key frames ShowAviFrameAt starts from.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/movie_writers.h"
#include "movie/vfw/dib_pixels.h"

namespace pelmora {
namespace {

using fixtures::Avi;

using fixtures::AviMovie;
using fixtures::AviMovieSpec;
using fixtures::BuildAviMovie;
using fixtures::MovieHarness;

constexpr uint32_t kDib = AviFourCC("DIB ");

// Empty when frame slot 0 shows `picture` in the format of a screen of `screenBits`.
std::string SlotMismatch(const MovieHarness& h, int screenBits,
                         const fixtures::RgbPicture& picture) {
    return fixtures::DibMismatch(fixtures::FrameSlot0(h.movie), *h.screen.m_pBitmapInfo,
                                 fixtures::ScreenDibFormat(screenBits), picture, 0);
}

// ---- Pictures -------------------------------------------------------------------------------

// Raw pictures of every depth and orientation show the right colours, upright, on every screen:
// copied when they are already in the screen's layout, converted otherwise, and the bitmap info
// stays in the screen's format for painting and the transforms.
TEST(AviPictures, RawPicturesReachEveryScreenFormat) {
    for (int screenBits : {8, 15, 16, 24, 32}) {
        for (uint16_t rawBits : {uint16_t{8}, uint16_t{16}, uint16_t{24}, uint16_t{32}}) {
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(std::to_string(rawBits) + " bits on a screen of " +
                             std::to_string(screenBits) + (topDown ? ", top-down" : ""));
                const AviMovie avi = BuildAviMovie(
                    {.rawBits = rawBits, .topDown = topDown, .handler = topDown ? 0u : kDib});
                MovieHarness h(screenBits);
                ASSERT_TRUE(h.Open(avi.bytes));
                Movie& m = h.movie;
                const int depth = screenBits == 15 ? 16 : screenBits;
                EXPECT_EQ(h.screen.m_pBitmapInfo->bmiHeader.biBitCount, depth);
                EXPECT_EQ(h.screen.m_pBitmapInfo->bmiHeader.biHeight, 20);
                EXPECT_EQ(m.m_stride, RowStride(depth, 30));
                for (int32_t f : {3, 0, 5}) {
                    int32_t frame = f;
                    Avi(m).ShowAviFrameAt(frame);
                    EXPECT_EQ(frame, f);
                    EXPECT_EQ(SlotMismatch(h, screenBits, avi.pictures[f]), "")
                        << "shown frame " << f;
                    fixtures::DecodeAviFrameThroughRing(m, (f + 1) % 6);
                    EXPECT_EQ(SlotMismatch(h, screenBits, avi.pictures[(f + 1) % 6]), "")
                        << "frame " << f + 1;
                }
            }
        }
    }
}

// Raw pictures too large for a ring of them to stay in the processor's cache are read when
// they are decoded, a band of rows at a time: a slot still shows the frame that was read into
// it after later frames were read (as playback reads ahead), on every kind of screen and in
// both orientations. Small ones keep the ring.
TEST(AviPictures, LargeRawPicturesAreReadWhenDecodedAndShowTheirOwnFrame) {
    {
        MovieHarness h(32);
        ASSERT_TRUE(h.Open(BuildAviMovie({}).bytes));
        EXPECT_FALSE(Avi(h.movie).ReadsPicturesWhenShown());
    }
    for (int screenBits : {8, 16, 24, 32}) {
        for (uint16_t rawBits : {uint16_t{24}, uint16_t{32}}) {
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(std::to_string(rawBits) + " bits on a screen of " +
                             std::to_string(screenBits) + (topDown ? ", top-down" : ""));
                // 384 rows: two whole bands and part of a third.
                const AviMovie avi = BuildAviMovie({.width = 512,
                                                    .height = 384,
                                                    .frames = 4,
                                                    .rawBits = rawBits,
                                                    .topDown = topDown,
                                                    .handler = topDown ? 0u : kDib});
                MovieHarness h(screenBits);
                ASSERT_TRUE(h.Open(avi.bytes));
                Movie& m = h.movie;
                EXPECT_TRUE(Avi(m).ReadsPicturesWhenShown());
                for (int32_t f = 0; f < 4; ++f) {
                    m.SetReadFrame(f);
                    m.SetReadSlot(f);
                    EXPECT_EQ(Avi(m).ReadAviVideo(), 1);
                }
                for (int32_t f : {2, 0, 3, 1}) {
                    Avi(m).DecompressAviFrame(f);
                    EXPECT_EQ(SlotMismatch(h, screenBits, avi.pictures[f]), "") << "frame " << f;
                }
            }
        }
    }
}

// A raw sample shorter or longer than a picture among whole ones, in a ring or read when it is
// shown: a copy takes what both the sample and the slot hold; a conversion needs the whole
// picture and otherwise leaves the slot as it was.
TEST(AviPictures, RawSamplesOfTheWrongSizeStayInsideSampleAndSlot) {
    for (const auto& [width, height] : {std::pair{30, 20}, std::pair{512, 384}}) {
        const auto picture = static_cast<int32_t>(DibStride(width, 24) * height);
        for (int32_t frameBytes : {10, picture / 2, picture + 100}) {
            for (int screenBits : {24, 32}) {
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", " +
                             std::to_string(frameBytes) + " bytes on " +
                             std::to_string(screenBits));
                fixtures::AviFixtureSpec spec;
                spec.video.width = width;
                spec.video.height = height;
                spec.video.frameBytes = frameBytes;
                spec.video.sizedFrame = 2;
                MovieHarness h(screenBits);
                const std::string path = h.Write({}, "movie.avi");
                ASSERT_TRUE(fixtures::WriteFixtureAvi(path, spec));
                std::deque<std::string> queue{path};
                ASSERT_TRUE(h.movie.OpenMovie(queue));
                int32_t frame = 2;
                Avi(h.movie).ShowAviFrameAt(frame);
                const std::vector<uint8_t> shown = fixtures::FrameSlot0(h.movie);
                const std::vector<uint8_t> sample = fixtures::FixtureFrameBytes(spec.video, 2);
                const size_t copied = screenBits == 24 ? std::min(sample.size(), shown.size()) : 0;
                if (screenBits == 32 && frameBytes > picture) {
                    EXPECT_NE(shown, std::vector<uint8_t>(shown.size(), 0));  // converted
                    continue;
                }
                EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + copied, sample.begin()));
                EXPECT_TRUE(std::all_of(shown.begin() + copied, shown.end(),
                                        [](uint8_t b) { return b == 0; }));
            }
        }
    }
}

struct CodecCase {
    const char* codec;
    int screenBits;
};

// Coded pictures go through the decompressor into the screen's own format (on 8-bit screens,
// the decompressor's 3-3-2 colours, which become the movie's palette).
TEST(AviPictures, CodedPicturesDecodeIntoTheScreenFormat) {
    const CodecCase cases[] = {{"cinepak", 32}, {"cinepak", 24},  {"cinepak", 16},
                               {"cinepak", 8},  {"msvideo1", 32}, {"msvideo1", 15}};
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " on " + std::to_string(c.screenBits));
        const AviMovie avi = BuildAviMovie({.width = 32, .frames = 8, .codec = c.codec});
        ASSERT_FALSE(avi.bytes.empty());
        MovieHarness h(c.screenBits);
        ASSERT_TRUE(h.Open(avi.bytes));
        Movie& m = h.movie;
        const BitmapInfo& output = *h.screen.m_pBitmapInfo;
        EXPECT_FALSE(Avi(m).Uncompressed());
        ASSERT_NE(Avi(m).Codec(), nullptr);
        EXPECT_EQ(m.Comment(), c.codec);
        EXPECT_EQ(output.bmiHeader.biBitCount, c.screenBits == 15 ? 16 : c.screenBits);
        EXPECT_EQ(m.m_stride, RowStride(output.bmiHeader.biBitCount, 32));
        if (c.screenBits == 8) {
            EXPECT_TRUE(HasColourTable332(output.bmiColors));
        }
        for (int32_t f = 0; f < 8; ++f) {
            fixtures::DecodeAviFrameThroughRing(m, f);
            EXPECT_EQ(fixtures::ClosestPicture(m.FrameSlots()[0], output, avi.pictures), f);
        }
    }
}

// Showing a chosen frame of coded pictures starts from the key frame at or before it, and
// moves the frame there; raw pictures show the frame itself.
TEST(AviPictures, ShowFrameAtDecodesFromTheKeyFrameAtOrBefore) {
    const AviMovie avi =
        BuildAviMovie({.width = 32, .frames = 8, .codec = "cinepak", .keyFrameInterval = 3});
    ASSERT_FALSE(avi.keyFrames[1]);
    ASSERT_TRUE(avi.keyFrames[3]);
    auto keyFrameAtOrBefore = [&avi](int32_t frame) {
        while (!avi.keyFrames[static_cast<size_t>(frame)]) --frame;
        return frame;
    };
    MovieHarness h(32);
    ASSERT_TRUE(h.Open(avi.bytes));
    for (int32_t asked : {5, 1, 7, 3, 0, 2}) {
        int32_t frame = asked;
        Avi(h.movie).ShowAviFrameAt(frame);
        EXPECT_EQ(frame, keyFrameAtOrBefore(asked)) << asked;
        EXPECT_EQ(fixtures::ClosestPicture(h.movie.FrameSlots()[0], *h.screen.m_pBitmapInfo,
                                           avi.pictures),
                  frame);
    }
    int32_t beyond = 8;
    Avi(h.movie).ShowAviFrameAt(beyond);
    EXPECT_EQ(beyond, 8);
}

}  // namespace
}  // namespace pelmora
