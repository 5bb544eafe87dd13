// Transport commands: play, pause and resume, eject, single steps and the position bar; and
// showing one chosen frame outside playback.

#include <algorithm>

#include "base/format_text.h"
#include "base/translatable.h"
#include "playback/player.h"

namespace pelmora {

void Player::OnPlay() {
    if (!m_movieOpen) return;
    switch (State()) {
        case PlayState::Idle:
        case PlayState::Stopped:
        case PlayState::Scanning:
        case PlayState::Seeking:
            m_window.m_steps.Reset();
            SetTransportLook(true, TrNoop("&Pause\tCtrl+P"), TrNoop("PLAY"));
            StartPlayback();
            break;
        case PlayState::Playing:
            m_waveOut.Pause();
            m_tick.m_playState.store(PlayState::Paused, std::memory_order_release);
            SetTransportLook(false, TrNoop("&Play\tCtrl+P"), TrNoop("PAUSE"));
            break;
        case PlayState::Paused:
            SetTransportLook(true, TrNoop("Pause\tCtrl+P"), TrNoop("PLAY"));
            m_waveOut.Restart();
            m_tick.m_playState.store(PlayState::Playing, std::memory_order_release);
            break;
    }
}

void Player::OnEject() {
    m_window.m_curFrame = 0;
    StopTicking(PlayState::Idle);
    SetTransportLook(false, TrNoop("&Play\tCtrl+P"), nullptr);
    m_view.SetPosition(0, true);
    m_view.SetStatusText(kPaneFrame, FormatText("%4d", 0));
    m_view.SetStatusText(kPanePlay, "");
    if (!m_window.m_fileQueue.empty() || !m_movieOpen) return;
    if (m_movie.Reader().HeaderPicture()) {
        ShowHeaderPicture();
    } else {
        ShowFrameAt();
    }
}

void Player::OnStepBack() {
    StepOneFrame(-1);
}

void Player::OnStepForward() {
    StepOneFrame(+1);
}

void Player::StepOneFrame(int delta) {
    const PlayState state = State();
    if (!m_movieOpen || state == PlayState::Playing || state == PlayState::Scanning) return;
    const auto step = [this, delta] {
        const int32_t frame = m_window.m_curFrame + delta;
        if (frame < 0 || frame > m_movie.FrameCount() - 1) return;
        m_window.m_curFrame = frame;
        ShowFrameAt();
    };
    if (state == PlayState::Paused) {
        // While paused m_window.m_curFrame is one past the frame on screen: stopping first takes
        // one step of its own, so a step from Paused moves twice.
        StopTicking(PlayState::Stopped);
        step();
    }
    step();
}

void Player::OnHScroll(PositionBarEvent code, int position) {
    if (!m_movieOpen) return;
    const auto seekTo = [this](int frame) {
        m_window.m_curFrame = std::clamp(frame, 0, std::max(0, m_movie.FrameCount() - 1));
        ShowFrameAt();
    };
    switch (State()) {
        case PlayState::Playing:
        case PlayState::Paused:
            if (code != PositionBarEvent::ThumbTrack) return;
            StopTicking(State() == PlayState::Playing ? PlayState::Seeking : PlayState::Stopped);
            seekTo(position);
            break;
        case PlayState::Seeking:
            if (code == PositionBarEvent::ThumbPosition) {
                OnPlay();
            } else if (code == PositionBarEvent::ThumbTrack) {
                seekTo(position);
            }
            break;
        case PlayState::Idle:
        case PlayState::Stopped:
        case PlayState::Scanning:
            switch (code) {
                case PositionBarEvent::ThumbTrack:
                    seekTo(position);
                    break;
                case PositionBarEvent::LineLeft:
                case PositionBarEvent::LineRight:
                case PositionBarEvent::PageLeft:
                case PositionBarEvent::PageRight:
                case PositionBarEvent::Left:
                case PositionBarEvent::Right:
                    seekTo(m_view.GetPosition());
                    break;
                default:
                    break;
            }
            break;
    }
}

void Player::ShowFrameAt() {
    Movie& movie = m_movie;
    {
        auto lock = LockPictures();
        if (movie.IsOpen()) movie.Reader().ShowFrameAt(m_window.m_curFrame);
    }
    m_view.SetPosition(m_window.m_curFrame, true);
    m_view.SetStatusText(kPaneFrame, FormatText("%4d", m_window.m_curFrame));
    for (int i = 0; i < m_window.m_windowCount; ++i) {
        DisplayWindowState& window = m_window.m_movieWnds[static_cast<size_t>(i)];
        window.m_pBits = movie.FrameSlots()[0];
        if (movie.m_widen == 1) {
            window.m_bUnstretched = window.m_nZoom == 1 ? 0 : 1;
            if (window.m_nZoom != 1) window.m_pBits = movie.FrameSlots()[1];
        }
    }
    m_view.InvalidateDisplayWindows(m_window.m_windowCount);
}

bool Player::ReopenWaveOutput() {
    const PlayState state = State();
    if (!m_movieOpen || (state != PlayState::Idle && state != PlayState::Stopped)) return true;
    m_waveOut.CloseWaveOutput();
    return m_waveOut.OpenWaveOutput(SoundSource(), m_options.m_pcm, m_view);
}

}  // namespace pelmora
