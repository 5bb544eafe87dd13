#pragma once
// Keeping the picture on the sound's clock. The timer paces the ticks, but a sound card's
// crystal is not the system's clock: left alone, sound and picture drift apart by as much as
// their clocks differ (0.2 % is 1.2 s in ten minutes). While the device reports that it plays,
// each tick steers the media clock a little toward the time of the sound heard. The timing
// correction, meant for a timer that runs off the card's pace, scales the clock only while
// there is no sound to follow: once the clock has followed it, the picture stays on the sound.
// The steering is bounded, so the picture never jumps and the tick still decodes at most one
// frame per tick.

#include <cstdint>
#include <optional>

#include "audio/wave_device.h"

namespace pelmora {

// A tick moves the clock by at most 1/kSteerDivisor of the time it stands for beyond that time,
// and by at least 1 ms: over a frame (two whole ticks and perhaps a short one that lands on its
// due time) a change of pace of a few percent at most, too little to see.
inline constexpr int32_t kSteerDivisor = 32;
// A difference of more than this is no drift but a sound that does not belong to this
// timeline (a reader that starts its sound elsewhere, a device that lost much of it): the
// timer alone paces the picture then.
inline constexpr double kSteerLimitMs = 1000.0;

// The change to a tick's step of the clock for a clock `errorMs` behind the sound (negative:
// ahead): a quarter of the difference, rounded, so a steady difference under 2 ms is left
// alone and noise in the device's position does not shake the pace; bounded as above.
[[nodiscard]] int32_t SteerStep(double errorMs, int32_t periodMs);

// Where the queued sound stands on the media clock.
class SoundClock {
  public:
    // Playback starts at media time `clockMs` with the device at `played` and nothing queued
    // since; `bytesPerSecond` bytes of the output are a second of the movie.
    void Start(int32_t clockMs, const WavePlayed& played, double bytesPerSecond);
    // Sound of this many bytes was never queued (the device still held its buffer): what the
    // device plays after it belongs that much later on the media clock.
    void Skip(int64_t bytes) { m_skippedBytes += bytes; }
    // The media time of the sound heard now, when the device plays at its own pace.
    [[nodiscard]] std::optional<double> SoundMs(const WavePlayed& played) const;

  private:
    int32_t m_startMs = 0;
    int64_t m_startBytes = 0;
    int64_t m_skippedBytes = 0;
    double m_bytesPerSecond = 0;
};

}  // namespace pelmora
