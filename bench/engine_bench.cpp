// Playing one frame on a 32-bit screen, per kind: the timer ticks up to the one at which the
// next frame falls due (its decode, the next chunk read and its sound queued) and the idle
// passes, the last of which converts and presents the frame. Each movie loops, so the engine
// plays on for as many iterations as the benchmark asks; a restart of the loop is part of the
// iteration it falls into.
//
// One window in the normal mode, or all 16 in every mode (the transforms' share).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "fixtures/movie_writers.h"
#include "fixtures/quiet_engine.h"

namespace pelmora {
namespace {

using fixtures::QuietEngine;
using fixtures::WrittenMovie;
using fixtures::XvdPictureCoding;

constexpr int32_t kFrames = 120;
constexpr int kScreenBits = 32;

struct KindCase {
    const char* name;
    WrittenMovie (*write)();
};

const KindCase kKinds[] = {
    {"SiV_pcm", [] { return fixtures::WriteSivPcmMovie(kFrames); }},
    {"SjV_adpcm", [] { return fixtures::WriteSjvAdpcmMovie(kFrames); }},
    {"VPK_adpcm", [] { return fixtures::WriteVpkAdpcmMovie(kFrames); }},
    {"XVD_run_pcm", [] { return fixtures::WriteXvdPcmMovie(kFrames, XvdPictureCoding::Run); }},
    {"XVD_perpixel_pcm",
     [] { return fixtures::WriteXvdPcmMovie(kFrames, XvdPictureCoding::PerPixel); }},
};

// One engine per benchmark, set up on first use and left playing: google benchmark calls a
// benchmark several times while it settles the iteration count.
QuietEngine* PlayingEngine(const KindCase& kind, bool everyMode) {
    static std::map<std::pair<const KindCase*, bool>, std::unique_ptr<QuietEngine>> engines;
    std::unique_ptr<QuietEngine>& engine = engines[{&kind, everyMode}];
    if (!engine) {
        auto created = std::make_unique<QuietEngine>(kScreenBits);
        if (!created->initialised || !created->Open(kind.write().bytes)) return nullptr;
        if (everyMode) created->ShowInEveryMode();
        created->player.m_options.m_loop = 1;
        created->player.OnPlay();
        if (created->player.State() != PlayState::Playing) return nullptr;
        engine = std::move(created);
    }
    return engine.get();
}

void PlayFrame(benchmark::State& state, const KindCase* kind, bool everyMode) {
    QuietEngine* engine = PlayingEngine(*kind, everyMode);
    if (!engine) {
        state.SkipWithError("the movie does not play");
        return;
    }
    for (auto _ : state) {
        if (!engine->PlayOneFrame()) {
            state.SkipWithError("no frame was presented");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());  // frames
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const KindCase& kind : kKinds) {
        for (const bool everyMode : {false, true}) {
            const std::string name = std::string("PlayFrame/") + kind.name +
                                     (everyMode ? "/16_windows_every_mode" : "/1_window");
            benchmark::RegisterBenchmark(name.c_str(), PlayFrame, &kind, everyMode)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.1);
        }
    }
    return true;
}();

}  // namespace
}  // namespace pelmora
