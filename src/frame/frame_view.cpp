#include "frame/frame_view.h"

#include <wx/app.h>
#include <wx/slider.h>

#include "frame/position_bar_value.h"
#include "wx/command_ids.h"
#include "wx/wx_text.h"

namespace pelmora {

void CPlayerFrame::View::ShowErrorMessage(const std::string& utf8Text) {
    m_frame.ShowErrorMessage(utf8Text);
}

namespace {

// While playing, the frame pane and the position bar show a frame at least this often. Painting
// them for every frame cost a third of the program's time; the picture shows every frame.
constexpr std::chrono::milliseconds kLongestHold{200};

}  // namespace

bool CPlayerFrame::View::Pacer::ShowNow(std::chrono::steady_clock::time_point now) {
    const auto sinceShown = now - m_shown;
    const auto sinceGiven = now - m_given;
    m_given = now;
    // The next frame is expected as far off as this one came after the last.
    if (sinceShown + sinceGiven <= kLongestHold) return false;
    m_shown = now;
    return true;
}

bool CPlayerFrame::View::Playing() const {
    return m_frame.m_player.State() == PlayState::Playing;
}

void CPlayerFrame::View::SetStatusText(int pane, const std::string& utf8Text) {
    if (pane == kPaneQueue) {
        m_frame.ShowQueueLength(ToWx(utf8Text));
        return;
    }
    if (pane == kPanePlay) {
        m_frame.SetStatusText(Tr(utf8Text), pane);
        return;
    }
    if (pane != kPaneFrame) {
        m_frame.SetStatusText(ToWx(utf8Text), pane);
        return;
    }
    if (Playing() && !m_panePacer.ShowNow(std::chrono::steady_clock::now())) {
        m_paneHeld = true;
        m_heldPaneText = utf8Text;
        return;
    }
    ShowFramePane(utf8Text);
}

void CPlayerFrame::View::ShowFramePane(const std::string& utf8Text) {
    m_paneHeld = false;
    m_frame.SetStatusText(ToWx(utf8Text), kPaneFrame);
}

void CPlayerFrame::View::ShowHeldFrame() {
    if (Playing()) return;
    if (m_positionHeld) ShowPosition(m_heldPosition);
    if (m_paneHeld) ShowFramePane(m_heldPaneText);
}

void CPlayerFrame::View::SetPositionRange(int minimum, int maximum, bool) {
    m_frame.SetPositionRange(minimum, maximum);
}

void CPlayerFrame::View::SetPosition(int position, bool) {
    if (Playing() && !m_positionPacer.ShowNow(std::chrono::steady_clock::now())) {
        m_positionHeld = true;
        m_heldPosition = position;
        return;
    }
    ShowPosition(position);
}

void CPlayerFrame::View::ShowPosition(int position) {
    m_positionHeld = false;
    m_shownPosition = position;
    if (!m_frame.m_inPositionBarScroll) {
        m_frame.m_posBarValue->Set(position);
        return;
    }
    // The bar is in the middle of moving itself (its own keys, a click): set while GTK still
    // moves it, the value would be lost and the thumb left behind. It is set once the bar is
    // done, to the last position given by then.
    if (m_positionDeferred) return;
    m_positionDeferred = true;
    m_frame.CallAfter([this] {
        m_positionDeferred = false;
        m_frame.m_posBarValue->Set(m_shownPosition);
    });
}

int CPlayerFrame::View::GetPosition() const {
    return m_frame.m_posBar->GetValue();
}

void CPlayerFrame::View::EnablePositionBar(bool enable) {
    m_frame.m_posBar->Enable(enable);
}

namespace {

int CommandOf(TransportButton button) {
    switch (button) {
        case TransportButton::Play:
            return ID_FILE_PLAY;
        case TransportButton::Rewind:
            return ID_REWIND;
        case TransportButton::Forward:
            return ID_FORWARD;
    }
    return 0;
}

}  // namespace

void CPlayerFrame::View::SetToolbarButton(int position, TransportButton button, int image) {
    m_frame.SetToolbarButton(position, CommandOf(button), image);
}

void CPlayerFrame::View::SetPlayMenuText(const std::string& utf8Text) {
    m_frame.SetPlayMenuText(utf8Text);
}

void CPlayerFrame::View::SetTitle(const std::string& utf8Text) {
    m_frame.SetTitle(PathToShow(utf8Text));
}

void CPlayerFrame::View::AddToRecentFileList(const std::string& path) {
    m_frame.AddToRecentFileList(path);
}

void CPlayerFrame::View::InvalidateDisplayWindows(int count) {
    m_frame.InvalidateDisplayWindows(count);
}

void CPlayerFrame::View::ApplyZoom(int index) {
    m_frame.ApplyZoom(index);
}

bool CPlayerFrame::View::IsToolbarButtonPressed(TransportButton button) const {
    return m_frame.IsToolbarButtonPressed(CommandOf(button));
}

void CPlayerFrame::View::PostClose() {
    m_frame.CallAfter([frame = &m_frame] { frame->Close(); });
}

void CPlayerFrame::View::RealizeMoviePalette() {
    m_frame.RealizeMoviePalette();
}

void CPlayerFrame::View::WakeUp() {
    wxWakeUpIdle();
}

}  // namespace pelmora
