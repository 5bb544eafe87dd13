#include "frame/export_feedback.h"

#include <wx/frame.h>
#include <wx/statusbr.h>

#include <vector>

#include "base/file_replacement.h"
#include "base/format_text.h"
#include "base/user_notifier.h"
#include "wx/wx_text.h"

namespace pelmora {
namespace {

constexpr const char* kWriteStarted = TrNoop("変換開始");
constexpr const char* kWriteFinished = TrNoop("変換終了");

class StatusPaneProgress final : public ExportProgress {
  public:
    StatusPaneProgress(wxFrame& frame, std::initializer_list<wxWindow*> repaintAtStart)
        : m_frame(frame), m_repaintAtStart(repaintAtStart) {}

    void Started(int64_t) override {
        Show(Tr(kWriteStarted));
        for (wxWindow* window : m_repaintAtStart) {
            if (!window) continue;
            window->Refresh();
            window->Update();
        }
    }
    void Advanced(int64_t done, int64_t total) override {
        Show(ToWx(FormatText("%d%%", ExportPercent(done, total))));
    }
    void Show(const wxString& text) {
        wxStatusBar* bar = m_frame.GetStatusBar();
        if (!bar || bar->GetStatusText(0) == text) return;
        bar->SetStatusText(text, 0);
        bar->Update();
    }

  private:
    wxFrame& m_frame;
    std::vector<wxWindow*> m_repaintAtStart;
};

std::string FailureMessage(const ExportResult& result, const std::string& target,
                           const std::string& moviePath) {
    switch (result.failure) {
        case ExportFailure::Memory:
            return kMemoryMessage;
        case ExportFailure::SameFile:
            return FromWx(Tr("変換元のﾑｰﾋﾞｰと同じﾌｧｲﾙには変換出来ません")) + "\n" + target;
        case ExportFailure::Create:
            return FromWx(Tr("ﾌｧｲﾙを作成出来ません")) + "\n" + target + "\n" +
                   ErrorText(result.error);
        case ExportFailure::Write:
            return FromWx(Tr("ﾌｧｲﾙに書き込めません")) + "\n" + target + "\n" +
                   ErrorText(result.error);
        case ExportFailure::Read:
            return FromWx(Tr("ﾑｰﾋﾞｰを読み込めません")) + "\n" + moviePath + "\n" +
                   ErrorText(result.error);
        case ExportFailure::TooLarge:
            return FromWx(Tr("AVIﾌｧｲﾙに収まりません")) + "\n" + target;
        case ExportFailure::NoRoom:
            return FromWx(Tr("ﾃﾞｨｽｸの空きが足りません")) + "\n" + target + "\n" + result.detail;
        case ExportFailure::NotConvertible:
            return FromWx(Tr("変換出来ません")) + "\n" + target + "\n" + result.detail;
        case ExportFailure::None:
            break;
    }
    return {};
}

}  // namespace

std::string WriteWithStatusPane(wxFrame& frame, std::initializer_list<wxWindow*> repaintAtStart,
                                const std::string& target, const std::string& moviePath,
                                const std::function<ExportResult(ExportProgress&)>& write) {
    wxStatusBar* bar = frame.GetStatusBar();
    const wxString paneBefore = bar ? bar->GetStatusText(0) : wxString();
    StatusPaneProgress progress(frame, repaintAtStart);
    const ExportResult result = write(progress);
    if (result.Ok()) {
        progress.Show(Tr(kWriteFinished));
        return {};
    }
    if (bar) bar->SetStatusText(paneBefore, 0);
    return FailureMessage(result, target, moviePath);
}

}  // namespace pelmora
