// Window layouts: applying one, the arrow keys and toolbar buttons that step through them, adding
// and deleting one window, the right-click menu of the main window, and the layout dialog.

#include <wx/menu.h>
#include <wx/toolbar.h>

#include <algorithm>

#include "frame/command_ids.h"
#include "frame/player_frame.h"
#include "frame/wx_text.h"
#include "playback/format_text.h"
#include "shell/window_layouts.h"
#include "ui/layout_dlg.h"
#include "ui/movie_wnd.h"
#include "video/present_frame.h"

namespace pelmora {
namespace {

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
    Bind(wxEVT_CHAR_HOOK, &CPlayerFrame::OnCharHook, this);
}

int CPlayerFrame::WindowCount() const {
    return m_player.m_windowCount;
}

void CPlayerFrame::CreateDisplayWindow(int index, const LayoutEntry& entry, bool withFrame) {
    DisplayWindowState& state = m_player.m_movieWnds[static_cast<size_t>(index)];
    Movie& movie = m_player.m_movie;
    state.m_pBits = movie.m_pFrameSlot[0];
    state.m_bUnstretched = 0;
    TakeLayoutEntry(entry, state);
    if (withFrame) state.m_bFrame = 1;
    auto* window = new CMovieWnd(this, m_player, index);
    m_movieWnds[static_cast<size_t>(index)] = window;
    // The same rule as the open: an enlarged window of a widened movie paints the unstretched
    // picture and lets painting widen it.
    PointWindowAtPicture(state, movie, movie.m_pFrameSlot);
    window->ApplyZoom();
    window->PlaceAndShow();
}

void CPlayerFrame::ApplyLayout(int32_t layout) {
    if (layout < 0 || layout >= kLayoutCount) return;
    for (int k = m_player.m_windowCount - 1; k >= 0; --k) {
        CMovieWnd*& window = m_movieWnds[static_cast<size_t>(k)];
        if (window) window->DestroyWindow();
        window = nullptr;
    }
    m_curLayout = layout;
    m_player.m_windowCount = std::clamp<int32_t>(
        m_settings.layoutWindowCount[static_cast<size_t>(layout)], 0, kMaxDisplayWindows);
    SetStatusText(ToWx(FormatText("%d", m_curLayout)), 3);
    for (int k = 0; k < m_player.m_windowCount; ++k) {
        CreateDisplayWindow(k, *FindLayoutEntry(m_settings, layout, k), false);
    }
}

void CPlayerFrame::OnLayoutPrev() {
    ApplyLayout(PreviousLayout(m_curLayout));
}

void CPlayerFrame::OnLayoutNext() {
    ApplyLayout(NextLayout(m_curLayout));
}

void CPlayerFrame::OnWindowDelete() {
    if (m_player.m_windowCount < 1) return;
    m_player.m_windowCount -= 1;
    CMovieWnd*& window = m_movieWnds[static_cast<size_t>(m_player.m_windowCount)];
    if (window) window->DestroyWindow();
    window = nullptr;
}

void CPlayerFrame::OnWindowAdd() {
    const int k = m_player.m_windowCount;
    if (k >= kMaxDisplayWindows) return;
    CreateDisplayWindow(k, *FindLayoutEntry(m_settings, m_curLayout, k), true);
    m_player.m_windowCount = k + 1;
}

void CPlayerFrame::AlignWindows(int hs, int vs, int dx, int dy) {
    for (int k = 0; k < m_player.m_windowCount; ++k) {
        CMovieWnd* window = m_movieWnds[static_cast<size_t>(k)];
        if (!window) continue;
        const DisplayWindowState& state = window->State();
        window->MoveWindow(
            wxPoint(AlignedCoordinate(state.m_nX, hs, dx), AlignedCoordinate(state.m_nY, vs, dy)));
    }
}

void CPlayerFrame::SetFrameStates(bool state) {
    for (int k = 0; k < m_player.m_windowCount; ++k) {
        if (CMovieWnd* window = m_movieWnds[static_cast<size_t>(k)]) window->SetFrameState(state);
    }
}

void CPlayerFrame::SaveLayoutAs(int32_t layout) {
    SaveLayout(m_settings, layout, m_player.m_movieWnds, m_player.m_windowCount);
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
        popup->Append(ToWxId(kLayoutCommands[n]), ToWx(FormatText("ﾚｲｱｳﾄ No.%d", n)));
    }
    popup->AppendSeparator();
    popup->Append(ToWxId(ID_WINDOW_ADD), ToWx("ｳｨﾝﾄﾞｳ追加"));
    popup->Append(ToWxId(ID_WINDOW_DELETE), ToWx("ｳｨﾝﾄﾞｳ削除"));
    return popup;
}

// Right clicks on the toolbar, the position bar and the status bar come here too: the event
// travels up from the child that was clicked.
void CPlayerFrame::OnContextMenu(wxContextMenuEvent& event) {
    const std::unique_ptr<wxMenu> popup = CreateLayoutPopupMenu();
    const wxPoint screen = event.GetPosition();
    PopupMenu(popup.get(),
              screen == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(screen));
}

}  // namespace pelmora
