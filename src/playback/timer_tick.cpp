// The timer tick and the start of playback: the media clock, one decode and one chunk read per
// due frame, and the sound of every chunk queued as it is read.

#include <cmath>
#include <cstring>

#include "playback/player.h"
#include "video/picture_convert.h"
#include "video/picture_decode.h"

namespace pelmora {
namespace {

// A FILM ring slot starts with the picture's duration as a native number.
int32_t FilmSlotDuration(const uint8_t* slot) {
    int32_t duration;
    std::memcpy(&duration, slot, sizeof duration);
    return duration;
}

}  // namespace

int32_t Player::DueTime(int32_t frame) const {
    const Movie& movie = m_movie;
    // The frame after the last one is the end of the movie.
    const int64_t f = frame == 0 ? movie.m_frameCount : frame;
    switch (movie.m_movieKind) {
        case MovieKind::SiV:
        case MovieKind::SjV:
        case MovieKind::VPK:
            return static_cast<int32_t>(f * movie.m_vsyncsPerFrame * 50 / 3);
        case MovieKind::XVD:
        case MovieKind::AVI:
            return static_cast<int32_t>(std::trunc(static_cast<double>(f) * movie.m_frameDuration *
                                                   1000.0 / movie.m_timeBase));
        case MovieKind::FILM:
            return static_cast<int32_t>(m_filmNextTime * 1000 / movie.m_timeBase);
    }
    return 0;
}

int Player::ReadChunk() {
    switch (m_movie.m_movieKind) {
        case MovieKind::SiV:
        case MovieKind::SjV:
            return m_movie.ReadSivChunk();
        case MovieKind::VPK:
            return m_movie.ReadVpkChunk();
        case MovieKind::XVD:
            return m_movie.ReadXvdChunk();
        case MovieKind::FILM:
            return m_movie.ReadFilmChunks();
        case MovieKind::AVI:
            m_movie.ReadAviVideo();  // its sound is refilled buffer by buffer instead
            return 0;
    }
    return 0;
}

void Player::DecodeChunk(int slot) {
    Movie& movie = m_movie;
    uint8_t* chunk = movie.m_chunkRing[static_cast<size_t>(slot)];
    switch (movie.m_movieKind) {
        case MovieKind::VPK:
            DecodeVpkPicture(chunk, movie.RingSlotBytes(), movie.m_vpkPicture.data(),
                             static_cast<int64_t>(movie.m_vpkPicture.size()),
                             movie.m_neighbourOffsets.data());
            break;
        case MovieKind::XVD:
            if (movie.m_xvdCoded) {
                DecodeXvdPicture(chunk, movie.RingSlotBytes(), movie.m_xvdPair, movie.m_width,
                                 movie.m_height, movie.m_neighbourOffsets.data());
            }
            break;
        case MovieKind::FILM:
            m_filmNextTime += FilmSlotDuration(chunk);
            movie.DecompressFilmFrame(slot);
            break;
        case MovieKind::AVI:
            movie.DecompressAviFrame(slot);
            break;
        case MovieKind::SiV:
        case MovieKind::SjV:
            break;
    }
}

void Player::ConvertDecoded(int slot) {
    Movie& movie = m_movie;
    const uint8_t* source = nullptr;
    const uint8_t* chunk = movie.m_chunkRing[static_cast<size_t>(slot)];
    const bool chunkHoldsPicture = movie.RingSlotBytes() >= movie.m_pictureBytes;
    switch (movie.m_movieKind) {
        case MovieKind::SiV:
        case MovieKind::SjV:
            if (chunkHoldsPicture) source = chunk;
            break;
        case MovieKind::VPK:
            source = movie.m_vpkPicture.data();
            break;
        case MovieKind::XVD:
            if (movie.m_xvdCoded) {
                source = movie.m_xvdPair.m_xvdPictures;
            } else if (chunkHoldsPicture) {
                source = chunk;
            }
            break;
        case MovieKind::FILM:
        case MovieKind::AVI:
            break;  // the decompressor wrote frame slot 0 when the tick decoded the frame
    }
    if (source)
        ConvertPicture(m_screen, movie, source, movie.m_pFrameSlot[0], movie.m_pFrameSlot[1]);
}

void Player::QueueSound(int first, int count) {
    if (m_waveOut.IsOpen() && count > 0) m_waveOut.WriteRange(first, count);
}

void Player::RefillAviSound() {
    if (!m_waveOut.IsOpen()) return;
    WaveRing& ring = m_waveOut.m_ring;
    for (int k = 0; k < m_movie.m_ringSize; ++k) {
        if (!ring.IsFree(k)) continue;
        ring.m_waveIndex = k;
        if (m_movie.ReadAviAudio()) m_waveOut.Write(k);
        return;
    }
}

void Player::OnTimerTick() {
    if (State() != PlayState::Playing) return;
    const int32_t f = m_decodeFrame.load(std::memory_order_acquire);
    if (f == -1) return;
    Movie& movie = m_movie;

    m_clockMs += movie.m_tickPeriod;
    const auto t = static_cast<int32_t>(
        std::trunc((m_timingCorrection.load(std::memory_order_relaxed) + 10000) *
                   static_cast<double>(m_clockMs) * 0.0001));
    if (movie.m_movieKind == MovieKind::FILM && t < DueTime(f)) {
        if (m_waveOut.IsOpen()) {
            const int filled = movie.FeedFilmAudio();
            if (filled >= 0) m_waveOut.Write(filled);
        }
        return;
    }
    if (movie.m_movieKind == MovieKind::AVI) RefillAviSound();
    if (t < DueTime(f)) return;

    if (f == 0) {
        m_decodeFrame.store(-1, std::memory_order_release);
        m_view.WakeUp();
        return;
    }
    {
        auto lock = LockPictures();
        DecodeChunk(m_decodeSlot);
    }
    m_framesDecoded.fetch_add(1, std::memory_order_relaxed);
    m_showSlot.store(m_decodeSlot, std::memory_order_release);
    m_decodeSlot = (m_decodeSlot + 1) % movie.m_ringSize;
    m_decodeFrame.store(f + 1 == movie.m_frameCount ? 0 : f + 1, std::memory_order_release);
    m_view.WakeUp();

    if (movie.m_readFrame == 0) return;
    WaveRing& ring = m_waveOut.m_ring;
    const int w = ring.m_waveIndex;
    // A buffer the device still holds is never overwritten: after a stall that chunk's sound
    // goes to the discard buffer instead (so ADPCM keeps its state) and is not queued, and the
    // device catches up. The FILM reader checks every buffer it fills itself.
    const bool held = movie.m_movieKind != MovieKind::FILM && m_waveOut.IsOpen() && !ring.IsFree(w);
    uint8_t* const buffer = ring.m_waveData[static_cast<size_t>(w)];
    if (held) ring.m_waveData[static_cast<size_t>(w)] = m_waveOut.DiscardBuffer();
    int n;
    {
        auto lock = LockPictures();
        n = ReadChunk();
    }
    if (held) {
        ring.m_waveData[static_cast<size_t>(w)] = buffer;
        n = 0;
    }
    movie.m_readFrame = (movie.m_readFrame + 1) % movie.m_frameCount;
    movie.m_readSlot = (movie.m_readSlot + 1) % movie.m_ringSize;
    QueueSound(w, n);
}

int Player::PlaceReadingAt(int32_t frame) {
    Movie& movie = m_movie;
    switch (movie.m_movieKind) {
        case MovieKind::SiV:
        case MovieKind::SjV:
            movie.m_adpcm.Reset();
            m_clockMs = static_cast<int32_t>(int64_t{movie.m_vsyncsPerFrame} * frame * 50 / 3);
            // The open checked the start and chunk size; callers pass a frame of the movie.
            (void)movie.m_file.Seek(movie.m_dataStart + int64_t{movie.m_chunkBytes} * frame);
            return 0;
        case MovieKind::VPK:
            movie.m_adpcm.Reset();
            m_clockMs = static_cast<int32_t>(int64_t{movie.m_vsyncsPerFrame} * frame * 50 / 3);
            (void)movie.m_file.Seek(movie.m_dataStart);  // checked at open: never negative
            return 0;
        case MovieKind::XVD:
            movie.m_adpcm.Reset();
            m_clockMs = static_cast<int32_t>(std::trunc(static_cast<double>(movie.m_frameDuration) *
                                                        frame * 1000.0 / movie.m_timeBase));
            (void)movie.m_file.Seek(movie.m_dataStart);  // checked at open: never negative
            return 0;
        case MovieKind::FILM:
            m_filmNextTime = movie.m_videoSamples[frame].info1 & 0xFFFFFF;
            m_clockMs = static_cast<int32_t>(m_filmNextTime * 1000 / movie.m_timeBase);
            return movie.PositionFilmAt(frame, m_waveOut.IsOpen());
        case MovieKind::AVI:
            m_clockMs = movie.PositionAviAt(frame);
            return 0;
    }
    return 0;
}

void Player::FillRing() {
    Movie& movie = m_movie;
    WaveRing& ring = m_waveOut.m_ring;
    const int fill = movie.m_primeWholeRing ? movie.m_ringSize : movie.m_ringSize - 5;
    for (int i = 0; i < fill; ++i) {
        // Reading ahead stops once every wave buffer is queued: the rest of the sound is read
        // as the movie plays.
        if (m_waveOut.IsOpen() && movie.m_movieKind != MovieKind::AVI &&
            !ring.IsFree(ring.m_waveIndex))
            break;
        const int w = ring.m_waveIndex;
        QueueSound(w, ReadChunk());
        if (movie.m_movieKind == MovieKind::AVI && m_waveOut.IsOpen()) {
            const int k = ring.m_waveIndex;
            if (movie.ReadAviAudio()) m_waveOut.Write(k);
            ring.m_waveIndex = (k + 1) % movie.m_ringSize;
        }
        movie.m_readSlot = (movie.m_readSlot + 1) % movie.m_ringSize;
        movie.m_readFrame = (movie.m_readFrame + 1) % movie.m_frameCount;
        if (movie.m_readFrame == 0) {
            (void)movie.m_file.Seek(movie.m_dataStart);  // checked at open: never negative
            if (!m_loop) break;
        }
    }
}

void Player::StartPlayback() {
    KillTimer();
    Movie& movie = m_movie;
    m_framesDecoded.store(0, std::memory_order_relaxed);
    m_framesShown = 0;
    const int32_t p = m_curFrame;
    m_decodeFrame.store(p, std::memory_order_release);
    movie.m_readFrame = p;
    m_decodeSlot = 0;
    m_waveOut.m_ring.m_waveIndex = 0;
    m_showSlot.store(0, std::memory_order_release);
    movie.m_readSlot = 0;

    {
        auto lock = LockPictures();
        // The sound read ahead is queued as it is read, before the first tick can add to it.
        QueueSound(0, PlaceReadingAt(p));
        FillRing();
        DecodeChunk(0);
        ConvertDecoded(0);
    }
    m_decodeSlot = 1 % movie.m_ringSize;
    const int32_t next = p + 1 == movie.m_frameCount ? 0 : p + 1;
    m_decodeFrame.store(next, std::memory_order_release);
    m_curFrame = next;
    m_view.InvalidateDisplayWindows(m_windowCount);

    m_playState.store(PlayState::Playing, std::memory_order_release);
    m_timerRunning = m_timer.SetEvent(movie.m_tickPeriod, [this] { OnTimerTick(); });
    if (!m_timerRunning) {
        // Nothing would ever tick: stand still on the start frame instead of claiming to play.
        m_playState.store(PlayState::Stopped, std::memory_order_release);
        m_waveOut.Reset();
        m_curFrame = p;
        SetTransportLook(false, "&Play\tCtrl+P", "");
    }
}

}  // namespace pelmora
