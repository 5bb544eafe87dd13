#pragma once
// Input from outside the program, as a person gives it, while the event loop goes on: keys and
// pointer through the X server's test extension (xdotool, a program of its own), windows
// activated by the window manager, other programs run beside the tests. Clicks and the windows'
// X ids are in x_outside.h.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class wxPoint;
class wxWindow;

namespace pelmora::gui {

// Runs xdotool with `arguments` while the event loop keeps running, so that the program answers
// what xdotool waits for. True when xdotool exited with 0.
bool XdoTool(const std::vector<std::string>& arguments);
// Key names as xdotool knows them: "Right", "ctrl+p", "Escape", "End".
bool PressKey(const std::string& key);
bool MovePointer(const wxPoint& screen);
// Asks the window manager to activate the top-level window of `window`, and waits until the
// program sees it active.
bool ActivateByWindowManager(wxWindow* window);
// What the screen shows of the client area of `window`, as 0xRRGGBB, row after row.
std::vector<uint32_t> ScreenPixels(wxWindow* window);

// A program started beside the tests whose standard output is read line by line.
class ChildProgram {
  public:
    explicit ChildProgram(const std::vector<std::string>& argv);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    // Pumps the event loop until the program has written the line `line`.
    bool WaitForLine(const std::string& line);

  private:
    void ReadAvailable();

    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_pending;
    std::vector<std::string> m_lines;
};

}  // namespace pelmora::gui
