#pragma once
// Helpers of the window tests: running the event loop until something has happened, and
// looking at menus and toolbars the way the user sees them.

#include <chrono>
#include <functional>
#include <string>

class wxFrame;
class wxWindow;

namespace pelmora::gui {

// Handles what is waiting (events, timers, idle passes) once.
void Pump();
// Pumps until `done` holds; false when `timeout` passed first.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Until the window has been mapped.
bool WaitUntilShown(wxWindow* window);

// Refreshes the menus' and toolbar's enabled and ticked states as they are before a menu
// opens.
void RefreshCommandStates(wxFrame* frame);
bool MenuEnabled(wxFrame* frame, int command);
bool MenuChecked(wxFrame* frame, int command);
std::string MenuLabel(wxFrame* frame, int command);  // UTF-8, with mnemonics and accelerator
bool ToolEnabled(wxFrame* frame, int command);
std::string StatusText(wxFrame* frame, int pane);

}  // namespace pelmora::gui
