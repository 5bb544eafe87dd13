#include <utility>

#include "audio/media_timer.h"

namespace pelmora {

bool ManualMediaTimer::SetEvent(int32_t periodMs, Callback callback) {
    ++m_setEventCount;
    m_running = false;
    m_callback = nullptr;
    if (m_failSetEvent || periodMs <= 0 || !callback) return false;
    m_periodMs = periodMs;
    m_nextMs = periodMs;
    m_nowMs = 0;
    m_asked = false;
    m_callback = std::move(callback);
    m_running = true;
    return true;
}

void ManualMediaTimer::Kill() {
    ++m_killCount;
    m_running = false;
    m_callback = nullptr;
}

void ManualMediaTimer::Tick(int n) {
    for (int i = 0; i < n && m_running; ++i) {
        // A copy, because the callback may kill or replace the timer while it runs.
        const Callback callback = m_callback;
        const TimerTick tick{NextDelayMs(), m_follow && m_asked};
        const int setEvents = m_setEventCount;
        ++m_tickCount;
        m_nowMs += tick.elapsedMs;
        const int32_t asked = callback(tick);
        // A timer the callback replaced starts on its own first deadline.
        if (m_setEventCount != setEvents) continue;
        m_nextMs = AskedDelay(asked, m_periodMs);
        m_asked = true;
    }
}

}  // namespace pelmora
