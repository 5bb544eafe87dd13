#include "ui/layout_dlg.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "wx/wx_text.h"

namespace pelmora {

CLayoutDlg::CLayoutDlg(wxWindow* parent, LayoutDlgActions& actions, int32_t curLayout,
                       int32_t displayWidth, int32_t displayHeight)
    : wxDialog(parent, wxID_ANY, Tr("ﾚｲｱｳﾄ")), m_actions(actions) {
    auto* alignBox = new wxStaticBoxSizer(wxVERTICAL, this, Tr("ｳｨﾝﾄﾞｳの整列"));
    wxStaticBox* alignParent = alignBox->GetStaticBox();
    auto* fields = new wxFlexGridSizer(2, 4, 6, 6);
    auto addField = [&](const char* label, wxSpinCtrl*& spin, int id, SpinRange range,
                        int32_t start) {
        fields->Add(new wxStaticText(alignParent, wxID_ANY, Tr(label)), 0, wxALIGN_CENTER_VERTICAL);
        spin = AddSpin(alignParent, id, range, start);
        fields->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    };
    addField(TrNoop("横始点"), m_horizontalStart, kLayoutHorizontalStartId, kLayoutStartRange, 0);
    addField(TrNoop("縦始点"), m_verticalStart, kLayoutVerticalStartId, kLayoutStartRange, 0);
    addField(TrNoop("横間隔"), m_horizontalSpacing, kLayoutHorizontalSpacingId, kLayoutSpacingRange,
             displayWidth);
    addField(TrNoop("縦間隔"), m_verticalSpacing, kLayoutVerticalSpacingId, kLayoutSpacingRange,
             displayHeight);
    alignBox->Add(fields, 0, wxALL, 6);
    auto* alignButtons = new wxBoxSizer(wxHORIZONTAL);
    alignButtons->Add(new wxButton(alignParent, kLayoutAlignId, Tr("整列")), 0, wxRIGHT, 6);
    alignButtons->Add(new wxButton(alignParent, kLayoutShowFramesId, Tr("枠表示")), 0, wxRIGHT, 6);
    alignButtons->Add(new wxButton(alignParent, kLayoutEraseFramesId, Tr("枠消去")));
    alignBox->Add(alignButtons, 0, wxALL | wxALIGN_RIGHT, 6);

    auto* saveBox = new wxStaticBoxSizer(wxHORIZONTAL, this, Tr("ﾚｲｱｳﾄの保存"));
    wxStaticBox* saveParent = saveBox->GetStaticBox();
    saveBox->Add(new wxStaticText(saveParent, wxID_ANY, Tr("ﾚｲｱｳﾄ No.")), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 6);
    m_layoutNumber = new wxChoice(saveParent, kLayoutNumberId);
    for (int n = 0; n < kLayoutCount; ++n) m_layoutNumber->Append(wxString::Format("%d", n));
    m_layoutNumber->SetSelection(curLayout >= 0 && curLayout < kLayoutCount ? curLayout : 0);
    saveBox->Add(m_layoutNumber, 0, wxALIGN_CENTER_VERTICAL | wxALL, 6);
    saveBox->AddStretchSpacer();
    saveBox->Add(new wxButton(saveParent, kLayoutSaveId, Tr("保存")), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 6);

    auto* ok = new wxButton(this, wxID_OK, Tr("OK"));
    ok->SetDefault();

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(alignBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    top->Add(saveBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    top->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(top);
    CentreOnParent();
    m_horizontalStart->SetFocus();

    Bind(wxEVT_BUTTON, &CLayoutDlg::OnAlign, this, kLayoutAlignId);
    Bind(wxEVT_BUTTON, &CLayoutDlg::OnShowFrames, this, kLayoutShowFramesId);
    Bind(wxEVT_BUTTON, &CLayoutDlg::OnEraseFrames, this, kLayoutEraseFramesId);
    Bind(wxEVT_BUTTON, &CLayoutDlg::OnSave, this, kLayoutSaveId);
}

wxSpinCtrl* CLayoutDlg::AddSpin(wxWindow* parent, int id, SpinRange range, int32_t start) {
    const int32_t position = SpinPositionFor(start, range);
    auto* spin = new wxSpinCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS, range.minimum, range.maximum, position);
    // A typed text that is no number inside the range must not become the nearest bound when
    // the field loses the focus: the field goes back to its last valid position instead.
    gtk_spin_button_set_update_policy(GTK_SPIN_BUTTON(spin->GetHandle()), GTK_UPDATE_IF_VALID);
    return spin;
}

int32_t CLayoutDlg::PositionOf(const wxSpinCtrl* spin, SpinRange range) {
    // The adjustment holds the last valid position; the text may hold what was typed since.
    const int32_t lastValid = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin->GetHandle()));
    return SpinPositionFromText(FromWx(spin->GetTextValue()), range, lastValid);
}

int32_t CLayoutDlg::HorizontalStart() const {
    return PositionOf(m_horizontalStart, kLayoutStartRange);
}
int32_t CLayoutDlg::VerticalStart() const {
    return PositionOf(m_verticalStart, kLayoutStartRange);
}
int32_t CLayoutDlg::HorizontalSpacing() const {
    return PositionOf(m_horizontalSpacing, kLayoutSpacingRange);
}
int32_t CLayoutDlg::VerticalSpacing() const {
    return PositionOf(m_verticalSpacing, kLayoutSpacingRange);
}
int CLayoutDlg::SelectedLayout() const {
    return m_layoutNumber->GetSelection();
}

void CLayoutDlg::OnAlign(wxCommandEvent&) {
    m_actions.AlignWindows(HorizontalStart(), VerticalStart(), HorizontalSpacing(),
                           VerticalSpacing());
}

void CLayoutDlg::OnShowFrames(wxCommandEvent&) {
    m_actions.SetFrameStates(false);
}

void CLayoutDlg::OnEraseFrames(wxCommandEvent&) {
    m_actions.SetFrameStates(true);
}

void CLayoutDlg::OnSave(wxCommandEvent&) {
    const int layout = SelectedLayout();
    if (layout != wxNOT_FOUND) m_actions.SaveLayoutAs(layout);
}

}  // namespace pelmora
