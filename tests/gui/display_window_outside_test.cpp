// Display windows as a person meets them at the X server: real clicks and key presses (XTEST,
// from xdotool), the focus given by the window manager or by the click, and the stacking order
// the window manager keeps. Nothing here sets the focus or raises a window from inside.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <functional>
#include <string>

#include "frame_fixture.h"
#include "gui_test_support.h"
#include "ui/movie_wnd.h"
#include "wx/wx_text.h"
#include "x_outside.h"

namespace pelmora::gui {
namespace {

using namespace std::chrono_literals;

// Points a person would click, found from the window's top edge alone (a window that has just
// changed its size may not have told it yet): a few pixels below it lies the caption, some way
// further the picture.
wxPoint CaptionPoint(const wxTopLevelWindow* window) {
    const wxRect outer = window->GetScreenRect();
    return wxPoint(outer.x + outer.width / 2, outer.y + 6);
}

wxPoint PicturePoint(const wxTopLevelWindow* window) {
    const wxRect outer = window->GetScreenRect();
    return wxPoint(outer.x + outer.width / 2, outer.y + 50);
}

wxPoint StatusBarPoint(CPlayerFrame* frame) {
    const wxRect bar = frame->GetStatusBar()->GetScreenRect();
    return wxPoint(bar.x + bar.width / 2, bar.y + bar.height / 2);
}

// Waits until the window manager has mapped and stacked the window.
bool Managed(const wxTopLevelWindow* window) {
    return WaitFor([&] {
        const std::vector<unsigned long> order = StackingOrder();
        return window->IsShownOnScreen() &&
               std::find(order.begin(), order.end(), XWindowOf(window)) != order.end();
    });
}

bool ProgramIsActive(CPlayerFrame* frame) {
    if (frame->IsActive()) return true;
    for (int k = 0; k < kMaxDisplayWindows; ++k) {
        if (CMovieWnd* window = frame->MovieWnd(k); window && window->IsActive()) return true;
    }
    return false;
}

// Clicks the main window where nothing of it reacts and waits until it is the active window.
bool ActivateByClick(CPlayerFrame* frame) {
    return ClickAt(StatusBarPoint(frame)) && WaitFor([&] { return frame->IsActive(); });
}

// The label of the first item of the popup menu that holds the pointer and the keyboard now;
// empty while none does.
std::string OpenPopupFirstItem() {
    GtkWidget* grab = gtk_grab_get_current();
    if (grab == nullptr || !GTK_IS_MENU(grab) || !gtk_widget_get_mapped(grab)) return {};
    GdkDevice* keyboard =
        gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
    if (keyboard == nullptr ||
        !gdk_display_device_is_grabbed(gdk_display_get_default(), keyboard)) {
        return {};
    }
    GList* items = gtk_container_get_children(GTK_CONTAINER(grab));
    std::string label;
    if (items != nullptr && GTK_IS_MENU_ITEM(items->data)) {
        if (const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(items->data))) label = text;
    }
    g_list_free(items);
    return label;
}

// A right click at a point, and once a popup menu of the program is open, its first item
// chosen by keys as a person would. Returns the first item's label; empty when no popup of the
// program opened. A popup runs its own event loop, so a timer watches for it; should the keys
// not reach it, it is closed after a while so that the test goes on.
std::string PickFirstPopupItemAt(const wxPoint& screen) {
    std::string firstItem;
    int ticksSincePress = -1;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const std::string open = OpenPopupFirstItem();
        if (ticksSincePress >= 0) {
            if (!open.empty() && ++ticksSincePress == 300) PressKeys({"Escape"});
            return;
        }
        if (open.empty()) return;
        firstItem = open;
        ticksSincePress = 0;
        PressKeys({"Down", "Return"});
    });
    watch.Start(10);
    if (ClickAt(screen, 3) && !WaitFor([&] { return !firstItem.empty(); }, 5s)) {
        // Whatever did open (a window manager's menu) goes before the next step.
        PressKeys({"Escape"});
    }
    WaitFor([] { return gtk_grab_get_current() == nullptr; }, 5s);
    watch.Stop();
    return firstItem;
}

using DisplayWindowOutsideTest = FrameFixture;

TEST_F(DisplayWindowOutsideTest, AClickBringsEitherWindowAboveTheOther) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    CMovieWnd* window = frame->MovieWnd(0);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Managed(frame));
    ASSERT_TRUE(Managed(window));

    const struct {
        const char* name;
        std::function<wxPoint()> point;
        wxTopLevelWindow* upper;
        wxTopLevelWindow* lower;
    } clicks[] = {
        {"display window's picture", [&] { return PicturePoint(window); }, window, frame},
        {"main window's status bar", [&] { return StatusBarPoint(frame); }, frame, window},
        {"display window's caption", [&] { return CaptionPoint(window); }, window, frame},
        {"main window's caption", [&] { return CaptionPoint(frame); }, frame, window},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.name);
        ASSERT_TRUE(ClickAt(click.point()));
        EXPECT_TRUE(WaitFor([&] { return StackedAbove(click.upper, click.lower); }, 5s));
    }
}

TEST_F(DisplayWindowOutsideTest, AClickAnywhereGivesADisplayWindowTheKeys) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(OpenMovie(WriteSivMovie("keys.vdt", 600)));
    Player& player = frame->GetPlayer();
    CMovieWnd* window = frame->MovieWnd(0);
    ASSERT_TRUE(Managed(window));

    const struct {
        const char* name;
        std::function<wxPoint()> point;
        std::string key;
        PlayState after;
    } steps[] = {
        {"Ctrl+P after a click into the picture", [&] { return PicturePoint(window); }, "ctrl+p",
         PlayState::Playing},
        {"Ctrl+P after a click on the caption", [&] { return CaptionPoint(window); }, "ctrl+p",
         PlayState::Paused},
        {"Esc after a click into the picture", [&] { return PicturePoint(window); }, "Escape",
         PlayState::Idle},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(ActivateByClick(frame));
        ASSERT_TRUE(ClickAt(step.point()));
        EXPECT_TRUE(WaitFor([&] { return window->IsActive(); }, 5s));
        ASSERT_TRUE(PressKeys({step.key}));
        EXPECT_TRUE(WaitFor([&] { return player.State() == step.after; }, 5s))
            << static_cast<int>(player.State());
    }
}

TEST_F(DisplayWindowOutsideTest, EveryArrowPressFromADisplayWindowChangesTheLayout) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    // With a movie open the position bar could take the focus and the arrows.
    ASSERT_TRUE(OpenMovie(WriteSivMovie("layouts.vdt")));
    ASSERT_TRUE(Managed(frame->MovieWnd(0)));
    ASSERT_TRUE(ActivateByClick(frame));
    ASSERT_TRUE(ClickAt(PicturePoint(frame->MovieWnd(0))));
    ASSERT_TRUE(WaitFor([&] { return frame->MovieWnd(0)->IsActive(); }, 5s));

    for (int layout = 1; layout <= 3; ++layout) {
        SCOPED_TRACE(layout);
        ASSERT_TRUE(PressKeys({"Right"}));
        EXPECT_TRUE(WaitFor([&] { return frame->CurrentLayout() == layout; }, 5s))
            << frame->CurrentLayout();
        // The window that had the focus is gone; the program keeps it.
        EXPECT_TRUE(WaitFor([&] { return ProgramIsActive(frame); }, 5s));
    }
}

TEST_F(DisplayWindowOutsideTest, ARightClickOnTheCaptionOrThePictureOpensTheWindowsMenu) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    CMovieWnd* window = frame->MovieWnd(0);
    ASSERT_TRUE(Managed(window));

    // The first item switches the caption: it goes, and comes back from the picture's menu.
    const struct {
        const char* name;
        std::function<wxPoint()> point;
        const char* firstItem;
        int frameAfter;
    } clicks[] = {
        {"caption", [&] { return CaptionPoint(window); }, "ﾌﾚｰﾑ消去", 0},
        {"picture without caption", [&] { return PicturePoint(window); }, "ﾌﾚｰﾑ表示", 1},
        {"picture with caption", [&] { return PicturePoint(window); }, "ﾌﾚｰﾑ消去", 0},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.name);
        EXPECT_EQ(PickFirstPopupItemAt(click.point()), click.firstItem);
        EXPECT_TRUE(WaitFor([&] { return window->State().m_bFrame == click.frameAfter; }, 5s));
    }
}

}  // namespace
}  // namespace pelmora::gui
