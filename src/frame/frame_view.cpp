#include "frame/frame_view.h"

#include <wx/app.h>
#include <wx/slider.h>

#include "frame/command_ids.h"
#include "frame/position_bar_value.h"
#include "frame/wx_text.h"

namespace pelmora {

void CPlayerFrame::View::ShowErrorMessage(const std::string& utf8Text) {
    m_frame.ShowErrorMessage(utf8Text);
}

void CPlayerFrame::View::SetStatusText(int pane, const std::string& utf8Text) {
    m_frame.SetStatusText(ToWx(utf8Text), pane);
}

void CPlayerFrame::View::SetPositionRange(int minimum, int maximum, bool) {
    m_frame.SetPositionRange(minimum, maximum);
}

void CPlayerFrame::View::SetPosition(int position, bool) {
    m_frame.m_posBarValue->Set(position);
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
    m_frame.SetTitle(PathToWx(utf8Text));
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
