// AVI movies in the playback engine: the first picture at the open, every frame and the whole
// sound in order when played, the sound of a start in mid-movie, and a chosen frame of coded
// pictures shown from its key frame.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/engine_harness.h"
#include "fixtures/paced_wave_device.h"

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
    e.player.m_window.m_curFrame = 9;
    e.player.OnPlay();
    ASSERT_EQ(e.player.State(), PlayState::Playing);
    const std::vector<uint8_t> heard = e.device.bytes();
    const size_t start = 600 * 22050 / 1000 * 2;
    ASSERT_GT(heard.size(), 0u);
    ASSERT_LE(start + heard.size(), avi.sound.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), avi.sound.begin() + start));
}

// Sound chunks shorter than a tick, as muxers write them by default (44.1 kHz stereo, 4096-byte
// chunks of 23 ms at 15 frames a second; 33 ms chunks at 10), played on the manual timer while a
// device plays in simulated time: it never runs dry before the last byte, and every byte of the
// sound reaches it once. A device 10 % slow that cannot tell its position leaves the sound
// behind the picture: the end waits for the last chunk to be queued.
TEST(AviPlayback, ShortSoundChunksKeepTheDevicePlayingToTheLastByte) {
    const struct {
        const char* what;
        uint32_t rate;  // frames a second
        int32_t blocksPerChunk;
        int frames;
        double speed = 1.0;
        bool reportsPosition = true;
    } cases[] = {
        {"15 fps, 23 ms chunks", 15, 1024, 60},
        {"10 fps, 33 ms chunks", 10, 1470, 40},
        {"15 fps, chunks of a whole frame", 15, 2940, 30},
        {"a slow device without a position", 15, 1024, 60, 0.9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::AviMovieSpec spec =
            fixtures::WithSound({.frames = c.frames, .rate = c.rate},
                                fixtures::PcmSound(44100, 16, 2, true, c.blocksPerChunk));
        spec.soundKeepsTime = true;
        const AviMovie avi = BuildAviMovie(spec);
        ASSERT_FALSE(avi.bytes.empty());

        fixtures::TempDir dir;
        RecordingView view;
        fixtures::PacedWaveDevice device(c.speed);
        device.SetReportsPosition(c.reportsPosition);
        ManualMediaTimer timer;
        Player player{view, device, timer};
        ASSERT_TRUE(player.Init(DisplayFormatForBits(32)));
        player.m_window.m_fileQueue.push_back(dir.Write("short-chunks.avi", avi.bytes));
        player.StepPlayback();
        ASSERT_TRUE(player.m_waveOut.IsOpen());
        player.OnPlay();
        const int32_t period = player.m_movie.TickPeriod();
        for (int tick = 0; tick < 10000 && player.State() == PlayState::Playing; ++tick) {
            device.Advance(period);
            timer.Tick();
            player.StepPlayback();
        }
        EXPECT_NE(player.State(), PlayState::Playing);
        const auto total = static_cast<int64_t>(avi.sound.size());
        EXPECT_EQ(device.QueuedBytes(), total);
        for (const int64_t dry : device.DryAfterBytes()) {
            EXPECT_EQ(dry, total) << "dry after " << dry << " of " << total << " bytes";
        }
        // The end came on the picture's clock, which followed the sound: all of it was heard
        // but what a tick's steering leaves.
        if (c.reportsPosition) {
            EXPECT_GE(device.Played().bytes, total - total / 100);
        }
    }
}

TEST(AviPlayback, AChosenFrameOfCodedPicturesIsShownFromItsKeyFrame) {
    const AviMovie avi =
        BuildAviMovie({.width = 32, .frames = kFrames, .codec = "cinepak", .keyFrameInterval = 4});
    ASSERT_TRUE(avi.keyFrames[4]);
    ASSERT_FALSE(avi.keyFrames[6]);
    EngineHarness e(32);
    ASSERT_TRUE(e.Open(avi.bytes, "movie.avi"));
    e.player.m_window.m_curFrame = 6;
    e.player.ShowFrameAt();
    EXPECT_EQ(e.player.m_window.m_curFrame, 4);
    EXPECT_EQ(e.view.position, 4);
    EXPECT_EQ(fixtures::ClosestPicture(e.player.m_movie.FrameSlots()[0],
                                       *e.player.m_screen.m_pBitmapInfo, avi.pictures),
              4);
}

}  // namespace
}  // namespace pelmora
