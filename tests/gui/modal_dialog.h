#pragma once
// Driving modal dialogs from a test: the command that shows one does not return until the
// dialog ends, so the test's actions run from inside the dialog's own loop.

#include <chrono>
#include <functional>

class wxDialog;
class wxWindow;

namespace pelmora::gui {

// Calls `open`, which shows a modal dialog and returns when it ends, and `act` with the dialog
// once it is on the screen; `act` must end it. False when no dialog came up within `timeout`,
// or when `act` left it open (it is then cancelled, so that the test goes on).
bool WithModalDialog(const std::function<void()>& open, const std::function<void(wxDialog&)>& act,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Until the keyboard focus is inside `dialog`, so that simulated keys reach it.
bool WaitForFocusIn(wxDialog& dialog);

// Presses the button `id` of `dialog` as a click does.
void ClickButton(wxWindow& dialog, int id);

}  // namespace pelmora::gui
