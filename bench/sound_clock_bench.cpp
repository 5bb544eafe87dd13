// The picture on the sound's clock over ten minutes of movie, on a device whose crystal runs
// 0.2 % fast or slow. Time is simulated: the manual timer ticks on the deadlines the engine asks
// for, as the thread timer does, and the paced device plays the same milliseconds of its own time
// per tick, so ten minutes run in about a second and every run gives the same figures. The wall
// time of the benchmark is of no interest; the counters are the results:
//
//   max_offset_ms    the largest |media clock - time of the sound heard| while sound plays
//   end_offset_ms    the same at the last tick with sound
//   p99_late_ms      99th percentile of each frame interval's lateness: the interval between
//                    two presentations less the interval of their due times on the sound's clock
//   long_intervals   the share of intervals more than half a tick longer than that
//   ticks_per_s      timer callbacks (wake-ups) per second of the timer's time
//
// "timer" runs the same device as if it could not tell its position: the timer alone paces the
// picture, as before the sound clock. "fixed" keeps the timer to its period, each tick moving the
// clock by one period, as before the engine chose its deadlines. bench/sound_clock.sh prints the
// figures.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/movie_writers.h"
#include "fixtures/paced_wave_device.h"
#include "fixtures/temp_dir.h"
#include "playback/player.h"
#include "playback/recording_view.h"

namespace pelmora {
namespace {

constexpr int32_t kMinutes = 10;

enum class Kind { Avi15, Sjv20 };

// AVI at 15 frames a second (66.7 ms frames, 33 ms ticks) with 22050 Hz mono, and SjV at 20
// (50 ms frames, 25 ms ticks) with 32000 Hz stereo, whose chunks hold 6399 bytes of sound,
// 0.016 % less than their 50 ms.
const std::vector<uint8_t>& MovieBytes(Kind kind) {
    static std::map<Kind, std::vector<uint8_t>> movies;
    std::vector<uint8_t>& bytes = movies[kind];
    if (!bytes.empty()) return bytes;
    if (kind == Kind::Avi15) {
        bytes = fixtures::BuildAviMovie(
                    fixtures::WithSound({.width = 8, .height = 4, .frames = kMinutes * 60 * 15},
                                        fixtures::PcmSound(22050, 16, 1)))
                    .bytes;
    } else {
        bytes = fixtures::WriteSivFamilyMovie(
                    fixtures::SivFamilyParams{.kind = MovieKind::SjV,
                                              .width = 8,
                                              .height = 4,
                                              .frameCount = kMinutes * 60 * 20,
                                              .vsyncsPerFrame = 3,
                                              .soundFormat = fixtures::kSiv32000Stereo})
                    .bytes;
    }
    return bytes;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
    return values[at];
}

enum class Ticks { Asked, Fixed };

void SoundClock(benchmark::State& state, Kind kind, double speed, bool steered,
                Ticks ticks = Ticks::Asked) {
    for (auto _ : state) {
        fixtures::TempDir dir;
        RecordingView view;
        fixtures::PacedWaveDevice device(speed);
        device.SetReportsPosition(steered);
        ManualMediaTimer timer;
        timer.FollowDeadlines(ticks == Ticks::Asked);
        Player player(view, device, timer);
        if (!player.Init(DisplayFormatForBits(32))) return state.SkipWithError("no screen");
        player.m_fileQueue.push_back(dir.Write("movie", MovieBytes(kind)));
        player.StepPlayback();
        player.OnPlay();
        if (player.State() != PlayState::Playing) return state.SkipWithError("does not play");

        const double period = player.m_movie.TickPeriod();
        // The movie time of the sound heard: AVI sound is continuous; each SjV chunk's sound
        // is one buffer, a frame's time.
        const double bytesPerMs =
            kind == Kind::Avi15 ? static_cast<double>(player.m_waveOut.BytesPerSecond()) / 1000.0
                                : player.m_waveOut.m_ring.m_waveBufferBytes / 50.0;
        double maxOffset = 0, endOffset = 0;
        std::vector<double> lateness;
        int longIntervals = 0;
        int64_t lastShownMs = 0;
        int32_t lastShownDue = 0;
        while (player.State() == PlayState::Playing) {
            const int64_t before = device.Played().bytes;
            const int32_t delay = timer.NextDelayMs();
            device.Advance(delay);
            timer.Tick();
            const int32_t shown = player.m_framesShown;
            player.StepPlayback();
            // While the sound goes on (the device played the whole tick), whether or not it
            // tells the engine.
            const int64_t played = device.Played().bytes;
            const double tickBytes =
                delay * static_cast<double>(player.m_waveOut.BytesPerSecond()) / 1000.0 * speed;
            if (static_cast<double>(played - before) >= tickBytes - 8) {
                endOffset = player.m_clockMs - static_cast<double>(played) / bytesPerMs;
                maxOffset = std::max(maxOffset, std::fabs(endOffset));
            }
            if (player.m_framesShown != shown && player.m_curFrame != 0) {
                const int32_t due = player.m_movie.Reader().DueTime(player.m_curFrame - 1);
                const double wanted = (due - lastShownDue) / speed;
                const double late = static_cast<double>(timer.NowMs() - lastShownMs) - wanted;
                lateness.push_back(late);
                if (late > period / 2.0) ++longIntervals;
                lastShownMs = timer.NowMs();
                lastShownDue = due;
            }
        }
        state.counters["max_offset_ms"] = maxOffset;
        state.counters["end_offset_ms"] = endOffset;
        state.counters["p99_late_ms"] = Percentile(lateness, 0.99);
        state.counters["long_intervals"] =
            lateness.empty()
                ? 0
                : static_cast<double>(longIntervals) / static_cast<double>(lateness.size());
        state.counters["frames"] = static_cast<double>(lateness.size() + 1);
        state.counters["ticks_per_s"] =
            timer.NowMs() > 0 ? timer.tickCount() * 1000.0 / static_cast<double>(timer.NowMs()) : 0;
    }
}

BENCHMARK_CAPTURE(SoundClock, avi15_exact_steered, Kind::Avi15, 1.0, true)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, avi15_fast_steered, Kind::Avi15, 1.002, true)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, avi15_slow_steered, Kind::Avi15, 0.998, true)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, avi15_exact_timer, Kind::Avi15, 1.0, false)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, avi15_fast_timer, Kind::Avi15, 1.002, false)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, avi15_slow_timer, Kind::Avi15, 0.998, false)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, avi15_fast_steered_fixed, Kind::Avi15, 1.002, true, Ticks::Fixed)
    ->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, sjv20_exact_steered, Kind::Sjv20, 1.0, true)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, sjv20_fast_steered, Kind::Sjv20, 1.002, true)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, sjv20_slow_steered, Kind::Sjv20, 0.998, true)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, sjv20_exact_timer, Kind::Sjv20, 1.0, false)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, sjv20_fast_timer, Kind::Sjv20, 1.002, false)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, sjv20_slow_timer, Kind::Sjv20, 0.998, false)->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, sjv20_fast_steered_fixed, Kind::Sjv20, 1.002, true, Ticks::Fixed)
    ->Iterations(1);

}  // namespace
}  // namespace pelmora
