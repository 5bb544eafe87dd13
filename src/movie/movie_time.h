#pragma once
// The clock arithmetic the readers share: frame times from sixtieths of a second, and from a
// duration in units of a time base, in the integer and floating order the clock always used.

#include <cmath>
#include <cstdint>
#include <limits>

#include "movie/movie_reader.h"

namespace pelmora {

// The longest a movie may play. The media clock counts milliseconds in 32 bits and runs on past
// the last due time by up to a tick (half a frame) and by the timing correction (at most 1 %
// slow), so a movie may take only half its range; every kind refuses a longer one. That is
// still 12 days.
inline constexpr int64_t kLongestMovieMs = std::numeric_limits<int32_t>::max() / 2;
inline constexpr const char* kTooLongForTheClock = "its whole time does not fit the clock";
[[nodiscard]] constexpr bool FitsTheClock(int64_t wholeMs) {
    return wholeMs >= 0 && wholeMs <= kLongestMovieMs;
}
[[nodiscard]] inline bool FitsTheClock(double wholeMs) {
    return wholeMs >= 0 && wholeMs <= static_cast<double>(kLongestMovieMs);
}

// `frames` frames of `vsyncsPerFrame` sixtieths each, in ms: (f × vsyncs × 50) / 3, truncated.
// The product comes first, so no fraction of a millisecond is lost per frame.
[[nodiscard]] constexpr int64_t SixtiethsToMs(int64_t frames, int64_t vsyncsPerFrame) {
    return frames * vsyncsPerFrame * 50 / 3;
}

// `frames` frames of `frameDuration` units of which `timeBase` make a second, in ms, truncated.
[[nodiscard]] inline int32_t TimeBaseToMs(int64_t frames, int32_t frameDuration, int32_t timeBase) {
    return static_cast<int32_t>(
        std::trunc(static_cast<double>(frames) * frameDuration * 1000.0 / timeBase));
}

// The 32-bit product the file information always used, wrapping instead of overflowing.
[[nodiscard]] constexpr int32_t Product32(int32_t a, int32_t b) {
    return static_cast<int32_t>(int64_t{a} * b);
}

// Frame rate and play time of a movie whose frames all last `frameDuration` time-base units.
// A damaged movie could carry a zero divisor; the opens refuse those, but the texts must never
// divide by zero whatever they are handed.
[[nodiscard]] inline double TimeBaseFramesPerSecond(int32_t frameDuration, int32_t timeBase) {
    return frameDuration != 0 ? static_cast<double>(timeBase) / frameDuration : 0.0;
}
[[nodiscard]] inline MovieDuration TimeBaseDuration(int32_t frameDuration, int32_t timeBase,
                                                    int32_t frameCount) {
    if (timeBase == 0) return MovieDuration{};
    const int t = Product32(frameDuration, frameCount);
    const int minutes = (t / timeBase) / 60;
    return MovieDuration{minutes, static_cast<double>(t) / timeBase - minutes * 60};
}

}  // namespace pelmora
