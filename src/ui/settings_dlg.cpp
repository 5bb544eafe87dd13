#include "ui/settings_dlg.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <charconv>
#include <string>

#include "wx/wx_text.h"

namespace pelmora {
namespace {

using namespace settings_dlg;

constexpr int kRateCount = 3;
constexpr int kBitsCount = 2;

// A signed decimal number and nothing else, as the edit beside the arrows takes it.
bool ParsePosition(const std::string& text, int32_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last;
}

wxStaticBoxSizer* RadioGroup(wxWindow* parent, const char* title, int firstId,
                             std::initializer_list<const char*> labels) {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, Tr(title));
    int id = firstId;
    for (const char* label : labels) {
        const long style = id == firstId ? wxRB_GROUP : 0;
        box->Add(new wxRadioButton(box->GetStaticBox(), id++, Tr(label), wxDefaultPosition,
                                   wxDefaultSize, style),
                 0, wxALL, 3);
    }
    return box;
}

wxCheckBox* CheckBox(wxWindow* parent, int id, const char* label) {
    return new wxCheckBox(parent, id, Tr(label));
}

int32_t SelectedIndex(wxWindow* dialog, int firstId, int count) {
    for (int i = 0; i < count; ++i) {
        if (static_cast<wxRadioButton*>(dialog->FindWindow(firstId + i))->GetValue()) return i;
    }
    return -1;
}

void SelectIndex(wxWindow* dialog, int firstId, int count, int32_t index) {
    for (int i = 0; i < count; ++i) {
        static_cast<wxRadioButton*>(dialog->FindWindow(firstId + i))->SetValue(i == index);
    }
}

bool Checked(wxWindow* dialog, int id) {
    return static_cast<wxCheckBox*>(dialog->FindWindow(id))->GetValue();
}

void SetChecked(wxWindow* dialog, int id, int32_t value) {
    static_cast<wxCheckBox*>(dialog->FindWindow(id))->SetValue(value != 0);
}

}  // namespace

CSettingsDlg::CSettingsDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, Tr("設定")) {
    auto* sound = new wxBoxSizer(wxVERTICAL);
    sound->Add(RadioGroup(this, TrNoop("PCM Rate"), kRate11025,
                          {TrNoop("11025Hz"), TrNoop("22050Hz"), TrNoop("44100Hz")}),
               0, wxEXPAND);
    sound->Add(RadioGroup(this, TrNoop("PCM Bit"), kBits8, {TrNoop(" 8bit"), TrNoop("16bit")}), 0,
               wxEXPAND | wxTOP, 6);

    auto* switches = new wxBoxSizer(wxVERTICAL);
    for (const auto& [id, label] : {std::pair{kLoop, TrNoop("ﾙｰﾌﾟ再生")},
                                    {kAutoPlay, TrNoop("自動で再生開始")},
                                    {kQuitAtEnd, TrNoop("再生終了でｱﾌﾟﾘも終了")},
                                    {kStartMinimized, TrNoop("最小化状態で起動")},
                                    {kSystemRateConversion, TrNoop("PCM Rateはｼｽﾃﾑで変換")}}) {
        switches->Add(CheckBox(this, id, label), 0, wxBOTTOM, 4);
    }

    auto* numbers = new wxFlexGridSizer(2, 6, 8);
    numbers->AddGrowableCol(1);
    wxArrayString layouts;
    for (int i = 0; i < kLayoutCount; ++i) layouts.Add(wxString::Format("%d", i));
    numbers->Add(new wxStaticText(this, wxID_ANY, Tr("ﾚｲｱｳﾄ No.")), 0, wxALIGN_CENTER_VERTICAL);
    numbers->Add(new wxChoice(this, kLayoutNumber, wxDefaultPosition, wxDefaultSize, layouts), 0,
                 wxEXPAND);
    numbers->Add(new wxStaticText(this, wxID_ANY, Tr("ﾀｲﾐﾝｸﾞ補正値")), 0, wxALIGN_CENTER_VERTICAL);
    m_spinTiming = new wxSpinCtrl(this, kTimingCorrection, wxEmptyString, wxDefaultPosition,
                                  wxDefaultSize, wxSP_ARROW_KEYS, kTimingMin, kTimingMax, 0);
    // Text that is no number in range goes back to the last valid position instead of being
    // pulled to the nearest end of the range.
    gtk_spin_button_set_update_policy(GTK_SPIN_BUTTON(m_spinTiming->GetHandle()),
                                      GTK_UPDATE_IF_VALID);
    numbers->Add(m_spinTiming, 0, wxEXPAND);
    switches->Add(numbers, 0, wxEXPAND | wxTOP, 4);

    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    columns->Add(sound, 0, wxEXPAND);
    columns->Add(switches, 1, wxEXPAND | wxLEFT, 12);

    auto* buttons = new wxStdDialogButtonSizer;
    auto* ok = new wxButton(this, wxID_OK, Tr("OK"));
    ok->SetDefault();
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, Tr("ｷｬﾝｾﾙ")));
    buttons->Realize();

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(columns, 1, wxEXPAND | wxALL, 10);
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(top);
    CentreOnParent();
}

void CSettingsDlg::LoadFrom(const PlayerSettings& settings) {
    m_autoPlay = settings.autoPlay;
    m_loop = settings.loop;
    m_quitAtEnd = settings.quitAtEnd;
    m_bitsIndex = settings.pcmBitsIndex;
    m_rateIndex = settings.pcmRateIndex;
    m_layoutNumber = settings.startLayout;
    m_timingCorrection = settings.timingCorrection;
    m_startMinimized = settings.startMinimized;
    m_systemRateConversion = settings.systemRateConversion;
}

void CSettingsDlg::StoreInto(PlayerSettings& settings) const {
    settings.autoPlay = m_autoPlay;
    settings.loop = m_loop;
    settings.quitAtEnd = m_quitAtEnd;
    settings.pcmBitsIndex = m_bitsIndex;
    settings.pcmRateIndex = m_rateIndex;
    settings.startLayout = m_layoutNumber;
    settings.timingCorrection = m_timingCorrection;
    settings.startMinimized = m_startMinimized;
    settings.systemRateConversion = m_systemRateConversion;
}

bool CSettingsDlg::TransferDataToWindow() {
    SelectIndex(this, kRate11025, kRateCount, m_rateIndex);
    SelectIndex(this, kBits8, kBitsCount, m_bitsIndex);
    SetChecked(this, kLoop, m_loop);
    SetChecked(this, kAutoPlay, m_autoPlay);
    SetChecked(this, kQuitAtEnd, m_quitAtEnd);
    SetChecked(this, kStartMinimized, m_startMinimized);
    SetChecked(this, kSystemRateConversion, m_systemRateConversion);
    static_cast<wxChoice*>(FindWindow(kLayoutNumber))->SetSelection(m_layoutNumber);
    m_spinTiming->SetValue(m_timingCorrection);
    return true;
}

int32_t CSettingsDlg::TimingPosition() const {
    int32_t typed = 0;
    const std::string text = FromWx(m_spinTiming->GetTextValue());
    if (ParsePosition(text, typed) && typed >= kTimingMin && typed <= kTimingMax) return typed;
    // wx's GetValue() would read the text itself and pull it into the range; the adjustment
    // underneath still holds the last valid position.
    return static_cast<int32_t>(
        gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(m_spinTiming->GetHandle())));
}

bool CSettingsDlg::TransferDataFromWindow() {
    m_timingCorrection = static_cast<int16_t>(TimingPosition());
    m_rateIndex = SelectedIndex(this, kRate11025, kRateCount);
    m_bitsIndex = SelectedIndex(this, kBits8, kBitsCount);
    m_loop = Checked(this, kLoop);
    m_autoPlay = Checked(this, kAutoPlay);
    m_quitAtEnd = Checked(this, kQuitAtEnd);
    m_startMinimized = Checked(this, kStartMinimized);
    m_systemRateConversion = Checked(this, kSystemRateConversion);
    m_layoutNumber = static_cast<wxChoice*>(FindWindow(kLayoutNumber))->GetSelection();
    return true;
}

}  // namespace pelmora
