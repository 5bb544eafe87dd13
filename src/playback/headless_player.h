#pragma once
// The player's engine without a window, a sound card or a clock: a recording view, a recording
// wave device and a timer whose ticks are driven here, so that a run is exact and immediate.

#include <cstdint>
#include <functional>
#include <string>

#include "audio/media_timer.h"
#include "audio/wave_device.h"
#include "playback/player.h"
#include "playback/recording_view.h"

namespace pelmora {

class HeadlessPlayer {
  public:
    HeadlessPlayer() = default;

    // Opens `path` as the player does (one idle pass with it queued). False when it does not
    // open as a movie.
    bool Open(const std::string& path, const DisplayPixelFormat& display);
    // Why the last Open failed, as one line (see Movie::OpenFailureReason).
    [[nodiscard]] std::string OpenFailureReason() const;

    // Plays from frame 0 to the end, alternating ticks and idle passes so that every decoded
    // frame is presented; `shown` gets the number of each frame shown, starting with the start
    // frame.
    void PlayToEnd(const std::function<void(int32_t frame)>& shown);

    RecordingView m_view;
    RecordingWaveDevice m_device;
    ManualMediaTimer m_timer;
    Player m_player{m_view, m_device, m_timer};
};

}  // namespace pelmora
