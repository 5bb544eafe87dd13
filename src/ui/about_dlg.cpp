#include "ui/about_dlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "wx/wx_text.h"

namespace pelmora {

CAboutDlg::CAboutDlg(wxWindow* parent, const wxIcon& icon)
    : wxDialog(parent, wxID_ANY, Tr("ﾊﾞｰｼﾞｮﾝ情報")) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, icon), 0, wxALIGN_CENTER_VERTICAL);
    row->Add(new wxStaticText(this, wxID_ANY, Tr("Pelmora Version 1.03")), 0,
             wxALIGN_CENTER_VERTICAL | wxLEFT, 16);

    auto* ok = new wxButton(this, wxID_OK, Tr("OK"));
    ok->SetDefault();
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(row, 0, wxALL, 16);
    top->Add(ok, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetSizerAndFit(top);
    SetEscapeId(wxID_OK);
    CentreOnParent();
    ok->SetFocus();
}

}  // namespace pelmora
