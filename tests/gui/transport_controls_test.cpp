// The transport controls driven as the user drives them: the position bar's scroll events
// reach the engine as trackbar codes, a real drag of its thumb seeks and resumes, and holding
// a step button during playback scans until it is let go.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/slider.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <filesystem>

#include "base/format_text.h"
#include "frame/help_page.h"
#include "frame_fixture.h"
#include "gui_test_support.h"
#include "wx/command_ids.h"

namespace pelmora::gui {
namespace {

wxSlider* PositionBar(CPlayerFrame* frame) {
    for (wxWindow* child : frame->GetChildren()) {
        if (auto* slider = dynamic_cast<wxSlider*>(child)) return slider;
    }
    return nullptr;
}

void SendScroll(wxSlider* bar, wxEventType type, int position) {
    wxScrollEvent event(type, bar->GetId(), position, wxHORIZONTAL);
    event.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(event);
}

// The middle of toolbar position `position`, on the screen.
wxPoint ToolCentre(CPlayerFrame* frame, int position) {
    wxToolBar* toolBar = frame->GetToolBar();
    GtkToolItem* item = gtk_toolbar_get_nth_item(toolBar->GTKGetToolbar(), position);
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(item), &area);
    return toolBar->ClientToScreen(wxPoint(area.x + area.width / 2, area.y + area.height / 2));
}

using TransportTest = FrameFixture;

TEST_F(TransportTest, PositionBarEventsBecomeTrackbarCodes) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(OpenMovie(WriteSivMovie("seek.vdt", 150)));
    Player& player = frame->GetPlayer();
    wxSlider* bar = PositionBar(frame);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsEnabled());
    EXPECT_EQ(bar->GetMax(), 149);

    // Stopped: a drag shows each frame it passes; a page step goes where the bar went.
    SendScroll(bar, wxEVT_SCROLL_THUMBTRACK, 40);
    EXPECT_EQ(player.m_window.m_curFrame, 40);
    EXPECT_EQ(StatusText(frame, 1), "  40");
    bar->SetValue(60);
    SendScroll(bar, wxEVT_SCROLL_PAGEDOWN, 60);
    EXPECT_EQ(player.m_window.m_curFrame, 60);
    EXPECT_EQ(player.State(), PlayState::Stopped);

    // Playing: the drag seeks in silence, the release resumes from there.
    frame->ProcessCommandId(ID_FILE_PLAY);
    SendScroll(bar, wxEVT_SCROLL_THUMBTRACK, 100);
    EXPECT_EQ(player.State(), PlayState::Seeking);
    EXPECT_EQ(player.m_window.m_curFrame, 100);
    SendScroll(bar, wxEVT_SCROLL_THUMBRELEASE, 100);
    EXPECT_EQ(player.State(), PlayState::Playing);
    EXPECT_TRUE(WaitFor([&] { return player.m_window.m_curFrame > 100; }));

    // A page step while playing leaves the playback alone.
    SendScroll(bar, wxEVT_SCROLL_PAGEUP, 0);
    EXPECT_EQ(player.State(), PlayState::Playing);
}

// The bar is laid out only when its thumb would move; wherever it was left, a layout of its
// own would put the thumb in the same place, and the bar's value is the frame's.
TEST_F(TransportTest, TheThumbStandsWhereALayoutPutsItAtEveryFrame) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    // More frames than the thumb has pixels to travel.
    ASSERT_TRUE(OpenMovie(WriteSivMovie("thumb.vdt", 400)));
    wxSlider* bar = PositionBar(frame);
    ASSERT_NE(bar, nullptr);
    GtkRange* range = GTK_RANGE(bar->m_scale);
    int moves = 0;
    int last = -1;
    int steps = 0;
    for (const int position :
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 160, 161, 162, 163, 398, 399, 397, 30, 0}) {
        SCOPED_TRACE(position);
        SendScroll(bar, wxEVT_SCROLL_THUMBTRACK, position);
        // The frame shown is put on the bar once the bar's own event is over.
        EXPECT_TRUE(WaitFor([&] { return bar->GetValue() == position; })) << bar->GetValue();
        int shown = 0;
        int end = 0;
        gtk_range_get_slider_range(range, &shown, &end);
        GtkAllocation area;
        gtk_widget_get_allocation(bar->m_scale, &area);
        gtk_widget_queue_allocate(bar->m_scale);
        gtk_widget_size_allocate(bar->m_scale, &area);
        int laidOut = 0;
        gtk_range_get_slider_range(range, &laidOut, &end);
        EXPECT_EQ(shown, laidOut);
        if (shown != last) ++moves;
        last = shown;
        ++steps;
    }
    // Some of the steps left the thumb where it was, and most moved it.
    EXPECT_LT(moves, steps);
    EXPECT_GT(moves, steps / 3);
}

// While playing, the pane and the bar may show a frame or two behind the picture; once paused
// they show the frame on the screen, which is one before the engine's current frame.
TEST_F(TransportTest, PausingShowsTheFrameOnTheScreenInTheFramePaneAndOnTheBar) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(OpenMovie(WriteSivMovie("pause.vdt", 150)));
    Player& player = frame->GetPlayer();
    wxSlider* bar = PositionBar(frame);
    ASSERT_NE(bar, nullptr);
    for (const int after : {8, 21, 35, 50}) {
        SCOPED_TRACE(after);
        frame->ProcessCommandId(ID_FILE_PLAY);
        ASSERT_EQ(player.State(), PlayState::Playing);
        ASSERT_TRUE(WaitFor([&] { return player.m_window.m_curFrame > after; }));
        frame->ProcessCommandId(ID_FILE_PLAY);
        ASSERT_EQ(player.State(), PlayState::Paused);
        Pump();
        const int onScreen = player.m_window.m_curFrame - 1;
        EXPECT_EQ(StatusText(frame, 1), FormatText("%4d", onScreen));
        EXPECT_EQ(bar->GetValue(), onScreen);
    }
}

TEST_F(TransportTest, DraggingTheThumbSeeksAndReleasingItResumes) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(OpenMovie(WriteSivMovie("drag.vdt", 300)));
    Player& player = frame->GetPlayer();
    wxSlider* bar = PositionBar(frame);
    ASSERT_NE(bar, nullptr);
    frame->ProcessCommandId(ID_FILE_PLAY);
    ASSERT_TRUE(WaitFor([&] { return player.m_window.m_curFrame > 0; }));

    wxUIActionSimulator mouse;
    const wxSize size = bar->GetSize();
    const wxPoint thumb = bar->ClientToScreen(wxPoint(12, size.y / 2));
    mouse.MouseMove(thumb);
    ASSERT_TRUE(WaitFor([&] { return wxGetMousePosition() == thumb; }));
    mouse.MouseDown();
    const wxPoint target = bar->ClientToScreen(wxPoint(size.x * 2 / 3, size.y / 2));
    mouse.MouseMove(target);
    EXPECT_TRUE(WaitFor([&] { return player.State() == PlayState::Seeking; }));
    EXPECT_TRUE(WaitFor([&] { return player.m_window.m_curFrame > 100; }))
        << player.m_window.m_curFrame;
    mouse.MouseUp();
    EXPECT_TRUE(WaitFor([&] { return player.State() == PlayState::Playing; }));
}

TEST_F(TransportTest, HoldingAStepButtonWhilePlayingScansUntilItIsLetGo) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(OpenMovie(WriteSivMovie("scan.vdt", 600)));
    Player& player = frame->GetPlayer();
    frame->ProcessCommandId(ID_FILE_PLAY);
    RefreshCommandStates(frame);
    ASSERT_TRUE(ToolEnabled(frame, ID_FORWARD));

    wxUIActionSimulator mouse;
    const wxPoint forward = ToolCentre(frame, 2);
    mouse.MouseMove(forward);
    ASSERT_TRUE(WaitFor([&] { return wxGetMousePosition() == forward; }));
    mouse.MouseDown();
    EXPECT_TRUE(WaitFor([&] { return frame->IsToolbarButtonPressed(ID_FORWARD); }));
    EXPECT_TRUE(WaitFor([&] { return player.State() == PlayState::Scanning; }));
    const int32_t from = player.m_window.m_curFrame;
    EXPECT_TRUE(WaitFor([&] { return player.m_window.m_curFrame >= from + 20; }));
    EXPECT_FALSE(frame->IsToolbarButtonPressed(ID_REWIND));

    mouse.MouseUp();
    EXPECT_TRUE(WaitFor([&] { return player.State() == PlayState::Playing; }));
    EXPECT_FALSE(frame->IsToolbarButtonPressed(ID_FORWARD));
}

TEST(HelpPageTest, IsFoundBesideAnInstalledProgram) {
    fixtures::TempDir prefix;
    std::filesystem::create_directories(prefix.path() / "share" / "pelmora" / "help");
    const std::string page = prefix.Write("share/pelmora/help/index.html", {'<', 'p', '>'});
    EXPECT_EQ(FindHelpPage((prefix.path() / "bin" / "pelmora").string()), page);
    // From anywhere else the source tree's page is found.
    EXPECT_FALSE(FindHelpPage("/nowhere/bin/pelmora").empty());
}

}  // namespace
}  // namespace pelmora::gui
