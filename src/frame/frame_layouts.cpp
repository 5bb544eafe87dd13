// Window layouts: applying one, the arrow keys and toolbar buttons that step through them, adding
// and deleting one window, the right-click menu of the main window, and the layout dialog.

#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <array>

#include "base/format_text.h"
#include "frame/player_frame.h"
#include "shell/window_layouts.h"
#include "ui/layout_dlg.h"
#include "ui/movie_wnd.h"
#include "video/present_frame.h"
#include "wx/command_ids.h"
#include "wx/wx_text.h"

namespace pelmora {
namespace {

bool AnyActive(const std::array<CMovieWnd*, kMaxDisplayWindows>& windows, int first, int end) {
    for (int k = std::max(first, 0); k < std::min(end, kMaxDisplayWindows); ++k) {
        CMovieWnd* window = windows[static_cast<size_t>(k)];
        if (window && window->IsActive()) return true;
    }
    return false;
}

// A display window that goes while it has the focus leaves it to whatever the window manager
// picks next, perhaps nothing of the program's: the main window takes it, so that the next key
// acts. A main window in which nothing has the focus would spend that key on moving the focus
// to a control, so its own area takes it then.
void TakeFocusFromGoneWindow(wxTopLevelWindow& frame) {
    GtkWindow* window = GTK_WINDOW(frame.GetHandle());
    if (gtk_window_get_focus(window) == nullptr) {
        GtkWidget* area = frame.GetConnectWidget();
        gtk_widget_set_can_focus(area, TRUE);
        gtk_widget_grab_focus(area);
    }
    gtk_window_present_with_time(window, gtk_get_current_event_time());
}

// A right press anywhere below the menu bar opens the layout menu. The position bar and the
// toolbar's buttons keep presses to themselves and never let the toolkit turn them into a
// context-menu event, so the press is caught by the window itself on its way down to them.
void OnRightPress(GtkGestureMultiPress* gesture, gint, gdouble, gdouble, gpointer data) {
    auto* frame = static_cast<CPlayerFrame*>(data);
    const GdkEvent* event = gtk_gesture_get_last_event(
        GTK_GESTURE(gesture), gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture)));
    if (!event) return;
    GtkWidget* target = gtk_get_event_widget(const_cast<GdkEvent*>(event));
    if (wxMenuBar* menuBar = frame->GetMenuBar()) {
        GtkWidget* menu = menuBar->GetHandle();
        if (target && (target == menu || gtk_widget_is_ancestor(target, menu))) {
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
            return;
        }
    }
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    gdouble x = 0, y = 0;
    gdk_event_get_root_coords(event, &x, &y);
    const wxPoint screen(static_cast<int>(x), static_cast<int>(y));
    frame->CallAfter([frame, screen] { frame->ShowLayoutPopupMenu(screen); });
}

void WatchRightPresses(CPlayerFrame& frame) {
    GtkWidget* window = GTK_WIDGET(frame.GetHandle());
    GtkGesture* gesture = gtk_gesture_multi_press_new(window);
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(gesture), GDK_BUTTON_SECONDARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
    g_signal_connect(gesture, "pressed", G_CALLBACK(OnRightPress), &frame);
    // The window keeps the gesture as long as it lives.
    g_object_set_data_full(G_OBJECT(window), "pelmora-right-press", gesture, g_object_unref);
}

// The layout dialog's buttons, carried out by the main window.
class FrameLayoutActions final : public LayoutDlgActions {
  public:
    explicit FrameLayoutActions(CPlayerFrame& frame) : m_frame(frame) {}
    void AlignWindows(int hs, int vs, int dx, int dy) override {
        m_frame.AlignWindows(hs, vs, dx, dy);
    }
    void SetFrameStates(bool state) override { m_frame.SetFrameStates(state); }
    void SaveLayoutAs(int32_t layout) override { m_frame.SaveLayoutAs(layout); }

  private:
    CPlayerFrame& m_frame;
};

}  // namespace

void CPlayerFrame::BindLayoutCommands() {
    BindCommand(ID_LAYOUT_PREV, &CPlayerFrame::OnLayoutPrev);
    BindCommand(ID_LAYOUT_NEXT, &CPlayerFrame::OnLayoutNext);
    BindCommand(ID_WINDOW_ADD, &CPlayerFrame::OnWindowAdd);
    BindCommand(ID_WINDOW_DELETE, &CPlayerFrame::OnWindowDelete);
    BindCommand(ID_SET_LAYOUT, &CPlayerFrame::OnSetLayout);
    for (int n = 0; n < kLayoutCount; ++n) {
        Bind(
            wxEVT_MENU, [this, n](wxCommandEvent&) { ApplyLayout(n); }, ToWxId(kLayoutCommands[n]));
    }
    Bind(wxEVT_CONTEXT_MENU, &CPlayerFrame::OnContextMenu, this);
    WatchRightPresses(*this);
    Bind(wxEVT_CHAR_HOOK, &CPlayerFrame::OnCharHook, this);
    CatchKeysWithoutFocus();
}

int CPlayerFrame::WindowCount() const {
    return m_player.m_window.m_windowCount;
}

void CPlayerFrame::CreateDisplayWindow(int index, const LayoutEntry& entry, bool withFrame) {
    DisplayWindowState& state = m_player.m_window.m_movieWnds[static_cast<size_t>(index)];
    Movie& movie = m_player.m_movie;
    state.m_pBits = movie.FrameSlots()[0];
    state.m_bUnstretched = 0;
    TakeLayoutEntry(entry, state);
    if (withFrame) state.m_bFrame = 1;
    auto* window = new CMovieWnd(this, m_player, index);
    m_movieWnds[static_cast<size_t>(index)] = window;
    // The same rule as the open: an enlarged window of a widened movie paints the unstretched
    // picture and lets painting widen it.
    PointWindowAtPicture(state, movie, movie.FrameSlots());
    window->ApplyZoom();
    window->PlaceAndShow();
}

void CPlayerFrame::ApplyLayout(int32_t layout) {
    if (layout < 0 || layout >= kLayoutCount) return;
    const bool hadFocus = AnyActive(m_movieWnds, 0, m_player.m_window.m_windowCount);
    for (int k = m_player.m_window.m_windowCount - 1; k >= 0; --k) {
        CMovieWnd*& window = m_movieWnds[static_cast<size_t>(k)];
        if (window) window->DestroyWindow();
        window = nullptr;
    }
    m_curLayout = layout;
    m_player.m_window.m_windowCount = std::clamp<int32_t>(
        m_settings.layoutWindowCount[static_cast<size_t>(layout)], 0, kMaxDisplayWindows);
    SetStatusText(ToWx(FormatText("%d", m_curLayout)), 3);
    for (int k = 0; k < m_player.m_window.m_windowCount; ++k) {
        CreateDisplayWindow(k, *FindLayoutEntry(m_settings, layout, k), false);
    }
    if (hadFocus) TakeFocusFromGoneWindow(*this);
}

void CPlayerFrame::OnLayoutPrev() {
    ApplyLayout(PreviousLayout(m_curLayout));
}

void CPlayerFrame::OnLayoutNext() {
    ApplyLayout(NextLayout(m_curLayout));
}

void CPlayerFrame::OnWindowDelete() {
    if (m_player.m_window.m_windowCount < 1) return;
    m_player.m_window.m_windowCount -= 1;
    const bool hadFocus = AnyActive(m_movieWnds, m_player.m_window.m_windowCount,
                                    m_player.m_window.m_windowCount + 1);
    CMovieWnd*& window = m_movieWnds[static_cast<size_t>(m_player.m_window.m_windowCount)];
    if (window) window->DestroyWindow();
    window = nullptr;
    if (hadFocus) TakeFocusFromGoneWindow(*this);
}

void CPlayerFrame::OnWindowAdd() {
    const int k = m_player.m_window.m_windowCount;
    if (k >= kMaxDisplayWindows) return;
    CreateDisplayWindow(k, *FindLayoutEntry(m_settings, m_curLayout, k), true);
    m_player.m_window.m_windowCount = k + 1;
}

void CPlayerFrame::AlignWindows(int hs, int vs, int dx, int dy) {
    for (int k = 0; k < m_player.m_window.m_windowCount; ++k) {
        CMovieWnd* window = m_movieWnds[static_cast<size_t>(k)];
        if (!window) continue;
        const DisplayWindowState& state = window->State();
        window->MoveWindow(
            wxPoint(AlignedCoordinate(state.m_nX, hs, dx), AlignedCoordinate(state.m_nY, vs, dy)));
    }
}

void CPlayerFrame::SetFrameStates(bool state) {
    for (int k = 0; k < m_player.m_window.m_windowCount; ++k) {
        if (CMovieWnd* window = m_movieWnds[static_cast<size_t>(k)]) window->SetFrameState(state);
    }
}

void CPlayerFrame::SaveLayoutAs(int32_t layout) {
    SaveLayout(m_settings, layout, m_player.m_window.m_movieWnds, m_player.m_window.m_windowCount);
}

void CPlayerFrame::OnSetLayout() {
    FrameLayoutActions actions(*this);
    const Movie& movie = m_player.m_movie;
    CLayoutDlg dialog(this, actions, m_curLayout, movie.m_displayWidth, movie.m_displayHeight);
    dialog.ShowModal();
}

std::unique_ptr<wxMenu> CPlayerFrame::CreateLayoutPopupMenu() const {
    auto popup = std::make_unique<wxMenu>();
    for (int n = 0; n < kLayoutCount; ++n) {
        popup->Append(ToWxId(kLayoutCommands[n]), wxString::Format(Tr("ﾚｲｱｳﾄ No.%d"), n));
    }
    popup->AppendSeparator();
    popup->Append(ToWxId(ID_WINDOW_ADD), Tr("ｳｨﾝﾄﾞｳ追加"));
    popup->Append(ToWxId(ID_WINDOW_DELETE), Tr("ｳｨﾝﾄﾞｳ削除"));
    return popup;
}

void CPlayerFrame::ShowLayoutPopupMenu(const wxPoint& screen) {
    const std::unique_ptr<wxMenu> popup = CreateLayoutPopupMenu();
    PopupMenu(popup.get(),
              screen == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(screen));
}

// The menu key and Shift+F10 ask for the menu this way; a right press has opened it already.
void CPlayerFrame::OnContextMenu(wxContextMenuEvent& event) {
    if (event.GetPosition() == wxDefaultPosition) ShowLayoutPopupMenu(wxDefaultPosition);
}

}  // namespace pelmora
