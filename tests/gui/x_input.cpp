/*
 * Feeds keys, pointer moves and window activation into the program by spawning xdotool, and runs
 * helper programs whose output comes back through a pipe. Conditions are polled with WaitFor.
 * PressKey, MovePointer and ActivateByWindowManager build on XdoTool, and the last two also wait
 * until the program itself sees the effect. ChildProgram starts its program in the constructor and
 * stops it in the destructor.
 */
#include "x_input.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/gdicmn.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>

#include "gui_test_support.h"
#include "x_outside.h"

// Last: Xlib's macros clash with the headers above.
#include <gdk/gdkx.h>

extern char** environ;

namespace pelmora::gui {
namespace {

pid_t Spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
    // posix_spawnp wants writable char pointers, so they point into a local copy of the strings;
    // `copy` must not change once they are taken.
    std::vector<std::string> copy = argv;
    std::vector<char*> pointers;
    for (std::string& text : copy) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, pointers[0], actions, nullptr, pointers.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

}  // namespace

bool XdoTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = Spawn(argv, nullptr);
    if (pid <= 0) return false;
    int status = -1;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        // A run that outlasts the wait is killed and then reaped with a blocking waitpid, so no
        // zombie is left.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    // What the keys and clicks cause arrives once xdotool has gone.
    Pump();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PressKey(const std::string& key) {
    return XdoTool({"key", key});
}

bool MovePointer(const wxPoint& screen) {
    if (!XdoTool({"mousemove", std::to_string(screen.x), std::to_string(screen.y)})) return false;
    return WaitFor([&] { return wxGetMousePosition() == screen; });
}

std::vector<uint32_t> ScreenPixels(wxWindow* window) {
    const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
    const wxSize size = window->GetClientSize();
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), origin.x,
                                                   origin.y, size.x, size.y);
    if (pixbuf == nullptr) return {};
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_get_pixels(pixbuf);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            // Rows may be padded, so each starts at a multiple of `stride`, not of width times
            // channels; the bytes 12, 34, 56 (hex) pack to 0x123456.
            const guchar* p = data + y * stride + x * channels;
            pixels.push_back((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
        }
    }
    g_object_unref(pixbuf);
    return pixels;
}

bool ActivateByWindowManager(wxWindow* window) {
    auto* topLevel = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(window));
    if (topLevel == nullptr || !WaitUntilShown(topLevel)) return false;
    // A window manager that has just started may not yet announce that it activates windows.
    const std::string id = std::to_string(XWindowOf(topLevel));
    if (!WaitFor([&] { return XdoTool({"windowactivate", id}); })) return false;
    return WaitFor([&] { return topLevel->IsActive(); });
}

ChildProgram::ChildProgram(const std::vector<std::string>& argv) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    m_pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, reading can reach end of file once the child
    // is gone.
    close(pipeEnds[1]);
    m_output = pipeEnds[0];
    // Non-blocking, so that ReadAvailable returns when the pipe is empty instead of stalling the
    // event loop.
    fcntl(m_output, F_SETFL, fcntl(m_output, F_GETFL) | O_NONBLOCK);
}

ChildProgram::~ChildProgram() {
    if (m_pid > 0) {
        // The wait after SIGTERM has no limit, so the program must end on that signal.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) close(m_output);
}

void ChildProgram::ReadAvailable() {
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(m_output, buffer, sizeof buffer)) > 0) {
        m_pending.append(buffer, static_cast<size_t>(got));
    }
    size_t end = 0;
    // A chunk can end inside a line: from "ab\ncd", "ab" becomes a line and "cd" stays pending
    // until its newline comes.
    while ((end = m_pending.find('\n')) != std::string::npos) {
        m_lines.push_back(m_pending.substr(0, end));
        m_pending.erase(0, end + 1);
    }
}

bool ChildProgram::WaitForLine(const std::string& line) {
    return WaitFor([&] {
        ReadAvailable();
        // Lines are kept, so one written before this call counts too; the whole line must match.
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    });
}

}  // namespace pelmora::gui
