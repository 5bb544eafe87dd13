// The playback state machine on the manual timer: opening queued movies, presenting decoded
// frames, scanning, and the ends of movies.
// ctest labels: playback

#include <gtest/gtest.h>

#include "fixtures/engine_harness.h"

namespace pelmora {
namespace {

using fixtures::EngineHarness;
using fixtures::SivFamilyParams;
using fixtures::WriteSivFamilyMovie;
using fixtures::WriteXvdMovie;
using fixtures::XvdParams;

std::vector<uint8_t> SivMovie(int frames, fixtures::SivSoundFormat sound = fixtures::kSiv22050Mono,
                              int vsyncs = 2) {
    SivFamilyParams params;
    params.frameCount = frames;
    params.vsyncsPerFrame = vsyncs;
    params.soundFormat = sound;
    return WriteSivFamilyMovie(params).bytes;
}

TEST(StateMachine, IdleWithAnEmptyQueueHasNothingToDo) {
    EngineHarness engine;
    EXPECT_FALSE(engine.player.StepPlayback());
    EXPECT_EQ(engine.player.State(), PlayState::Idle);
    EXPECT_FALSE(engine.player.MovieOpen());
}

TEST(StateMachine, OpeningShowsTheHeaderPictureAndSetsUpTheWindow) {
    EngineHarness engine;
    const auto written = WriteSivFamilyMovie(SivFamilyParams{.frameCount = 7});
    engine.Queue(fixtures::MakeArbitraryBytes(10, 1), "second.vdt");
    engine.player.m_window.m_fileQueue.push_front(engine.dir.Write("first.vdt", written.bytes));

    EXPECT_TRUE(engine.player.StepPlayback());
    EXPECT_EQ(engine.player.State(), PlayState::Stopped);
    EXPECT_FALSE(engine.player.StepPlayback());  // Stopped waits for a command
    EXPECT_EQ(engine.view.title, "first.vdt");
    EXPECT_EQ(engine.view.panes[kPaneFrameCount], "   7");
    EXPECT_EQ(engine.view.panes[kPaneQueue], " 1");
    EXPECT_EQ(engine.view.rangeMin, 0);
    EXPECT_EQ(engine.view.rangeMax, 6);
    ASSERT_EQ(engine.view.recentFiles.size(), 1u);
    EXPECT_TRUE(engine.view.positionBarEnabled);
    EXPECT_EQ(engine.Slot(0), engine.Converted(written.expected.headerPicture));
    for (const auto& window : engine.player.m_window.m_movieWnds)
        EXPECT_EQ(window.m_pBits, engine.player.m_movie.FrameSlots()[0]);
}

TEST(StateMachine, PositionBarIsEnabledOnlyForSeekableMovies) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool enabled;
    };
    const Case cases[] = {
        {"SiV with PCM", SivMovie(3), true},
        {"SjV silent", WriteSivFamilyMovie(SivFamilyParams{.kind = MovieKind::SjV}).bytes, true},
        {"SiV with ADPCM", SivMovie(3, fixtures::kSiv15600Adpcm), false},
        {"VPK", WriteSivFamilyMovie(SivFamilyParams{.kind = MovieKind::VPK}).bytes, false},
        {"XVD", WriteXvdMovie(XvdParams{}).bytes, false},
    };
    for (const Case& c : cases) {
        EngineHarness engine;
        ASSERT_TRUE(engine.Open(c.bytes)) << c.name;
        EXPECT_EQ(engine.view.positionBarEnabled, c.enabled) << c.name;
    }
}

TEST(StateMachine, AFileThatDoesNotOpenIsSkippedAndTheNextOneIsTriedOnTheNextPass) {
    EngineHarness engine;
    engine.Queue(fixtures::MakeArbitraryBytes(100, 7), "garbage.vdt");
    engine.Queue(SivMovie(3), "good.vdt");
    EXPECT_TRUE(engine.player.StepPlayback());
    EXPECT_EQ(engine.player.State(), PlayState::Idle);
    EXPECT_EQ(engine.player.m_window.m_fileQueue.size(), 1u);
    EXPECT_TRUE(engine.player.StepPlayback());
    EXPECT_EQ(engine.player.State(), PlayState::Stopped);
    EXPECT_EQ(engine.view.title, "good.vdt");
}

TEST(StateMachine, AutoPlayStartsAtOnceAndEveryDecodedFrameIsPresented) {
    EngineHarness engine;
    engine.player.m_options.m_autoPlay = 1;
    const auto written = WriteSivFamilyMovie(SivFamilyParams{.frameCount = 20});
    engine.Queue(written.bytes);
    engine.player.StepPlayback();
    ASSERT_EQ(engine.player.State(), PlayState::Playing);
    EXPECT_EQ(engine.Slot(0), engine.Converted(written.expected.pictures[0]));

    int presented = 1;
    while (engine.player.State() == PlayState::Playing) {
        const int before = engine.player.m_window.m_framesShown;
        engine.TickAndStep();
        if (engine.player.m_window.m_framesShown != before) {
            ASSERT_EQ(engine.Slot(0), engine.Converted(written.expected.pictures[presented]))
                << "frame " << presented;
            ++presented;
        }
    }
    EXPECT_EQ(presented, 20);
    EXPECT_EQ(engine.player.State(), PlayState::Idle);
    EXPECT_EQ(engine.view.panes[kPanePlay], "100.0％");
    EXPECT_EQ(engine.view.playMenuText, "&Play\tCtrl+P");
    EXPECT_TRUE(engine.player.MovieOpen());  // Eject stops a movie; it does not close it
}

TEST(StateMachine, DisplayRateCountsFramesThatWereNeverPresented) {
    EngineHarness engine;
    ASSERT_TRUE(engine.Open(SivMovie(10)));
    engine.player.OnPlay();
    // Ticks without idle passes: the decoded frames are never shown.
    while (engine.player.m_tick.m_decodeFrame.load() != -1) engine.timer.Tick();
    engine.player.StepPlayback();
    EXPECT_EQ(engine.view.panes[kPanePlay], DisplayRateText(0, 9));
    EXPECT_EQ(engine.view.panes[kPanePlay], "10.0％");
}

TEST(StateMachine, TheEndOfAMovieOpensTheNextQueuedOne) {
    EngineHarness engine;
    engine.player.m_options.m_autoPlay = 1;
    engine.Queue(SivMovie(4), "a.vdt");
    engine.Queue(SivMovie(5), "b.vdt");
    engine.player.StepPlayback();
    engine.RunWhilePlaying();
    EXPECT_EQ(engine.player.State(), PlayState::Idle);
    engine.player.StepPlayback();
    EXPECT_EQ(engine.view.title, "b.vdt");
    EXPECT_EQ(engine.player.State(), PlayState::Playing);
}

TEST(StateMachine, LoopingRequeuesEveryMovieInOrder) {
    EngineHarness engine;
    engine.player.m_options.m_autoPlay = 1;
    engine.player.m_options.m_loop = 1;
    for (const char* name : {"a.vdt", "b.vdt", "c.vdt"}) engine.Queue(SivMovie(3), name);
    std::vector<std::string> titles;
    for (int pass = 0; pass < 2000 && titles.size() < 7; ++pass) {
        const std::string before = engine.view.title;
        engine.TickAndStep();
        if (engine.player.State() == PlayState::Idle) engine.player.StepPlayback();
        if (engine.view.title != before || titles.empty()) titles.push_back(engine.view.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"a.vdt", "b.vdt", "c.vdt", "a.vdt", "b.vdt",
                                                "c.vdt", "a.vdt"}));
}

TEST(StateMachine, LoopingAloneRestartsTheMovieAtFrameZero) {
    EngineHarness engine;
    engine.player.m_options.m_loop = 1;
    ASSERT_TRUE(engine.Open(SivMovie(5)));
    engine.player.OnPlay();
    int restarts = 0;
    for (int pass = 0; pass < 200; ++pass) {
        const int decodedBefore = engine.player.m_tick.m_framesDecoded.load();
        engine.TickAndStep();
        ASSERT_EQ(engine.player.State(), PlayState::Playing);
        if (engine.player.m_tick.m_framesDecoded.load() < decodedBefore) ++restarts;
    }
    EXPECT_GE(restarts, 2);
    EXPECT_EQ(engine.view.title, "movie.vdt");
}

TEST(StateMachine, QuitAtEndClosesTheProgramUnlessMoreMoviesAreQueued) {
    for (int loop = 0; loop < 2; ++loop) {
        EngineHarness engine;
        engine.player.m_options.m_quitAtEnd = 1;
        engine.player.m_options.m_loop = loop;
        ASSERT_TRUE(engine.Open(SivMovie(3)));
        engine.player.OnPlay();
        engine.RunWhilePlaying();
        EXPECT_TRUE(engine.view.closePosted) << "loop " << loop;
        EXPECT_EQ(engine.player.State(), PlayState::Idle);
    }
    EngineHarness engine;
    engine.player.m_options.m_quitAtEnd = 1;
    ASSERT_TRUE(engine.Open(SivMovie(3)));
    engine.Queue(SivMovie(3), "next.vdt");
    engine.player.OnPlay();
    engine.RunWhilePlaying();
    EXPECT_FALSE(engine.view.closePosted);
    engine.player.StepPlayback();
    EXPECT_EQ(engine.view.title, "next.vdt");
}

TEST(StateMachine, AFailedOpenShowsTheQueueAndQuitAtEndEndsWhenTheQueueRunsOut) {
    const struct {
        const char* name;
        int32_t quitAtEnd;
        bool movieBefore;  // a movie played to its end first, with the queue still full
        std::vector<const char*> queue;
        const char* pane;
        bool closePosted;
    } cases[] = {
        {"the only path fails", 1, false, {"bad.vdt"}, " 0", true},
        {"without quit-at-end", 0, false, {"bad.vdt"}, " 0", false},
        {"more paths wait", 1, false, {"bad.vdt", "bad2.vdt"}, " 1", false},
        {"after a movie's end", 1, true, {"bad.vdt"}, " 0", true},
    };
    for (const auto& c : cases) {
        EngineHarness engine;
        engine.player.m_options.m_quitAtEnd = c.quitAtEnd;
        if (c.movieBefore) {
            ASSERT_TRUE(engine.Open(SivMovie(3))) << c.name;
            engine.player.OnPlay();
        }
        for (const char* name : c.queue) engine.Queue(fixtures::MakeArbitraryBytes(100, 7), name);
        if (c.movieBefore) engine.RunWhilePlaying();
        EXPECT_FALSE(engine.view.closePosted) << c.name;
        EXPECT_TRUE(engine.player.StepPlayback()) << c.name;
        EXPECT_EQ(engine.view.panes[kPaneQueue], c.pane) << c.name;
        EXPECT_EQ(engine.view.closePosted, c.closePosted) << c.name;
        EXPECT_FALSE(engine.player.MovieOpen()) << c.name;
    }
    // With nothing queued there is no open to fail.
    EngineHarness engine;
    engine.player.m_options.m_quitAtEnd = 1;
    EXPECT_FALSE(engine.player.StepPlayback());
    EXPECT_FALSE(engine.view.closePosted);
}

TEST(StateMachine, HoldingFastForwardScansTwoFramesAPassAndStopsAtTheLast) {
    EngineHarness engine;
    ASSERT_TRUE(engine.Open(SivMovie(10)));
    engine.player.OnPlay();
    while (engine.player.m_window.m_curFrame < 6) engine.TickAndStep();
    ASSERT_EQ(engine.player.m_window.m_curFrame, 6);

    engine.view.pressed = {TransportButton::Forward};
    std::vector<int> shown;
    for (int pass = 0; pass < 4; ++pass) {
        engine.player.StepPlayback();
        shown.push_back(engine.player.m_window.m_curFrame);
    }
    EXPECT_EQ(engine.player.State(), PlayState::Scanning);
    EXPECT_FALSE(engine.timer.IsRunning());
    EXPECT_EQ(shown, (std::vector<int>{8, 9, 9, 9}));

    engine.view.pressed.clear();
    engine.player.StepPlayback();
    EXPECT_EQ(engine.player.State(), PlayState::Playing);
}

TEST(StateMachine, HoldingRewindStopsAtFrameZero) {
    EngineHarness engine;
    ASSERT_TRUE(engine.Open(SivMovie(10)));
    engine.player.OnPlay();  // m_curFrame is 1 once the start frame is shown
    engine.view.pressed = {TransportButton::Rewind};
    std::vector<int> shown;
    for (int pass = 0; pass < 3; ++pass) {
        engine.player.StepPlayback();
        shown.push_back(engine.player.m_window.m_curFrame);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 0}));
}

TEST(StateMachine, EveryFailedAllocationDuringAnOpenLeavesIdleAndTheQueueGoesOn) {
    for (int failAt = 1; failAt <= 12; ++failAt) {
        EngineHarness engine;
        engine.Queue(SivMovie(3, fixtures::kSiv15600Adpcm), "first.vdt");
        engine.Queue(SivMovie(3), "second.vdt");
        FailNthAllocation(failAt);
        engine.player.StepPlayback();
        FailNthAllocation(0);
        if (engine.player.MovieOpen()) {
            EXPECT_EQ(engine.view.title, "first.vdt");
            continue;
        }
        EXPECT_EQ(engine.player.State(), PlayState::Idle) << failAt;
        EXPECT_EQ(engine.view.messages, std::vector<std::string>{kMemoryMessage}) << failAt;
        engine.player.StepPlayback();
        EXPECT_EQ(engine.view.title, "second.vdt") << failAt;
        EXPECT_EQ(engine.player.State(), PlayState::Stopped) << failAt;
    }
}

TEST(StateMachine, ATimerThatCannotBeCreatedLeavesTheMovieStopped) {
    EngineHarness engine;
    ASSERT_TRUE(engine.Open(SivMovie(5)));
    engine.timer.FailSetEvent(true);
    engine.player.OnPlay();
    EXPECT_EQ(engine.player.State(), PlayState::Stopped);
    EXPECT_EQ(engine.player.m_window.m_curFrame, 0);
    EXPECT_EQ(engine.view.playMenuText, "&Play\tCtrl+P");
    EXPECT_TRUE(engine.view.messages.empty());
    engine.timer.FailSetEvent(false);
    engine.player.OnPlay();
    EXPECT_EQ(engine.player.State(), PlayState::Playing);
}

}  // namespace
}  // namespace pelmora
