// The main window's accelerators. They are caught before any control sees the key, in the main
// window and in every display window, so that they work wherever the focus is and the arrows
// always step through the layouts instead of moving the position bar.

#include <wx/event.h>

#include "frame/command_ids.h"
#include "frame/player_frame.h"

namespace pelmora {
namespace {

struct Accelerator {
    int modifiers;
    int keyCode;
    int command;
};

constexpr Accelerator kAccelerators[] = {
    {wxMOD_CONTROL, 'O', ID_FILE_SELECT},           {wxMOD_CONTROL, 'P', ID_FILE_PLAY},
    {wxMOD_NONE, WXK_ESCAPE, ID_FILE_EJECT},        {wxMOD_NONE, WXK_LEFT, ID_LAYOUT_PREV},
    {wxMOD_NONE, WXK_NUMPAD_LEFT, ID_LAYOUT_PREV},  {wxMOD_NONE, WXK_RIGHT, ID_LAYOUT_NEXT},
    {wxMOD_NONE, WXK_NUMPAD_RIGHT, ID_LAYOUT_NEXT},
};

int AcceleratorCommand(const wxKeyEvent& event) {
    for (const Accelerator& accelerator : kAccelerators) {
        if (event.GetKeyCode() == accelerator.keyCode &&
            event.GetModifiers() == accelerator.modifiers) {
            return accelerator.command;
        }
    }
    return 0;
}

}  // namespace

bool CPlayerFrame::CommandEnabled(int command) {
    wxUpdateUIEvent update(ToWxId(command));
    update.SetEventObject(this);
    ProcessWindowEvent(update);
    return !update.GetSetEnabled() || update.GetEnabled();
}

bool CPlayerFrame::ProcessAcceleratorKey(const wxKeyEvent& event) {
    const int command = AcceleratorCommand(event);
    if (command == 0) return false;
    // As with a menu item, a greyed command swallows its key and does nothing.
    if (CommandEnabled(command)) ProcessCommandId(command);
    return true;
}

void CPlayerFrame::OnCharHook(wxKeyEvent& event) {
    if (!ProcessAcceleratorKey(event)) event.Skip();
}

}  // namespace pelmora
