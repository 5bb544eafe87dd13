#pragma once
// What the engine asks of its window, carried out by the main window. A class of its own, so
// that the engine's names (SetTitle, GetPosition...) do not collide with wxFrame's.

#include "frame/player_frame.h"
#include "playback/player_view.h"

namespace pelmora {

class CPlayerFrame::View final : public PlayerView {
  public:
    explicit View(CPlayerFrame& frame) : m_frame(frame) {}

    void ShowErrorMessage(const std::string& utf8Text) override;
    void SetStatusText(int pane, const std::string& utf8Text) override;
    void SetPositionRange(int minimum, int maximum, bool redraw) override;
    void SetPosition(int position, bool redraw) override;
    int GetPosition() const override;
    void EnablePositionBar(bool enable) override;
    void SetToolbarButton(int position, TransportButton button, int image) override;
    void SetPlayMenuText(const std::string& utf8Text) override;
    void SetTitle(const std::string& utf8Text) override;
    void AddToRecentFileList(const std::string& path) override;
    void InvalidateDisplayWindows(int count) override;
    void ApplyZoom(int index) override;
    bool IsToolbarButtonPressed(TransportButton button) const override;
    void PostClose() override;
    void RealizeMoviePalette() override;
    // From the timer thread: wxWakeUpIdle may be called from any thread.
    void WakeUp() override;

  private:
    CPlayerFrame& m_frame;
};

}  // namespace pelmora
