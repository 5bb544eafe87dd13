#pragma once
// Driving the program from outside, as a person at the X server does: real pointer and key
// events sent by xdotool (XTEST) in a child process, and what the window manager made of the
// windows read back from the root window.

#include <string>
#include <vector>

class wxPoint;
class wxTopLevelWindow;

namespace pelmora::gui {

// Runs xdotool with `args` and waits until it is done; true when it succeeded.
bool RunXdotool(const std::vector<std::string>& args);
// A click of `button` (1 left, 3 right) at a screen point, the pointer moved there first.
bool ClickAt(const wxPoint& screen, int button = 1);
// Presses and releases the keys of `keys` ("ctrl+p", "Right", "Escape") in turn.
bool PressKeys(const std::vector<std::string>& keys);

// The X window of a top-level window; 0 before it is realised.
unsigned long XWindowOf(const wxTopLevelWindow* window);
// The managed windows from the bottom of the stack to its top (_NET_CLIENT_LIST_STACKING).
std::vector<unsigned long> StackingOrder();
// True when `upper` is stacked above `lower`; false when either is not in the stack.
bool StackedAbove(const wxTopLevelWindow* upper, const wxTopLevelWindow* lower);

}  // namespace pelmora::gui
