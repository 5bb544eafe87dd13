// The main window's commands as the user meets them: menu texts, enabled and ticked states in
// each playback state, the status panes and transport looks during play, pause and eject, the
// queue, Clear, the recent-file list and the Set menu.

#include <gtest/gtest.h>
#include <wx/menu.h>

#include <filesystem>

#include "frame_fixture.h"
#include "gui_test_support.h"
#include "wx/command_ids.h"
#include "wx/wx_profile.h"

namespace pelmora::gui {
namespace {

using CommandsTest = FrameFixture;

TEST_F(CommandsTest, MenusCarryTheirLabelsAndAccelerators) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    const struct {
        int command;
        const char* label;
    } items[] = {
        {ID_FILE_PLAY, "&Play\tCtrl+P"},
        {ID_FILE_EJECT, "&Eject\tEsc"},
        {ID_FILE_SELECT, "&Select...\tCtrl+O"},
        {ID_FILE_CLEAR, "&Clear"},
        {ID_FILE_CONVERT, "Conver&t"},
        {ID_FILE_EXPORT, "Expo&rt..."},
        {ID_FILE_MRU_FILE1, "最新のﾌｧｲﾙ"},
        {ID_APP_EXIT, "E&xit"},
        {ID_SET_LOOP, "&Loop"},
        {ID_SET_AUTOPLAY, "自動再生"},
        {ID_SET_44100, "&44100Hz"},
        {ID_SET_22050, "&22050Hz"},
        {ID_SET_11025, "&11025Hz"},
        {ID_SET_8BIT, "&8bit PCM"},
        {ID_SET_SETTINGS, "設定(&C)..."},
        {ID_SET_LAYOUT, "ﾚｲｱｳﾄ..."},
        {ID_HELP_CONTENTS, "ﾍﾙﾌﾟ"},
        {ID_HELP_FILEINFO, "ﾌｧｲﾙ情報(&F)..."},
        {ID_HELP_VERSION, "ﾊﾞｰｼﾞｮﾝ情報(&A)..."},
    };
    for (const auto& item : items) EXPECT_EQ(MenuLabel(frame, item.command), item.label);

    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Set");
    EXPECT_EQ(bar->GetMenuLabel(2), "&Help");
    // File: Play, Eject, -, Select, Clear, Convert, Export, -, recent, -, Exit.
    wxMenu* file = bar->GetMenu(0);
    ASSERT_EQ(file->GetMenuItemCount(), 11u);
    EXPECT_EQ(file->FindItemByPosition(6)->GetId(), ToWxId(ID_FILE_EXPORT));
    for (size_t separator : {2u, 7u, 9u})
        EXPECT_TRUE(file->FindItemByPosition(separator)->IsSeparator()) << separator;
    EXPECT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 10u);
    EXPECT_EQ(bar->GetMenu(2)->GetMenuItemCount(), 3u);
}

// What the update rules show in one playback state, for a SiV movie with PCM sound.
struct StateExpectation {
    const char* name;
    bool movieOpen;
    bool pcmChangeable;
};

void ExpectCommandStates(CPlayerFrame* frame, const StateExpectation& expected) {
    SCOPED_TRACE(expected.name);
    RefreshCommandStates(frame);
    EXPECT_EQ(MenuEnabled(frame, ID_FILE_PLAY), expected.movieOpen);
    EXPECT_EQ(MenuEnabled(frame, ID_FILE_EJECT), expected.movieOpen);
    EXPECT_EQ(MenuEnabled(frame, ID_HELP_FILEINFO), expected.movieOpen);
    EXPECT_EQ(ToolEnabled(frame, ID_FILE_PLAY), expected.movieOpen);
    EXPECT_EQ(ToolEnabled(frame, ID_FILE_EJECT), expected.movieOpen);
    EXPECT_EQ(ToolEnabled(frame, ID_REWIND), expected.movieOpen);
    EXPECT_EQ(ToolEnabled(frame, ID_FORWARD), expected.movieOpen);
    EXPECT_FALSE(MenuEnabled(frame, ID_FILE_CONVERT));  // FILM movies only
    EXPECT_EQ(MenuEnabled(frame, ID_FILE_EXPORT), expected.movieOpen && expected.pcmChangeable);
    for (int command : {ID_FILE_SELECT, ID_FILE_CLEAR, ID_APP_EXIT, ID_SET_LOOP, ID_SET_AUTOPLAY,
                        ID_SET_SETTINGS, ID_SET_LAYOUT, ID_HELP_CONTENTS, ID_HELP_VERSION}) {
        EXPECT_TRUE(MenuEnabled(frame, command)) << command;
    }
    for (int command : {ID_LAYOUT_PREV, ID_LAYOUT_NEXT, ID_WINDOW_DELETE, ID_WINDOW_ADD}) {
        EXPECT_TRUE(ToolEnabled(frame, command)) << command;
    }
    for (int command : {ID_SET_44100, ID_SET_22050, ID_SET_11025, ID_SET_8BIT}) {
        EXPECT_EQ(MenuEnabled(frame, command), expected.pcmChangeable) << command;
    }
    // The ticks stay while the items are greyed.
    EXPECT_TRUE(MenuChecked(frame, ID_SET_44100));
    EXPECT_FALSE(MenuChecked(frame, ID_SET_22050));
    EXPECT_FALSE(MenuChecked(frame, ID_SET_11025));
    EXPECT_FALSE(MenuChecked(frame, ID_SET_8BIT));
    EXPECT_FALSE(MenuChecked(frame, ID_SET_LOOP));
    EXPECT_FALSE(MenuChecked(frame, ID_SET_AUTOPLAY));
}

TEST_F(CommandsTest, UpdateRulesFollowThePlaybackState) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    Player& player = frame->GetPlayer();
    ExpectCommandStates(frame, {"Idle", false, true});

    ASSERT_TRUE(OpenMovie(WriteSivMovie("movie.vdt", 150)));
    ASSERT_EQ(player.State(), PlayState::Stopped);
    ExpectCommandStates(frame, {"Stopped", true, true});

    frame->ProcessCommandId(ID_FILE_PLAY);
    ASSERT_EQ(player.State(), PlayState::Playing);
    ExpectCommandStates(frame, {"Playing", true, false});

    frame->ProcessCommandId(ID_FILE_PLAY);
    ASSERT_EQ(player.State(), PlayState::Paused);
    ExpectCommandStates(frame, {"Paused", true, false});

    frame->ProcessCommandId(ID_FILE_EJECT);
    ASSERT_EQ(player.State(), PlayState::Idle);
    ExpectCommandStates(frame, {"Idle after Eject", true, true});
}

// The window does not run the rules on every idle pass: they must run of themselves when a
// command or the engine changes what they read, with nobody refreshing them.
TEST_F(CommandsTest, UpdateRulesRunWhenACommandOrTheStateChangesThem) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    Player& player = frame->GetPlayer();
    ASSERT_TRUE(WaitFor([&] { return !ToolEnabled(frame, ID_FILE_EJECT); }));

    ASSERT_TRUE(OpenMovie(WriteSivMovie("movie.vdt", 150)));
    EXPECT_TRUE(WaitFor([&] { return ToolEnabled(frame, ID_FILE_EJECT); }));
    frame->ProcessCommandId(ID_SET_LOOP);
    EXPECT_TRUE(WaitFor([&] { return MenuChecked(frame, ID_SET_LOOP); }));
    frame->ProcessCommandId(ID_FILE_PLAY);
    EXPECT_TRUE(WaitFor([&] { return !MenuEnabled(frame, ID_SET_44100); }));
    // The state machine, not a command, ends the movie's play here.
    player.m_window.m_fileQueue.push_back(WriteSivMovie("next.vdt", 3));
    player.OnHScroll(PositionBarEvent::ThumbTrack, 149);
    player.OnPlay();
    EXPECT_TRUE(WaitFor([&] { return player.State() == PlayState::Stopped; }));
    EXPECT_TRUE(WaitFor([&] { return MenuEnabled(frame, ID_SET_44100); }));
}

TEST_F(CommandsTest, StatusPanesAndTransportLooksFollowPlayPauseAndEject) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    const std::string movie = WriteSivMovie("clip.vdt", 150);
    ASSERT_TRUE(OpenMovie(movie));
    EXPECT_EQ(frame->GetTitle(), "clip.vdt");
    EXPECT_EQ(StatusText(frame, 2), " 150");
    EXPECT_EQ(StatusText(frame, 4), " 0");
    EXPECT_TRUE(frame->GetPlayer().MovieOpen());

    frame->ProcessCommandId(ID_FILE_PLAY);
    EXPECT_EQ(StatusText(frame, 0), "PLAY");
    EXPECT_EQ(MenuLabel(frame, ID_FILE_PLAY), "&Pause\tCtrl+P");
    EXPECT_EQ(frame->ToolbarImageAt(0), 8);
    EXPECT_EQ(frame->ToolbarImageAt(1), 9);
    EXPECT_EQ(frame->ToolbarImageAt(2), 10);
    // Frames are presented as the timer decodes them.
    EXPECT_TRUE(WaitFor([&] { return StatusText(frame, 1) != "   0"; }));

    frame->ProcessCommandId(ID_FILE_PLAY);
    EXPECT_EQ(StatusText(frame, 0), "PAUSE");
    EXPECT_EQ(MenuLabel(frame, ID_FILE_PLAY), "&Play\tCtrl+P");
    EXPECT_EQ(frame->ToolbarImageAt(0), 0);
    EXPECT_EQ(frame->ToolbarImageAt(1), 1);
    EXPECT_EQ(frame->ToolbarImageAt(2), 2);
    const std::string pausedAt = StatusText(frame, 1);
    Pump();
    EXPECT_EQ(StatusText(frame, 1), pausedAt);

    frame->ProcessCommandId(ID_FILE_PLAY);  // resume
    EXPECT_EQ(StatusText(frame, 0), "PLAY");
    EXPECT_EQ(MenuLabel(frame, ID_FILE_PLAY), "Pause\tCtrl+P");
    EXPECT_EQ(frame->ToolbarImageAt(0), 8);

    frame->ProcessCommandId(ID_FILE_EJECT);
    EXPECT_EQ(StatusText(frame, 0), "");
    EXPECT_EQ(StatusText(frame, 1), "   0");
    EXPECT_EQ(MenuLabel(frame, ID_FILE_PLAY), "&Play\tCtrl+P");
    EXPECT_EQ(frame->ToolbarImageAt(0), 0);
    EXPECT_TRUE(frame->GetPlayer().MovieOpen());
}

TEST_F(CommandsTest, AMovieThatEndsShowsTheShareOfFramesShown) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(OpenMovie(WriteSivMovie("short.vdt", 8)));
    frame->ProcessCommandId(ID_FILE_PLAY);
    ASSERT_TRUE(WaitFor([&] { return frame->GetPlayer().State() == PlayState::Idle; }));
    const std::string pane = StatusText(frame, 0);
    ASSERT_GE(pane.size(), 3u);
    EXPECT_EQ(pane.substr(pane.size() - 3), "％");
}

TEST_F(CommandsTest, QueuedFilesAreCountedAndOpenedOneAfterAnother) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    const std::string a = WriteSivMovie("a.vdt", 150);
    const std::string b = WriteSivMovie("b.vdt", 150);
    const std::string c = WriteSivMovie("c.vdt", 150);

    frame->QueueDroppedFiles({a, b, c});
    EXPECT_EQ(StatusText(frame, 4), " 3");
    ASSERT_TRUE(WaitFor([&] { return frame->GetPlayer().MovieOpen(); }));
    EXPECT_EQ(StatusText(frame, 4), " 2");
    EXPECT_EQ(frame->GetTitle(), "a.vdt");

    // Paths wait while a movie is open and stopped; Clear empties the queue only.
    frame->ProcessCommandId(ID_FILE_CLEAR);
    EXPECT_EQ(StatusText(frame, 4), " 0");
    EXPECT_TRUE(frame->GetPlayer().m_window.m_fileQueue.empty());
    EXPECT_TRUE(frame->GetPlayer().MovieOpen());
    EXPECT_EQ(frame->GetPlayer().State(), PlayState::Stopped);
}

TEST_F(CommandsTest, TheQueueCountFollowsPathsThatFailToOpen) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    const std::string bad = m_dir.Write("bad.vdt", fixtures::MakeArbitraryBytes(500, 5));
    frame->QueueDroppedFiles({bad, bad});
    EXPECT_EQ(StatusText(frame, 4), " 2");
    ASSERT_TRUE(WaitFor([&] { return StatusText(frame, 4) == " 0"; })) << StatusText(frame, 4);
    EXPECT_TRUE(frame->GetPlayer().m_window.m_fileQueue.empty());
    EXPECT_FALSE(frame->GetPlayer().MovieOpen());
}

TEST_F(CommandsTest, RecentFilesLeaveWhenPickedReturnWhenOpenedAndOutliveTheProgram) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    RefreshCommandStates(frame);
    EXPECT_FALSE(MenuEnabled(frame, ID_FILE_MRU_FILE1));

    const std::string movie = WriteSivMovie("recent.vdt");
    ASSERT_TRUE(OpenMovie(movie));
    ASSERT_EQ(frame->RecentFiles().Entries().size(), 1u);
    EXPECT_EQ(frame->RecentFiles().Entries()[0], movie);
    EXPECT_EQ(MenuLabel(frame, ID_FILE_MRU_FILE1), frame->RecentFiles().MenuLabel(0));
    RefreshCommandStates(frame);
    EXPECT_TRUE(MenuEnabled(frame, ID_FILE_MRU_FILE1));

    frame->ProcessCommandId(ID_FILE_MRU_FILE1);
    EXPECT_TRUE(frame->RecentFiles().Empty());
    EXPECT_EQ(StatusText(frame, 4), " 1");
    EXPECT_EQ(MenuLabel(frame, ID_FILE_MRU_FILE1), "最新のﾌｧｲﾙ");
    // The queued path opens once the open movie has been ejected.
    frame->ProcessCommandId(ID_FILE_EJECT);
    ASSERT_TRUE(WaitFor([&] { return frame->GetPlayer().m_window.m_fileQueue.empty(); }));
    ASSERT_EQ(frame->RecentFiles().Entries().size(), 1u);

    ASSERT_TRUE(CloseFrame());
    WxProfileStore profile(Paths().profileFile);
    EXPECT_EQ(profile.ReadString("Recent File List", "File1"), movie);

    frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->RecentFiles().Entries().size(), 1u);
    EXPECT_EQ(frame->RecentFiles().Entries()[0], movie);
    EXPECT_EQ(MenuLabel(frame, ID_FILE_MRU_FILE1), frame->RecentFiles().MenuLabel(0));
}

// A Shift_JIS name, as these movies often have: readable in the title and the menu, and the
// recent entry still opens the very file after a restart.
TEST_F(CommandsTest, ANameThatIsNotUtf8ShowsReadablyAndReopensFromTheRecentList) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    const std::string movie = WriteSivMovie("\x83\x65\x83\x58\x83\x67.vdt");
    ASSERT_TRUE(OpenMovie(movie));
    EXPECT_EQ(frame->GetTitle().utf8_string(), "テスト.vdt");
    ASSERT_EQ(frame->RecentFiles().Entries(), std::vector<std::string>{movie});
    const std::string label = MenuLabel(frame, ID_FILE_MRU_FILE1);
    EXPECT_NE(label.find("テスト.vdt"), std::string::npos) << label;
    ASSERT_TRUE(CloseFrame());

    frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->RecentFiles().Entries(), std::vector<std::string>{movie});
    frame->ProcessCommandId(ID_FILE_MRU_FILE1);
    ASSERT_TRUE(WaitFor([&] { return frame->GetPlayer().MovieOpen(); }));
    EXPECT_EQ(frame->GetPlayer().m_movie.File().GetFilePath(), movie);
    EXPECT_EQ(frame->GetTitle().utf8_string(), "テスト.vdt");
    EXPECT_EQ(frame->RecentFiles().Entries(), std::vector<std::string>{movie});
}

TEST_F(CommandsTest, SetMenuSwitchesWorkingValuesAndReopensTheSound) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    Player& player = frame->GetPlayer();

    frame->ProcessCommandId(ID_SET_LOOP);
    frame->ProcessCommandId(ID_SET_AUTOPLAY);
    RefreshCommandStates(frame);
    EXPECT_TRUE(MenuChecked(frame, ID_SET_LOOP));
    EXPECT_TRUE(MenuChecked(frame, ID_SET_AUTOPLAY));
    frame->ProcessCommandId(ID_SET_LOOP);
    frame->ProcessCommandId(ID_SET_AUTOPLAY);
    EXPECT_EQ(player.m_options.m_loop, 0);
    EXPECT_EQ(player.m_options.m_autoPlay, 0);

    frame->ProcessCommandId(ID_SET_8BIT);
    EXPECT_EQ(player.m_options.m_pcm.pcmBits, 8);
    frame->ProcessCommandId(ID_SET_8BIT);
    EXPECT_EQ(player.m_options.m_pcm.pcmBits, 16);

    ASSERT_TRUE(OpenMovie(WriteSivMovie("sound.vdt")));
    ASSERT_TRUE(player.m_waveOut.IsOpen());
    frame->ProcessCommandId(ID_SET_22050);
    RefreshCommandStates(frame);
    EXPECT_TRUE(MenuChecked(frame, ID_SET_22050));
    EXPECT_FALSE(MenuChecked(frame, ID_SET_44100));
    EXPECT_EQ(player.m_waveOut.m_format.samplesPerSec, 22050);
    frame->ProcessCommandId(ID_SET_8BIT);
    EXPECT_EQ(player.m_waveOut.m_format.bitsPerSample, 8);
}

}  // namespace
}  // namespace pelmora::gui
