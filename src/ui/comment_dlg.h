#pragma once
// The comment of the open movie, wrapped in a box of fixed size.

#include <wx/dialog.h>

#include <string>

namespace pelmora {

namespace comment_dlg {
inline constexpr int kText = 1044;
}  // namespace comment_dlg

class CCommentDlg final : public wxDialog {
  public:
    // `comment` in UTF-8.
    CCommentDlg(wxWindow* parent, const std::string& comment);

  private:
    std::string m_comment;
};

}  // namespace pelmora
