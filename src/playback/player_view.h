#pragma once
// What the playback engine asks of its window. The desktop program implements it with real
// controls; the headless tool and the tests record what is asked.

#include <string>

#include "base/user_notifier.h"

namespace pelmora {

// Status bar panes.
inline constexpr int kPanePlay = 0;
inline constexpr int kPaneFrame = 1;
inline constexpr int kPaneFrameCount = 2;
inline constexpr int kPaneQueue = 4;
// The main window's title while no movie is open.
inline constexpr const char* kNoMovieTitle = "Pelmora";

// The transport buttons: play (and pause), one frame back (held: scan back), one frame
// forward (held: scan forward). The window decides which commands they send.
enum class TransportButton { Play, Rewind, Forward };

// What the user did with the position bar: a step by line or page, a jump to either end, the
// thumb dragged (ThumbTrack) or let go (ThumbPosition), or the end of any of these.
enum class PositionBarEvent {
    LineLeft,
    LineRight,
    PageLeft,
    PageRight,
    ThumbPosition,
    ThumbTrack,
    Left,
    Right,
    EndScroll
};

class PlayerView : public UserNotifier {
  public:
    virtual void SetStatusText(int pane, const std::string& utf8Text) = 0;
    virtual void SetPositionRange(int minimum, int maximum, bool redraw) = 0;
    virtual void SetPosition(int position, bool redraw) = 0;
    // The position the bar itself holds (after a click in its channel).
    [[nodiscard]] virtual int GetPosition() const = 0;
    virtual void EnablePositionBar(bool enable) = 0;
    // Toolbar position `position` shows image `image` and acts as `button`.
    virtual void SetToolbarButton(int position, TransportButton button, int image) = 0;
    // The text of item 0 of the File menu.
    virtual void SetPlayMenuText(const std::string& utf8Text) = 0;
    virtual void SetTitle(const std::string& utf8Text) = 0;
    virtual void AddToRecentFileList(const std::string& path) = 0;
    // Repaint the first `count` display windows (they read their state from the engine).
    virtual void InvalidateDisplayWindows(int count) = 0;
    // Give display window `index` the client size of its zoom for the current picture size.
    virtual void ApplyZoom(int index) = 0;
    // Whether `button` is held down at this moment.
    [[nodiscard]] virtual bool IsToolbarButtonPressed(TransportButton button) const = 0;
    // Closes the main window once the current event is handled.
    virtual void PostClose() = 0;
    // 8-bit screens: make the movie's palette the current one.
    virtual void RealizeMoviePalette() {}
    // Called from the timer thread when a new frame has been decoded, so that the window thread
    // need not poll. Must be safe to call from any thread.
    virtual void WakeUp() {}
};

}  // namespace pelmora
