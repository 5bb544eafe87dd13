// The picture on the sound's clock: the bounded steering rule, and the engine on the manual
// timer with a device that plays in simulated time, faster or slower than the timer.
// ctest labels: playback

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fixtures/movie_writers.h"
#include "fixtures/paced_wave_device.h"
#include "fixtures/temp_dir.h"
#include "playback/player.h"
#include "playback/recording_view.h"
#include "playback/sound_clock.h"

namespace pelmora {
namespace {

using fixtures::PacedWaveDevice;

TEST(SteerStep, TakesAQuarterOfTheDifferenceWithinABoundOfThePeriod) {
    const struct {
        double errorMs;
        int32_t periodMs;
        int32_t step;
    } cases[] = {
        {0.0, 33, 0},    {1.9, 33, 0},      {-1.9, 33, 0},         {2.0, 33, 1},
        {-2.0, 33, -1},  {60.0, 33, 1},     {-60.0, 33, -1},       {6.0, 500, 2},
        {40.0, 500, 10}, {200.0, 500, 15},  {-200.0, 500, -15},    {999.0, 33, 1},
        {1001.0, 33, 0}, {-5000.0, 500, 0}, {std::nan(""), 33, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SteerStep(c.errorMs, c.periodMs), c.step)
            << c.errorMs << " ms behind, " << c.periodMs << " ms ticks";
    }
}

// A 16 x 8 SjV movie with 22050 Hz mono sound, 4/60 s frames (33 ms ticks), played on the
// manual timer while the paced device plays the same milliseconds of its own time per tick.
class PacedPlayback {
  public:
    explicit PacedPlayback(double speed, int32_t frames = 600, bool silent = false,
                           int32_t soundBytesPerChunk = 0)
        : device(speed) {
        const auto written = fixtures::WriteSivFamilyMovie(fixtures::SivFamilyParams{
            .kind = MovieKind::SjV,
            .width = 16,
            .height = 8,
            .frameCount = frames,
            .soundFormat = silent ? fixtures::kSivSilent : fixtures::kSiv22050Mono,
            .skipLength = soundBytesPerChunk});
        opened = player.Init(DisplayFormatForBits(32));
        player.m_window.m_fileQueue.push_back(dir.Write("paced.vdt", written.bytes));
        player.StepPlayback();
        opened = opened && player.State() == PlayState::Stopped;
    }

    // The timer follows the deadlines the tick asks for, as the thread timer does.
    void FollowDeadlines() {
        follow = true;
        timer.FollowDeadlines(true);
    }
    // One tick of the timer and one idle pass.
    void Tick() {
        device.Advance(follow ? timer.NextDelayMs() : player.m_movie.TickPeriod());
        timer.Tick();
        player.StepPlayback();
    }
    double SoundMs() const {
        return static_cast<double>(device.Played().bytes) * 1000.0 /
               static_cast<double>(player.m_waveOut.BytesPerSecond());
    }

    fixtures::TempDir dir;
    RecordingView view;
    PacedWaveDevice device;
    ManualMediaTimer timer;
    Player player{view, device, timer};
    bool opened = false;
    bool follow = false;
};

TEST(SoundClock, TheClockFollowsADeviceFasterOrSlowerThanTheTimerWithoutSkippingFrames) {
    for (const double speed : {1.002, 0.998, 1.01, 0.99}) {
        PacedPlayback run(speed);
        ASSERT_TRUE(run.opened);
        run.player.OnPlay();
        const int32_t period = run.player.m_movie.TickPeriod();
        double worst = 0;
        int32_t clock = run.player.ClockMs();
        while (run.player.State() == PlayState::Playing && run.device.Played().playing) {
            run.Tick();
            // Never more than a 1 ms change of pace per tick, and never backwards.
            EXPECT_LE(std::abs(run.player.ClockMs() - clock - period), 1) << speed;
            clock = run.player.ClockMs();
            if (run.device.Played().playing)
                worst = std::max(worst, std::fabs(run.player.ClockMs() - run.SoundMs()));
            // Each decoded frame is presented: none is passed over.
            ASSERT_EQ(run.player.m_window.m_framesShown, run.player.m_tick.m_framesDecoded.load())
                << speed;
        }
        // 40 s of sound: on the timer alone the picture would end 80 ms (0.2 %) to 400 ms (1 %)
        // away from the sound.
        EXPECT_GT(run.SoundMs(), 39000.0) << speed;
        EXPECT_LE(worst, 3.0) << speed;
    }
}

// On the deadlines the tick asks for, each frame comes on the tick whose clock first reaches its
// due time, at most a millisecond past it, while the steering keeps the picture on the sound.
TEST(SoundClock, OnTheDeadlinesAskedForFramesComeWhenDueAndStayWithTheSound) {
    for (const double speed : {1.002, 0.998, 1.01, 0.99}) {
        PacedPlayback run(speed);
        ASSERT_TRUE(run.opened);
        run.FollowDeadlines();
        Player& player = run.player;
        player.OnPlay();
        double worst = 0;
        int frames = 0;
        while (player.State() == PlayState::Playing && run.device.Played().playing) {
            const int32_t f = player.m_tick.m_decodeFrame.load();
            const int32_t due = player.m_movie.Reader().DueTime(f);
            const int decoded = player.m_tick.m_framesDecoded.load();
            run.Tick();
            const bool reached = f > 0 && player.ClockMs() >= due;
            ASSERT_EQ(player.m_tick.m_framesDecoded.load() != decoded, reached)
                << speed << ": frame " << f << " due at " << due << ", clock " << player.ClockMs();
            if (reached) {
                EXPECT_LE(player.ClockMs() - due, 1) << speed << ": frame " << f;
                ++frames;
            }
            if (run.device.Played().playing)
                worst = std::max(worst, std::fabs(player.ClockMs() - run.SoundMs()));
            ASSERT_EQ(player.m_window.m_framesShown, player.m_tick.m_framesDecoded.load()) << speed;
        }
        EXPECT_GT(frames, 580) << speed;
        EXPECT_LE(worst, 3.0) << speed;
    }
}

// Each chunk holds one buffer of sound, and a file may store a little less than its frame
// lasts: there a buffer is a frame's time. Counted as sound of its own length, the picture
// would follow the shorter sound, read ahead no faster than it plays and run it dry.
TEST(SoundClock, ChunksWithLessSoundThanTheirFrameNeverRunTheSoundDry) {
    PacedPlayback run(1.0, 600, false, 2900);  // 2900 bytes where the frame lasts 2940
    ASSERT_TRUE(run.opened);
    run.player.OnPlay();
    const int32_t bufferBytes = run.player.m_waveOut.m_ring.m_waveBufferBytes;
    const int64_t allSound = int64_t{600} * bufferBytes;
    const double frameMs = 4 * 1000.0 / 60;
    while (run.player.State() == PlayState::Playing && run.device.Played().bytes < allSound) {
        run.Tick();
        const int64_t played = run.device.Played().bytes;
        if (played == allSound) break;
        ASSERT_TRUE(run.device.Played().playing) << "dry after " << played << " bytes";
        EXPECT_NEAR(run.player.ClockMs(), static_cast<double>(played) * frameMs / bufferBytes, 3.0);
    }
}

// A correction set for a card 0.5 % fast, as the setting is meant to be used, no longer moves
// the picture away from what is heard once the clock follows the sound: over ten minutes each
// frame comes within 20 ms of its sound, with the correction or without it.
TEST(SoundClock, WhileTheSoundIsFollowedTheCorrectionLeavesThePictureOnIt) {
    for (const int correction : {0, 50, 99, -99}) {
        PacedPlayback run(1.005, 9000);  // ten minutes of 4/60 s frames
        ASSERT_TRUE(run.opened);
        run.FollowDeadlines();
        Player& player = run.player;
        player.SetTimingCorrection(correction);
        player.OnPlay();
        double worst = 0;
        int frames = 0;
        while (player.State() == PlayState::Playing && run.device.Played().playing) {
            const int32_t f = player.m_tick.m_decodeFrame.load();
            const int decoded = player.m_tick.m_framesDecoded.load();
            run.Tick();
            if (player.m_tick.m_framesDecoded.load() == decoded || f <= 0) continue;
            worst = std::max(worst, std::fabs(player.m_movie.Reader().DueTime(f) - run.SoundMs()));
            ++frames;
        }
        EXPECT_GT(frames, 8900) << correction;
        EXPECT_LE(worst, 20.0) << correction;
    }
}

// With no sound to follow the correction scales the clock as it always did: at +50 a movie of
// 40 s ends 0.5 % sooner, at -50 0.5 % later.
TEST(SoundClock, WithNoSoundToFollowTheCorrectionScalesTheClock) {
    const struct {
        const char* what;
        bool silent;
        bool reportsPosition;
    } cases[] = {
        {"silent movie", true, true},
        {"a device that cannot tell its position", false, false},
    };
    for (const auto& c : cases) {
        for (const int correction : {50, -50}) {
            PacedPlayback run(1.0, 600, c.silent);
            ASSERT_TRUE(run.opened);
            run.device.SetReportsPosition(c.reportsPosition);
            run.player.SetTimingCorrection(correction);
            run.player.OnPlay();
            for (int tick = 0; tick < 5000 && run.player.State() == PlayState::Playing; ++tick) {
                run.Tick();
            }
            ASSERT_EQ(run.player.State(), PlayState::Idle) << c.what;
            const double scale = (kTimingCorrectionScale + correction) / 10000.0;
            EXPECT_NEAR(run.player.ClockMs(), 40000 / scale, run.player.m_movie.TickPeriod())
                << c.what << ", correction " << correction;
        }
    }
}

TEST(SoundClock, WithoutAPlayingDeviceTheTimerAloneRunsTheClock) {
    // A device that cannot tell its position, a silent movie, and a device that stalls.
    const struct {
        const char* what;
        bool reportsPosition;
        bool silent;
        bool paused;
    } cases[] = {
        {"no position", false, false, false},
        {"silent movie", true, true, false},
        {"device paused behind the engine's back", true, false, true},
    };
    for (const auto& c : cases) {
        PacedPlayback run(1.01, 100, c.silent);
        ASSERT_TRUE(run.opened);
        run.device.SetReportsPosition(c.reportsPosition);
        run.player.OnPlay();
        if (c.paused) run.device.Pause();
        const int32_t start = run.player.ClockMs();
        for (int tick = 1; tick <= 90; ++tick) {
            run.Tick();
            ASSERT_EQ(run.player.ClockMs(), start + tick * run.player.m_movie.TickPeriod())
                << c.what;
        }
    }
}

TEST(SoundClock, PausingHoldsSoundAndPictureTogether) {
    PacedPlayback run(0.998);
    ASSERT_TRUE(run.opened);
    run.player.OnPlay();
    for (int tick = 0; tick < 300; ++tick) run.Tick();
    run.player.OnPlay();
    ASSERT_EQ(run.player.State(), PlayState::Paused);
    const int32_t clock = run.player.ClockMs();
    for (int tick = 0; tick < 100; ++tick) run.Tick();
    EXPECT_EQ(run.player.ClockMs(), clock);
    run.player.OnPlay();
    for (int tick = 0; tick < 300; ++tick) run.Tick();
    EXPECT_NEAR(run.player.ClockMs(), run.SoundMs(), 3.0);
}

}  // namespace
}  // namespace pelmora
