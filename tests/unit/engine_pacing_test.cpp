// The timer tick: the media clock, when frames fall due, reading ahead, and the sound queued
// for every chunk.
// ctest labels: playback

#include <gtest/gtest.h>

#include "fixtures/engine_harness.h"

namespace pelmora {
namespace {

using fixtures::EngineHarness;
using fixtures::SivFamilyParams;
using fixtures::WriteSivFamilyMovie;

// The ticks (counted from 1) on which each frame after the start frame was decoded.
std::vector<int> DecodeTicks(EngineHarness& engine, int frames) {
    std::vector<int> ticks;
    for (int tick = 1; static_cast<int>(ticks.size()) < frames && tick < 100000; ++tick) {
        const int before = engine.player.m_tick.m_framesDecoded.load();
        engine.timer.Tick();
        if (engine.player.m_tick.m_framesDecoded.load() != before) ticks.push_back(tick);
    }
    return ticks;
}

TEST(TimerTick, FramesFallDueOnTheCorrectedMediaClock) {
    EngineHarness engine;
    // 4/60 s a frame: a 66 ms frame period and 33 ms ticks; frames 1, 2, 3 are due at 66, 133
    // and 200 ms, so on ticks 2 (66), 5 (165) and 7 (231).
    ASSERT_TRUE(engine.Open(WriteSivFamilyMovie(SivFamilyParams{.frameCount = 5}).bytes));
    EXPECT_EQ(engine.player.m_movie.TickPeriod(), 33);
    engine.player.OnPlay();
    EXPECT_EQ(engine.timer.period(), 33);
    EXPECT_EQ(DecodeTicks(engine, 3), (std::vector<int>{2, 5, 7}));
}

TEST(TimerTick, TimingCorrectionScalesTheClock) {
    // One frame a second, 500 ms ticks: frame 100 falls due at 100000 ms, reached by tick 200
    // at 0, by tick 199 at +99 (99,500 ms read as 100,485) and only by tick 202 at -99.
    const struct {
        int correction;
        int tick;
    } cases[] = {{0, 200}, {99, 199}, {-99, 202}};
    for (const auto& c : cases) {
        EngineHarness engine;
        ASSERT_TRUE(engine.Open(WriteSivFamilyMovie(SivFamilyParams{.kind = MovieKind::SjV,
                                                                    .width = 8,
                                                                    .height = 4,
                                                                    .frameCount = 102,
                                                                    .vsyncsPerFrame = 60})
                                    .bytes));
        engine.player.SetTimingCorrection(c.correction);
        engine.player.OnPlay();
        const auto ticks = DecodeTicks(engine, 100);
        ASSERT_EQ(ticks.size(), 100u);
        EXPECT_EQ(ticks.back(), c.tick) << "correction " << c.correction;
    }
}

TEST(TimerTick, TheLastFrameStaysForItsWholeDuration) {
    EngineHarness engine;
    ASSERT_TRUE(engine.Open(WriteSivFamilyMovie(SivFamilyParams{.frameCount = 3}).bytes));
    engine.player.OnPlay();
    // Frames 1 and 2 are due at 66 and 133 ms; the end at 200 ms, on tick 7.
    int tick = 0;
    while (engine.player.m_tick.m_decodeFrame.load() != -1) {
        engine.timer.Tick();
        ++tick;
    }
    EXPECT_EQ(tick, 7);
    EXPECT_EQ(engine.player.m_tick.m_framesDecoded.load(), 2);
}

TEST(TimerTick, AShortMovieIsReadWholeAtTheStartAndTheTickReadsNoMore) {
    EngineHarness engine;
    const auto written = WriteSivFamilyMovie(
        SivFamilyParams{.frameCount = 12, .soundFormat = fixtures::kSiv22050Mono});
    ASSERT_TRUE(engine.Open(written.bytes));
    engine.player.OnPlay();
    EXPECT_EQ(engine.device.counts().write, 12);
    engine.RunWhilePlaying();
    EXPECT_EQ(engine.device.counts().write, 12);
}

TEST(TimerTick, ALongerMovieReadsTenAheadThenOneChunkPerDecodedFrame) {
    EngineHarness engine;
    const auto written = WriteSivFamilyMovie(
        SivFamilyParams{.frameCount = 30, .soundFormat = fixtures::kSiv22050Mono});
    ASSERT_TRUE(engine.Open(written.bytes));
    engine.player.OnPlay();
    EXPECT_EQ(engine.device.counts().write, 10);
    engine.RunWhilePlaying();
    EXPECT_EQ(engine.device.counts().write, 30);

    // Every chunk's sound reached the device once, in order: 22050 Hz plays at 22050 Hz with
    // the 44100 Hz setting, so each sample only changes byte order.
    std::vector<uint8_t> expected;
    for (const auto& sound : written.expected.sounds) {
        for (size_t i = 0; i + 1 < sound.size(); i += 2) {
            expected.push_back(sound[i + 1]);
            expected.push_back(sound[i]);
        }
    }
    EXPECT_EQ(engine.device.bytes(), expected);
}

TEST(TimerTick, PlaybackStartedAtAFrameShowsItAtOnceAndTheNextWhenDue) {
    EngineHarness engine;
    const auto written = WriteSivFamilyMovie(SivFamilyParams{.frameCount = 50});
    ASSERT_TRUE(engine.Open(written.bytes));
    engine.player.OnHScroll(PositionBarEvent::ThumbTrack, 40);
    EXPECT_EQ(engine.player.m_window.m_curFrame, 40);
    engine.player.OnPlay();
    EXPECT_EQ(engine.Slot(0), engine.Converted(written.expected.pictures[40]));
    EXPECT_EQ(engine.player.m_window.m_curFrame, 41);
    while (engine.player.m_window.m_framesShown == 0) engine.TickAndStep();
    EXPECT_EQ(engine.Slot(0), engine.Converted(written.expected.pictures[41]));
}

TEST(TimerTick, PausingStopsTheClockAndResumingContinuesWhereItStopped) {
    EngineHarness engine;
    ASSERT_TRUE(
        engine.Open(WriteSivFamilyMovie(
                        SivFamilyParams{.frameCount = 20, .soundFormat = fixtures::kSiv22050Mono})
                        .bytes));
    engine.player.OnPlay();
    for (int i = 0; i < 5; ++i) engine.TickAndStep();
    const int32_t clock = engine.player.ClockMs();
    const int decoded = engine.player.m_tick.m_framesDecoded.load();
    engine.player.OnPlay();
    EXPECT_EQ(engine.player.State(), PlayState::Paused);
    EXPECT_TRUE(engine.device.IsPaused());
    for (int i = 0; i < 50; ++i) engine.TickAndStep();
    EXPECT_EQ(engine.player.ClockMs(), clock);
    EXPECT_EQ(engine.player.m_tick.m_framesDecoded.load(), decoded);
    engine.player.OnPlay();
    EXPECT_FALSE(engine.device.IsPaused());
    engine.TickAndStep();
    EXPECT_EQ(engine.player.ClockMs(), clock + engine.player.m_movie.TickPeriod());
}

// A device that holds every buffer until told to let go.
class HoldingDevice final : public WaveDevice {
  public:
    bool Open(const WaveFormat&) override { return m_open = true; }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    void Write(WaveHeader* header) override {
        header->ClearDone();
        held.push_back(header);
    }
    void Pause() override {}
    void Restart() override {}
    void Reset() override {
        for (WaveHeader* header : held) header->MarkDone();
        held.clear();
    }
    // Stalled: nothing of what it holds is heard.
    WavePlayed Played() const override { return {}; }
    std::vector<WaveHeader*> held;

  private:
    bool m_open = false;
};

TEST(TimerTick, ABufferTheDeviceStillHoldsIsNeverOverwritten) {
    fixtures::TempDir dir;
    RecordingView view;
    HoldingDevice device;
    ManualMediaTimer timer;
    Player player(view, device, timer);
    ASSERT_TRUE(player.Init(DisplayFormatForBits(32)));
    const auto written = WriteSivFamilyMovie(
        SivFamilyParams{.frameCount = 60, .soundFormat = fixtures::kSiv22050Mono});
    player.m_window.m_fileQueue.push_back(dir.Write("stall.vdt", written.bytes));
    player.StepPlayback();
    player.OnPlay();
    ASSERT_EQ(device.held.size(), 10u);
    std::vector<std::vector<uint8_t>> before;
    for (WaveHeader* header : device.held)
        before.emplace_back(header->data, header->data + header->length);

    // The device plays nothing: once the five free buffers are used, chunks lose their sound.
    for (int tick = 0; tick < 10000; ++tick) {
        timer.Tick();
        if (player.m_tick.m_decodeFrame.load() == -1) break;
        player.StepPlayback();
    }
    ASSERT_EQ(player.m_tick.m_decodeFrame.load(), -1);
    EXPECT_EQ(device.held.size(), 15u);
    for (size_t k = 0; k < before.size(); ++k) {
        EXPECT_EQ(std::vector<uint8_t>(device.held[k]->data,
                                       device.held[k]->data + device.held[k]->length),
                  before[k])
            << "buffer " << k;
    }
}

}  // namespace
}  // namespace pelmora
