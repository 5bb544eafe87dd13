#pragma once
// The playback engine: the open movie, the video pipeline, the wave output and the timer, driven
// by the window thread's idle passes (StepPlayback) and the timer thread's ticks (OnTimerTick).
// While the sound plays, the tick's media clock is steered toward the sound the device has
// played (sound_clock.h); without sound it runs from the timer alone. Each tick moves the clock
// by the time it stands for and asks the timer for the deadline on which the clock, steered,
// first reaches the next frame's due time (or a period, if that is sooner), so a frame is not
// left waiting for the next whole period.
//
// Threads: WindowThreadState and PlayerOptions belong to the window thread (its commands and
// idle passes), as do m_movieOpen and m_timerRunning; the tick never reads them. TickState is
// the tick's own: StartPlayback sets it up before it starts the timer, and from then on only the
// tick touches it. What both threads touch while the timer runs is TickHandOff. A pause keeps
// the timer, whose ticks stand still outside Playing; every other way out of playback goes
// through StopTicking, which kills the timer (waiting for a running tick) before the file, the
// ring, the sound or the movie's reading positions are touched again. While the timer runs the
// window thread reads the pictures only under the picture lock, and of the movie otherwise only
// what stays fixed while it is open.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "audio/media_timer.h"
#include "audio/wave_device.h"
#include "audio/wave_output.h"
#include "movie/movie.h"
#include "playback/player_view.h"
#include "playback/sound_clock.h"
#include "video/display_window.h"
#include "video/present_frame.h"
#include "video/screen_format.h"

namespace pelmora {

enum class PlayState : int32_t {
    Idle = 0,
    Stopped = 1,
    Playing = 2,
    Paused = 3,
    Scanning = 4,
    Seeking = 5
};

// Toolbar images of the transport buttons: stopped and playing.
inline constexpr int kImagePlay = 0;
inline constexpr int kImagePlaying = 8;

// Timing corrections are in ten-thousandths: with correction c the clock runs at
// (kTimingCorrectionScale + c) / kTimingCorrectionScale of real time.
inline constexpr int32_t kTimingCorrectionScale = 10000;

// What TickHandOff::m_decodeFrame holds besides a frame to decode: the last frame has been
// decoded (the end is due a frame later; frame 0 is never decoded by a tick), and the end was
// due, for the window thread to end the movie.
inline constexpr int32_t kDecodeAfterLast = 0;
inline constexpr int32_t kDecodeEndDue = -1;

// What both threads touch while the timer runs. The frame numbers are stored with release and
// loaded with acquire, so the picture they name is complete when it is seen; the pictures
// themselves (the chunk ring, the reader's decoded picture and the frame slots) are written and
// read only under m_pictureLock.
struct TickHandOff {
    // Written by the window thread's commands; the tick stands still outside Playing.
    std::atomic<PlayState> m_playState{PlayState::Idle};
    // Set by the settings dialog, which may change it mid-play.
    std::atomic<int32_t> m_timingCorrection{0};
    // The next frame the tick decodes, or kDecodeAfterLast or kDecodeEndDue.
    std::atomic<int32_t> m_decodeFrame{0};
    // The ring slot of the frame decoded last, for the window thread to convert.
    std::atomic<int32_t> m_showSlot{0};
    std::atomic<int32_t> m_framesDecoded{0};
    std::mutex m_pictureLock;
};

// The settings the window sets on the player: working values that menu commands and switches
// change; never saved here.
struct PlayerOptions {
    int32_t m_loop = 0;
    int32_t m_quitAtEnd = 0;
    int32_t m_autoPlay = 0;
    PcmSettings m_pcm;
};

// What the window thread's commands and idle passes own; the tick never reads it.
struct WindowThreadState {
    std::deque<std::string> m_fileQueue;
    std::array<DisplayWindowState, kMaxDisplayWindows> m_movieWnds{};
    int32_t m_windowCount = 1;
    TransformSteps m_steps;
    // The frame on screen outside playback; during it one past the frame on screen.
    int32_t m_curFrame = 0;
    int32_t m_framesShown = 0;
};

class Player {
  public:
    Player(PlayerView& view, WaveDevice& device, MediaTimer& timer);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Settles the screen format. False (with the memory message shown) when it cannot.
    [[nodiscard]] bool Init(const DisplayPixelFormat& display);
    // The main window closes: timer, wave output and movie go, in that order.
    void Shutdown();

    // One idle pass; true while there is work (a movie playing, scanning or sought, or paths
    // queued).
    bool StepPlayback();
    // One timer tick (timer thread); the milliseconds to the next deadline it wants.
    int32_t OnTimerTick(const TimerTick& tick);
    void StartPlayback();

    // Transport commands.
    void OnPlay();
    void OnEject();
    void OnStepBack();
    void OnStepForward();
    void OnHScroll(PositionBarEvent code, int position);

    // Shows frame m_window.m_curFrame outside playback (it may move back to a key frame).
    void ShowFrameAt();

    // Reopens the wave output after a PCM setting changed (Idle and Stopped only).
    [[nodiscard]] bool ReopenWaveOutput();

    PlayState State() const { return m_tick.m_playState.load(std::memory_order_acquire); }
    [[nodiscard]] bool MovieOpen() const { return m_movieOpen != 0; }
    void SetTimingCorrection(int32_t correction) {
        m_tick.m_timingCorrection.store(correction, std::memory_order_relaxed);
    }
    [[nodiscard]] int32_t TimingCorrection() const {
        return m_tick.m_timingCorrection.load(std::memory_order_relaxed);
    }
    // The tick's media clock: for tests and benchmarks on the manual timer, between ticks.
    [[nodiscard]] int32_t ClockMs() const { return m_tickState.m_clockMs; }
    // Held while reading the frame slots or decoded pictures outside the window thread's own
    // passes (painting).
    std::unique_lock<std::mutex> LockPictures() {
        return std::unique_lock<std::mutex>(m_tick.m_pictureLock);
    }

    PlayerOptions m_options;
    WindowThreadState m_window;

    PlayerView& m_view;
    ScreenFormat m_screen;
    WaveOutput m_waveOut;
    Movie m_movie;

    TickHandOff m_tick;

  private:
    struct TickState {
        // The ring slot the next tick decodes into.
        int32_t m_decodeSlot = 0;
        int32_t m_clockMs = 0;
        // The deadline the last tick asked for and what the clock moves by on it; a delay of 0
        // when that tick planned nothing.
        struct PlannedTick {
            int32_t delayMs = 0;
            int32_t stepMs = 0;
        } m_plannedTick;
        // Where the sound queued since the start stands on the media clock.
        SoundClock m_soundClock;
        // Since the start the clock has followed the sound the device reports: from then on
        // the timing correction no longer scales it.
        bool m_followsSound = false;
        // Sound read by buffer: a read found no more.
        bool m_soundReadEnded = false;
    };

    MediaTimer& m_timer;
    int32_t m_movieOpen = 0;
    bool m_timerRunning = false;
    TickState m_tickState;

    // Idle: open the next queued movie and show its first picture.
    [[nodiscard]] bool OpenNextMovie();
    void PresentDecodedFrame();
    void EndOfMovie();
    void BeginScanning();
    // One frame back (-1) or forward (+1); from Paused the position moves twice.
    void StepOneFrame(int delta);

    void KillTimer();
    enum class SoundAtStop { Reset, Keep };
    // Leaves playback for `next`: the ticks stop and (unless kept) the queued sound is dropped.
    void StopTicking(PlayState next, SoundAtStop sound = SoundAtStop::Reset);
    // The open movie's sound as the wave output chooses its format from it.
    WaveSource SoundSource() const;
    void SetTransportLook(bool playing, const char* menuText, const char* paneText);
    void ShowHeaderPicture();
    void PointWindowsAtFirstPicture();

    // The reader's steps: read one chunk (the number of wave buffers to queue); decode the
    // chunk of `slot`; convert its decoded picture into frame slots 0 and 1.
    [[nodiscard]] int ReadChunk();
    void DecodeChunk(int slot);
    void ConvertDecoded(int slot);
    [[nodiscard]] int32_t DueTime(int32_t frame) const;
    // The timing correction in force, as a factor in ten-thousandths.
    [[nodiscard]] int32_t ScaledCorrection() const;
    // The media clock with the timing correction applied.
    [[nodiscard]] int32_t CorrectedTime(int32_t clockMs) const;
    // What a tick that stands for `periodMs` adds to the clock beyond that to bring it toward
    // the sound heard.
    [[nodiscard]] int32_t SteerTowardSound(int32_t periodMs) const;
    // How far the sound heard is ahead of the clock now; nullopt while the device cannot tell.
    [[nodiscard]] std::optional<double> SoundLead() const;
    // The earliest clock whose corrected time reaches `dueMs`; nullopt when none does.
    [[nodiscard]] std::optional<int32_t> ClockReaching(int32_t dueMs) const;
    // The tick's work once the clock has moved, with frame `f` the next to decode.
    void AdvancePlayback(int32_t f);
    // The next deadline: the sooner of a period and the tick whose clock first reaches the next
    // frame's due time. Plans the clock's step for it.
    [[nodiscard]] int32_t ChooseNextDeadline();
    // How many bytes of the wave output make a second of the movie.
    [[nodiscard]] double SoundBytesPerMovieSecond() const;
    // Places the clock and the reading at `frame`; the number of wave buffers it filled
    // (sound primed before the first chunk) from buffer 0 on.
    [[nodiscard]] int PlaceReadingAt(int32_t frame);
    // Reads ahead at the start of playback, queueing each chunk's sound as it is read.
    void FillRing();
    // Queues `count` buffers filled from `first` on.
    void QueueSound(int first, int count);
    // Sound read by buffer: refills the buffers the device has finished with until the sound
    // read reaches the corrected clock `t` plus the read-ahead.
    void RefillSoundBuffers(int32_t t);
    // The time the chunks read ahead last.
    [[nodiscard]] int64_t ReadAheadMs() const;
    // Sound read by buffer that belongs before the end still waits to be queued.
    [[nodiscard]] bool SoundStillToQueue(int32_t t) const;
    // One step of scanning while a transport button is held: two frames in `direction` (+1
    // forward, -1 back), one at the frame next to the end, none at the end.
    void ScanStep(int direction);
};

// "%.1f％": the share of decoded frames that were shown.
std::string DisplayRateText(int32_t framesShown, int32_t framesDecoded);

}  // namespace pelmora
