// Export: the open movie, of any kind, into a file of today's players and editors (Matroska,
// MP4, WebM) or an AVI file, chosen by the type in the Save As dialog. A player of its own reads
// the movie, so the window's playback is left exactly as it was; like Convert, the export runs
// to its end inside the command, with the status bar's first pane as its sign of life.

#include <wx/filedlg.h>
#include <wx/slider.h>
#include <wx/toolbar.h>

#include <string>

#include "frame/export_feedback.h"
#include "frame/player_frame.h"
#include "movie/film_export.h"
#include "movie/media_export.h"
#include "movie/played_export.h"
#include "wx/wx_text.h"

namespace pelmora {
namespace {

// The dialog's types, in the order of its list, and the extension each gives a bare name.
constexpr const char* kExportTypes =
    "MKV (lossless) (*.mkv)|*.mkv|MP4 (*.mp4)|*.mp4|WebM (*.webm)|*.webm|AVI (*.avi)|*.avi";
constexpr const char* kTypeExtensions[] = {".mkv", ".mp4", ".webm", ".avi"};

// The name the dialog proposes: the movie's, as a lossless Matroska file.
std::string ProposedExportName(const std::string& moviePath) {
    std::string name = ProposedAviName(moviePath);
    return name.substr(0, name.size() - 4) + kTypeExtensions[0];
}

// A name typed without one of the types' extensions gets the one of the type chosen.
std::string WithTypeExtension(const std::string& path, int typeIndex) {
    for (const char* extension : kTypeExtensions) {
        const std::string wanted(extension);
        if (path.size() > wanted.size() &&
            ToWx(path.substr(path.size() - wanted.size())).Lower() == wanted) {
            return path;
        }
    }
    const int index = typeIndex >= 0 && typeIndex < 4 ? typeIndex : 0;
    return path + kTypeExtensions[index];
}

ExportResult ExportInto(Movie& movie, const std::string& target, ExportProgress& progress) {
    const std::string moviePath = movie.File().GetFilePath();
    const MediaContainer container = ContainerForTarget(target);
    if (container == MediaContainer::Avi &&
        movie.Reader().Traits().conversion == Conversion::AlreadyAvi) {
        return ExportResult{ExportFailure::NotConvertible, 0, "already an AVI file"};
    }
    // The FILM's own pictures go into an AVI as Convert writes them.
    if (container == MediaContainer::Avi &&
        movie.Reader().Traits().conversion == Conversion::CopySamples) {
        return ConvertFilmToAviFile(FilmExportSourceOf(movie), target, &progress);
    }
    HeadlessPlayer headless;
    const bool opened = container == MediaContainer::Avi ? OpenForConversion(headless, moviePath)
                                                         : OpenForMediaExport(headless, moviePath);
    if (!opened) return ExportResult{ExportFailure::Read, EIO, {}};
    if (container == MediaContainer::Avi) {
        return ConvertPlayedMovieToAviFile(headless, target, &progress);
    }
    return ExportMovieMedia(headless, target, DefaultMediaOptions(container), &progress);
}

}  // namespace

void CPlayerFrame::OnFileExport() {
    Movie& movie = m_player.m_movie;
    if (!m_player.MovieOpen() || !PcmSettingsChangeable()) return;
    const std::string moviePath = movie.File().GetFilePath();
    wxFileDialog dialog(this, Tr("Save As"), wxEmptyString, PathToWx(ProposedExportName(moviePath)),
                        kExportTypes, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return;
    const std::string target =
        WithTypeExtension(PathFromWx(dialog.GetPath()), dialog.GetFilterIndex());

    const std::string failure = WriteWithStatusPane(
        *this, {this, m_posBar, m_toolBar, GetStatusBar()}, target, moviePath,
        [&](ExportProgress& progress) { return ExportInto(movie, target, progress); });
    if (!failure.empty()) ShowErrorMessage(failure);
}

void CPlayerFrame::OnUpdateExport(wxUpdateUIEvent& event) {
    event.Enable(m_player.MovieOpen() && PcmSettingsChangeable());
}

}  // namespace pelmora
