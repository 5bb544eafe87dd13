// The ways movies reach the queue (the Select dialog, the recent-file list, dropped files),
// and Clear.

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/utils.h>

#include <filesystem>

#include "frame/player_frame.h"
#include "wx/wx_text.h"

namespace pelmora {
namespace {

// GTK matches patterns case-sensitively; movies copied from other systems often carry their
// extensions in capitals, so each pattern comes in both spellings.
wxString SelectFilter() {
    return Tr("Files (vdt; vpk; xvd; svx; cpk; avi)") +
           "|*.vdt;*.v16;*.vpk;*.xvd;*.svd;*.svx;*.cpk;*.avi;"
           "*.VDT;*.V16;*.VPK;*.XVD;*.SVD;*.SVX;*.CPK;*.AVI|" +
           Tr("All Files (*.*)") + "|*";
}

}  // namespace

void CPlayerFrame::OnFileSelect() {
    wxFileDialog dialog(this, Tr("File Select"), PathToWx(m_selectDir), wxEmptyString,
                        SelectFilter(), wxFD_OPEN | wxFD_MULTIPLE);
    if (dialog.ShowModal() != wxID_OK) return;
    wxArrayString paths;
    dialog.GetPaths(paths);
    std::vector<std::string> chosen;
    for (const wxString& path : paths) chosen.push_back(PathFromWx(path));
    QueueDroppedFiles(chosen);
    // The dialog's folder is the one it showed last, not the one of a path typed into it.
    m_selectDir = chosen.empty() ? PathFromWx(dialog.GetDirectory())
                                 : std::filesystem::path(chosen.front()).parent_path().string();
}

void CPlayerFrame::QueueDroppedFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) m_player.m_window.m_fileQueue.push_back(path);
    SetQueuePane();
    wxWakeUpIdle();
}

void CPlayerFrame::OnFileClear() {
    m_player.m_window.m_fileQueue.clear();
    SetQueuePane();
}

void CPlayerFrame::OnRecentFile(int index) {
    const std::optional<std::string> path = m_recentFiles.Pick(static_cast<size_t>(index));
    if (!path) return;
    // The entry leaves the list; the open puts it back at the top, so a path that no longer
    // opens drops out.
    RebuildRecentFileMenu();
    QueueDroppedFiles({*path});
}

}  // namespace pelmora
