// The tick's choice of its next deadline, on the manual timer following the deadlines asked for
// as the thread timer does: each frame on the tick whose clock first reaches its due time, no
// more ticks than one a period and one a frame, and the same pictures and sound as on a timer
// that keeps to its period.
// ctest labels: playback

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/engine_harness.h"
#include "fixtures/film_writer.h"

namespace pelmora {
namespace {

using fixtures::EngineHarness;
using fixtures::SivFamilyParams;
using fixtures::WriteSivFamilyMovie;

struct DeadlineCase {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* name;
    int correction = 0;
};

std::vector<DeadlineCase> Cases() {
    std::vector<DeadlineCase> cases;
    // 66.7 ms frames on 33 ms ticks: due times of 66, 133, 200 ms...
    cases.push_back({"SjV 4/60 s",
                     WriteSivFamilyMovie(SivFamilyParams{.kind = MovieKind::SjV,
                                                         .width = 8,
                                                         .height = 4,
                                                         .frameCount = 40,
                                                         .soundFormat = fixtures::kSiv22050Mono})
                         .bytes,
                     "movie.vdt"});
    cases.push_back({"AVI 15 fps",
                     fixtures::BuildAviMovie(fixtures::WithSound({.width = 8, .frames = 40})).bytes,
                     "movie.avi"});
    // Frames shorter and longer than a tick, sound fed between them.
    cases.push_back({"FILM of uneven frames",
                     fixtures::WriteFilmMovie({.width = 16,
                                               .height = 16,
                                               .frameCount = 8,
                                               .durations = {40, 7, 90, 13, 41, 200, 4, 40}})
                         .bytes,
                     "movie.vdt"});
    // One frame a second on 500 ms ticks, the clock scaled both ways.
    for (const int correction : {0, 99, -99, 37}) {
        cases.push_back({"SjV 1 fps",
                         WriteSivFamilyMovie(SivFamilyParams{.kind = MovieKind::SjV,
                                                             .width = 8,
                                                             .height = 4,
                                                             .frameCount = 6,
                                                             .vsyncsPerFrame = 60})
                             .bytes,
                         "movie.vdt", correction});
    }
    return cases;
}

int32_t Corrected(int32_t clockMs, int correction) {
    return static_cast<int32_t>(std::trunc((kTimingCorrectionScale + correction) *
                                           static_cast<double>(clockMs) / kTimingCorrectionScale));
}

TEST(NextDeadline, EachFrameComesOnTheTickWhoseClockFirstReachesItsDueTime) {
    for (const DeadlineCase& c : Cases()) {
        SCOPED_TRACE(::testing::Message() << c.what << ", correction " << c.correction);
        EngineHarness engine;
        ASSERT_FALSE(c.bytes.empty());
        ASSERT_TRUE(engine.Open(c.bytes, c.name)) << engine.headless.OpenFailureReason();
        Player& player = engine.player;
        const MovieReader& reader = player.m_movie.Reader();
        const int32_t frames = player.m_movie.FrameCount();
        player.SetTimingCorrection(c.correction);
        engine.timer.FollowDeadlines(true);
        player.OnPlay();
        ASSERT_EQ(player.State(), PlayState::Playing);
        const int32_t period = player.m_movie.TickPeriod();

        int shownFrames = 0, ticks = 0, ticksSinceFrame = 0;
        int32_t lastDueClock = player.ClockMs();
        while (player.m_tick.m_decodeFrame.load() > 0 && ticks < 100000) {
            const int32_t f = player.m_tick.m_decodeFrame.load();
            const int32_t due = reader.DueTime(f);
            const int decoded = player.m_tick.m_framesDecoded.load();
            const int32_t delay = engine.timer.NextDelayMs();
            ASSERT_GE(delay, 1);
            ASSERT_LE(delay, period);
            engine.TickAndStep();
            ++ticks;
            ++ticksSinceFrame;
            // Without a device that plays, the clock is the timer's time.
            ASSERT_EQ(player.ClockMs(), engine.timer.NowMs());
            const int32_t t = Corrected(player.ClockMs(), c.correction);
            ASSERT_EQ(player.m_tick.m_framesDecoded.load() != decoded, t >= due)
                << "frame " << f << " due at " << due << ", corrected clock " << t;
            if (t < due) continue;
            // Not passed over: the tick before had not reached it.
            EXPECT_LE(t - due, 1) << "frame " << f;
            EXPECT_LT(Corrected(player.ClockMs() - delay, c.correction), due) << "frame " << f;
            // A tick a period and one for the frame.
            const int32_t interval = player.ClockMs() - lastDueClock;
            EXPECT_LE(ticksSinceFrame, (interval + period - 1) / period + 1) << "frame " << f;
            lastDueClock = player.ClockMs();
            ticksSinceFrame = 0;
            ++shownFrames;
        }
        EXPECT_EQ(shownFrames, frames - 1);
        // After the last frame the end comes a period later.
        EXPECT_EQ(engine.timer.NextDelayMs(), period);
    }
}

// The deadlines change when frames come, not what is read, decoded, presented or played.
TEST(NextDeadline, ATickAfterAStallMovesTheClockByOnePeriodAtMost) {
    const DeadlineCase c = Cases().front();
    EngineHarness engine;
    ASSERT_TRUE(engine.Open(c.bytes, c.name));
    Player& player = engine.player;
    player.OnPlay();
    ASSERT_EQ(player.State(), PlayState::Playing);
    const int32_t period = player.m_movie.TickPeriod();
    const int decoded = player.m_tick.m_framesDecoded.load();
    const int32_t before = player.ClockMs();
    // An hour of dropped deadlines, as after a suspend of the system.
    (void)player.OnTimerTick(TimerTick{3'600'000, false});
    EXPECT_LE(player.ClockMs() - before, period + std::max(1, period / kSteerDivisor));
    EXPECT_LE(player.m_tick.m_framesDecoded.load() - decoded, 1);
}

TEST(NextDeadline, FollowingThemShowsTheSamePicturesAndPlaysTheSameSound) {
    for (const DeadlineCase& c : Cases()) {
        SCOPED_TRACE(::testing::Message() << c.what << ", correction " << c.correction);
        std::vector<int32_t> shown[2];
        std::vector<uint8_t> sound[2];
        std::vector<uint8_t> lastPicture[2];
        for (const bool follow : {false, true}) {
            EngineHarness engine;
            ASSERT_TRUE(engine.Open(c.bytes, c.name));
            engine.player.SetTimingCorrection(c.correction);
            engine.timer.FollowDeadlines(follow);
            engine.headless.PlayToEnd([&](int32_t frame) { shown[follow].push_back(frame); });
            sound[follow] = engine.device.bytes();
            lastPicture[follow] = engine.Slot(0);
        }
        EXPECT_FALSE(shown[0].empty());
        EXPECT_EQ(shown[1], shown[0]);
        EXPECT_EQ(sound[1], sound[0]);
        EXPECT_EQ(lastPicture[1], lastPicture[0]);
    }
}

}  // namespace
}  // namespace pelmora
