#include "gui_test_support.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <thread>

#include "wx/command_ids.h"

namespace pelmora::gui {

void Pump() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    for (int i = 0; loop && loop->Pending() && i < 1000; ++i) loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool WaitUntilShown(wxWindow* window) {
    return WaitFor([&] { return window->IsShownOnScreen(); });
}

void RefreshCommandStates(wxFrame* frame) {
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

bool MenuEnabled(wxFrame* frame, int command) {
    return frame->GetMenuBar()->IsEnabled(ToWxId(command));
}

bool MenuChecked(wxFrame* frame, int command) {
    return frame->GetMenuBar()->IsChecked(ToWxId(command));
}

std::string MenuLabel(wxFrame* frame, int command) {
    const wxMenuItem* item = frame->GetMenuBar()->FindItem(ToWxId(command));
    return item ? std::string(item->GetItemLabel().utf8_str()) : std::string();
}

bool ToolEnabled(wxFrame* frame, int command) {
    return frame->GetToolBar()->GetToolEnabled(ToWxId(command));
}

std::string StatusText(wxFrame* frame, int pane) {
    return std::string(frame->GetStatusBar()->GetStatusText(pane).utf8_str());
}

}  // namespace pelmora::gui
