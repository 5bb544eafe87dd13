#include "modal_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <algorithm>
#include <vector>

#include "gui_test_support.h"

namespace pelmora::gui {
namespace {

// Dialogs whose `act` is running: a dialog opened from one of them is the next to act on.
std::vector<wxDialog*>& DialogsInHand() {
    static std::vector<wxDialog*> dialogs;
    return dialogs;
}

wxDialog* NewModalDialog() {
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (!dialog || !dialog->IsModal() || !dialog->IsShownOnScreen()) continue;
        const auto& inHand = DialogsInHand();
        if (std::find(inHand.begin(), inHand.end(), dialog) == inHand.end()) return dialog;
    }
    return nullptr;
}

}  // namespace

bool WithModalDialog(const std::function<void()>& open, const std::function<void(wxDialog&)>& act,
                     std::chrono::milliseconds timeout) {
    bool found = false;
    bool leftOpen = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxDialog* dialog = NewModalDialog();
        if (!dialog) {
            if (std::chrono::steady_clock::now() > deadline) timer.Stop();
            return;
        }
        timer.Stop();
        found = true;
        DialogsInHand().push_back(dialog);
        act(*dialog);
        DialogsInHand().pop_back();
        if (dialog->IsModal()) {
            leftOpen = true;
            dialog->EndModal(wxID_CANCEL);
        }
    });
    timer.Start(10);
    open();
    timer.Stop();
    return found && !leftOpen;
}

bool WaitForFocusIn(wxDialog& dialog) {
    dialog.Raise();
    return WaitFor([&] {
        wxWindow* focus = wxWindow::FindFocus();
        return focus && wxGetTopLevelParent(focus) == &dialog;
    });
}

void ClickButton(wxWindow& dialog, int id) {
    wxWindow* button = dialog.FindWindow(id);
    if (!button) return;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

}  // namespace pelmora::gui
