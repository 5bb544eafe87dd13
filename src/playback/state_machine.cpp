// The idle-driven state machine: opens queued movies, presents decoded frames, scans while a
// toolbar button is held and ends movies.

#include <algorithm>

#include "base/format_text.h"
#include "playback/player.h"
#include "video/picture_convert.h"

namespace pelmora {
namespace {

// The transport button held for scanning: +1 forward, -1 back, 0 none.
[[nodiscard]] int HeldScanDirection(const PlayerView& view) {
    if (view.IsToolbarButtonPressed(TransportButton::Forward)) return +1;
    if (view.IsToolbarButtonPressed(TransportButton::Rewind)) return -1;
    return 0;
}

// A path that did not open has left the queue, and no movie is open now. Quit-at-end means the
// program ends when its queue runs out, so an empty queue ends it as the end of a movie does.
// The movie before it has been closed: the windows stop showing it, as if none had opened.
bool OpenFailed(Player& player) {
    player.m_view.SetTitle(kNoMovieTitle);
    player.m_view.EnablePositionBar(false);
    player.m_view.InvalidateDisplayWindows(player.m_window.m_windowCount);
    player.m_view.SetStatusText(
        kPaneQueue, FormatText("%2d", static_cast<int>(player.m_window.m_fileQueue.size())));
    if (player.m_window.m_fileQueue.empty() && player.m_options.m_quitAtEnd) {
        player.m_view.PostClose();
    }
    return true;
}

}  // namespace

bool Player::StepPlayback() {
    switch (State()) {
        case PlayState::Idle:
            if (m_window.m_fileQueue.empty()) return false;
            return OpenNextMovie();
        case PlayState::Stopped:
        case PlayState::Paused:
            return false;
        case PlayState::Playing: {
            if (const int direction = HeldScanDirection(m_view)) {
                BeginScanning();
                ScanStep(direction);
                return true;
            }
            const int32_t decoded = m_tick.m_decodeFrame.load(std::memory_order_acquire);
            if (decoded == m_window.m_curFrame) return true;
            if (decoded == kDecodeEndDue) {
                EndOfMovie();
                return true;
            }
            PresentDecodedFrame();
            return true;
        }
        case PlayState::Scanning:
            if (const int direction = HeldScanDirection(m_view)) {
                ScanStep(direction);
            } else {
                OnPlay();
            }
            return true;
        case PlayState::Seeking:
            return true;
    }
    return false;
}

void Player::ScanStep(int direction) {
    const int32_t last = m_movie.FrameCount() - 1;
    if (m_window.m_curFrame == (direction > 0 ? last : 0)) return;
    const int32_t next = m_window.m_curFrame + 2 * direction;
    m_window.m_curFrame = direction > 0 ? std::min(next, last) : std::max(next, 0);
    ShowFrameAt();
}

void Player::BeginScanning() {
    StopTicking(PlayState::Scanning);
}

bool Player::OpenNextMovie() {
    if (m_movieOpen) {
        m_waveOut.CloseWaveOutput();
        if (m_options.m_loop) m_window.m_fileQueue.push_back(m_movie.File().GetFilePath());
        m_movie.CloseMovie();
        m_movieOpen = 0;
    }
    const PictureGeometry before = m_movie;
    if (!m_movie.OpenMovie(m_window.m_fileQueue)) return OpenFailed(*this);

    for (auto& window : m_window.m_movieWnds) window.m_pBits = m_movie.FrameSlots()[0];
    if (m_screen.m_nScreenBits == 8) m_view.RealizeMoviePalette();

    if (!m_waveOut.OpenWaveOutput(SoundSource(), m_options.m_pcm, m_view)) {
        // The movie cannot play without its buffers: drop it and go on with the queue.
        m_movie.CloseMovie();
        m_movie.SetOpenFailureReason("out of memory for its sound");
        return OpenFailed(*this);
    }

    m_view.AddToRecentFileList(m_movie.File().GetFilePath());
    m_view.SetTitle(m_movie.File().GetFileName());
    m_view.SetStatusText(kPaneFrameCount, FormatText("%4d", m_movie.FrameCount()));
    m_view.SetPositionRange(0, m_movie.FrameCount() - 1, false);
    m_view.SetStatusText(kPaneQueue,
                         FormatText("%2d", static_cast<int>(m_window.m_fileQueue.size())));

    PointWindowsAtFirstPicture();
    const bool resized = before.m_width != m_movie.m_width || before.m_height != m_movie.m_height ||
                         before.m_widen != m_movie.m_widen;
    if (resized) {
        for (int i = 0; i < m_window.m_windowCount; ++i) m_view.ApplyZoom(i);
    }

    m_window.m_curFrame = 0;
    MovieReader& reader = m_movie.Reader();
    if (reader.HeaderPicture()) {
        ShowHeaderPicture();
    } else {
        ShowFrameAt();
    }
    m_movieOpen = 1;
    reader.ResetSoundDecoder();
    m_window.m_curFrame = 0;

    m_view.EnablePositionBar(reader.Traits().positionBar);

    m_tick.m_playState.store(PlayState::Stopped, std::memory_order_release);
    if (m_options.m_autoPlay) OnPlay();
    return true;
}

void Player::PresentDecodedFrame() {
    m_view.SetPosition(m_window.m_curFrame, true);
    m_view.SetStatusText(kPaneFrame, FormatText("%4d", m_window.m_curFrame));
    m_window.m_curFrame = m_tick.m_decodeFrame.load(std::memory_order_acquire);
    {
        auto lock = LockPictures();
        ConvertDecoded(m_tick.m_showSlot.load(std::memory_order_acquire));
        PresentFrame(m_window.m_movieWnds, m_window.m_windowCount, m_movie,
                     m_screen.m_pBitmapInfo->bmiHeader.biBitCount, m_movie.FrameSlots(),
                     m_window.m_steps);
    }
    m_view.InvalidateDisplayWindows(m_window.m_windowCount);
    m_window.m_framesShown += 1;
}

void Player::EndOfMovie() {
    const std::string rate = DisplayRateText(m_window.m_framesShown, m_tick.m_framesDecoded.load());
    if (!m_window.m_fileQueue.empty()) {
        OnEject();
        m_view.SetStatusText(kPanePlay, rate);
    } else if (m_options.m_quitAtEnd) {
        StopTicking(PlayState::Idle);
        m_view.PostClose();
    } else if (!m_options.m_loop) {
        OnEject();
        m_view.SetStatusText(kPanePlay, rate);
    } else {
        m_window.m_curFrame = 0;
        StopTicking(PlayState::Idle);
        m_view.SetPosition(0, true);
        m_view.SetStatusText(kPaneFrame, FormatText("%4d", 0));
        StartPlayback();
    }
}

}  // namespace pelmora
