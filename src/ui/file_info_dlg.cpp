#include "ui/file_info_dlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/comment_dlg.h"
#include "wx/wx_text.h"

namespace pelmora {

using namespace file_info_dlg;

CFileInfoDlg::CFileInfoDlg(wxWindow* parent, const FileInfoTexts& info)
    : wxDialog(parent, wxID_ANY, Tr("ﾌｧｲﾙ情報")),
      m_channels(info.channels),
      m_frameRate(info.frameRate),
      m_frames(info.frames),
      m_soundType(info.soundType),
      m_sampleRate(info.sampleRate),
      m_imageSize(info.imageSize),
      m_time(info.time),
      m_comment(info.comment) {
    const std::pair<const char*, const std::string*> rows[] = {
        {TrNoop("Image Size"), &m_imageSize},   {TrNoop("Frames"), &m_frames},
        {TrNoop("Frame Rate"), &m_frameRate},   {TrNoop("Time"), &m_time},
        {TrNoop("Sample Rate"), &m_sampleRate}, {TrNoop("PCM Type"), &m_soundType},
        {TrNoop("Channel"), &m_channels},
    };
    auto* table = new wxFlexGridSizer(2, 4, 16);
    int id = kImageSize;
    for (const auto& [label, value] : rows) {
        table->Add(new wxStaticText(this, wxID_ANY, Tr(label)));
        table->Add(new wxStaticText(this, id++, ToWx(*value)));
    }

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, Tr("OK"));
    ok->SetDefault();
    buttons->Add(new wxButton(this, kComment, Tr("Comment")));
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxLEFT, 8);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(table, 1, wxEXPAND | wxALL, 12);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetSizerAndFit(top);
    SetEscapeId(wxID_OK);
    CentreOnParent();
    ok->SetFocus();
    Bind(wxEVT_BUTTON, &CFileInfoDlg::OnComment, this, kComment);
}

void CFileInfoDlg::OnComment(wxCommandEvent&) {
    CCommentDlg dialog(this, m_comment);
    dialog.ShowModal();
}

}  // namespace pelmora
