#include "playback/sound_clock.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

int32_t SteerStep(double errorMs, int32_t periodMs) {
    if (!(std::fabs(errorMs) <= kSteerLimitMs)) return 0;
    const int32_t bound = std::max(1, periodMs / kSteerDivisor);
    const auto step = static_cast<int32_t>(std::lround(errorMs / 4.0));
    return std::clamp(step, -bound, bound);
}

void SoundClock::Start(int32_t clockMs, const WavePlayed& played, double bytesPerSecond) {
    m_startMs = clockMs;
    m_startBytes = played.bytes;
    m_skippedBytes = 0;
    m_bytesPerSecond = bytesPerSecond;
}

std::optional<double> SoundClock::SoundMs(const WavePlayed& played) const {
    if (!played.playing || m_bytesPerSecond <= 0) return std::nullopt;
    const int64_t bytes = played.bytes - m_startBytes + m_skippedBytes;
    return m_startMs + static_cast<double>(bytes) * 1000.0 / m_bytesPerSecond;
}

}  // namespace pelmora
