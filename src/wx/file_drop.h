#pragma once
// Files dropped on a window go to the queue, in the order the drop names them.

#include <functional>
#include <string>
#include <vector>

class wxTopLevelWindow;

namespace pelmora {

using DroppedFilesHandler = std::function<void(const std::vector<std::string>& paths)>;

// Makes every part of `window` a place to drop files on: its client area and each bar and
// control in it. A drop target of wx covers only the client area; a GTK drop finds the nearest
// widget that accepts it, going out from the widget under the pointer, which for the menu bar,
// toolbar and status bar is the top-level window itself.
void AcceptDroppedFiles(wxTopLevelWindow& window, DroppedFilesHandler handler);

}  // namespace pelmora
