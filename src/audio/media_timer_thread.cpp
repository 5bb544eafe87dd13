#include <cassert>
#include <system_error>
#include <utility>

#include "audio/media_timer.h"

namespace pelmora {

namespace {

// Which timer, if any, owns the running thread: lets Kill and SetEvent tell a call from inside
// the callback, which must not wait for itself.
thread_local const ThreadMediaTimer* t_timerOfThisThread = nullptr;

}  // namespace

ThreadMediaTimer::~ThreadMediaTimer() {
    assert(!OnTimerThread() && "a timer cannot be destroyed by its own callback");
    Kill();
}

bool ThreadMediaTimer::SetEvent(int32_t periodMs, Callback callback) {
    if (OnTimerThread()) return false;
    Kill();
    if (periodMs <= 0 || !callback) return false;
    {
        std::lock_guard lock(m_lock);
        m_stop = false;
    }
    // Running before the thread starts, so that a callback that kills the timer at once is not
    // overruled afterwards.
    m_running = true;
    try {
        m_thread = std::thread(&ThreadMediaTimer::Run, this, std::chrono::steady_clock::now(),
                               periodMs, std::move(callback));
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    return true;
}

void ThreadMediaTimer::Kill() {
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_running = false;
    if (OnTimerThread()) return;
    if (m_thread.joinable()) m_thread.join();
}

bool ThreadMediaTimer::IsRunning() const {
    return m_running;
}

bool ThreadMediaTimer::OnTimerThread() const {
    return t_timerOfThisThread == this;
}

void ThreadMediaTimer::Run(std::chrono::steady_clock::time_point start, int32_t periodMs,
                           Callback callback) {
    using std::chrono::milliseconds;
    t_timerOfThisThread = this;
    const milliseconds period(periodMs);
    auto previous = start;
    auto deadline = start + period;
    bool asked = false;
    std::unique_lock lock(m_lock);
    while (!m_wake.wait_until(lock, deadline, [this] { return m_stop; })) {
        // Every deadline is the start plus whole milliseconds, so the difference is exact.
        const auto elapsed = std::chrono::duration_cast<milliseconds>(deadline - previous);
        const TimerTick tick{static_cast<int32_t>(elapsed.count()), asked};
        // Unlocked, so that Kill can ask the thread to stop while the callback runs and then
        // wait for it in join.
        lock.unlock();
        const int32_t next = callback(tick);
        lock.lock();
        previous = deadline;
        deadline += milliseconds(AskedDelay(next, periodMs));
        asked = true;
        const auto now = std::chrono::steady_clock::now();
        if (deadline + period <= now) {
            // A stall: the whole periods missed are dropped, and the deadline left, less than a
            // period ago, fires at once and stands for them.
            deadline += (now - deadline) / period * period;
            asked = false;
        }
    }
    t_timerOfThisThread = nullptr;
}

}  // namespace pelmora
