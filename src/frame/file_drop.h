#pragma once
// Files dropped on the main window go to the queue, in the order the drop names them.

#include <wx/dnd.h>

namespace pelmora {

class CPlayerFrame;

class PlayerFileDropTarget final : public wxFileDropTarget {
  public:
    explicit PlayerFileDropTarget(CPlayerFrame& frame) : m_frame(frame) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& fileNames) override;

  private:
    CPlayerFrame& m_frame;
};

}  // namespace pelmora
