// AVI movies in the playback engine: the first picture at the open, every frame and the whole
// sound in order when played, the sound of a start in mid-movie, and a chosen frame of coded
// pictures shown from its key frame.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/engine_harness.h"

namespace pelmora {
namespace {

using fixtures::AviMovie;
using fixtures::BuildAviMovie;
using fixtures::EngineHarness;

constexpr int kFrames = 20;

std::string Slot0Mismatch(const EngineHarness& e, const fixtures::RgbPicture& picture) {
    return fixtures::DibMismatch(e.Slot(0), *e.player.m_screen.m_pBitmapInfo,
                                 fixtures::ScreenDibFormat(32), picture, 0);
}

TEST(AviPlayback, PlaysEveryFrameAndAllOfItsSound) {
    const AviMovie avi = BuildAviMovie(fixtures::WithSound({.frames = kFrames}));
    EngineHarness e(32);
    ASSERT_TRUE(e.Open(avi.bytes, "movie.avi"));
    EXPECT_EQ(Slot0Mismatch(e, avi.pictures[0]), "");

    std::vector<int32_t> shown;
    e.headless.PlayToEnd([&](int32_t frame) {
        shown.push_back(frame);
        EXPECT_EQ(Slot0Mismatch(e, avi.pictures[static_cast<size_t>(frame)]), "") << frame;
    });
    std::vector<int32_t> everyFrame(kFrames);
    std::iota(everyFrame.begin(), everyFrame.end(), 0);
    EXPECT_EQ(shown, everyFrame);
    EXPECT_EQ(e.device.bytes(), avi.sound);
}

// Started at frame 9 (600 ms at 15 frames a second), the sound starts at the sample of 600 ms.
TEST(AviPlayback, ASoundStartedInMidMovieStartsAtTheFramesTime) {
    const AviMovie avi = BuildAviMovie(fixtures::WithSound({.frames = kFrames}));
    EngineHarness e(32);
    ASSERT_TRUE(e.Open(avi.bytes, "movie.avi"));
    e.player.m_curFrame = 9;
    e.player.OnPlay();
    ASSERT_EQ(e.player.State(), PlayState::Playing);
    const std::vector<uint8_t> heard = e.device.bytes();
    const size_t start = 600 * 22050 / 1000 * 2;
    ASSERT_GT(heard.size(), 0u);
    ASSERT_LE(start + heard.size(), avi.sound.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), avi.sound.begin() + start));
}

TEST(AviPlayback, AChosenFrameOfCodedPicturesIsShownFromItsKeyFrame) {
    const AviMovie avi =
        BuildAviMovie({.width = 32, .frames = kFrames, .codec = "cinepak", .keyFrameInterval = 4});
    ASSERT_TRUE(avi.keyFrames[4]);
    ASSERT_FALSE(avi.keyFrames[6]);
    EngineHarness e(32);
    ASSERT_TRUE(e.Open(avi.bytes, "movie.avi"));
    e.player.m_curFrame = 6;
    e.player.ShowFrameAt();
    EXPECT_EQ(e.player.m_curFrame, 4);
    EXPECT_EQ(e.view.position, 4);
    EXPECT_EQ(fixtures::ClosestPicture(e.player.m_movie.FrameSlots()[0],
                                       *e.player.m_screen.m_pBitmapInfo, avi.pictures),
              4);
}

}  // namespace
}  // namespace pelmora
