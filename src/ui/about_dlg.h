#pragma once
// The version dialog: the program's icon, its name and version.

#include <wx/dialog.h>
#include <wx/icon.h>

namespace pelmora {

class CAboutDlg final : public wxDialog {
  public:
    CAboutDlg(wxWindow* parent, const wxIcon& icon);
};

}  // namespace pelmora
