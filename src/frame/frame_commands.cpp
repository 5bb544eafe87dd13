// Command routing and the update rules that enable and tick the commands; the Set menu's
// switches.

#include <wx/menu.h>

#include "frame/player_frame.h"
#include "wx/command_ids.h"

namespace pelmora {

void CPlayerFrame::BindCommand(int command, void (CPlayerFrame::*handler)()) {
    Bind(
        wxEVT_MENU, [this, handler](wxCommandEvent&) { (this->*handler)(); }, ToWxId(command));
}

void CPlayerFrame::BindUpdate(int command, void (CPlayerFrame::*rule)(wxUpdateUIEvent&)) {
    Bind(wxEVT_UPDATE_UI, rule, this, ToWxId(command));
}

void CPlayerFrame::BindCommands() {
    BindCommand(ID_FILE_PLAY, &CPlayerFrame::OnPlay);
    BindCommand(ID_FILE_EJECT, &CPlayerFrame::OnEject);
    BindCommand(ID_REWIND, &CPlayerFrame::OnStepBack);
    BindCommand(ID_FORWARD, &CPlayerFrame::OnStepForward);
    BindCommand(ID_FILE_SELECT, &CPlayerFrame::OnFileSelect);
    BindCommand(ID_FILE_CLEAR, &CPlayerFrame::OnFileClear);
    BindCommand(ID_FILE_CONVERT, &CPlayerFrame::OnFileConvert);
    BindCommand(ID_FILE_EXPORT, &CPlayerFrame::OnFileExport);
    BindCommand(ID_APP_EXIT, &CPlayerFrame::OnAppExit);
    BindCommand(ID_SET_LOOP, &CPlayerFrame::OnSetLoop);
    BindCommand(ID_SET_AUTOPLAY, &CPlayerFrame::OnSetAutoPlay);
    BindCommand(ID_SET_44100, &CPlayerFrame::OnSet44100);
    BindCommand(ID_SET_22050, &CPlayerFrame::OnSet22050);
    BindCommand(ID_SET_11025, &CPlayerFrame::OnSet11025);
    BindCommand(ID_SET_8BIT, &CPlayerFrame::OnSet8Bit);
    BindDialogCommands();
    for (int i = 0; i < static_cast<int>(kRecentFileCount); ++i) {
        Bind(
            wxEVT_MENU, [this, i](wxCommandEvent&) { OnRecentFile(i); },
            ToWxId(ID_FILE_MRU_FILE1 + i));
    }

    BindUpdate(ID_FILE_PLAY, &CPlayerFrame::OnUpdateMovieOpen);
    BindUpdate(ID_FILE_EJECT, &CPlayerFrame::OnUpdateMovieOpen);
    BindUpdate(ID_HELP_FILEINFO, &CPlayerFrame::OnUpdateMovieOpen);
    BindUpdate(ID_FILE_CONVERT, &CPlayerFrame::OnUpdateConvert);
    BindUpdate(ID_FILE_EXPORT, &CPlayerFrame::OnUpdateExport);
    BindUpdate(ID_REWIND, &CPlayerFrame::OnUpdateStepButtons);
    BindUpdate(ID_FORWARD, &CPlayerFrame::OnUpdateStepButtons);
    BindUpdate(ID_SET_LOOP, &CPlayerFrame::OnUpdateSetLoop);
    BindUpdate(ID_SET_AUTOPLAY, &CPlayerFrame::OnUpdateSetAutoPlay);
    BindUpdate(ID_SET_44100, &CPlayerFrame::OnUpdateSet44100);
    BindUpdate(ID_SET_22050, &CPlayerFrame::OnUpdateSet22050);
    BindUpdate(ID_SET_11025, &CPlayerFrame::OnUpdateSet11025);
    BindUpdate(ID_SET_8BIT, &CPlayerFrame::OnUpdateSet8Bit);
    BindUpdate(ID_FILE_MRU_FILE1, &CPlayerFrame::OnUpdateRecentPlaceholder);
    BindLayoutCommands();
}

void CPlayerFrame::ProcessCommandId(int id) {
    wxCommandEvent event(wxEVT_MENU, ToWxId(id));
    event.SetEventObject(this);
    ProcessWindowEvent(event);
}

void CPlayerFrame::OnPlay() {
    m_player.OnPlay();
}
void CPlayerFrame::OnEject() {
    m_player.OnEject();
}
void CPlayerFrame::OnStepBack() {
    m_player.OnStepBack();
}
void CPlayerFrame::OnStepForward() {
    m_player.OnStepForward();
}
void CPlayerFrame::OnAppExit() {
    Close();
}

void CPlayerFrame::OnSetLoop() {
    m_player.m_options.m_loop = 1 - m_player.m_options.m_loop;
}
void CPlayerFrame::OnSetAutoPlay() {
    m_player.m_options.m_autoPlay = 1 - m_player.m_options.m_autoPlay;
}
void CPlayerFrame::OnSet44100() {
    SetPcmRate(44100);
}
void CPlayerFrame::OnSet22050() {
    SetPcmRate(22050);
}
void CPlayerFrame::OnSet11025() {
    SetPcmRate(11025);
}

void CPlayerFrame::SetPcmRate(int32_t rate) {
    m_player.m_options.m_pcm.pcmRate = rate;
    if (m_player.MovieOpen()) (void)m_player.ReopenWaveOutput();
}

void CPlayerFrame::OnSet8Bit() {
    m_player.m_options.m_pcm.pcmBits = m_player.m_options.m_pcm.pcmBits == 8 ? 16 : 8;
    if (m_player.MovieOpen()) (void)m_player.ReopenWaveOutput();
}

bool CPlayerFrame::PcmSettingsChangeable() const {
    const PlayState state = m_player.State();
    return state == PlayState::Idle || state == PlayState::Stopped;
}

void CPlayerFrame::OnUpdateMovieOpen(wxUpdateUIEvent& event) {
    event.Enable(m_player.MovieOpen());
}

void CPlayerFrame::OnUpdateConvert(wxUpdateUIEvent& event) {
    event.Enable(m_player.MovieOpen() &&
                 m_player.m_movie.Reader().Traits().conversion == Conversion::CopySamples &&
                 PcmSettingsChangeable());
}

void CPlayerFrame::OnUpdateStepButtons(wxUpdateUIEvent& event) {
    event.Enable(m_player.MovieOpen() && m_player.m_movie.Reader().Traits().frameSteps);
}

void CPlayerFrame::OnUpdateSetLoop(wxUpdateUIEvent& event) {
    event.Check(m_player.m_options.m_loop != 0);
}

void CPlayerFrame::OnUpdateSetAutoPlay(wxUpdateUIEvent& event) {
    event.Check(m_player.m_options.m_autoPlay != 0);
}

void CPlayerFrame::OnUpdateSet44100(wxUpdateUIEvent& event) {
    event.Enable(PcmSettingsChangeable());
    event.Check(m_player.m_options.m_pcm.pcmRate == 44100);
}

void CPlayerFrame::OnUpdateSet22050(wxUpdateUIEvent& event) {
    event.Enable(PcmSettingsChangeable());
    event.Check(m_player.m_options.m_pcm.pcmRate == 22050);
}

void CPlayerFrame::OnUpdateSet11025(wxUpdateUIEvent& event) {
    event.Enable(PcmSettingsChangeable());
    event.Check(m_player.m_options.m_pcm.pcmRate == 11025);
}

void CPlayerFrame::OnUpdateSet8Bit(wxUpdateUIEvent& event) {
    event.Enable(PcmSettingsChangeable());
    event.Check(m_player.m_options.m_pcm.pcmBits == 8);
}

void CPlayerFrame::OnUpdateRecentPlaceholder(wxUpdateUIEvent& event) {
    event.Enable(!m_recentFiles.Empty());
}

}  // namespace pelmora
