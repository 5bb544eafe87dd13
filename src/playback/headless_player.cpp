#include "playback/headless_player.h"

#include <algorithm>

namespace pelmora {

bool HeadlessPlayer::Open(const std::string& path, const DisplayPixelFormat& display) {
    if (!m_player.Init(display)) return false;
    m_player.m_window.m_fileQueue.push_back(path);
    m_player.StepPlayback();
    return m_player.MovieOpen();
}

std::string HeadlessPlayer::OpenFailureReason() const {
    const std::string& reason = m_player.m_movie.OpenFailureReason();
    return reason.empty() ? "cannot be opened as a movie" : reason;
}

void HeadlessPlayer::PlayToEnd(const std::function<void(int32_t frame)>& shown) {
    Player& player = m_player;
    const Movie& movie = player.m_movie;
    player.m_window.m_curFrame = 0;
    player.OnPlay();
    if (player.State() != PlayState::Playing) return;
    shown(0);

    // A frame falls due about every second tick; the bound only guards against a clock that
    // never reaches the end.
    const int64_t period = std::max<int32_t>(1, movie.TickPeriod());
    const int64_t maxTicks = int64_t{movie.FrameCount()} * 4 + 1000 +
                             int64_t{movie.FrameCount()} * 2 * movie.TickPeriod() / period;
    for (int64_t tick = 0; tick < maxTicks && player.State() == PlayState::Playing; ++tick) {
        m_timer.Tick();
        const int32_t before = player.m_window.m_framesShown;
        player.StepPlayback();
        if (player.m_window.m_framesShown != before) {
            shown((player.m_window.m_curFrame + movie.FrameCount() - 1) % movie.FrameCount());
        }
    }
}

}  // namespace pelmora
