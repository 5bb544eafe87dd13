#pragma once
// What a display window asks of the window that owns it: files dropped on it, the commands of
// its popup menu that it does not carry out itself, and the keys of the owner's accelerators,
// which work whichever of the program's windows has the focus.

#include <string>
#include <vector>

class wxKeyEvent;

namespace pelmora {

class MovieWndOwner {
  public:
    virtual void QueueDroppedFiles(const std::vector<std::string>& utf8Paths) = 0;
    // `id` is the program's command number.
    virtual void ProcessCommandId(int id) = 0;
    // True when the key is one of the owner's accelerators and its command has been carried out.
    virtual bool ProcessAcceleratorKey(const wxKeyEvent& event) = 0;

  protected:
    ~MovieWndOwner() = default;
};

}  // namespace pelmora
