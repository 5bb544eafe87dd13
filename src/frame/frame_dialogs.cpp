// The commands that open dialogs (settings, file information, version) and the help page.

#include <wx/filename.h>
#include <wx/process.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/help_page.h"
#include "frame/player_frame.h"
#include "frame/translations.h"
#include "movie/file_info.h"
#include "shell/settings_location.h"
#include "ui/about_dlg.h"
#include "ui/file_info_dlg.h"
#include "ui/settings_dlg.h"
#include "wx/app_icons.h"
#include "wx/command_ids.h"
#include "wx/wx_text.h"

namespace pelmora {
namespace {

constexpr int kAboutIconSize = 32;

std::string HelpNotOpenedText(const std::string& page) {
    return FromWx(Tr("ﾍﾙﾌﾟを開けませんでした。\nﾍﾟｰｼﾞを表示するﾌﾞﾗｳｻﾞが見つかりません。")) +
           "\n\n" + page;
}

std::string HelpNotFoundText(const std::vector<std::string>& candidates) {
    std::string text =
        FromWx(Tr("ﾍﾙﾌﾟを開けませんでした。\nﾍﾙﾌﾟのﾍﾟｰｼﾞが見つかりません。次の場所を探しました:")) +
        "\n";
    for (const std::string& candidate : candidates) text += "\n" + candidate;
    return text;
}

// xdg-open hands the page to the desktop's browser and tells by its exit status whether there
// was one; it only ends once the browser has the page, so it runs without being waited for.
class HelpOpener final : public wxProcess {
  public:
    explicit HelpOpener(std::function<void()> onFailure) : m_onFailure(std::move(onFailure)) {}
    void OnTerminate(int, int status) override {
        if (status != 0) m_onFailure();
        delete this;
    }

  private:
    std::function<void()> m_onFailure;
};

bool HaveXdgOpen() {
    wxPathList path;
    path.AddEnvList("PATH");
    return !path.FindAbsoluteValidPath("xdg-open").empty();
}

}  // namespace

void CPlayerFrame::BindDialogCommands() {
    BindCommand(ID_SET_SETTINGS, &CPlayerFrame::OnSetSettings);
    BindCommand(ID_HELP_FILEINFO, &CPlayerFrame::OnHelpFileInfo);
    BindCommand(ID_HELP_VERSION, &CPlayerFrame::OnHelpVersion);
    BindCommand(ID_HELP_CONTENTS, &CPlayerFrame::OnHelpContents);
}

void CPlayerFrame::OnSetSettings() {
    CSettingsDlg dialog(this);
    dialog.LoadFrom(m_settings);
    if (dialog.ShowModal() != wxID_OK) return;
    dialog.StoreInto(m_settings);
    // These two act before the next start: the tick reads the correction at every tick, and the
    // wave output takes the switch whenever it opens next.
    m_player.SetTimingCorrection(m_settings.timingCorrection);
    m_player.m_options.m_pcm.systemRateConversion = m_settings.systemRateConversion != 0;
}

void CPlayerFrame::OnHelpFileInfo() {
    if (!m_player.MovieOpen()) return;
    CFileInfoDlg dialog(this, BuildFileInfo(m_player.m_movie));
    dialog.ShowModal();
}

void CPlayerFrame::OnHelpVersion() {
    CAboutDlg dialog(this, AppIcon(AppIconKind::kMain, kAboutIconSize));
    dialog.ShowModal();
}

void CPlayerFrame::OnHelpContents() {
    const std::string executable = CurrentExecutablePath();
    const std::string file = HelpPageFile(CurrentUiLanguage());
    const std::string page = FindHelpPage(executable, file);
    if (page.empty()) {
        ShowErrorMessage(HelpNotFoundText(HelpPageCandidates(executable, file)));
        return;
    }
    // Only xdg-open tells whether a browser took the page. Without it, the toolkit's own opener
    // counts a started handler as success even when nothing ever shows the page, and its failure
    // adds a log line of its own: the user is told here instead, with the page to open by hand.
    if (!HaveXdgOpen()) {
        ShowErrorMessage(HelpNotOpenedText(page));
        return;
    }
    const wxString url = wxFileName::FileNameToURL(wxFileName(PathToWx(page)));
    wxWeakRef<CPlayerFrame> frame(this);
    auto* opener = new HelpOpener([frame, page] {
        if (frame) frame->ShowErrorMessage(HelpNotOpenedText(page));
    });
    const wxString command[] = {"xdg-open", url};
    const wchar_t* argv[] = {command[0].wc_str(), command[1].wc_str(), nullptr};
    if (wxExecute(argv, wxEXEC_ASYNC, opener) != 0) return;
    delete opener;
    ShowErrorMessage(HelpNotOpenedText(page));
}

}  // namespace pelmora
