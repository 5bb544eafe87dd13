// The timer tick and the start of playback: the media clock, one decode and one chunk read per
// due frame, and the sound of every chunk queued as it is read.

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/translatable.h"
#include "playback/player.h"
#include "video/picture_convert.h"

namespace pelmora {

int32_t Player::DueTime(int32_t frame) const {
    return m_movie.Reader().DueTime(frame);
}

namespace {

int32_t Corrected(int32_t clockMs, int32_t scaled) {
    return static_cast<int32_t>(
        std::trunc(scaled * static_cast<double>(clockMs) * (1.0 / kTimingCorrectionScale)));
}

}  // namespace

int32_t Player::ScaledCorrection() const {
    // The correction is for a timer that runs off the sound card's pace. Once the clock follows
    // the sound itself, the sound is the pace: scaling the clock then would only move the
    // picture away from what is heard.
    if (m_tickState.m_followsSound) return kTimingCorrectionScale;
    return m_tick.m_timingCorrection.load(std::memory_order_relaxed) + kTimingCorrectionScale;
}

int32_t Player::CorrectedTime(int32_t clockMs) const {
    return Corrected(clockMs, ScaledCorrection());
}

std::optional<int32_t> Player::ClockReaching(int32_t dueMs) const {
    // One reading: the settings dialog may change the correction meanwhile.
    const int32_t scaled = ScaledCorrection();
    if (scaled <= 0) return std::nullopt;
    const double estimate = std::ceil(dueMs * static_cast<double>(kTimingCorrectionScale) / scaled);
    if (!(std::fabs(estimate) < 1e9)) return std::nullopt;
    // The corrected time truncates, so the estimate may be a millisecond off either way.
    auto clock = static_cast<int32_t>(estimate);
    while (Corrected(clock, scaled) < dueMs) ++clock;
    while (Corrected(clock - 1, scaled) >= dueMs) --clock;
    return clock;
}

int32_t Player::SteerTowardSound(int32_t periodMs) const {
    if (!m_waveOut.IsOpen()) return 0;
    const std::optional<double> soundMs = m_tickState.m_soundClock.SoundMs(m_waveOut.Played());
    if (!soundMs) return 0;
    return SteerStep(*soundMs - (m_tickState.m_clockMs + periodMs), periodMs);
}

std::optional<double> Player::SoundLead() const {
    if (!m_waveOut.IsOpen()) return std::nullopt;
    const std::optional<double> soundMs = m_tickState.m_soundClock.SoundMs(m_waveOut.Played());
    if (!soundMs) return std::nullopt;
    return *soundMs - m_tickState.m_clockMs;
}

int32_t Player::ChooseNextDeadline() {
    const int32_t period = m_movie.TickPeriod();
    // Sound and clock both move by about the delay until the next tick, so the difference now
    // is the one that tick will steer by.
    const std::optional<double> lead = SoundLead();
    const auto step = [&](int32_t delay) { return delay + (lead ? SteerStep(*lead, delay) : 0); };
    int32_t delay = period;
    // After the last frame the end comes a period later, as it always has.
    const int32_t f = m_tick.m_decodeFrame.load(std::memory_order_acquire);
    const std::optional<int32_t> reaching =
        State() == PlayState::Playing && f > 0 ? ClockReaching(DueTime(f)) : std::nullopt;
    if (reaching) {
        const int64_t need = int64_t{*reaching} - m_tickState.m_clockMs;
        // The step never shrinks as the delay grows (the steering's bound grows by at most a
        // millisecond per 32), so the shortest delay whose step reaches the due time is found
        // by halving: a movie whose frames last hours must not cost a tick millions of tries.
        int32_t low = 1;
        int32_t high = period;  // stays `period` when no shorter delay reaches it
        while (low < high) {
            const int32_t mid = low + (high - low) / 2;
            if (step(mid) >= need) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        delay = low;
    }
    m_tickState.m_plannedTick = {delay, step(delay)};
    return delay;
}

double Player::SoundBytesPerMovieSecond() const {
    const int32_t frames = m_movie.FrameCount();
    const int32_t bufferBytes = m_waveOut.m_ring.m_waveBufferBytes;
    // Kinds whose every chunk holds one buffer of sound may store a little more or less than
    // the frame lasts (the length is rounded by the file's own rule): there a buffer is a
    // frame's time, or the sound would run out ahead of the pictures it belongs to.
    if (m_movie.Reader().Traits().soundFeed == SoundFeed::NominalChunks && frames > 1 &&
        bufferBytes > 0) {
        const double frameMs = DueTime(frames - 1) / static_cast<double>(frames - 1);
        if (frameMs > 0) return bufferBytes * 1000.0 / frameMs;
    }
    return static_cast<double>(m_waveOut.BytesPerSecond());
}

int Player::ReadChunk() {
    return m_movie.Reader().ReadChunk();
}

void Player::DecodeChunk(int slot) {
    m_movie.Reader().DecodeChunk(slot);
}

void Player::ConvertDecoded(int slot) {
    Movie& movie = m_movie;
    // Codec kinds have no picture here: the decompressor wrote frame slot 0 when the tick
    // decoded the frame.
    if (const uint8_t* source = movie.Reader().DecodedPicture(slot)) {
        ConvertPicture(m_screen, movie, source, movie.FrameSlots()[0], movie.FrameSlots()[1]);
    }
}

void Player::QueueSound(int first, int count) {
    if (m_waveOut.IsOpen() && count > 0) m_waveOut.WriteRange(first, count);
}

int64_t Player::ReadAheadMs() const {
    return int64_t{m_movie.ReadAheadChunks()} * 2 * m_movie.TickPeriod();
}

void Player::RefillSoundBuffers(int32_t t) {
    if (!m_waveOut.IsOpen() || m_tickState.m_soundReadEnded) return;
    MovieReader& reader = m_movie.Reader();
    SoundSink sink = m_waveOut.Sink();
    // A file's sound chunks may last less than a tick: one buffer a tick would let the sound
    // fall behind the picture until the device ran dry. The device plays the buffers in the
    // order they are queued, so any free one will do.
    const int64_t wanted = int64_t{t} + ReadAheadMs();
    for (int k = 0; k < m_movie.RingSize() && reader.SoundReadMs() < wanted; ++k) {
        sink.Select(k);
        if (!sink.NextIsFree()) continue;
        if (!reader.FeedSound()) {
            m_tickState.m_soundReadEnded = true;
            return;
        }
        m_waveOut.Write(k);
    }
}

bool Player::SoundStillToQueue(int32_t t) const {
    const MovieReader& reader = m_movie.Reader();
    if (reader.Traits().soundFeed != SoundFeed::ByBuffer || !m_waveOut.IsOpen() ||
        m_tickState.m_soundReadEnded)
        return false;
    const int32_t end = DueTime(0);
    // A device that stopped taking buffers must not hold the end back for ever.
    return reader.SoundReadMs() < end && int64_t{t} < int64_t{end} + ReadAheadMs();
}

int32_t Player::OnTimerTick(const TimerTick& tick) {
    const int32_t f = m_tick.m_decodeFrame.load(std::memory_order_acquire);
    if (State() != PlayState::Playing || f == kDecodeEndDue) {
        // Paused or at the end: the clock stands, and the tick after this one plans afresh.
        m_tickState.m_plannedTick = {};
        return m_movie.TickPeriod();
    }
    // At the deadline it asked for, the tick moves the clock as it planned, to the due time it
    // aimed at; any other tick (a timer that keeps to its period, a stall, the first after a
    // pause) steers as it finds.
    const bool planned = tick.asked && tick.elapsedMs == m_tickState.m_plannedTick.delayMs;
    // A tick after a stall stands for the deadlines the timer dropped; the clock still moves by
    // a period at most, as the dropped ticks never ran. After a suspend of the system the sound
    // stopped as well, and a clock an hour on would race through the movie a frame a
    // millisecond; a picture that a shorter stall left behind is steered back to the sound.
    const int32_t step = std::min(tick.elapsedMs, m_movie.TickPeriod());
    if (!m_tickState.m_followsSound) {
        const std::optional<double> lead = SoundLead();
        m_tickState.m_followsSound = lead && std::fabs(*lead) <= kSteerLimitMs;
    }
    m_tickState.m_clockMs +=
        planned ? m_tickState.m_plannedTick.stepMs : step + SteerTowardSound(step);
    AdvancePlayback(f);
    return ChooseNextDeadline();
}

void Player::AdvancePlayback(int32_t f) {
    Movie& movie = m_movie;
    MovieReader& reader = movie.Reader();
    const int32_t t = CorrectedTime(m_tickState.m_clockMs);
    const SoundFeed feed = reader.Traits().soundFeed;
    SoundSink sink = m_waveOut.Sink();
    if (feed == SoundFeed::BetweenFrames && t < DueTime(f)) {
        // All the waiting sound the free buffers take: chunks shorter than a tick would fall
        // behind one a tick, and the last of them be dropped by the end of the movie.
        for (int n = 0; m_waveOut.IsOpen() && n < movie.RingSize(); ++n) {
            const int k = sink.NextIndex();
            if (!reader.FeedSound()) break;
            m_waveOut.Write(k);
        }
        return;
    }
    if (feed == SoundFeed::ByBuffer) RefillSoundBuffers(t);
    if (t < DueTime(f)) return;

    if (f == kDecodeAfterLast) {
        // The last chunk's sound is heard before the movie ends, not dropped by the end.
        if (SoundStillToQueue(t)) return;
        m_tick.m_decodeFrame.store(kDecodeEndDue, std::memory_order_release);
        m_view.WakeUp();
        return;
    }
    {
        auto lock = LockPictures();
        DecodeChunk(m_tickState.m_decodeSlot);
    }
    m_tick.m_framesDecoded.fetch_add(1, std::memory_order_relaxed);
    m_tick.m_showSlot.store(m_tickState.m_decodeSlot, std::memory_order_release);
    m_tickState.m_decodeSlot = (m_tickState.m_decodeSlot + 1) % movie.RingSize();
    m_tick.m_decodeFrame.store(f + 1 == movie.FrameCount() ? kDecodeAfterLast : f + 1,
                               std::memory_order_release);
    m_view.WakeUp();

    if (movie.ReadFrame() == 0) return;
    const int w = sink.NextIndex();
    // A buffer the device still holds is never overwritten: after a stall that chunk's sound
    // goes to the sink's discard buffer instead (so ADPCM keeps its state) and is not queued,
    // and the device catches up. Sound fed between frames only ever fills free buffers.
    const bool held = feed != SoundFeed::BetweenFrames && sink.NextIsHeld();
    int n;
    {
        auto lock = LockPictures();
        n = reader.ReadChunk();
    }
    if (held) {
        m_tickState.m_soundClock.Skip(int64_t{n} * sink.NominalBytes());
        n = 0;
    }
    movie.AdvanceReading();
    QueueSound(w, n);
}

int Player::PlaceReadingAt(int32_t frame) {
    const PlacedReading placed = m_movie.Reader().PlaceReadingAt(frame, m_waveOut.IsOpen());
    m_tickState.m_clockMs = placed.clockMs;
    return placed.buffersFilled;
}

void Player::FillRing() {
    Movie& movie = m_movie;
    MovieReader& reader = movie.Reader();
    SoundSink sink = m_waveOut.Sink();
    const bool soundByBuffer = reader.Traits().soundFeed == SoundFeed::ByBuffer;
    const int fill = movie.ReadAheadChunks();
    for (int i = 0; i < fill; ++i) {
        // Reading ahead stops once every wave buffer is queued: the rest of the sound is read
        // as the movie plays.
        if (m_waveOut.IsOpen() && !soundByBuffer && sink.NextIsHeld()) break;
        const int w = sink.NextIndex();
        QueueSound(w, ReadChunk());
        if (soundByBuffer && m_waveOut.IsOpen()) {
            const int k = sink.NextIndex();
            if (reader.FeedSound()) {
                m_waveOut.Write(k);
            } else {
                m_tickState.m_soundReadEnded = true;
            }
            sink.Select((k + 1) % movie.RingSize());
        }
        movie.AdvanceReading();
        if (movie.ReadFrame() == 0) {
            reader.RewindToFirstChunk();
            if (!m_options.m_loop) break;
        }
    }
}

void Player::StartPlayback() {
    KillTimer();
    Movie& movie = m_movie;
    m_tick.m_framesDecoded.store(0, std::memory_order_relaxed);
    m_window.m_framesShown = 0;
    const int32_t p = m_window.m_curFrame;
    m_tick.m_decodeFrame.store(p, std::memory_order_release);
    movie.SetReadFrame(p);
    m_tickState.m_decodeSlot = 0;
    m_tickState.m_followsSound = false;
    m_tickState.m_soundReadEnded = false;
    m_waveOut.Sink().Select(0);
    m_tick.m_showSlot.store(0, std::memory_order_release);
    movie.SetReadSlot(0);

    const WavePlayed before = m_waveOut.Played();
    {
        auto lock = LockPictures();
        const int primed = PlaceReadingAt(p);
        m_tickState.m_soundClock.Start(m_tickState.m_clockMs, before, SoundBytesPerMovieSecond());
        // The sound read ahead is queued as it is read, before the first tick can add to it.
        QueueSound(0, primed);
        FillRing();
        DecodeChunk(0);
        ConvertDecoded(0);
    }
    m_tickState.m_decodeSlot = 1 % movie.RingSize();
    const int32_t next = p + 1 == movie.FrameCount() ? kDecodeAfterLast : p + 1;
    m_tick.m_decodeFrame.store(next, std::memory_order_release);
    m_window.m_curFrame = next;
    m_view.InvalidateDisplayWindows(m_window.m_windowCount);

    m_tick.m_playState.store(PlayState::Playing, std::memory_order_release);
    m_timerRunning = m_timer.SetEvent(movie.TickPeriod(),
                                      [this](const TimerTick& tick) { return OnTimerTick(tick); });
    if (!m_timerRunning) {
        // Nothing would ever tick: stand still on the start frame instead of claiming to play.
        StopTicking(PlayState::Stopped);
        m_window.m_curFrame = p;
        SetTransportLook(false, TrNoop("&Play\tCtrl+P"), "");
    }
}

}  // namespace pelmora
