// AVI sound: straight into the wave buffer or through the scratch, all of it once, never past a
// buffer; and where playback from a frame puts the clock and the sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/sample_convert.h"
#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/movie_writers.h"

namespace pelmora {
namespace {

using fixtures::Avi;

using fixtures::AviMovie;
using fixtures::AviMovieSpec;
using fixtures::BuildAviMovie;
using fixtures::MovieHarness;
using fixtures::TestWaveBuffers;

struct SoundReadCase {
    const char* name;
    int32_t outRate, outBits;
    bool straight;  // read into the wave buffer itself
    int32_t length;
};

TEST(AviSound, ReadsStraightIntoTheBufferWhenTheFormatsMatchElseThroughTheScratch) {
    const AviMovie avi = BuildAviMovie(fixtures::WithSound({}, fixtures::PcmSound(22050, 16, 1)));
    const SoundReadCase cases[] = {
        {"22050 Hz 16 bits", 22050, 16, true, 2940},
        {"22050 Hz 8 bits", 22050, 8, false, 1470},
        {"11025 Hz 16 bits", 11025, 16, false, 1470},
    };
    for (const SoundReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        MovieHarness h;
        ASSERT_TRUE(h.Open(avi.bytes));
        Movie& m = h.movie;
        TestWaveBuffers buffers(h.wave, c.outRate, c.outBits, 8192, 0);
        h.wave.m_waveIndex = 4;
        ASSERT_EQ(Avi(m).ReadAviAudio(), 1);
        EXPECT_EQ(h.wave.m_waveIndex, 4);
        EXPECT_EQ(h.wave.m_waveLength[4], c.length);
        EXPECT_EQ(Avi(m).AudioPos(), 1470);
        const std::vector<uint8_t>& wave = buffers.buffer(4);
        const std::vector<uint8_t> chunk(avi.sound.begin(), avi.sound.begin() + 2940);
        const bool scratchUsed =
            std::equal(chunk.begin(), chunk.end(), Avi(m).AudioScratch().data());
        EXPECT_EQ(scratchUsed, !c.straight);
        if (c.straight) {
            EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), wave.begin()));
            EXPECT_EQ(wave[2940], TestWaveBuffers::kUnwritten);
        } else {
            // The chunk, converted for as many output frames as its samples give at that rate.
            std::vector<uint8_t> expected(8192, TestWaveBuffers::kUnwritten);
            const SampleConverter convert = c.outBits == 16 ? ConvertLe16To16 : ConvertLe16To8;
            convert(m.Rates(), chunk.data(), 2940, expected.data(), 8192, c.length * 8 / c.outBits);
            EXPECT_EQ(wave, expected);
        }
    }
}

// Read to the end, the whole sound arrives once, in order; then reading fails cleanly, also
// where (scale 1) the end the header gives lies beyond the stream.
TEST(AviSound, DeliversTheWholeSoundOnceAndThenNothing) {
    for (bool scaleIsBlockAlign : {true, false}) {
        SCOPED_TRACE(scaleIsBlockAlign ? "scale = block align" : "scale 1");
        const AviMovie avi = BuildAviMovie(
            fixtures::WithSound({}, fixtures::PcmSound(22050, 16, 2, scaleIsBlockAlign, 1000)));
        MovieHarness h;
        ASSERT_TRUE(h.Open(avi.bytes));
        TestWaveBuffers buffers(h.wave, 22050, 16, 4000, 0);
        std::vector<uint8_t> heard;
        for (int k = 0; k < 100; ++k) {
            h.wave.m_waveIndex = k % 15;
            if (Avi(h.movie).ReadAviAudio() == 0) break;
            const std::vector<uint8_t>& wave = buffers.buffer(k % 15);
            heard.insert(heard.end(), wave.begin(), wave.begin() + h.wave.m_waveLength[k % 15]);
        }
        EXPECT_EQ(heard, avi.sound);
        EXPECT_EQ(Avi(h.movie).AudioPos(), 6000);
        h.wave.m_waveIndex = 0;
        h.wave.m_waveLength[0] = -1;
        EXPECT_EQ(Avi(h.movie).ReadAviAudio(), 0);
        EXPECT_EQ(h.wave.m_waveLength[0], -1);
    }
}

// Wave buffers smaller than a chunk: every read fits its buffer (the test buffers have no room
// beyond their capacity), and no sound is lost on the way.
TEST(AviSound, NeverWritesPastTheWaveBuffer) {
    const AviMovie avi = BuildAviMovie(fixtures::WithSound({}, fixtures::PcmSound(11025, 16, 2)));
    const SoundReadCase cases[] = {
        {"straight", 11025, 16, true, 0},
        {"to 8 bits", 11025, 8, false, 0},
        {"up to 22050 Hz", 22050, 16, false, 0},
        {"down to 8000 Hz, 8 bits", 8000, 8, false, 0},
    };
    for (const SoundReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        MovieHarness h;
        ASSERT_TRUE(h.Open(avi.bytes));
        constexpr int32_t kCapacity = 101;
        TestWaveBuffers buffers(h.wave, c.outRate, c.outBits, kCapacity, 0);
        std::vector<uint8_t> heard;
        int reads = 0;
        for (; reads < 100000 && Avi(h.movie).ReadAviAudio() == 1; ++reads) {
            const int32_t length = h.wave.m_waveLength[0];
            ASSERT_GE(length, 0);
            ASSERT_LE(length, kCapacity);
            heard.insert(heard.end(), buffers.buffer(0).begin(),
                         buffers.buffer(0).begin() + length);
        }
        EXPECT_GT(reads, 1);
        EXPECT_EQ(Avi(h.movie).AudioPos(), Avi(h.movie).AudioEnd());
        if (c.outRate == 11025) {
            std::vector<uint8_t> expected;
            for (size_t i = 0; i < avi.sound.size(); i += 2) {
                if (c.outBits == 16) {
                    expected.insert(expected.end(), {avi.sound[i], avi.sound[i + 1]});
                } else {
                    expected.push_back(static_cast<uint8_t>(avi.sound[i + 1] + 0x80));
                }
            }
            EXPECT_EQ(heard, expected);
        }
    }
}

// A file that keeps its sound in chunks of more than 1 MiB (600,000 blocks of 2 bytes) is read
// 1 MiB at a time: neither the scratch nor the wave buffers grow with the chunks.
TEST(AviSound, HugeChunksAreReadInParts) {
    const AviMovie avi = BuildAviMovie(
        fixtures::WithSound({.frames = 2}, fixtures::PcmSound(22050, 16, 1, true, 600000)));
    MovieHarness h;
    ASSERT_TRUE(h.Open(avi.bytes));
    constexpr int32_t kMiB = 1 << 20;
    EXPECT_EQ(h.movie.SrcChunkBytes(), kMiB);
    EXPECT_EQ(Avi(h.movie).AudioScratch().size(), size_t{kMiB});
    TestWaveBuffers buffers(h.wave, 22050, 16, kMiB + 16, 0, 1);
    std::vector<uint8_t> heard;
    for (int k = 0; k < 10 && Avi(h.movie).ReadAviAudio() == 1; ++k) {
        ASSERT_LE(h.wave.m_waveLength[0], kMiB);
        heard.insert(heard.end(), buffers.buffer(0).begin(),
                     buffers.buffer(0).begin() + h.wave.m_waveLength[0]);
    }
    EXPECT_EQ(heard, avi.sound);
}

TEST(AviSound, ReadsNothingWithoutAWaveOutputOrWithABufferOutOfRange) {
    const AviMovie avi = BuildAviMovie(fixtures::WithSound({}));
    MovieHarness h;
    ASSERT_TRUE(h.Open(avi.bytes));
    EXPECT_EQ(Avi(h.movie).ReadAviAudio(), 0);  // the wave output is closed
    TestWaveBuffers buffers(h.wave, 22050, 16, 8192, 0);
    for (int32_t index : {-1, 15, 30}) {
        h.wave.m_waveIndex = index;
        EXPECT_EQ(Avi(h.movie).ReadAviAudio(), 0);
    }
    EXPECT_EQ(Avi(h.movie).AudioPos(), 0);
}

// The clock starts at the frame's time and the sound at the sample of that time, whichever
// way the sound stream counts its samples.
TEST(PositionAviAt, PlacesTheClockAndTheSoundAtTheFrame) {
    for (bool scaleIsBlockAlign : {true, false}) {
        const AviMovie avi = BuildAviMovie(fixtures::WithSound(
            {.frames = 20}, fixtures::PcmSound(22050, 16, 2, scaleIsBlockAlign)));
        MovieHarness h;
        ASSERT_TRUE(h.Open(avi.bytes));
        const std::pair<int32_t, int64_t> cases[] = {{0, 0}, {5, 333}, {15, 1000}};
        for (const auto& [frame, ms] : cases) {
            EXPECT_EQ(Avi(h.movie).PositionAviAt(frame), ms) << frame;
            EXPECT_EQ(Avi(h.movie).AudioPos(), ms * 22050 / 1000) << frame;
        }
    }
}

}  // namespace
}  // namespace pelmora
