// The wave output: the format chosen from the movie's sound and the PCM settings, the buffer
// block, and the device calls.

#include <gtest/gtest.h>

#include "audio/wave_output.h"
#include "fixtures/movie_writers.h"

namespace pelmora {
namespace {

using fixtures::RecordingNotifier;

TEST(WaveOutput, ChoosesTheOutputFormatFromTheSourceAndTheSettings) {
    const struct {
        int32_t srcRate, srcBits, pcmRate, pcmBits;
        int32_t outRate, outBits;
    } cases[] = {
        {22050, 16, 44100, 16, 22050, 16}, {24000, 16, 44100, 16, 44100, 16},
        {24000, 16, 22050, 16, 22050, 16}, {8000, 16, 44100, 16, 11025, 16},
        {8000, 16, 11025, 16, 11025, 16},  {22050, 16, 44100, 8, 22050, 8},
        {22050, 8, 44100, 16, 22050, 8},   {48000, 16, 44100, 16, 44100, 16},
    };
    for (const auto& c : cases) {
        RecordingWaveDevice device;
        WaveOutput output(device);
        RecordingNotifier notifier;
        ASSERT_TRUE(output.OpenWaveOutput({c.srcRate, c.srcBits, 1, 1000, false, 15},
                                          {c.pcmRate, c.pcmBits, false}, notifier));
        EXPECT_EQ(output.m_ring.m_outRate, c.outRate) << c.srcRate << " " << c.pcmRate;
        EXPECT_EQ(output.m_ring.m_outBits, c.outBits) << c.srcBits << " " << c.pcmBits;
        EXPECT_EQ(device.format(), (WaveFormat{1, c.outRate, c.outBits}));
    }
}

TEST(WaveOutput, SizesTheBufferBlockWithSpareBytesPerBuffer) {
    // 5880 bytes of 22050 Hz 16-bit stereo per SiV chunk with the 11025 Hz setting.
    RecordingWaveDevice device;
    WaveOutput output(device);
    RecordingNotifier notifier;
    ASSERT_TRUE(
        output.OpenWaveOutput({22050, 16, 2, 5880, true, 15}, {11025, 16, false}, notifier));
    const WaveRing& ring = output.m_ring;
    EXPECT_EQ(ring.m_outRate, 11025);
    EXPECT_EQ(ring.m_waveBufferBytes, 2940);
    EXPECT_EQ(ring.m_outFramesPerBuffer, 735);
    EXPECT_EQ(ring.m_waveCapacity, 2956);
    EXPECT_EQ(ring.m_waveData[14] - ring.m_waveData[0], 14 * 2956);
    for (int k = 0; k < 15; ++k) {
        EXPECT_TRUE(output.IsDone(k));
        EXPECT_EQ(ring.m_waveLength[static_cast<size_t>(k)], 2940);
    }
    EXPECT_EQ(ring.m_waveOpen, 1);
}

TEST(WaveOutput, SystemRateConversionPlaysTheSourceFormatInWholeFrames) {
    RecordingWaveDevice device;
    WaveOutput output(device);
    RecordingNotifier notifier;
    // 16000 Hz mono 16-bit at 3/60 s a chunk: 1,599 bytes, not a whole number of frames.
    ASSERT_TRUE(output.OpenWaveOutput({16000, 16, 1, 1599, true, 15}, {44100, 16, true}, notifier));
    EXPECT_EQ(device.format(), (WaveFormat{1, 16000, 16}));
    EXPECT_EQ(output.m_ring.m_waveBufferBytes, 1598);
    EXPECT_EQ(output.m_ring.m_outFramesPerBuffer, 799);
}

TEST(WaveOutput, FallsBackToItsOwnConversionWhenTheDeviceRefusesTheSourceFormat) {
    RecordingWaveDevice device([](const WaveFormat& f) { return f.samplesPerSec != 24000; });
    WaveOutput output(device);
    RecordingNotifier notifier;
    ASSERT_TRUE(output.OpenWaveOutput({24000, 16, 2, 4800, true, 15}, {22050, 16, true}, notifier));
    EXPECT_EQ(device.format(), (WaveFormat{2, 22050, 16}));
    EXPECT_TRUE(output.IsOpen());
}

TEST(WaveOutput, ASilentMovieOrARefusedFormatPlaysWithoutSound) {
    RecordingNotifier notifier;
    {
        RecordingWaveDevice device;
        WaveOutput output(device);
        EXPECT_TRUE(output.OpenWaveOutput({0, 16, 1, 0, true, 15}, {}, notifier));
        EXPECT_FALSE(output.IsOpen());
        EXPECT_EQ(device.counts().open, 0);
    }
    {
        RecordingWaveDevice device([](const WaveFormat&) { return false; });
        WaveOutput output(device);
        EXPECT_TRUE(output.OpenWaveOutput({22050, 16, 1, 1470, true, 15}, {}, notifier));
        EXPECT_FALSE(output.IsOpen());
        output.Write(0);  // every sound step is skipped while closed
        output.Pause();
        EXPECT_EQ(device.counts().write, 0);
        EXPECT_EQ(device.counts().pause, 0);
    }
    // A rate no recording has: converted up to the output rate, one chunk's sound would take
    // megabytes of every buffer.
    for (const int32_t rate : {1, kMinSoundRate - 1}) {
        RecordingWaveDevice device;
        WaveOutput output(device);
        EXPECT_TRUE(output.OpenWaveOutput({rate, 16, 1, 60000, false, 15}, {}, notifier));
        EXPECT_FALSE(output.IsOpen());
        EXPECT_EQ(device.counts().open, 0);
    }
    {
        RecordingWaveDevice device;
        WaveOutput output(device);
        EXPECT_TRUE(output.OpenWaveOutput({kMinSoundRate, 16, 1, 200, false, 15}, {}, notifier));
        EXPECT_TRUE(output.IsOpen());
    }
    EXPECT_TRUE(notifier.messages.empty());
}

TEST(WaveOutput, BuffersThatCannotBeAllocatedCloseTheDeviceAndSaySo) {
    RecordingWaveDevice device;
    WaveOutput output(device);
    RecordingNotifier notifier;
    FailNthAllocation(1);
    EXPECT_FALSE(output.OpenWaveOutput({22050, 16, 1, 1470, true, 15}, {}, notifier));
    FailNthAllocation(0);
    EXPECT_FALSE(output.IsOpen());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(notifier.messages, std::vector<std::string>{kMemoryMessage});
}

TEST(WaveOutput, QueuesBuffersInRingOrderWithTheirOwnLengths) {
    RecordingWaveDevice device;
    WaveOutput output(device);
    RecordingNotifier notifier;
    ASSERT_TRUE(output.OpenWaveOutput({22050, 16, 1, 100, false, 15}, {}, notifier));
    WaveRing& ring = output.m_ring;
    for (int k = 0; k < 15; ++k) {
        std::fill(ring.m_waveData[k], ring.m_waveData[k] + ring.m_waveCapacity,
                  static_cast<uint8_t>(k));
        ring.m_waveLength[k] = 2 + k % 3;
    }
    output.WriteRange(13, 4);  // 13, 14, 0, 1
    const auto written = device.written();
    ASSERT_EQ(written.size(), 4u);
    const int expected[] = {13, 14, 0, 1};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(written[i].user, expected[i]);
        EXPECT_EQ(written[i].length, 2 + expected[i] % 3);
    }
    output.CloseWaveOutput();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(ring.m_waveOpen, 0);
}

}  // namespace
}  // namespace pelmora
