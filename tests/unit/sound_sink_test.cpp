// The sound sink over the wave output's buffers: the lengths it commits, the wrap at the end of
// the ring, a closed output, and sound meant for a buffer the device still holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/sound_sink.h"
#include "audio/wave_output.h"
#include "fixtures/movie_writers.h"

namespace pelmora {
namespace {

using fixtures::RecordingNotifier;

// A device that keeps every buffer it is given until it is told to let go of them.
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
    void Reset() override { LetGo(); }
    WavePlayed Played() const override { return {}; }
    void LetGo() {
        for (WaveHeader* header : held) header->MarkDone();
        held.clear();
    }
    std::vector<WaveHeader*> held;

  private:
    bool m_open = false;
};

// 22050 Hz 16-bit mono, 100 bytes a buffer, `ringSize` buffers.
struct OpenOutput {
    explicit OpenOutput(int32_t ringSize) {
        EXPECT_TRUE(output.OpenWaveOutput({22050, 16, 1, 100, false, ringSize}, {22050, 16, false},
                                          notifier));
    }
    HoldingDevice device;
    WaveOutput output{device};
    RecordingNotifier notifier;
};

TEST(SoundSink, CommitsEachLengthAndWrapsAtTheEndOfTheRing) {
    OpenOutput open(4);
    SoundSink sink = open.output.Sink();
    EXPECT_EQ(sink.RingSize(), 4);
    EXPECT_EQ(sink.NominalBytes(), 100);
    EXPECT_EQ(sink.NominalFrames(), 0);  // buffers of varying length
    EXPECT_GE(sink.Capacity(), 100);
    const WaveRing& ring = open.output.m_ring;
    for (int i = 0; i < 6; ++i) {
        const int k = i % 4;
        ASSERT_EQ(sink.NextIndex(), k);
        ASSERT_TRUE(sink.NextIsFree());
        EXPECT_EQ(sink.NextBuffer(), ring.m_waveData[static_cast<size_t>(k)]);
        sink.Commit(10 + i);
        EXPECT_EQ(ring.m_waveLength[static_cast<size_t>(k)], 10 + i);
    }
    EXPECT_EQ(sink.NextIndex(), 2);
    // A buffer the engine picked keeps the sink where it is.
    sink.Select(3);
    ASSERT_NE(sink.NextBuffer(), nullptr);
    sink.CommitInPlace(42);
    EXPECT_EQ(ring.m_waveLength[3], 42);
    EXPECT_EQ(sink.NextIndex(), 3);
    // The queued buffers play the lengths committed.
    open.output.WriteRange(0, 4);
    ASSERT_EQ(open.device.held.size(), 4u);
    const int32_t queued[] = {14, 15, 12, 42};
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(open.device.held[k]->length, queued[k]);
}

TEST(SoundSink, GivesNoBufferWhileTheOutputIsClosedOrTheIndexLiesOutsideTheRing) {
    WaveRing closed;
    SoundSink idle(closed);
    EXPECT_FALSE(idle.IsOpen());
    EXPECT_EQ(idle.NextBuffer(), nullptr);
    EXPECT_FALSE(idle.NextIsFree());
    EXPECT_FALSE(idle.NextIsHeld());

    OpenOutput open(4);
    SoundSink sink = open.output.Sink();
    for (int32_t index : {-1, 4, 30}) {
        SCOPED_TRACE(index);
        sink.Select(index);
        EXPECT_EQ(sink.NextBuffer(), nullptr);
        EXPECT_FALSE(sink.NextIsFree());
    }
    open.output.CloseWaveOutput();
    sink.Select(0);
    EXPECT_EQ(sink.NextBuffer(), nullptr);
}

// The device still plays buffer 1: the sound for it is written to the discard buffer, which is
// none of the ring's and is never queued, and buffer 1 keeps what it plays.
TEST(SoundSink, SoundForAHeldBufferGoesToTheDiscardBufferAndTheSinkMovesOn) {
    OpenOutput open(4);
    SoundSink sink = open.output.Sink();
    const WaveRing& ring = open.output.m_ring;
    sink.Select(1);
    uint8_t* one = sink.NextBuffer();
    std::fill(one, one + 100, uint8_t{0x11});
    sink.Commit(100);
    open.output.Write(1);
    ASSERT_EQ(open.device.held.size(), 1u);

    sink.Select(1);
    EXPECT_TRUE(sink.NextIsHeld());
    EXPECT_FALSE(sink.NextIsFree());
    uint8_t* discard = sink.NextBuffer();
    ASSERT_NE(discard, nullptr);
    EXPECT_EQ(discard, open.output.DiscardBuffer());
    for (int k = 0; k < 4; ++k) EXPECT_NE(discard, ring.m_waveData[static_cast<size_t>(k)]);
    std::fill(discard, discard + 100, uint8_t{0x22});
    sink.Commit(60);
    EXPECT_EQ(sink.NextIndex(), 2);
    EXPECT_EQ(ring.m_waveLength[1], 100);
    EXPECT_EQ(open.device.held[0]->length, 100);
    EXPECT_EQ(std::vector<uint8_t>(ring.m_waveData[1], ring.m_waveData[1] + 100),
              std::vector<uint8_t>(100, 0x11));

    // The next buffer is free again and is written as usual.
    EXPECT_EQ(sink.NextBuffer(), ring.m_waveData[2]);
    sink.Commit(30);
    EXPECT_EQ(ring.m_waveLength[2], 30);
    // Once the device lets go, buffer 1 takes sound again.
    open.device.LetGo();
    sink.Select(1);
    EXPECT_FALSE(sink.NextIsHeld());
    EXPECT_EQ(sink.NextBuffer(), ring.m_waveData[1]);
    sink.Commit(70);
    EXPECT_EQ(ring.m_waveLength[1], 70);
}

}  // namespace
}  // namespace pelmora
