#pragma once
// The periodic timer that paces playback. Two implementations: a thread on absolute deadlines
// for the desktop program, and a manual timer whose ticks the caller drives, for deterministic
// tests and the headless tool.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace pelmora {

class MediaTimer {
  public:
    using Callback = std::function<void()>;

    virtual ~MediaTimer() = default;

    // Starts calling `callback` about every `periodMs` milliseconds, replacing a timer that
    // runs. False, with nothing running, when the period is not positive or the timer cannot be
    // created.
    [[nodiscard]] virtual bool SetEvent(int32_t periodMs, Callback callback) = 0;
    // Once Kill returns no callback runs any more; a callback that is running is waited for.
    // Harmless when nothing runs.
    virtual void Kill() = 0;
    virtual bool IsRunning() const = 0;
};

// Calls back on a thread of its own, sleeping to absolute deadlines start + k × period, so a late
// callback does not push the later ones back. After a stall longer than a period the missed
// deadlines are dropped rather than fired in a burst. SetEvent and Kill come from one controlling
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
    void Run(std::chrono::steady_clock::time_point start, std::chrono::milliseconds period,
             Callback callback);
    bool OnTimerThread() const;

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;  // guarded by m_lock
    std::atomic<bool> m_running{false};
};

// Calls back only when told to, on the caller's thread. Counts the calls made of it and can be
// told to fail SetEvent, so that the engine's "no timer" path runs. One thread only.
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

    int32_t period() const { return m_periodMs; }          // of the last successful SetEvent
    int setEventCount() const { return m_setEventCount; }  // every call, failed or not
    int killCount() const { return m_killCount; }          // every call, running or not
    int tickCount() const { return m_tickCount; }          // callbacks made

  private:
    Callback m_callback;
    bool m_running = false;
    bool m_failSetEvent = false;
    int32_t m_periodMs = 0;
    int m_setEventCount = 0;
    int m_killCount = 0;
    int m_tickCount = 0;
};

}  // namespace pelmora
