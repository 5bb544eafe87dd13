#pragma once
// The comment of the open movie, wrapped in a box of fixed size that scrolls when the comment
// is longer.

#include <gtk/gtk.h>
#include <wx/dialog.h>

#include <string>

namespace pelmora {

namespace comment_dlg {
inline constexpr int kText = 1044;
// The label inside the box `kText` of a comment dialog that shows the comment.
GtkLabel* TextLabel(wxWindow& dialog);
}  // namespace comment_dlg

class CCommentDlg final : public wxDialog {
  public:
    // `comment` in UTF-8.
    CCommentDlg(wxWindow* parent, const std::string& comment);

  private:
    std::string m_comment;
};

}  // namespace pelmora
