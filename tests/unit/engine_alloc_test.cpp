// Once a movie plays, a frame costs no heap allocation: timer ticks and idle passes read,
// decode, convert, transform and present every frame and queue its sound in memory that the
// open set up. A frame that allocated would stall the timer thread on the allocator's lock and
// fragment the heap over a long film.
//
// This program replaces the global operator new and delete (and, with glibc, malloc and its
// family) with versions that count while a measured region is open.
//
// Sanitizer builds are left alone: AddressSanitizer and ThreadSanitizer bring their own
// operator new and malloc, which must not be replaced, so there the tests skip themselves.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/movie_writers.h"
#include "fixtures/quiet_engine.h"
#include "fixtures/temp_dir.h"
#include "movie/media_export.h"
#include "video/display_transforms.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELMORA_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELMORA_SANITIZER_HEAP 1
#endif
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_news{0};
std::atomic<int64_t> g_deletes{0};
std::atomic<int64_t> g_mallocs{0};  // malloc, calloc, realloc
std::atomic<int64_t> g_frees{0};

}  // namespace

#ifndef PELMORA_SANITIZER_HEAP

namespace {
void Count(std::atomic<int64_t>& counter) {
    if (g_counting.load(std::memory_order_relaxed)) counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if defined(__GLIBC__)
// glibc's own entry points, so that a counted operator new is not counted again as a malloc.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* pointer, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void __libc_free(void* pointer) noexcept;

void* malloc(std::size_t size) noexcept {
    Count(g_mallocs);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    Count(g_mallocs);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept {
    Count(g_mallocs);
    return __libc_realloc(pointer, size);
}
void free(void* pointer) noexcept {
    if (pointer) Count(g_frees);
    __libc_free(pointer);
}
}  // extern "C"

namespace {
void* RawAllocate(std::size_t size) {
    return __libc_malloc(size);
}
void* RawAllocateAligned(std::size_t size, std::size_t alignment) {
    return __libc_memalign(alignment, size);
}
void RawFree(void* pointer) {
    __libc_free(pointer);
}
}  // namespace
#else
namespace {
void* RawAllocate(std::size_t size) {
    return std::malloc(size);
}
void* RawAllocateAligned(std::size_t size, std::size_t alignment) {
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void RawFree(void* pointer) {
    std::free(pointer);
}
}  // namespace
#endif

namespace {

void* CountedNew(std::size_t size, std::size_t alignment, bool nothrow) {
    Count(g_news);
    if (size == 0) size = 1;
    for (;;) {
        void* block = alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__
                          ? RawAllocateAligned(size, alignment)
                          : RawAllocate(size);
        if (block) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) {
            if (nothrow) return nullptr;
            throw std::bad_alloc();
        }
        if (nothrow) {
            try {
                handler();
            } catch (...) {
                return nullptr;
            }
        } else {
            handler();
        }
    }
}

void CountedDelete(void* pointer) {
    if (!pointer) return;
    Count(g_deletes);
    RawFree(pointer);
}

constexpr std::size_t kDefault = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t Alignment(std::align_val_t alignment) {
    return static_cast<std::size_t>(alignment);
}

}  // namespace

void* operator new(std::size_t size) {
    return CountedNew(size, kDefault, false);
}
void* operator new[](std::size_t size) {
    return CountedNew(size, kDefault, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedNew(size, kDefault, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedNew(size, kDefault, true);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return CountedNew(size, Alignment(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return CountedNew(size, Alignment(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return CountedNew(size, Alignment(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return CountedNew(size, Alignment(alignment), true);
}

void operator delete(void* pointer) noexcept {
    CountedDelete(pointer);
}
void operator delete[](void* pointer) noexcept {
    CountedDelete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    CountedDelete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    CountedDelete(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    CountedDelete(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    CountedDelete(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    CountedDelete(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    CountedDelete(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
    CountedDelete(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
    CountedDelete(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    CountedDelete(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    CountedDelete(pointer);
}

#endif  // PELMORA_SANITIZER_HEAP

namespace pelmora {
namespace {

using fixtures::QuietEngine;
using fixtures::WriteXvdMovie;
using fixtures::WrittenMovie;
using fixtures::XvdParams;
using fixtures::XvdPictureCoding;

#ifdef PELMORA_SANITIZER_HEAP
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "the sanitizer owns operator new and malloc"
#else
#define SKIP_UNDER_SANITIZER() static_cast<void>(0)
#endif

struct HeapCounts {
    int64_t news = 0, deletes = 0, mallocs = 0, frees = 0;
    int64_t Total() const { return news + deletes + mallocs + frees; }
};

std::string Describe(const HeapCounts& counts) {
    return "new " + std::to_string(counts.news) + ", delete " + std::to_string(counts.deletes) +
           ", malloc " + std::to_string(counts.mallocs) + ", free " + std::to_string(counts.frees);
}

// Counts the heap calls made between its construction and Stop. Nothing that allocates
// (gtest's assertions included) may run inside.
class CountedRegion {
  public:
    CountedRegion() {
        for (auto* counter : {&g_news, &g_deletes, &g_mallocs, &g_frees}) counter->store(0);
        g_counting.store(true);
    }
    ~CountedRegion() { g_counting.store(false); }
    CountedRegion(const CountedRegion&) = delete;
    CountedRegion& operator=(const CountedRegion&) = delete;

    HeapCounts Stop() {
        g_counting.store(false);
        return HeapCounts{g_news.load(), g_deletes.load(), g_mallocs.load(), g_frees.load()};
    }
};

void* volatile g_sink = nullptr;
constexpr std::align_val_t kWide{64};  // beyond the default alignment

// Keeps the block visibly in use, so that no allocation is optimised away.
void* Keep(void* block) {
    g_sink = block;
    return block;
}

// The measurements below mean something only if every form is really counted.
TEST(HeapCounter, CountsEveryFormOfAllocation) {
    SKIP_UNDER_SANITIZER();
    struct Form {
        const char* name;
        void (*allocateAndFree)();
        HeapCounts expected;
    };
    const Form forms[] = {
        {"new", [] { ::operator delete(Keep(::operator new(24))); }, {1, 1, 0, 0}},
        {"new[]", [] { ::operator delete[](Keep(::operator new[](24))); }, {1, 1, 0, 0}},
        {"sized delete", [] { ::operator delete(Keep(::operator new(24)), 24); }, {1, 1, 0, 0}},
        {"nothrow new",
         [] { ::operator delete(Keep(::operator new(24, std::nothrow)), std::nothrow); },
         {1, 1, 0, 0}},
        {"nothrow new[]",
         [] { ::operator delete[](Keep(::operator new[](24, std::nothrow)), std::nothrow); },
         {1, 1, 0, 0}},
        {"aligned new",
         [] { ::operator delete(Keep(::operator new(24, kWide)), kWide); },
         {1, 1, 0, 0}},
        {"aligned new[]",
         [] { ::operator delete[](Keep(::operator new[](24, kWide)), kWide); },
         {1, 1, 0, 0}},
        {"aligned nothrow new",
         [] {
             ::operator delete(Keep(::operator new(24, kWide, std::nothrow)), kWide, std::nothrow);
         },
         {1, 1, 0, 0}},
        {"aligned nothrow new[]",
         [] {
             ::operator delete[](Keep(::operator new[](24, kWide, std::nothrow)), kWide,
                                 std::nothrow);
         },
         {1, 1, 0, 0}},
        {"a growing vector",
         [] {
             std::vector<int> values;
             for (int i = 0; i < 3; ++i) values.push_back(i);  // capacity 1, 2, 4
             Keep(values.data());
         },
         {3, 3, 0, 0}},
#if defined(__GLIBC__)
        {"malloc", [] { std::free(Keep(std::malloc(24))); }, {0, 0, 1, 1}},
        {"calloc and realloc",
         [] { std::free(Keep(std::realloc(Keep(std::calloc(3, 8)), 4096))); },
         {0, 0, 2, 1}},
#endif
    };
    for (const Form& form : forms) {
        CountedRegion region;
        form.allocateAndFree();
        const HeapCounts counts = region.Stop();
        EXPECT_EQ(Describe(counts), Describe(form.expected)) << form.name;
    }
}

// ---- The engine ------------------------------------------------------------------------------

constexpr int32_t kFrames = 48;
constexpr int kWarmUpFrames = 6;
constexpr int kSteadyFrames = 30;

struct MovieCase {
    const char* name;
    WrittenMovie (*write)();
};

const MovieCase kMovies[] = {
    {"SivPcm", [] { return fixtures::WriteSivPcmMovie(kFrames); }},
    {"SjvAdpcm", [] { return fixtures::WriteSjvAdpcmMovie(kFrames); }},
    {"VpkAdpcm", [] { return fixtures::WriteVpkAdpcmMovie(kFrames); }},
    {"XvdRunPcm", [] { return fixtures::WriteXvdPcmMovie(kFrames, XvdPictureCoding::Run); }},
    {"XvdPerPixelWidenedAdpcm",
     [] {
         return WriteXvdMovie({.widen = 1,
                               .frameCount = kFrames,
                               .coding = XvdPictureCoding::PerPixel,
                               .soundCode = 3});
     }},
};

// What a stretch of playback did, gathered without allocating.
struct Stretch {
    HeapCounts heap;
    int framesPlayed = 0;
    int32_t shown = 0, decoded = 0;  // the engine's counts at the end
    int soundWrites = 0;
    TransformSteps steps;
};

Stretch Play(QuietEngine& engine, int frames) {
    Stretch stretch;
    const int writesBefore = engine.device.writes;
    CountedRegion region;
    for (int i = 0; i < frames && engine.PlayOneFrame(); ++i) ++stretch.framesPlayed;
    stretch.heap = region.Stop();
    stretch.shown = engine.player.m_window.m_framesShown;
    stretch.decoded = engine.player.m_tick.m_framesDecoded.load();
    stretch.soundWrites = engine.device.writes - writesBefore;
    stretch.steps = engine.player.m_window.m_steps;
    return stretch;
}

class EngineAllocation : public ::testing::TestWithParam<std::tuple<MovieCase, int>> {};

TEST_P(EngineAllocation, PlayingFramesAllocatesNothing) {
    SKIP_UNDER_SANITIZER();
    const auto& [movie, screenBits] = GetParam();
    QuietEngine engine(screenBits);
    ASSERT_TRUE(engine.initialised);
    ASSERT_TRUE(engine.Open(movie.write().bytes));
    engine.ShowInEveryMode();
    engine.player.m_options.m_loop = 1;
    engine.player.OnPlay();
    ASSERT_EQ(engine.player.State(), PlayState::Playing);
    ASSERT_TRUE(engine.player.m_waveOut.IsOpen());
    for (int i = 0; i < kWarmUpFrames; ++i) ASSERT_TRUE(engine.PlayOneFrame());

    const Stretch steady = Play(engine, kSteadyFrames);
    EXPECT_EQ(steady.heap.Total(), 0) << Describe(steady.heap);
    EXPECT_EQ(steady.framesPlayed, kSteadyFrames);
    EXPECT_EQ(steady.shown, kWarmUpFrames + kSteadyFrames);
    EXPECT_EQ(steady.decoded, steady.shown);  // every decoded frame was presented
    EXPECT_GE(steady.soundWrites, kSteadyFrames);
    EXPECT_EQ(steady.steps.m_nRotateRightStep, (kWarmUpFrames + kSteadyFrames) % kRotationSteps);
    EXPECT_EQ(steady.steps.m_nSpinHStep, (kWarmUpFrames + kSteadyFrames) % kSpinSteps);

    // The rest of the movie, its end and the start of the next round of the loop.
    const int toTheEnd = kFrames - 1 - steady.shown;
    const Stretch wrap = Play(engine, toTheEnd + kWarmUpFrames);
    EXPECT_EQ(wrap.heap.Total(), 0) << Describe(wrap.heap);
    EXPECT_EQ(wrap.framesPlayed, toTheEnd + kWarmUpFrames);
    EXPECT_EQ(wrap.shown, kWarmUpFrames);  // the shown count starts anew with the loop
    EXPECT_EQ(wrap.decoded, wrap.shown);
    EXPECT_EQ(engine.player.State(), PlayState::Playing);
    EXPECT_EQ(engine.view.messages, 0);
}

// Holding a scan button shows every second frame from the idle passes; letting go plays on.
TEST_P(EngineAllocation, ScanningAllocatesNothing) {
    SKIP_UNDER_SANITIZER();
    const auto& [movie, screenBits] = GetParam();
    QuietEngine engine(screenBits);
    ASSERT_TRUE(engine.initialised);
    ASSERT_TRUE(engine.Open(movie.write().bytes));
    engine.ShowInEveryMode();
    engine.player.OnPlay();
    for (int i = 0; i < kWarmUpFrames; ++i) ASSERT_TRUE(engine.PlayOneFrame());
    engine.view.heldButton = TransportButton::Forward;
    engine.player.StepPlayback();  // playing turns into scanning
    ASSERT_EQ(engine.player.State(), PlayState::Scanning);
    const int32_t scanFrom = engine.player.m_window.m_curFrame;

    int played = 0;
    int32_t scannedTo = 0;
    CountedRegion region;
    for (int i = 0; i < 8; ++i) engine.player.StepPlayback();
    engine.view.heldButton = TransportButton::Rewind;
    for (int i = 0; i < 3; ++i) engine.player.StepPlayback();
    scannedTo = engine.player.m_window.m_curFrame;
    engine.view.heldButton.reset();
    engine.player.StepPlayback();
    for (int i = 0; i < kWarmUpFrames && engine.PlayOneFrame(); ++i) ++played;
    const HeapCounts heap = region.Stop();

    EXPECT_EQ(heap.Total(), 0) << Describe(heap);
    EXPECT_EQ(scannedTo, scanFrom + 2 * (8 - 3));
    EXPECT_EQ(played, kWarmUpFrames);
    EXPECT_EQ(engine.player.State(), PlayState::Playing);
    EXPECT_EQ(engine.view.messages, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindAndDepth, EngineAllocation,
    ::testing::Combine(::testing::ValuesIn(kMovies), ::testing::Values(8, 16, 32)),
    [](const ::testing::TestParamInfo<EngineAllocation::ParamType>& paramInfo) {
        return std::string(std::get<0>(paramInfo.param).name) + "_" +
               std::to_string(std::get<1>(paramInfo.param)) + "bit";
    });

// ---- The export into Matroska, MP4 and WebM ---------------------------------------------------

// Counts the heap calls over a stretch of the export's pictures, from inside its progress.
class CountedStretch final : public ExportProgress {
  public:
    CountedStretch(int64_t from, int64_t to) : m_from(from), m_to(to) {}
    void Started(int64_t) override {}
    void Advanced(int64_t done, int64_t) override {
        if (done == m_from) m_region.emplace();
        if (done == m_to && m_region) {
            heap = m_region->Stop();
            m_region.reset();
            measured = true;
        }
    }
    HeapCounts heap;
    bool measured = false;

  private:
    int64_t m_from, m_to;
    std::optional<CountedRegion> m_region;
};

// The libraries are C and allocate with malloc and its family, each packet the encoders and the
// muxer make included; any operator new during the stretch is the export's own, per picture or
// per sound frame.
TEST(MediaExportAllocation, ThePicturesAndTheSoundOfAPlayingMovieAllocateNothingOfOurOwn) {
    SKIP_UNDER_SANITIZER();
    fixtures::TempDir dir;
    const std::string movie = dir.Write("movie.siv", fixtures::WriteSivPcmMovie(kFrames).bytes);
    for (const char* target : {"out.mkv", "out.mp4", "out.webm"}) {
        SCOPED_TRACE(target);
        HeadlessPlayer headless;
        ASSERT_TRUE(OpenForMediaExport(headless, movie));
        // The recording view keeps every position it is shown: with room for all of them, only
        // the export is counted.
        headless.m_view.positions.reserve(4 * kFrames);
        CountedStretch stretch(kWarmUpFrames, kWarmUpFrames + kSteadyFrames);
        const std::string path = (dir.path() / target).string();
        const ExportResult result = ExportMovieMedia(
            headless, path, DefaultMediaOptions(ContainerForTarget(path)), &stretch);
        ASSERT_TRUE(result.Ok()) << result.detail;
        ASSERT_TRUE(stretch.measured);
        EXPECT_EQ(stretch.heap.news, 0) << Describe(stretch.heap);
        EXPECT_EQ(stretch.heap.deletes, 0) << Describe(stretch.heap);
    }
}

}  // namespace
}  // namespace pelmora
