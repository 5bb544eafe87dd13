#include "ui/comment_dlg.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "frame/wx_text.h"

namespace pelmora {
namespace {

// The box's size in dialog units, as the dialog always had it.
constexpr int kBoxWidthDu = 160;
constexpr int kBoxHeightDu = 50;

}  // namespace

CCommentDlg::CCommentDlg(wxWindow* parent, const std::string& comment)
    : wxDialog(parent, wxID_ANY, Tr("ｺﾒﾝﾄ")), m_comment(comment) {
    const wxSize box = ConvertDialogToPixels(wxSize(kBoxWidthDu, kBoxHeightDu));
    auto* text = new wxStaticText(this, comment_dlg::kText, wxString::FromUTF8(m_comment),
                                  wxDefaultPosition, box, wxST_NO_AUTORESIZE);
    text->SetMinSize(box);
    text->SetMaxSize(box);
    // wx wraps only at spaces; Japanese comments have none, so the label breaks lines itself,
    // between words or, where a line has no break, between characters.
    GtkLabel* label = GTK_LABEL(text->GetHandle());
    gtk_label_set_line_wrap(label, TRUE);
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(label, 0.0f);
    gtk_label_set_yalign(label, 0.0f);

    auto* ok = new wxButton(this, wxID_OK, Tr("OK"));
    ok->SetDefault();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(text, 0, wxALL, 12);
    top->Add(ok, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetSizerAndFit(top);
    SetEscapeId(wxID_OK);
    CentreOnParent();
    ok->SetFocus();
}

}  // namespace pelmora
