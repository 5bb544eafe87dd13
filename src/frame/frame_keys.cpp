// The main window's accelerators. They are caught before any control sees the key, in the main
// window and in every display window, so that they work wherever the focus is and the arrows
// always step through the layouts instead of moving the position bar.

#include <gtk/gtk.h>
#include <wx/event.h>

#include "frame/player_frame.h"
#include "wx/command_ids.h"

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

int AcceleratorCommand(int keyCode, int modifiers) {
    for (const Accelerator& accelerator : kAccelerators) {
        if (keyCode == accelerator.keyCode && modifiers == accelerator.modifiers) {
            return accelerator.command;
        }
    }
    return 0;
}

// The signal that the main window's GTK window emits for an accelerator key that no control
// took; its argument is the command.
constexpr const char* kAcceleratorSignal = "pelmora-accelerator";

// What the GTK window does with a key that nothing in it took. Left and Right are the layout
// accelerators; no arrow moves the focus into the window's controls, as GTK would by default.
// Esc, Ctrl+O and Ctrl+P reach the window as the menu's accelerators.
constexpr const char* kUnclaimedKeys = R"css(
@binding-set pelmora-main-keys {
  bind "Left" { "pelmora-accelerator" (32779) };
  bind "KP_Left" { "pelmora-accelerator" (32779) };
  bind "Right" { "pelmora-accelerator" (32780) };
  bind "KP_Right" { "pelmora-accelerator" (32780) };
  unbind "Up"; unbind "Down"; unbind "KP_Up"; unbind "KP_Down";
}
#pelmora-main { -gtk-key-bindings: pelmora-main-keys; }
)css";

static_assert(ID_LAYOUT_PREV == 32779 && ID_LAYOUT_NEXT == 32780);

void OnAcceleratorSignal(GtkWidget*, gint command, gpointer frame) {
    static_cast<CPlayerFrame*>(frame)->RunAccelerator(command);
}

}  // namespace

bool CPlayerFrame::CommandEnabled(int command) {
    wxUpdateUIEvent update(ToWxId(command));
    update.SetEventObject(this);
    ProcessWindowEvent(update);
    return !update.GetSetEnabled() || update.GetEnabled();
}

bool CPlayerFrame::RunAccelerator(int command) {
    if (command == 0) return false;
    // As with a menu item, a greyed command swallows its key and does nothing.
    if (CommandEnabled(command)) ProcessCommandId(command);
    return true;
}

bool CPlayerFrame::ProcessAcceleratorKey(const wxKeyEvent& event) {
    return RunAccelerator(AcceleratorCommand(event.GetKeyCode(), event.GetModifiers()));
}

void CPlayerFrame::OnCharHook(wxKeyEvent& event) {
    if (!ProcessAcceleratorKey(event)) event.Skip();
}

void CPlayerFrame::CatchKeysWithoutFocus() {
    // wx hands a key to the frame only through the control that has the focus. While none has
    // it (after start, after a dialog or menu, while the position bar is disabled), the press
    // reaches only the GTK window itself, whose key bindings are the last to see it.
    static GtkCssProvider* provider = [] {
        g_signal_new(kAcceleratorSignal, GTK_TYPE_WINDOW,
                     static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), 0, nullptr,
                     nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kUnclaimedKeys, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return css;
    }();
    (void)provider;
    g_signal_connect(GetHandle(), kAcceleratorSignal, G_CALLBACK(OnAcceleratorSignal), this);
}

}  // namespace pelmora
