#pragma once
// What the engine asks of its window, carried out by the main window. A class of its own, so
// that the engine's names (SetTitle, GetPosition...) do not collide with wxFrame's.

#include <chrono>
#include <string>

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

    // Shows what the frame pane and the position bar were last given, once playing has stopped.
    void ShowHeldFrame();

  private:
    // While playing, the frame pane and the position bar follow the frames at a lower rate (see
    // frame_view.cpp); each keeps when it last showed a frame.
    class Pacer {
      public:
        // Whether the frame given now is shown; the one after it would come too late.
        bool ShowNow(std::chrono::steady_clock::time_point now);

      private:
        std::chrono::steady_clock::time_point m_shown{};
        std::chrono::steady_clock::time_point m_given{};
    };

    bool Playing() const;
    void ShowPosition(int position);
    void ShowFramePane(const std::string& utf8Text);

    CPlayerFrame& m_frame;
    Pacer m_positionPacer;
    Pacer m_panePacer;
    bool m_positionHeld = false;  // a position given while playing, not shown yet
    int m_shownPosition = 0;      // the last position shown, or to be shown once the bar is done
    bool m_positionDeferred = false;
    int m_heldPosition = 0;
    bool m_paneHeld = false;
    std::string m_heldPaneText;
};

}  // namespace pelmora
