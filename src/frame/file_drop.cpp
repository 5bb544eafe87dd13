#include "frame/file_drop.h"

#include <string>
#include <vector>

#include "frame/player_frame.h"
#include "frame/wx_text.h"

namespace pelmora {

bool PlayerFileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& fileNames) {
    std::vector<std::string> paths;
    paths.reserve(fileNames.size());
    for (const wxString& name : fileNames) paths.push_back(PathFromWx(name));
    m_frame.QueueDroppedFiles(paths);
    return true;
}

}  // namespace pelmora
