#include "ui/comment_dlg.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/nativewin.h>
#include <wx/sizer.h>

#include "wx/wx_text.h"

namespace pelmora {
namespace {

// The box's size in dialog units, as the dialog always had it.
constexpr int kBoxWidthDu = 160;
constexpr int kBoxHeightDu = 50;

// The comment exactly as the movie holds it: no "&" taken for a mnemonic, no hyphen added where
// a long word breaks, lines broken between words or, where a line has none (Japanese), between
// characters.
GtkWidget* CommentLabel(const std::string& comment) {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
    gtk_label_set_use_markup(GTK_LABEL(label), FALSE);
    gtk_label_set_text(GTK_LABEL(label), comment.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_halign(label, GTK_ALIGN_FILL);
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    return label;
}

// A comment longer than the box scrolls; a scroll bar shows only then, and takes its room
// instead of covering the text.
GtkWidget* CommentBox(const std::string& comment, const wxSize& size) {
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_NONE);
    gtk_widget_set_size_request(scrolled, size.x, size.y);
    gtk_container_add(GTK_CONTAINER(scrolled), CommentLabel(comment));
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(gtk_bin_get_child(GTK_BIN(scrolled))),
                                 GTK_SHADOW_NONE);
    gtk_widget_show_all(scrolled);
    return scrolled;
}

}  // namespace

CCommentDlg::CCommentDlg(wxWindow* parent, const std::string& comment)
    : wxDialog(parent, wxID_ANY, Tr("ｺﾒﾝﾄ")), m_comment(comment) {
    const wxSize box = ConvertDialogToPixels(wxSize(kBoxWidthDu, kBoxHeightDu));
    auto* text = new wxNativeWindow(this, comment_dlg::kText, CommentBox(m_comment, box));
    text->SetMinSize(box);
    text->SetMaxSize(box);
    text->SetSize(box);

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

GtkLabel* comment_dlg::TextLabel(wxWindow& dialog) {
    wxWindow* box = dialog.FindWindow(kText);
    if (box == nullptr) return nullptr;
    GtkWidget* scrolled = GTK_WIDGET(box->GetHandle());
    if (!GTK_IS_SCROLLED_WINDOW(scrolled)) return nullptr;
    GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(scrolled));
    GtkWidget* label = viewport ? gtk_bin_get_child(GTK_BIN(viewport)) : nullptr;
    return label && GTK_IS_LABEL(label) ? GTK_LABEL(label) : nullptr;
}

}  // namespace pelmora
