// Convert: the open FILM movie into an AVI file the user names.

#include <wx/filedlg.h>
#include <wx/slider.h>
#include <wx/toolbar.h>

#include <string>

#include "frame/export_feedback.h"
#include "frame/player_frame.h"
#include "movie/film_export.h"
#include "wx/wx_text.h"

namespace pelmora {

// Tests the conditions of OnUpdateConvert again, since ProcessCommandId can bring the command here
// without that rule, then asks for a target and writes it before returning. A cancelled dialog
// leaves everything as it was.
void CPlayerFrame::OnFileConvert() {
    Movie& movie = m_player.m_movie;
    if (!m_player.MovieOpen() || movie.Reader().Traits().conversion != Conversion::CopySamples ||
        !PcmSettingsChangeable()) {
        return;
    }
    const std::string moviePath = movie.File().GetFilePath();
    wxFileDialog dialog(this, Tr("Save As"), wxEmptyString, PathToWx(ProposedAviName(moviePath)),
                        wxEmptyString, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return;
    const std::string target = PathFromWx(dialog.GetPath());

    // The lambda borrows movie and target by reference, which holds because the writing is over
    // when WriteWithStatusPane returns.
    const std::string failure = WriteWithStatusPane(
        *this, {this, m_posBar, m_toolBar, GetStatusBar()}, target, moviePath,
        [&](ExportProgress& progress) {
            return ConvertFilmToAviFile(FilmExportSourceOf(movie), target, &progress);
        });
    if (!failure.empty()) ShowErrorMessage(failure);
}

}  // namespace pelmora
