// The picture on the sound's clock over ten minutes of movie, on a device whose crystal runs
// 0.2 % fast or slow. Time is simulated: the manual timer ticks on the deadlines the engine asks
// for, as the thread timer does, and the paced device plays the same milliseconds of its own time
// per tick, so ten minutes run in about a second and every run gives the same figures. The wall
// time of the benchmark is of no interest; the counters are the results:
//
//   max_offset_ms    the largest |media clock - time of the sound heard| while sound plays
//   end_offset_ms    the same at the last tick with sound
//   picture_ms       the largest |due time of a frame - time of the sound heard| as the frame
//                    is shown: where the timing correction puts the picture
//   p99_late_ms      99th percentile of each frame interval's lateness: the interval between
//                    two presentations less the interval of their due times on the sound's clock
//   long_intervals   the share of intervals more than half a tick longer than that
//   ticks_per_s      timer callbacks (wake-ups) per second of the timer's time
//   gaps             times the device ran dry before the last byte of the sound
//   unplayed_ms      sound of the file the device never played
//
// "chunks23" and "chunks33" are AVIs as muxers write them by default, 44.1 kHz stereo in chunks
// shorter than a tick (4096 bytes, 23 ms, at 15 frames a second; 33 ms at 10). "c50" plays with
// the timing correction at +50 on a device 0.5 % fast, as the setting is meant to be used.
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

enum class Kind { Avi15, Avi15Chunks23, Avi10Chunks33, Sjv20 };

// AVI at 15 frames a second (66.7 ms frames, 33 ms ticks) with 22050 Hz mono, and SjV at 20
// (50 ms frames, 25 ms ticks) with 32000 Hz stereo, whose chunks hold 6399 bytes of sound,
// 0.016 % less than their 50 ms.
const std::vector<uint8_t>& MovieBytes(Kind kind) {
    static std::map<Kind, std::vector<uint8_t>> movies;
    std::vector<uint8_t>& bytes = movies[kind];
    if (!bytes.empty()) return bytes;
    if (kind == Kind::Avi15Chunks23 || kind == Kind::Avi10Chunks33) {
        const bool ten = kind == Kind::Avi10Chunks33;
        const uint32_t rate = ten ? 10 : 15;
        fixtures::AviMovieSpec spec =
            fixtures::WithSound({.width = 8,
                                 .height = 4,
                                 .frames = kMinutes * 60 * static_cast<int>(rate),
                                 .rate = rate},
                                fixtures::PcmSound(44100, 16, 2, true, ten ? 1470 : 1024));
        spec.soundKeepsTime = true;
        bytes = fixtures::BuildAviMovie(spec).bytes;
    } else if (kind == Kind::Avi15) {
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

// Bytes of sound in the file, in the output's format (the same as the file's here).
int64_t SoundBytes(Kind kind, const Player& player) {
    const int64_t frames = player.m_movie.FrameCount();
    if (kind == Kind::Sjv20) return frames * player.m_waveOut.m_ring.m_waveBufferBytes;
    const double seconds = player.m_movie.Reader().DueTime(0) / 1000.0;
    const int64_t frameBytes = player.m_waveOut.m_format.channels * 2;
    return static_cast<int64_t>(seconds * static_cast<double>(player.m_waveOut.BytesPerSecond())) /
           frameBytes * frameBytes;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
    return values[at];
}

enum class Ticks { Asked, Fixed };

void SoundClock(benchmark::State& state, Kind kind, double speed, bool steered,
                Ticks ticks = Ticks::Asked, int32_t correction = 0) {
    for (auto _ : state) {
        fixtures::TempDir dir;
        RecordingView view;
        fixtures::PacedWaveDevice device(speed);
        device.SetReportsPosition(steered);
        ManualMediaTimer timer;
        timer.FollowDeadlines(ticks == Ticks::Asked);
        Player player(view, device, timer);
        if (!player.Init(DisplayFormatForBits(32))) return state.SkipWithError("no screen");
        player.SetTimingCorrection(correction);
        player.m_window.m_fileQueue.push_back(dir.Write("movie", MovieBytes(kind)));
        player.StepPlayback();
        player.OnPlay();
        if (player.State() != PlayState::Playing) return state.SkipWithError("does not play");

        const double period = player.m_movie.TickPeriod();
        // The movie time of the sound heard: AVI sound is continuous; each SjV chunk's sound
        // is one buffer, a frame's time.
        const double bytesPerMs =
            kind == Kind::Sjv20 ? player.m_waveOut.m_ring.m_waveBufferBytes / 50.0
                                : static_cast<double>(player.m_waveOut.BytesPerSecond()) / 1000.0;
        double maxOffset = 0, endOffset = 0, maxPicture = 0;
        std::vector<double> lateness;
        int longIntervals = 0;
        int64_t lastShownMs = 0;
        int32_t lastShownDue = 0;
        while (player.State() == PlayState::Playing) {
            const int64_t before = device.Played().bytes;
            const int32_t delay = timer.NextDelayMs();
            device.Advance(delay);
            timer.Tick();
            const int32_t shown = player.m_window.m_framesShown;
            player.StepPlayback();
            // While the sound goes on (the device played the whole tick), whether or not it
            // tells the engine.
            const int64_t played = device.Played().bytes;
            const double tickBytes =
                delay * static_cast<double>(player.m_waveOut.BytesPerSecond()) / 1000.0 * speed;
            if (static_cast<double>(played - before) >= tickBytes - 8) {
                endOffset = player.ClockMs() - static_cast<double>(played) / bytesPerMs;
                maxOffset = std::max(maxOffset, std::fabs(endOffset));
            }
            if (player.m_window.m_framesShown != shown && player.m_window.m_curFrame != 0) {
                const int32_t due = player.m_movie.Reader().DueTime(player.m_window.m_curFrame - 1);
                if (device.Played().bytes < device.QueuedBytes()) {
                    maxPicture = std::max(
                        maxPicture, std::fabs(due - static_cast<double>(played) / bytesPerMs));
                }
                const double wanted = (due - lastShownDue) / speed;
                const double late = static_cast<double>(timer.NowMs() - lastShownMs) - wanted;
                lateness.push_back(late);
                if (late > period / 2.0) ++longIntervals;
                lastShownMs = timer.NowMs();
                lastShownDue = due;
            }
        }
        const int64_t queued = device.QueuedBytes();
        const auto& dry = device.DryAfterBytes();
        state.counters["gaps"] = static_cast<double>(
            std::count_if(dry.begin(), dry.end(), [&](int64_t bytes) { return bytes < queued; }));
        state.counters["unplayed_ms"] =
            static_cast<double>(SoundBytes(kind, player) - device.Played().bytes) / bytesPerMs;
        state.counters["max_offset_ms"] = maxOffset;
        state.counters["picture_ms"] = maxPicture;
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
BENCHMARK_CAPTURE(SoundClock, chunks23_exact_steered, Kind::Avi15Chunks23, 1.0, true)
    ->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, chunks23_fast_steered_fixed, Kind::Avi15Chunks23, 1.002, true,
                  Ticks::Fixed)
    ->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, chunks33_exact_steered, Kind::Avi10Chunks33, 1.0, true)
    ->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, chunks33_fast_steered_fixed, Kind::Avi10Chunks33, 1.002, true,
                  Ticks::Fixed)
    ->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, avi15_fast05_steered_c50, Kind::Avi15, 1.005, true, Ticks::Asked, 50)
    ->Iterations(1);
BENCHMARK_CAPTURE(SoundClock, avi15_exact_timer_c50, Kind::Avi15, 1.0, false, Ticks::Asked, 50)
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
