// Convert: the open FILM movie into an AVI file the user names. The conversion runs to its end
// inside the command; the status bar's first pane is its only sign of life, painted at once
// whenever its text changes.

#include <wx/filedlg.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "base/user_notifier.h"
#include "frame/player_frame.h"
#include "frame/wx_text.h"
#include "movie/film_export.h"
#include "playback/format_text.h"

namespace pelmora {
namespace {

constexpr const char* kConvertStarted = "変換開始";
constexpr const char* kConvertFinished = "変換終了";

// The first pane of the status bar, repainted before the conversion goes on.
class StatusPaneProgress final : public ExportProgress {
  public:
    StatusPaneProgress(wxFrame& frame, std::initializer_list<wxWindow*> repaintAtStart)
        : m_frame(frame), m_repaintAtStart(repaintAtStart) {}

    void Started(int64_t) override {
        Show(kConvertStarted);
        for (wxWindow* window : m_repaintAtStart) {
            if (!window) continue;
            window->Refresh();
            window->Update();
        }
    }
    void Advanced(int64_t done, int64_t total) override {
        Show(FormatText("%d%%", ExportPercent(done, total)));
    }
    void Show(const std::string& utf8Text) {
        const wxString text = ToWx(utf8Text);
        wxStatusBar* bar = m_frame.GetStatusBar();
        if (!bar || bar->GetStatusText(0) == text) return;
        bar->SetStatusText(text, 0);
        bar->Update();
    }

  private:
    wxFrame& m_frame;
    std::vector<wxWindow*> m_repaintAtStart;
};

std::string ConvertFailureMessage(const ExportResult& result, const std::string& target,
                                  const std::string& moviePath) {
    switch (result.failure) {
        case ExportFailure::Memory:
            return kMemoryMessage;
        case ExportFailure::SameFile:
            return "変換元のﾑｰﾋﾞｰと同じﾌｧｲﾙには変換出来ません\n" + target;
        case ExportFailure::Create:
            return "ﾌｧｲﾙを作成出来ません\n" + target + "\n" + ErrorText(result.error);
        case ExportFailure::Write:
            return "ﾌｧｲﾙに書き込めません\n" + target + "\n" + ErrorText(result.error);
        case ExportFailure::Read:
            return "ﾑｰﾋﾞｰを読み込めません\n" + moviePath + "\n" + ErrorText(result.error);
        case ExportFailure::TooLarge:
            return "AVIﾌｧｲﾙに収まりません\n" + target;
        case ExportFailure::NoRoom:
            return "ﾃﾞｨｽｸの空きが足りません\n" + target + "\n" + result.detail;
        case ExportFailure::NotConvertible:
            return "変換出来ません\n" + target + "\n" + result.detail;
        case ExportFailure::None:
            break;
    }
    return {};
}

}  // namespace

void CPlayerFrame::OnFileConvert() {
    Movie& movie = m_player.m_movie;
    if (!m_player.MovieOpen() || !movie.Reader().CanBeConverted() || !PcmSettingsChangeable()) {
        return;
    }
    const std::string moviePath = movie.File().GetFilePath();
    wxFileDialog dialog(this, "Save As", wxEmptyString, PathToWx(ProposedAviName(moviePath)),
                        wxEmptyString, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return;
    const std::string target = PathFromWx(dialog.GetPath());

    wxStatusBar* bar = GetStatusBar();
    const wxString paneBefore = bar ? bar->GetStatusText(0) : wxString();
    StatusPaneProgress progress(*this, {this, m_posBar, m_toolBar, bar});
    const ExportResult result = ConvertFilmToAviFile(FilmExportSourceOf(movie), target, &progress);
    if (result.Ok()) {
        progress.Show(kConvertFinished);
        return;
    }
    // Nothing was converted: the pane goes back to what it said before.
    if (bar) bar->SetStatusText(paneBefore, 0);
    ShowErrorMessage(ConvertFailureMessage(result, target, moviePath));
}

}  // namespace pelmora
