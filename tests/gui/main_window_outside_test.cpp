// The main window as a person meets it: keys pressed on a real keyboard while the window manager
// or a click gave the focus, files dragged from another program onto any part of the window,
// clicks in the position bar. The input comes through the X server (xdotool and a drag source
// of its own), never from inside the program.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "gui_test_support.h"
#include "modal_dialog.h"
#include "ui/movie_wnd.h"
#include "wx/command_ids.h"
#include "wx/wx_text.h"
#include "x_input.h"
#include "x_outside.h"

namespace pelmora::gui {
namespace {

wxSlider* PositionBar(CPlayerFrame* frame) {
    for (wxWindow* child : frame->GetChildren()) {
        if (auto* slider = dynamic_cast<wxSlider*>(child)) return slider;
    }
    return nullptr;
}

// Whether the keyboard focus of the main window lies on one of its controls.
bool ControlHasFocus(CPlayerFrame* frame) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(frame->GetHandle()));
    return focus != nullptr && (GTK_IS_RANGE(focus) || GTK_IS_BUTTON(focus));
}

// Points of the main window's parts, on the screen.
wxPoint MenuBarPoint(CPlayerFrame* frame) {
    wxMenuBar* bar = frame->GetMenuBar();
    return bar->ClientToScreen(wxPoint(bar->GetClientSize().x - 8, bar->GetClientSize().y / 2));
}

wxPoint ToolPoint(CPlayerFrame* frame, int position) {
    wxToolBar* toolBar = frame->GetToolBar();
    GtkToolItem* item = gtk_toolbar_get_nth_item(toolBar->GTKGetToolbar(), position);
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(item), &area);
    return toolBar->ClientToScreen(wxPoint(area.x + area.width / 2, area.y + area.height / 2));
}

wxPoint RightPartOf(wxWindow* window) {
    const wxSize size = window->GetClientSize();
    return window->ClientToScreen(wxPoint(size.x * 3 / 4, size.y / 2));
}

// The place of the position bar's thumb, from its left end, in the bar's pixels.
std::pair<int, int> ThumbPlace(wxSlider* bar) {
    int start = 0, end = 0;
    gtk_range_get_slider_range(GTK_RANGE(bar->m_scale), &start, &end);
    return {start, end};
}

wxPoint ThumbCentre(wxSlider* bar) {
    const auto [start, end] = ThumbPlace(bar);
    GtkAllocation area;
    gtk_widget_get_allocation(bar->m_scale, &area);
    return bar->ClientToScreen(wxPoint((start + end) / 2, area.height / 2));
}

// Closes a popup menu by Escape as soon as it opens: the menu runs its own loop until it closes.
struct PopupCloser {
    bool opened = false;
    void OnMenuOpen(wxMenuEvent& event) {
        event.Skip();
        if (!event.IsPopup() || opened) return;
        opened = true;
        PressKey("Escape");
    }
};

using OutsideTest = FrameFixture;

TEST_F(OutsideTest, ArrowsAndAcceleratorsActOnTheFirstPressWhereverTheFocusIs) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    Player& player = frame->GetPlayer();
    const auto layoutIs = [frame](int layout) {
        return [frame, layout] { return frame->CurrentLayout() == layout; };
    };
    const auto byWindowManager = [&] { return ActivateByWindowManager(frame); };
    const auto afterPopupMenu = [&] {
        // A right click opens the layout menu; Escape closes it without a choice.
        if (!ActivateByWindowManager(frame)) return false;
        PopupCloser closer;
        frame->Bind(wxEVT_MENU_OPEN, &PopupCloser::OnMenuOpen, &closer);
        const bool clicked = ClickAt(RightPartOf(frame->GetStatusBar()), 3) &&
                             WaitFor([&] { return closer.opened; }) &&
                             WaitFor([&] { return frame->IsActive(); });
        frame->Unbind(wxEVT_MENU_OPEN, &PopupCloser::OnMenuOpen, &closer);
        return clicked;
    };
    const auto afterDialog = [&] {
        if (!ActivateByWindowManager(frame)) return false;
        // The version dialog, chosen from the Help menu by keys and closed by Return.
        const bool closed = WithModalDialog(
            [&] {
                XdoTool({"key", "alt+h"}) && XdoTool({"key", "Up"}) && XdoTool({"key", "Return"});
            },
            [&](wxDialog& dialog) {
                if (WaitForFocusIn(dialog)) PressKey("Return");
                WaitFor([&] { return !dialog.IsModal(); });
            });
        return closed && WaitFor([&] { return frame->IsActive(); });
    };
    const auto onDisplayWindow = [&] { return ActivateByWindowManager(frame->MovieWnd(0)); };
    const auto onThePositionBar = [&] {
        wxSlider* bar = PositionBar(frame);
        return ActivateByWindowManager(frame) && ClickAt(ThumbCentre(bar)) &&
               WaitFor([&] { return bar->HasFocus(); });
    };

    const struct {
        const char* name;
        bool withMovie;
        std::function<bool()> focus;
        const char* key;
        std::function<bool()> done;
    } presses[] = {
        {"Right, no movie", false, byWindowManager, "Right", layoutIs(1)},
        {"Left, no movie", false, byWindowManager, "Left", layoutIs(0)},
        {"Left after the popup menu", false, afterPopupMenu, "Left", layoutIs(7)},
        {"Right after a dialog", false, afterDialog, "Right", layoutIs(0)},
        {"Right, a movie open", true, byWindowManager, "Right", layoutIs(1)},
        {"Left, the position bar clicked", true, onThePositionBar, "Left", layoutIs(0)},
        {"Right, the position bar clicked", true, onThePositionBar, "Right", layoutIs(1)},
        {"Ctrl+P", true, byWindowManager, "ctrl+p",
         [&] { return player.State() == PlayState::Playing; }},
        {"Esc", true, byWindowManager, "Escape", [&] { return player.State() == PlayState::Idle; }},
        {"Left after the popup menu, a movie open", true, afterPopupMenu, "Left", layoutIs(0)},
        {"Right on a display window", true, onDisplayWindow, "Right", layoutIs(1)},
        {"Right again, a display window had the focus", true, byWindowManager, "Right",
         layoutIs(2)},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.name);
        if (press.withMovie && !player.MovieOpen()) {
            ASSERT_TRUE(OpenMovie(WriteSivMovie("keys.vdt", 150)));
        }
        ASSERT_TRUE(press.focus());
        const int32_t frameBefore = player.m_window.m_curFrame;
        const bool controlFocused = ControlHasFocus(frame);
        ASSERT_TRUE(PressKey(press.key));
        EXPECT_TRUE(WaitFor(press.done)) << "layout " << frame->CurrentLayout();
        EXPECT_EQ(StatusText(frame, 3), std::to_string(frame->CurrentLayout()));
        // No key moves the focus onto a control.
        if (!controlFocused) {
            EXPECT_FALSE(ControlHasFocus(frame));
        }
        if (press.key == std::string("Right") || press.key == std::string("Left")) {
            EXPECT_EQ(player.m_window.m_curFrame, frameBefore);
        }
    }
}

// Drags `files` from a drag source at the left of the screen onto `target`, as a person drags it
// from a file manager.
::testing::AssertionResult DragFilesOnto(const std::vector<std::string>& files,
                                         const std::function<wxPoint()>& target) {
    const wxPoint source(10, 700);
    std::vector<std::string> argv = {PELMORA_DRAG_SOURCE, std::to_string(source.x),
                                     std::to_string(source.y)};
    argv.insert(argv.end(), files.begin(), files.end());
    ChildProgram dragSource(argv);
    if (!dragSource.Started() || !dragSource.WaitForLine("ready")) {
        return ::testing::AssertionFailure() << "the drag source did not come up";
    }
    // Grabbed in its middle, wherever the window manager placed it.
    if (!XdoTool({"search", "--sync", "--onlyvisible", "--name", "pelmora-drag-source", "mousemove",
                  "--window", "%1", "40", "40"})) {
        return ::testing::AssertionFailure() << "the drag source window was not found";
    }
    const wxPoint grip = wxGetMousePosition();
    if (!XdoTool({"mousedown", "1"})) return ::testing::AssertionFailure() << "mousedown";
    // GTK starts a drag once the pointer has travelled past its threshold with the button down.
    for (int step = 1; step <= 8; ++step) {
        if (!MovePointer(grip + wxPoint(step * 4, 0))) {
            return ::testing::AssertionFailure() << "pointer moves in the source";
        }
    }
    if (!dragSource.WaitForLine("begin")) return ::testing::AssertionFailure() << "no drag began";
    // Over the target in two steps: the first enters it, the second is a move within it.
    const wxPoint where = target();
    for (const wxPoint& point : {where - wxPoint(3, 0), where}) {
        if (!XdoTool({"mousemove", std::to_string(point.x), std::to_string(point.y)})) {
            return ::testing::AssertionFailure() << "pointer moves onto the target";
        }
    }
    if (!dragSource.WaitForLine("accepted")) {
        XdoTool({"mouseup", "1"});
        return ::testing::AssertionFailure() << "the target does not take the drop";
    }
    if (!XdoTool({"mouseup", "1"}) || !dragSource.WaitForLine("end")) {
        return ::testing::AssertionFailure() << "the drag did not end";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(OutsideTest, FilesDroppedOnAnyPartOfTheMainWindowOrADisplayWindowJoinTheQueue) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    Player& player = frame->GetPlayer();
    // Paths queued before wait ahead of those dropped; the open movie holds the queue.
    ASSERT_TRUE(OpenMovie(WriteSivMovie("open.vdt", 4)));
    player.m_window.m_fileQueue.push_back("waiting.vdt");
    // Each place is dropped on with its window in front.
    const struct {
        const char* name;
        std::function<wxWindow*()> window;
        std::function<wxPoint()> where;
    } places[] = {
        {"menu bar", [&] { return frame; }, [&] { return MenuBarPoint(frame); }},
        {"toolbar button", [&] { return frame; }, [&] { return ToolPoint(frame, 7); }},
        {"toolbar gap", [&] { return frame; }, [&] { return ToolPoint(frame, 12); }},
        {"position bar", [&] { return frame; }, [&] { return RightPartOf(PositionBar(frame)); }},
        {"status bar", [&] { return frame; }, [&] { return RightPartOf(frame->GetStatusBar()); }},
        {"display window", [&] { return frame->MovieWnd(0); },
         [&] { return RightPartOf(frame->MovieWnd(0)); }},
    };
    std::vector<std::string> queue = {"waiting.vdt"};
    int count = 0;
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        const std::vector<std::string> files = {
            m_dir.Write("a" + std::to_string(++count) + ".vdt", {}),
            m_dir.Write("b" + std::to_string(count) + ".vdt", {})};
        ASSERT_TRUE(ActivateByWindowManager(place.window()));
        ASSERT_TRUE(DragFilesOnto(files, place.where));
        queue.insert(queue.end(), files.begin(), files.end());
        EXPECT_TRUE(WaitFor([&] { return player.m_window.m_fileQueue.size() == queue.size(); }));
        EXPECT_EQ(std::vector<std::string>(player.m_window.m_fileQueue.begin(),
                                           player.m_window.m_fileQueue.end()),
                  queue);
        EXPECT_EQ(StatusText(frame, 4),
                  (queue.size() < 10 ? " " : "") + std::to_string(queue.size()));
        queue = std::vector<std::string>(player.m_window.m_fileQueue.begin(),
                                         player.m_window.m_fileQueue.end());
    }
}

// The texts a menu item shows: its labels, and the key names of its accelerator labels.
void ShownTexts(GtkWidget* widget, std::vector<std::string>& texts) {
    if (GTK_IS_ACCEL_LABEL(widget)) {
        guint key = 0;
        GdkModifierType modifiers{};
        gtk_accel_label_get_accel(GTK_ACCEL_LABEL(widget), &key, &modifiers);
        if (key != 0) {
            gchar* name = gtk_accelerator_get_label(key, modifiers);
            texts.emplace_back(name);
            g_free(name);
        }
    }
    if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next) {
            ShownTexts(GTK_WIDGET(child->data), texts);
        }
        g_list_free(children);
    }
}

TEST_F(OutsideTest, EjectItemNamesItsKeyEsc) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    wxMenuItem* item = frame->GetMenuBar()->FindItem(ToWxId(ID_FILE_EJECT));
    ASSERT_NE(item, nullptr);
    std::vector<std::string> texts;
    ShownTexts(item->GetMenuItem(), texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"Eject", "Esc"}));
    // The key still ejects.
    ASSERT_TRUE(OpenMovie(WriteSivMovie("eject.vdt", 10)));
    frame->ProcessCommandId(ID_FILE_PLAY);
    ASSERT_TRUE(ActivateByWindowManager(frame));
    ASSERT_TRUE(PressKey("Escape"));
    EXPECT_TRUE(WaitFor([&] { return frame->GetPlayer().State() == PlayState::Idle; }));
}

TEST_F(OutsideTest, AFailedOpenLeavesTheWindowsAsWithNoMovie) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    Player& player = frame->GetPlayer();
    ASSERT_TRUE(OpenMovie(WriteSivMovie("shown.vdt", 10)));
    CMovieWnd* window = frame->MovieWnd(0);
    const auto allWhite = [&] {
        const std::vector<uint32_t> pixels = ScreenPixels(window->Picture());
        return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(),
                                              [](uint32_t pixel) { return pixel == 0xFFFFFF; });
    };
    ASSERT_TRUE(ActivateByWindowManager(window));
    ASSERT_TRUE(WaitFor([&] { return !allWhite(); }));
    ASSERT_EQ(FromWx(frame->GetTitle()), "shown.vdt");

    // Ejected, the stopped movie gives way to the next path, which is no movie. The display
    // window is in front, so that its picture shows.
    frame->QueueDroppedFiles({m_dir.Write("broken.vdt", {'n', 'o'})});
    ASSERT_TRUE(ActivateByWindowManager(window));
    ASSERT_TRUE(PressKey("Escape"));
    ASSERT_TRUE(
        WaitFor([&] { return !player.MovieOpen() && player.m_window.m_fileQueue.empty(); }));
    EXPECT_EQ(FromWx(frame->GetTitle()), "Pelmora");
    EXPECT_FALSE(PositionBar(frame)->IsEnabled());
    EXPECT_TRUE(WaitFor(allWhite));
}

TEST_F(OutsideTest, QueuePaneShowsTheWholeCount) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    // The open movie holds the queue.
    ASSERT_TRUE(OpenMovie(WriteSivMovie("holds.vdt", 4)));
    wxStatusBar* bar = frame->GetStatusBar();
    for (const size_t count : {size_t{9}, size_t{99}, size_t{299}, size_t{1000}}) {
        SCOPED_TRACE(count);
        frame->GetPlayer().m_window.m_fileQueue.clear();
        frame->QueueDroppedFiles(std::vector<std::string>(count, "waiting.vdt"));
        const std::string shown = StatusText(frame, 4);
        EXPECT_EQ(shown, (count < 10 ? " " : "") + std::to_string(count));
        wxRect pane;
        ASSERT_TRUE(bar->GetFieldRect(4, pane));
        // wx's margin on either side of a pane's text.
        EXPECT_LE(bar->GetTextExtent(ToWx(shown)).x + 4, pane.width);
    }
}

TEST_F(OutsideTest, SelectDialogRemembersTheFolderOfAFileTypedAsAPath) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    std::filesystem::create_directories(m_dir.path() / "typed");
    const std::string path = WriteSivMovie("typed/chosen.vdt", 4);
    ASSERT_NE(frame->SelectDir(), (m_dir.path() / "typed").string());
    ASSERT_TRUE(ActivateByWindowManager(frame));
    // The dialog runs its own loop until it closes: what is typed into it comes from a program
    // that waits for it to appear. A "/" opens the chooser's location field.
    ChildProgram typist({"bash", "-c",
                         "xdotool search --sync --onlyvisible --name 'File Select' windowactivate "
                         "--sync %1 type \"$0\" && xdotool key Return",
                         path});
    ASSERT_TRUE(typist.Started());
    ASSERT_TRUE(PressKey("ctrl+o"));
    EXPECT_TRUE(WaitFor([&] { return FromWx(frame->GetTitle()) == "chosen.vdt"; }));
    EXPECT_EQ(frame->SelectDir(), (m_dir.path() / "typed").string());
}

TEST_F(OutsideTest, PositionBarKeysMoveTheThumbFromWhereTheLastKeyLeftIt) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    Player& player = frame->GetPlayer();
    ASSERT_TRUE(OpenMovie(WriteSivMovie("keys.vdt", 150)));
    wxSlider* bar = PositionBar(frame);
    ASSERT_TRUE(ActivateByWindowManager(frame));
    // A click on the thumb gives the bar the focus and leaves it where it is.
    ASSERT_TRUE(ClickAt(ThumbCentre(bar)));
    ASSERT_TRUE(WaitFor([&] { return bar->HasFocus(); }));
    ASSERT_EQ(player.m_window.m_curFrame, 0);
    const int leftEnd = ThumbPlace(bar).first;

    ASSERT_TRUE(PressKey("End"));
    EXPECT_TRUE(WaitFor([&] { return player.m_window.m_curFrame == 149; }))
        << player.m_window.m_curFrame;
    EXPECT_EQ(bar->GetValue(), 149);
    EXPECT_TRUE(WaitFor([&] { return ThumbPlace(bar).first > leftEnd; }));
    const int rightEnd = ThumbPlace(bar).first;

    ASSERT_TRUE(PressKey("Next"));   // PageDown: at the end already
    ASSERT_TRUE(PressKey("Prior"));  // PageUp: one page back from the end
    EXPECT_TRUE(WaitFor([&] { return player.m_window.m_curFrame < 149; }))
        << player.m_window.m_curFrame;
    EXPECT_GT(player.m_window.m_curFrame, 100);
    EXPECT_EQ(bar->GetValue(), player.m_window.m_curFrame);
    EXPECT_TRUE(WaitFor([&] { return ThumbPlace(bar).first < rightEnd; }));
}

TEST_F(OutsideTest, ClickInThePositionBarsChannelWhilePlayingLeavesPlaybackAlone) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    Player& player = frame->GetPlayer();
    fixtures::SivFamilyParams params;
    params.frameCount = 600;
    params.vsyncsPerFrame = 2;
    const std::string path = m_dir.Write("long.vdt", fixtures::WriteSivFamilyMovie(params).bytes);
    ASSERT_TRUE(OpenMovie(path));
    wxSlider* bar = PositionBar(frame);
    frame->ProcessCommandId(ID_FILE_PLAY);
    ASSERT_EQ(player.State(), PlayState::Playing);

    ASSERT_TRUE(ActivateByWindowManager(frame));
    const wxSize size = bar->GetClientSize();
    ASSERT_TRUE(ClickAt(bar->ClientToScreen(wxPoint(size.x * 9 / 10, size.y / 2))));
    const int32_t after = player.m_window.m_curFrame;
    EXPECT_TRUE(WaitFor([&] { return player.m_window.m_curFrame >= after + 3; }));
    EXPECT_EQ(player.State(), PlayState::Playing);
    EXPECT_LT(player.m_window.m_curFrame, 300);
}

}  // namespace
}  // namespace pelmora::gui
