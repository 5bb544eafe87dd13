// The main window as the user reaches it with keys and the right button: its accelerators from
// whichever window has the focus, its right-click menu, the position bar's thumb, and the
// decoration hints of the main window and the display windows.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <functional>

#include "frame_fixture.h"
#include "gui_test_support.h"
#include "ui/movie_wnd.h"
#include "wx/command_ids.h"
#include "wx/wx_text.h"

// Last: Xlib defines macros such as None that clash with the headers above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace pelmora::gui {
namespace {

wxSlider* PositionBar(CPlayerFrame* frame) {
    for (wxWindow* child : frame->GetChildren()) {
        if (auto* slider = dynamic_cast<wxSlider*>(child)) return slider;
    }
    return nullptr;
}

// The middle of toolbar position `position`, on the screen.
wxPoint ToolCentre(CPlayerFrame* frame, int position) {
    wxToolBar* toolBar = frame->GetToolBar();
    GtkToolItem* item = gtk_toolbar_get_nth_item(toolBar->GTKGetToolbar(), position);
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(item), &area);
    return toolBar->ClientToScreen(wxPoint(area.x + area.width / 2, area.y + area.height / 2));
}

// What the screen shows of `window`: the X server's pixels of its area.
std::vector<uint32_t> ScreenPixels(wxWindow* window) {
    const wxRect area = window->GetScreenRect();
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y,
                                                   area.width, area.height);
    if (pixbuf == nullptr) return {};
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_get_pixels(pixbuf);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const guchar* p = data + y * stride + x * channels;
            pixels.push_back((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
        }
    }
    g_object_unref(pixbuf);
    return pixels;
}

// The screen's pixels of `window` once two readings in a row agree.
std::vector<uint32_t> SettledPixels(wxWindow* window) {
    std::vector<uint32_t> last;
    WaitFor([&] {
        std::vector<uint32_t> now = ScreenPixels(window);
        const bool settled = !now.empty() && now == last;
        last = std::move(now);
        return settled;
    });
    return last;
}

bool Activate(wxTopLevelWindow* window) {
    window->Raise();
    gtk_window_present(GTK_WINDOW(window->GetHandle()));
    return WaitFor([&] { return window->IsActive(); });
}

using InputTest = FrameFixture;

TEST_F(InputTest, AcceleratorsWorkFromTheDisplayWindowsAndThePositionBar) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(OpenMovie(WriteSivMovie("keys.vdt", 150)));
    Player& player = frame->GetPlayer();
    wxSlider* bar = PositionBar(frame);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->IsEnabled());

    const auto focusBar = [&] {
        if (!Activate(frame)) return false;
        bar->SetFocus();
        return WaitFor([&] { return bar->HasFocus(); });
    };
    const auto focusDisplayWindow = [&] { return Activate(frame->MovieWnd(0)); };
    const struct {
        const char* name;
        std::function<bool()> focus;
        int key, modifiers;
        std::function<bool()> done;
    } steps[] = {
        {"Right on the position bar", focusBar, WXK_RIGHT, wxMOD_NONE,
         [&] { return frame->CurrentLayout() == 1; }},
        {"Left on the position bar", focusBar, WXK_LEFT, wxMOD_NONE,
         [&] { return frame->CurrentLayout() == 0; }},
        {"Ctrl+P on a display window", focusDisplayWindow, 'P', wxMOD_CONTROL,
         [&] { return player.State() == PlayState::Playing; }},
        {"Ctrl+P again", focusDisplayWindow, 'P', wxMOD_CONTROL,
         [&] { return player.State() == PlayState::Paused; }},
        {"Esc on a display window", focusDisplayWindow, WXK_ESCAPE, wxMOD_NONE,
         [&] { return player.State() == PlayState::Idle; }},
        {"Left on a display window", focusDisplayWindow, WXK_LEFT, wxMOD_NONE,
         [&] { return frame->CurrentLayout() == 7; }},
        {"Right on a display window", focusDisplayWindow, WXK_RIGHT, wxMOD_NONE,
         [&] { return frame->CurrentLayout() == 0; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.focus());
        const int32_t frameBefore = player.m_window.m_curFrame;
        wxUIActionSimulator().Char(step.key, step.modifiers);
        EXPECT_TRUE(WaitFor(step.done));
        EXPECT_EQ(StatusText(frame, 3), std::to_string(frame->CurrentLayout()));
        // The arrows never move the position bar.
        if (step.key == WXK_LEFT || step.key == WXK_RIGHT) {
            EXPECT_EQ(player.m_window.m_curFrame, frameBefore);
            EXPECT_EQ(bar->GetValue(), frameBefore);
        }
    }
}

// The items of a menu as text and program command numbers; separators as "-".
std::vector<std::pair<std::string, int>> ItemsOf(const wxMenu& menu) {
    std::vector<std::pair<std::string, int>> items;
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        if (item->IsSeparator()) {
            items.emplace_back("-", 0);
        } else {
            items.emplace_back(FromWx(item->GetItemLabelText()), FromWxId(item->GetId()));
        }
    }
    return items;
}

TEST_F(InputTest, RightClickAnywhereInTheMainWindowOpensTheLayoutMenu) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(ItemsOf(*frame->CreateLayoutPopupMenu()),
              (std::vector<std::pair<std::string, int>>{{"ﾚｲｱｳﾄ No.0", 32798},
                                                        {"ﾚｲｱｳﾄ No.1", 32805},
                                                        {"ﾚｲｱｳﾄ No.2", 32800},
                                                        {"ﾚｲｱｳﾄ No.3", 32801},
                                                        {"ﾚｲｱｳﾄ No.4", 32802},
                                                        {"ﾚｲｱｳﾄ No.5", 32803},
                                                        {"ﾚｲｱｳﾄ No.6", 32804},
                                                        {"ﾚｲｱｳﾄ No.7", 32806},
                                                        {"-", 0},
                                                        {"ｳｨﾝﾄﾞｳ追加", 32782},
                                                        {"ｳｨﾝﾄﾞｳ削除", 32781}}));

    // A real click on each part of the window; the menu that opens is driven by keys, the way
    // the user may pick from it: Down n + 1 times chooses layout n, or further down a window
    // command.
    int downs = 0;
    frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        event.Skip();
        if (!event.IsPopup()) return;
        wxUIActionSimulator keys;
        for (int i = 0; i < downs; ++i) keys.Char(WXK_DOWN);
        keys.Char(WXK_RETURN);
    });
    const auto inside = [](wxWindow* window) {
        return window->ClientToScreen(wxPoint(window->GetClientSize().x * 3 / 4, 4));
    };
    const struct {
        const char* name;
        std::function<wxPoint()> where;
        int downs;
        std::function<bool()> done;
    } clicks[] = {
        {"position bar", [&] { return inside(PositionBar(frame)); }, 3,
         [&] { return frame->CurrentLayout() == 2; }},
        {"status bar", [&] { return inside(frame->GetStatusBar()); }, 5,
         [&] { return frame->CurrentLayout() == 4; }},
        {"toolbar", [&] { return ToolCentre(frame, 4); }, 2,
         [&] { return frame->CurrentLayout() == 1; }},
        {"toolbar gap", [&] { return ToolCentre(frame, 12); }, 9,
         [&] { return frame->WindowCount() == 2; }},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.name);
        ASSERT_TRUE(Activate(frame));
        downs = click.downs;
        const wxPoint where = click.where();
        wxUIActionSimulator mouse;
        mouse.MouseMove(where);
        ASSERT_TRUE(WaitFor([&] { return wxGetMousePosition() == where; }));
        mouse.MouseClick(wxMOUSE_BTN_RIGHT);
        EXPECT_TRUE(WaitFor(click.done)) << frame->CurrentLayout() << " " << frame->WindowCount();
        EXPECT_EQ(StatusText(frame, 3), std::to_string(frame->CurrentLayout()));
    }
}

TEST_F(InputTest, PositionBarThumbIsRepaintedWhereverThePositionMoves) {
    // Hover and focus fade in over some frames; the pixels must stand still between readings.
    GtkSettings* settings = gtk_settings_get_default();
    gboolean animations = TRUE;
    g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    struct Restore {
        GtkSettings* settings;
        gboolean animations;
        ~Restore() { g_object_set(settings, "gtk-enable-animations", animations, nullptr); }
    } restore{settings, animations};

    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(OpenMovie(WriteSivMovie("steps.vdt", 6)));
    Player& player = frame->GetPlayer();
    wxSlider* bar = PositionBar(frame);
    ASSERT_NE(bar, nullptr);
    const struct {
        const char* name;
        std::function<void()> move;
        int32_t frame;
    } moves[] = {
        {"step command", [&] { frame->ProcessCommandId(ID_FORWARD); }, 1},
        {"step button",
         [&] {
             const wxPoint button = ToolCentre(frame, 2);
             wxUIActionSimulator mouse;
             mouse.MouseMove(button);
             WaitFor([&] { return wxGetMousePosition() == button; });
             mouse.MouseClick();
         },
         2},
        {"page key on the bar",
         [&] {
             bar->SetFocus();
             WaitFor([&] { return bar->HasFocus(); });
             wxUIActionSimulator().Char(WXK_PAGEDOWN);
         },
         3},
        {"back step command", [&] { frame->ProcessCommandId(ID_REWIND); }, 2},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        ASSERT_TRUE(Activate(frame));
        const std::vector<uint32_t> before = SettledPixels(bar);
        move.move();
        ASSERT_TRUE(WaitFor([&] { return player.m_window.m_curFrame == move.frame; }))
            << player.m_window.m_curFrame;
        EXPECT_EQ(bar->GetValue(), move.frame);
        EXPECT_TRUE(WaitFor([&] { return ScreenPixels(bar) != before; }));
        // What shows is what a full repaint of the bar shows.
        const std::vector<uint32_t> shown = SettledPixels(bar);
        gtk_widget_queue_draw(GTK_WIDGET(bar->GetHandle()));
        EXPECT_TRUE(SettledPixels(bar) == shown);
    }
}

// The window manager hints of a window: the _MOTIF_WM_HINTS functions and decorations, and
// the actions the window manager allows.
struct WindowHints {
    long functions = -1;
    long decorations = -1;
    std::vector<std::string> allowedActions;
};

WindowHints HintsOf(wxTopLevelWindow* window) {
    WindowHints hints;
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window->GetHandle()));
    if (gdkWindow == nullptr) return hints;
    Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
    const auto read = [&](const char* name, Atom type, long count, auto&& take) {
        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, GDK_WINDOW_XID(gdkWindow),
                               XInternAtom(display, name, False), 0, count, False, type,
                               &actualType, &format, &items, &after, &data) == Success &&
            data != nullptr) {
            take(reinterpret_cast<const long*>(data), items);
        }
        if (data != nullptr) XFree(data);
    };
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    read("_MOTIF_WM_HINTS", motif, 5, [&](const long* values, unsigned long items) {
        if (items < 3) return;
        if (values[0] & 1) hints.functions = values[1];
        if (values[0] & 2) hints.decorations = values[2];
    });
    read("_NET_WM_ALLOWED_ACTIONS", XA_ATOM, 64, [&](const long* values, unsigned long items) {
        for (unsigned long i = 0; i < items; ++i) {
            char* name = XGetAtomName(display, static_cast<Atom>(values[i]));
            hints.allowedActions.emplace_back(name);
            XFree(name);
        }
    });
    return hints;
}

bool Allows(const WindowHints& hints, const std::string& action) {
    return std::find(hints.allowedActions.begin(), hints.allowedActions.end(),
                     "_NET_WM_ACTION_" + action) != hints.allowedActions.end();
}

TEST_F(InputTest, WindowManagerIsAskedForTheCaptionBoxesEachWindowHas) {
    // Motif hint bits: functions, then decorations.
    constexpr long kMove = 4, kMinimize = 8, kClose = 32;
    constexpr long kResizeHandle = 4, kTitle = 8, kMinimizeBox = 32, kMaximizeBox = 64;
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    CMovieWnd* window = frame->MovieWnd(0);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([&] { return window->IsShownOnScreen(); }));

    const WindowHints main = HintsOf(frame);
    EXPECT_EQ(main.functions, kMove | kMinimize | kClose);
    EXPECT_EQ(main.decorations & (kTitle | kMinimizeBox | kMaximizeBox | kResizeHandle),
              kTitle | kMinimizeBox);
    // A display window draws its caption itself; the window manager may only move it.
    const WindowHints display = HintsOf(window);
    EXPECT_EQ(display.functions, kMove);
    EXPECT_EQ(display.decorations, 0);

    // What the window manager makes of them, where there is one.
    if (!main.allowedActions.empty()) {
        EXPECT_TRUE(WaitFor([&] { return !HintsOf(window).allowedActions.empty(); }));
        const WindowHints allowedDisplay = HintsOf(window);
        EXPECT_TRUE(Allows(main, "MINIMIZE"));
        EXPECT_TRUE(Allows(main, "CLOSE"));
        for (const char* action : {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"}) {
            EXPECT_FALSE(Allows(main, action)) << action;
            EXPECT_FALSE(Allows(allowedDisplay, action)) << action;
        }
        // An ordinary window that a window manager stacks like any other: it may still offer
        // minimising by its own keys, but there is no box for it.
        EXPECT_TRUE(Allows(allowedDisplay, "MOVE"));
    }
}

}  // namespace
}  // namespace pelmora::gui
