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
                               std::chrono::milliseconds(periodMs), std::move(callback));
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

void ThreadMediaTimer::Run(std::chrono::steady_clock::time_point start,
                           std::chrono::milliseconds period, Callback callback) {
    t_timerOfThisThread = this;
    int64_t k = 1;
    std::unique_lock lock(m_lock);
    while (!m_wake.wait_until(lock, start + k * period, [this] { return m_stop; })) {
        // Unlocked, so that Kill can ask the thread to stop while the callback runs and then
        // wait for it in join.
        lock.unlock();
        callback();
        lock.lock();
        ++k;
        const auto now = std::chrono::steady_clock::now();
        if (start + k * period <= now) k = (now - start) / period + 1;
    }
    t_timerOfThisThread = nullptr;
}

}  // namespace pelmora
