#pragma once
// The settings dialog: the stored settings of sound output, playback switches, start-up, start
// layout and timing correction. It edits copies; the caller decides what becomes of them.

#include <wx/dialog.h>

#include <cstdint>

#include "shell/player_settings.h"

class wxSpinCtrl;

namespace pelmora {

// Control ids of the dialog, also how tests find its controls.
namespace settings_dlg {
inline constexpr int kRate11025 = 1010;  // .. 1012: 11025, 22050, 44100 Hz
inline constexpr int kBits8 = 1014;      // 1015: 16 bits
inline constexpr int kLoop = 1016;
inline constexpr int kAutoPlay = 1017;
inline constexpr int kQuitAtEnd = 1018;
inline constexpr int kLayoutNumber = 1020;
inline constexpr int kStartMinimized = 1030;
inline constexpr int kTimingCorrection = 1041;
inline constexpr int kSystemRateConversion = 1046;
inline constexpr int kTimingMin = -99;
inline constexpr int kTimingMax = 99;
}  // namespace settings_dlg

class CSettingsDlg final : public wxDialog {
  public:
    explicit CSettingsDlg(wxWindow* parent);

    // The nine values the dialog edits, from and into a settings record; StoreInto touches no
    // other field.
    void LoadFrom(const PlayerSettings& settings);
    void StoreInto(PlayerSettings& settings) const;

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    int32_t m_timingCorrection = 0;
    wxSpinCtrl* m_spinTiming = nullptr;
    int32_t m_loop = 0;
    int32_t m_autoPlay = 0;
    int32_t m_quitAtEnd = 0;
    int32_t m_layoutNumber = -1;
    int32_t m_rateIndex = -1;
    int32_t m_bitsIndex = -1;
    int32_t m_startMinimized = 0;
    int32_t m_systemRateConversion = 0;

  private:
    // The timing position as the user left it: the typed number when it is one in range,
    // otherwise the last valid position.
    int32_t TimingPosition() const;
};

}  // namespace pelmora
