// Transport commands: play, pause and resume, eject, single steps and the position bar, and
// how the toolbar, the File menu's first item and the status bar follow them.
// ctest labels: playback

#include <gtest/gtest.h>

#include <functional>

#include "fixtures/engine_harness.h"

namespace pelmora {
namespace {

using fixtures::EngineHarness;
using fixtures::SivFamilyParams;
using fixtures::WriteSivFamilyMovie;

struct Look {
    int firstImage;
    std::string menu;
    std::string pane;
};

void ExpectLook(const EngineHarness& engine, const Look& look, const char* when) {
    for (int position = 0; position < 3; ++position) {
        EXPECT_EQ(engine.view.toolbar[position].image, look.firstImage + position) << when;
    }
    EXPECT_EQ(engine.view.toolbar[0].button, TransportButton::Play) << when;
    EXPECT_EQ(engine.view.toolbar[1].button, TransportButton::Rewind) << when;
    EXPECT_EQ(engine.view.toolbar[2].button, TransportButton::Forward) << when;
    EXPECT_EQ(engine.view.playMenuText, look.menu) << when;
    EXPECT_EQ(engine.view.panes[kPanePlay], look.pane) << when;
}

class Transport : public ::testing::Test {
  protected:
    void SetUp() override {
        written = WriteSivFamilyMovie(
            SivFamilyParams{.frameCount = 50, .soundFormat = fixtures::kSiv22050Stereo});
        ASSERT_TRUE(engine.Open(written.bytes));
    }
    // Plays until frame `frame` has been presented (m_curFrame is then one more).
    void PlayUntilPresented(int frame) {
        if (engine.player.State() != PlayState::Playing) engine.player.OnPlay();
        while (engine.player.m_window.m_curFrame != frame + 1) engine.TickAndStep();
    }
    std::vector<uint8_t> Picture(int frame) {
        return engine.Converted(written.expected.pictures[frame]);
    }

    EngineHarness engine;
    fixtures::WrittenMovie written;
};

TEST_F(Transport, PlayPauseResumeAndEjectChangeTheLookOfTheControls) {
    engine.player.OnPlay();
    ExpectLook(engine, {8, "&Pause\tCtrl+P", "PLAY"}, "after start");
    engine.player.OnPlay();
    EXPECT_EQ(engine.player.State(), PlayState::Paused);
    EXPECT_TRUE(engine.timer.IsRunning());  // the ticks go on and do nothing
    ExpectLook(engine, {0, "&Play\tCtrl+P", "PAUSE"}, "after pause");
    engine.player.OnPlay();
    EXPECT_EQ(engine.player.State(), PlayState::Playing);
    ExpectLook(engine, {8, "Pause\tCtrl+P", "PLAY"}, "after resume");
    engine.player.OnEject();
    ExpectLook(engine, {0, "&Play\tCtrl+P", ""}, "after eject");
    EXPECT_EQ(engine.player.State(), PlayState::Idle);
    EXPECT_FALSE(engine.timer.IsRunning());
    EXPECT_GE(engine.device.counts().reset, 1);
}

TEST_F(Transport, EjectShowsFrameZeroAgainAndPlayStartsFromThere) {
    PlayUntilPresented(5);
    engine.player.OnEject();
    EXPECT_EQ(engine.Slot(0), engine.Converted(written.expected.headerPicture));
    EXPECT_EQ(engine.view.position, 0);
    EXPECT_EQ(engine.view.panes[kPaneFrame], "   0");
    EXPECT_TRUE(engine.player.MovieOpen());
    engine.player.OnPlay();
    EXPECT_EQ(engine.Slot(0), Picture(0));
}

TEST_F(Transport, EjectWithMoviesQueuedShowsNothingAndTheNextOneOpens) {
    PlayUntilPresented(3);
    engine.Queue(WriteSivFamilyMovie(SivFamilyParams{.frameCount = 4}).bytes, "next.vdt");
    const auto shown = engine.Slot(0);
    engine.player.OnEject();
    EXPECT_EQ(engine.Slot(0), shown);
    engine.player.StepPlayback();
    EXPECT_EQ(engine.view.title, "next.vdt");
}

TEST_F(Transport, StepsFromPausedMoveTwiceShowingEachFrame) {
    PlayUntilPresented(10);
    engine.player.OnPlay();  // pause with m_curFrame 11
    engine.view.positions.clear();
    engine.player.OnStepBack();
    EXPECT_EQ(engine.player.State(), PlayState::Stopped);
    EXPECT_FALSE(engine.timer.IsRunning());
    EXPECT_EQ(engine.view.positions, (std::vector<int>{10, 9}));
    EXPECT_EQ(engine.Slot(0), Picture(9));

    PlayUntilPresented(20);
    engine.player.OnPlay();
    engine.view.positions.clear();
    engine.player.OnStepForward();
    EXPECT_EQ(engine.view.positions, (std::vector<int>{22, 23}));
    EXPECT_EQ(engine.Slot(0), Picture(23));
    EXPECT_EQ(engine.view.panes[kPaneFrame], "  23");
}

TEST_F(Transport, StepsStopAtTheFirstAndLastFrameAndDoNothingWhilePlaying) {
    engine.view.positions.clear();
    engine.player.OnStepBack();
    EXPECT_TRUE(engine.view.positions.empty());
    engine.player.OnHScroll(PositionBarEvent::ThumbTrack, 49);
    engine.view.positions.clear();
    engine.player.OnStepForward();
    EXPECT_TRUE(engine.view.positions.empty());
    EXPECT_EQ(engine.player.m_window.m_curFrame, 49);

    engine.player.OnPlay();
    const int frame = engine.player.m_window.m_curFrame;
    engine.player.OnStepBack();
    engine.player.OnStepForward();
    EXPECT_EQ(engine.player.m_window.m_curFrame, frame);
    EXPECT_EQ(engine.player.State(), PlayState::Playing);
}

TEST_F(Transport, DraggingTheThumbWhilePlayingSeeksSilentlyAndReleasingResumes) {
    PlayUntilPresented(2);
    const int resets = engine.device.counts().reset;
    engine.player.OnHScroll(PositionBarEvent::ThumbTrack, 30);
    EXPECT_EQ(engine.player.State(), PlayState::Seeking);
    EXPECT_FALSE(engine.timer.IsRunning());
    EXPECT_GT(engine.device.counts().reset, resets);
    EXPECT_EQ(engine.Slot(0), Picture(30));
    EXPECT_TRUE(engine.player.StepPlayback());
    engine.player.OnHScroll(PositionBarEvent::ThumbTrack, 35);
    EXPECT_EQ(engine.Slot(0), Picture(35));
    engine.player.OnHScroll(PositionBarEvent::ThumbPosition, 35);
    EXPECT_EQ(engine.player.State(), PlayState::Playing);
    EXPECT_EQ(engine.player.m_window.m_curFrame, 36);
}

TEST_F(Transport, ClicksInTheChannelSeekOnlyWhenNotPlaying) {
    engine.player.OnPlay();
    engine.view.position = 25;
    for (PositionBarEvent code : {PositionBarEvent::PageRight, PositionBarEvent::LineLeft,
                                  PositionBarEvent::ThumbPosition, PositionBarEvent::EndScroll})
        engine.player.OnHScroll(code, 25);
    EXPECT_EQ(engine.player.State(), PlayState::Playing);

    engine.player.OnEject();
    const struct {
        PositionBarEvent code;
        bool seeks;
    } cases[] = {{PositionBarEvent::LineLeft, true},       {PositionBarEvent::LineRight, true},
                 {PositionBarEvent::PageLeft, true},       {PositionBarEvent::PageRight, true},
                 {PositionBarEvent::Left, true},           {PositionBarEvent::Right, true},
                 {PositionBarEvent::ThumbPosition, false}, {PositionBarEvent::EndScroll, false}};
    for (const auto& c : cases) {
        engine.player.m_window.m_curFrame = 0;
        engine.view.position = 17;
        engine.player.OnHScroll(c.code, 3);
        EXPECT_EQ(engine.player.m_window.m_curFrame, c.seeks ? 17 : 0)
            << "code " << static_cast<int>(c.code);
    }
}

TEST_F(Transport, DraggingWhilePausedStops) {
    PlayUntilPresented(4);
    engine.player.OnPlay();
    engine.player.OnHScroll(PositionBarEvent::ThumbTrack, 12);
    EXPECT_EQ(engine.player.State(), PlayState::Stopped);
    EXPECT_FALSE(engine.timer.IsRunning());
    EXPECT_EQ(engine.Slot(0), Picture(12));
}

// However playback is left, the ticks stop and what was queued of the sound is dropped once.
TEST_F(Transport, EveryWayOutOfPlaybackStopsTheTicksAndResetsTheSoundOnce) {
    const struct {
        const char* name;
        bool pauseFirst;
        std::function<void(EngineHarness&)> leave;
        PlayState after;
    } cases[] = {
        {"eject", false, [](EngineHarness& e) { e.player.OnEject(); }, PlayState::Idle},
        {"drag", false,
         [](EngineHarness& e) { e.player.OnHScroll(PositionBarEvent::ThumbTrack, 12); },
         PlayState::Seeking},
        {"scan", false,
         [](EngineHarness& e) {
             e.view.pressed.insert(TransportButton::Forward);
             e.player.StepPlayback();
         },
         PlayState::Scanning},
        {"step from paused", true, [](EngineHarness& e) { e.player.OnStepForward(); },
         PlayState::Stopped},
        {"drag from paused", true,
         [](EngineHarness& e) { e.player.OnHScroll(PositionBarEvent::ThumbTrack, 12); },
         PlayState::Stopped},
        {"end with quit at end", false,
         [](EngineHarness& e) {
             e.player.m_options.m_quitAtEnd = 1;
             e.RunWhilePlaying();
         },
         PlayState::Idle},
    };
    for (const auto& c : cases) {
        EngineHarness run;
        ASSERT_TRUE(run.Open(written.bytes));
        run.player.OnPlay();
        for (int i = 0; i < 20; ++i) run.TickAndStep();
        if (c.pauseFirst) run.player.OnPlay();
        const int resets = run.device.counts().reset;
        c.leave(run);
        EXPECT_EQ(run.player.State(), c.after) << c.name;
        EXPECT_FALSE(run.timer.IsRunning()) << c.name;
        EXPECT_EQ(run.device.counts().reset, resets + 1) << c.name;
    }
}

TEST(TransportWithoutMovie, CommandsDoNothingBeforeAMovieIsOpen) {
    EngineHarness engine;
    engine.player.OnPlay();
    engine.player.OnStepForward();
    engine.player.OnHScroll(PositionBarEvent::ThumbTrack, 3);
    EXPECT_EQ(engine.player.State(), PlayState::Idle);
    EXPECT_FALSE(engine.timer.IsRunning());
}

}  // namespace
}  // namespace pelmora
