#pragma once
// The layout dialog: aligns the display windows on a grid, gives every window its caption or
// takes them all away, and saves the current arrangement as one of the eight layouts. Its
// buttons act at once on the windows of its owner; only OK closes it.

#include <wx/dialog.h>

#include <cstdint>

#include "shell/window_layouts.h"

class wxChoice;
class wxSpinCtrl;

namespace pelmora {

// What the dialog's buttons do to the display windows.
class LayoutDlgActions {
  public:
    virtual void AlignWindows(int hs, int vs, int dx, int dy) = 0;
    virtual void SetFrameStates(bool state) = 0;
    virtual void SaveLayoutAs(int32_t layout) = 0;

  protected:
    ~LayoutDlgActions() = default;
};

// Control ids, as the dialog's resource numbers them.
inline constexpr int kLayoutHorizontalStartId = 1027;
inline constexpr int kLayoutVerticalStartId = 1003;
inline constexpr int kLayoutHorizontalSpacingId = 1026;
inline constexpr int kLayoutVerticalSpacingId = 1002;
inline constexpr int kLayoutAlignId = 1033;
inline constexpr int kLayoutShowFramesId = 1038;
inline constexpr int kLayoutEraseFramesId = 1039;
inline constexpr int kLayoutNumberId = 1021;
inline constexpr int kLayoutSaveId = 1022;

class CLayoutDlg final : public wxDialog {
  public:
    // `displayWidth` and `displayHeight` are the size of the picture the windows show; the
    // spacings start there. The layout list starts at `curLayout`.
    CLayoutDlg(wxWindow* parent, LayoutDlgActions& actions, int32_t curLayout, int32_t displayWidth,
               int32_t displayHeight);

    // What the number fields hold now, as their buttons read them: a typed text that is not a
    // number inside the field's range reads as the last valid position.
    int32_t HorizontalStart() const;
    int32_t VerticalStart() const;
    int32_t HorizontalSpacing() const;
    int32_t VerticalSpacing() const;
    int SelectedLayout() const;

  private:
    wxSpinCtrl* AddSpin(wxWindow* parent, int id, SpinRange range, int32_t start);
    static int32_t PositionOf(const wxSpinCtrl* spin, SpinRange range);

    void OnAlign(wxCommandEvent& event);
    void OnShowFrames(wxCommandEvent& event);
    void OnEraseFrames(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);

    LayoutDlgActions& m_actions;
    wxSpinCtrl* m_horizontalStart = nullptr;
    wxSpinCtrl* m_verticalStart = nullptr;
    wxSpinCtrl* m_horizontalSpacing = nullptr;
    wxSpinCtrl* m_verticalSpacing = nullptr;
    wxChoice* m_layoutNumber = nullptr;
};

}  // namespace pelmora
