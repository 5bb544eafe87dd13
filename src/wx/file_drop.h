#pragma once
// Files dropped on a window, in the order the drop names them: the main window and the display
// windows take them the same way.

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
// The handler is called only for a drop that names at least one local file.
void AcceptDroppedFiles(wxTopLevelWindow& window, DroppedFilesHandler handler);

// The local files that a drop's URIs name, as the file system spells them (a name in another
// encoding than UTF-8 keeps its bytes); a URI that names no local file is left out.
std::vector<std::string> LocalPathsOfUris(const std::vector<std::string>& uris);

}  // namespace pelmora
