#include "playback/player.h"

#include "base/format_text.h"
#include "video/picture_convert.h"

namespace pelmora {

Player::Player(PlayerView& view, WaveDevice& device, MediaTimer& timer)
    : m_view(view), m_waveOut(device), m_movie(m_screen, m_waveOut.m_ring, view), m_timer(timer) {}

Player::~Player() {
    Shutdown();
    m_screen.ReleaseScreenFormat();
}

bool Player::Init(const DisplayPixelFormat& display) {
    return m_screen.ProbeScreenFormat(display, m_view);
}

void Player::Shutdown() {
    // A paused or stopped device is reset by its closing alone.
    StopTicking(PlayState::Idle,
                State() == PlayState::Playing ? SoundAtStop::Reset : SoundAtStop::Keep);
    m_waveOut.CloseWaveOutput();
    m_movie.CloseMovie();
    m_movieOpen = 0;
}

WaveSource Player::SoundSource() const {
    const bool nominalChunks =
        m_movie.IsOpen() && m_movie.Reader().Traits().soundFeed == SoundFeed::NominalChunks;
    return WaveSource{m_movie.SrcRate(),       m_movie.SrcBits(), m_movie.Channels(),
                      m_movie.SrcChunkBytes(), nominalChunks,     m_movie.RingSize()};
}

void Player::KillTimer() {
    if (!m_timerRunning) return;
    m_timer.Kill();
    m_timerRunning = false;
}

void Player::StopTicking(PlayState next, SoundAtStop sound) {
    // The state goes first, so a tick that begins meanwhile stands still; the timer is killed
    // (a running tick is waited for) before the sound is reset, so no tick queues sound into a
    // device that has just been emptied.
    m_tick.m_playState.store(next, std::memory_order_release);
    KillTimer();
    if (sound == SoundAtStop::Reset) m_waveOut.Reset();
}

void Player::SetTransportLook(bool playing, const char* menuText, const char* paneText) {
    const int image = playing ? kImagePlaying : kImagePlay;
    m_view.SetToolbarButton(0, TransportButton::Play, image);
    m_view.SetToolbarButton(1, TransportButton::Rewind, image + 1);
    m_view.SetToolbarButton(2, TransportButton::Forward, image + 2);
    m_view.SetPlayMenuText(menuText);
    if (paneText) m_view.SetStatusText(kPanePlay, paneText);
}

void Player::PointWindowsAtFirstPicture() {
    PointWindowsAtPicture(m_window.m_movieWnds, kMaxDisplayWindows, m_movie, m_movie.FrameSlots());
}

void Player::ShowHeaderPicture() {
    {
        auto lock = LockPictures();
        ConvertPicture(m_screen, m_movie, m_movie.Reader().HeaderPicture(), m_movie.FrameSlots()[0],
                       m_movie.FrameSlots()[1]);
    }
    PointWindowsAtFirstPicture();
    m_view.InvalidateDisplayWindows(m_window.m_windowCount);
}

std::string DisplayRateText(int32_t framesShown, int32_t framesDecoded) {
    const double rate = (framesShown + 1) * 100.0 / (framesDecoded + 1.0);
    return FormatText("%.1f％", rate);
}

}  // namespace pelmora
