#pragma once
// The timer that paces playback. It calls back at least every period, and sooner when the
// callback asks for its next deadline sooner: the media clock then reaches a frame's due time on
// the tick that presents it, instead of up to a period later. Two implementations: a thread on
// absolute deadlines for the desktop program, and a manual timer whose ticks the caller drives,
// for deterministic tests and the headless tool.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace pelmora {

// The delay a callback asked for, as the timers take it: 1 to the period, else the period.
[[nodiscard]] inline int32_t AskedDelay(int32_t askedMs, int32_t periodMs) {
    return askedMs >= 1 && askedMs <= periodMs ? askedMs : periodMs;
}

// What one callback stands for.
struct TimerTick {
    // Milliseconds from the previous deadline (from the start, for the first) to this one.
    // Whole periods more than was asked after a stall whose deadlines were dropped (the player's
    // clock then moves by one period, as the dropped ticks never ran).
    int32_t elapsedMs = 0;
    // This deadline is the one the previous callback asked for: false on the first callback,
    // after a stall, and on a timer that keeps to its period.
    bool asked = false;
};

class MediaTimer {
  public:
    // Called at each deadline; returns the milliseconds from this deadline to the next one it
    // wants, 1 to the period. Anything else asks for one period.
    using Callback = std::function<int32_t(const TimerTick& tick)>;

    virtual ~MediaTimer() = default;

    // Starts calling `callback` every `periodMs` milliseconds or sooner, as it asks, replacing a
    // timer that runs; the first deadline is one period away. False, with nothing running, when
    // the period is not positive or the timer cannot be created.
    [[nodiscard]] virtual bool SetEvent(int32_t periodMs, Callback callback) = 0;
    // Once Kill returns no callback runs any more; a callback that is running is waited for.
    // Harmless when nothing runs.
    virtual void Kill() = 0;
    virtual bool IsRunning() const = 0;
};

// Calls back on a thread of its own, sleeping to absolute deadlines: each is the previous
// deadline plus what the callback asked for, never the time the callback ended, so a late
// callback does not push the later ones back. A deadline missed by less than a period fires at
// once; after a stall of a period or more, the whole periods missed are dropped rather than fired
// in a burst, and the next callback stands for them. SetEvent and Kill come from one controlling
// thread; IsRunning may be asked from any thread.
//
// Kill from inside the callback cannot wait for the callback to end: it stops the timer (no
// further callback starts) and returns; the thread ends when the callback returns and is joined
// by the next SetEvent, Kill or the destructor on the controlling thread. SetEvent from inside
// the callback is refused (false).
class ThreadMediaTimer final : public MediaTimer {
  public:
    ThreadMediaTimer() = default;
    ~ThreadMediaTimer() override;
    ThreadMediaTimer(const ThreadMediaTimer&) = delete;
    ThreadMediaTimer& operator=(const ThreadMediaTimer&) = delete;

    [[nodiscard]] bool SetEvent(int32_t periodMs, Callback callback) override;
    void Kill() override;
    bool IsRunning() const override;

  private:
    void Run(std::chrono::steady_clock::time_point start, int32_t periodMs, Callback callback);
    bool OnTimerThread() const;

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;  // guarded by m_lock
    std::atomic<bool> m_running{false};
};

// Calls back only when told to, on the caller's thread. Counts the calls made of it and can be
// told to fail SetEvent, so that the engine's "no timer" path runs. One thread only.
//
// Each tick stands for one period and what the callback asks for is ignored, unless the timer is
// told to follow the deadlines asked for: then each tick stands for the time the previous
// callback asked for, as on the thread timer, and the caller learns from NextDelayMs how much
// time to let pass before the next Tick.
class ManualMediaTimer final : public MediaTimer {
  public:
    [[nodiscard]] bool SetEvent(int32_t periodMs, Callback callback) override;
    void Kill() override;
    bool IsRunning() const override { return m_running; }

    // Calls the callback up to n times while the timer runs; a callback that kills the timer
    // ends the run.
    void Tick(int n = 1);
    // Makes the following SetEvent calls fail (or succeed again).
    void FailSetEvent(bool fail) { m_failSetEvent = fail; }
    // Follow the deadlines the callback asks for (or keep to the period again).
    void FollowDeadlines(bool follow) { m_follow = follow; }

    // The milliseconds the next Tick stands for.
    int32_t NextDelayMs() const { return m_follow ? m_nextMs : m_periodMs; }
    // The milliseconds the ticks since the last successful SetEvent stood for.
    int64_t NowMs() const { return m_nowMs; }

    int32_t period() const { return m_periodMs; }          // of the last successful SetEvent
    int setEventCount() const { return m_setEventCount; }  // every call, failed or not
    int killCount() const { return m_killCount; }          // every call, running or not
    int tickCount() const { return m_tickCount; }          // callbacks made

  private:
    Callback m_callback;
    bool m_running = false;
    bool m_failSetEvent = false;
    bool m_follow = false;
    bool m_asked = false;  // the next tick is at a deadline the callback asked for
    int32_t m_periodMs = 0;
    int32_t m_nextMs = 0;
    int64_t m_nowMs = 0;
    int m_setEventCount = 0;
    int m_killCount = 0;
    int m_tickCount = 0;
};

}  // namespace pelmora
