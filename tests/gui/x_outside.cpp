/*
 * Sends real pointer and key events through xdotool and reads the window manager's stacking back
 * from the root window. RunXdotool blocks in waitpid and handles none of the program's events
 * meanwhile, so ClickAt splits its work: move, WaitFor the pointer to arrive, then click.
 * StackedAbove looks up both windows' ids, from XWindowOf, in the list that StackingOrder returns.
 */
#include "x_outside.h"

#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/gdicmn.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>

#include "gui_test_support.h"

// Last: Xlib defines macros such as None that clash with the headers above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

extern char** environ;

namespace pelmora::gui {

bool RunXdotool(const std::vector<std::string>& args) {
    std::vector<std::string> words{"xdotool"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // A signal can interrupt waitpid while the child still runs, so EINTR alone is retried.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// xdotool's own wait for the pointer can hang while another client holds the pointer, so the
// test waits for it here, handling its events meanwhile.
bool ClickAt(const wxPoint& screen, int button) {
    if (!RunXdotool({"mousemove", std::to_string(screen.x), std::to_string(screen.y)})) {
        return false;
    }
    if (!WaitFor([&] { return wxGetMousePosition() == screen; }, std::chrono::seconds(5))) {
        return false;
    }
    return RunXdotool({"click", std::to_string(button)});
}

bool PressKeys(const std::vector<std::string>& keys) {
    // --clearmodifiers has xdotool lift held modifiers while it types, so that they do not alter
    // the keys.
    std::vector<std::string> args{"key", "--clearmodifiers"};
    args.insert(args.end(), keys.begin(), keys.end());
    return RunXdotool(args);
}

unsigned long XWindowOf(const wxTopLevelWindow* window) {
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window->GetHandle()));
    return gdkWindow == nullptr ? 0 : GDK_WINDOW_XID(gdkWindow);
}

std::vector<unsigned long> StackingOrder() {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> order;
    // The length 1024 counts 32-bit units, hence at most 1024 windows; a failed read leaves the
    // order empty.
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False), 0, 1024, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib hands format 32 items back as C longs, even where a long has 64 bits, so the data
        // is read as unsigned long and not as uint32_t.
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        order.assign(windows, windows + count);
    }
    if (data != nullptr) XFree(data);
    return order;
}

bool StackedAbove(const wxTopLevelWindow* upper, const wxTopLevelWindow* lower) {
    const std::vector<unsigned long> order = StackingOrder();
    const auto up = std::find(order.begin(), order.end(), XWindowOf(upper));
    const auto low = std::find(order.begin(), order.end(), XWindowOf(lower));
    // The list runs from bottom to top, so the later position is the higher window: in {5, 9, 7},
    // 7 lies above 9.
    return up != order.end() && low != order.end() && up > low;
}

}  // namespace pelmora::gui
