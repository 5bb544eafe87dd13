// ctest labels: playback

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <ostream>
#include <span>
#include <thread>

#include "audio/wave_device.h"
#include "fixtures/temp_dir.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// Sample bytes that are never silence in either width (0 for 16-bit, 0x80 for 8-bit), in one of
// three disjoint bands, so that every buffer can be found again in the device's output.
std::vector<uint8_t> Pattern(size_t n, int band) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(band * 40 + 1 + (i * 7) % 40);
    return bytes;
}

struct Buffer {
    Buffer(size_t n, int band) : bytes(Pattern(n, band)) {
        header.data = bytes.data();
        header.length = static_cast<int32_t>(n);
    }
    std::vector<uint8_t> bytes;
    WaveHeader header;
};

bool WaitUntilDone(const WaveHeader& header) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!header.IsDone()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

template <typename Condition>
bool WaitFor(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<uint8_t> Concat(std::initializer_list<const Buffer*> buffers) {
    std::vector<uint8_t> all;
    for (const Buffer* b : buffers) all.insert(all.end(), b->bytes.begin(), b->bytes.end());
    return all;
}

size_t CountBand(const std::vector<uint8_t>& bytes, int band) {
    return static_cast<size_t>(std::count_if(bytes.begin(), bytes.end(), [band](uint8_t v) {
        return v > band * 40 && v <= band * 40 + 40;
    }));
}

bool Contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The SDL device on SDL's disk driver, which writes exactly the bytes the callback produces,
// at the pace of real playback.
class SdlWaveDeviceTest : public ::testing::Test {
  protected:
    static constexpr WaveFormat kStereo16{2, 22050, 16};

    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "disk", 1); }

    void SetUp() override {
        m_output = (m_dir.path() / "out.raw").string();
        setenv("SDL_DISKAUDIOFILE", m_output.c_str(), 1);
    }

    std::vector<uint8_t> Output() { return fixtures::ReadFileBytes(m_output); }

    fixtures::TempDir m_dir;
    std::string m_output;
    SdlWaveDevice m_device;
};

struct FormatCase {
    WaveFormat format;
    uint8_t silence;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.format.channels << " ch " << c.format.samplesPerSec << " Hz " << c.format.bitsPerSample
        << " bits";
}

class SdlWaveDeviceFormatTest : public SdlWaveDeviceTest,
                                public ::testing::WithParamInterface<FormatCase> {};

// Buffers written while paused stay queued; after Restart they play back to back, crossing
// buffer boundaries inside one callback, with silence only before and after them.
TEST_P(SdlWaveDeviceFormatTest, PlaysQueuedBuffersInOrderWithoutGaps) {
    // Named copies, not a structured binding: the lambdas below use them, which clang 14 refuses.
    const WaveFormat format = GetParam().format;
    const uint8_t silence = GetParam().silence;
    const size_t frame = static_cast<size_t>(format.channels * format.bitsPerSample / 8);
    ASSERT_TRUE(m_device.Open(format));
    ASSERT_TRUE(m_device.IsOpen());
    m_device.Pause();
    Buffer a(250 * frame, 0), b(83 * frame, 1), c(555 * frame, 2);
    for (Buffer* buffer : {&a, &b, &c}) m_device.Write(&buffer->header);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(a.header.IsDone() || b.header.IsDone() || c.header.IsDone());

    m_device.Restart();
    ASSERT_TRUE(WaitUntilDone(c.header));
    EXPECT_TRUE(a.header.IsDone() && b.header.IsDone());
    m_device.Close();

    const std::vector<uint8_t> out = Output();
    const auto start =
        std::find_if(out.begin(), out.end(), [&](uint8_t v) { return v != silence; });
    const size_t lead = static_cast<size_t>(start - out.begin());
    EXPECT_GT(lead, 0u);  // the paused time
    EXPECT_EQ(lead % frame, 0u);
    const std::vector<uint8_t> sound = Concat({&a, &b, &c});
    ASSERT_GE(out.size() - lead, sound.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), start));
    EXPECT_TRUE(std::all_of(start + static_cast<std::ptrdiff_t>(sound.size()), out.end(),
                            [&](uint8_t v) { return v == silence; }));
}

INSTANTIATE_TEST_SUITE_P(Formats, SdlWaveDeviceFormatTest,
                         ::testing::Values(FormatCase{{2, 22050, 16}, 0x00},
                                           FormatCase{{1, 44100, 16}, 0x00},
                                           FormatCase{{1, 11025, 8}, 0x80},
                                           FormatCase{{2, 22050, 8}, 0x80}));

TEST_F(SdlWaveDeviceTest, StarvedDeviceFillsTheGapWithSilence) {
    ASSERT_TRUE(m_device.Open(kStereo16));
    Buffer a(2000, 0), b(2000, 1);
    m_device.Write(&a.header);
    ASSERT_TRUE(WaitUntilDone(a.header));
    std::this_thread::sleep_for(60ms);  // longer than a callback: the device starves
    m_device.Write(&b.header);
    ASSERT_TRUE(WaitUntilDone(b.header));
    m_device.Close();

    const std::vector<uint8_t> out = Output();
    const auto at_a = std::search(out.begin(), out.end(), a.bytes.begin(), a.bytes.end());
    const auto at_b = std::search(out.begin(), out.end(), b.bytes.begin(), b.bytes.end());
    ASSERT_NE(at_a, out.end());
    ASSERT_NE(at_b, out.end());
    const auto gap_begin = at_a + static_cast<std::ptrdiff_t>(a.bytes.size());
    ASSERT_LT(gap_begin, at_b);
    EXPECT_TRUE(std::all_of(gap_begin, at_b, [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(CountBand(out, 0), a.bytes.size());
    EXPECT_EQ(CountBand(out, 1), b.bytes.size());
}

TEST_F(SdlWaveDeviceTest, ResetStopsMidBufferAndReturnsEveryQueuedBufferAtOnce) {
    ASSERT_TRUE(m_device.Open(kStereo16));
    Buffer longest(88200, 0), queued(4000, 1), after(2000, 2);  // the first lasts a second
    m_device.Write(&longest.header);
    m_device.Write(&queued.header);
    std::this_thread::sleep_for(60ms);
    m_device.Reset();
    EXPECT_TRUE(longest.header.IsDone());
    EXPECT_TRUE(queued.header.IsDone());

    m_device.Write(&after.header);
    ASSERT_TRUE(WaitUntilDone(after.header));
    m_device.Close();

    const std::vector<uint8_t> out = Output();
    const size_t played = CountBand(out, 0);
    EXPECT_GT(played, 0u);
    EXPECT_LT(played, longest.bytes.size() / 2);
    const std::vector<uint8_t> prefix(longest.bytes.begin(),
                                      longest.bytes.begin() + static_cast<std::ptrdiff_t>(played));
    EXPECT_TRUE(Contains(out, prefix));
    EXPECT_EQ(CountBand(out, 1), 0u);
    EXPECT_TRUE(Contains(out, after.bytes));
}

// What it reports played is what the callbacks took, counted as heard over the time since:
// it never runs ahead of the sound handed over, never goes back, stands still while paused or
// after a reset, and says "playing" only while sound is going out.
TEST_F(SdlWaveDeviceTest, ReportsThePlayedSoundAsItIsHeard) {
    ASSERT_TRUE(m_device.Open(kStereo16));
    EXPECT_EQ(m_device.Played().bytes, 0);
    EXPECT_FALSE(m_device.Played().playing);
    Buffer second(88200, 0), rest(88200, 1);  // a second each
    m_device.Write(&second.header);
    m_device.Write(&rest.header);
    EXPECT_TRUE(WaitFor([&] { return m_device.Played().playing; }));
    int64_t last = 0;
    while (!second.header.IsDone()) {
        const WavePlayed played = m_device.Played();
        EXPECT_GE(played.bytes, last);
        EXPECT_LE(played.bytes, 2 * 88200);
        last = played.bytes;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GT(m_device.Played().bytes, 88200 / 2);

    // What the last callback before the pause took is still heard; after that, nothing.
    m_device.Pause();
    EXPECT_FALSE(m_device.Played().playing);
    std::this_thread::sleep_for(100ms);
    const int64_t paused = m_device.Played().bytes;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(m_device.Played().bytes, paused);

    m_device.Reset();
    const int64_t reset = m_device.Played().bytes;
    EXPECT_FALSE(m_device.Played().playing);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(m_device.Played().bytes, reset);
    EXPECT_LT(reset, 2 * 88200);
}

// A reset device is no longer paused: what is written after the reset plays.
TEST_F(SdlWaveDeviceTest, ResetOfAPausedDeviceLetsLaterBuffersPlay) {
    ASSERT_TRUE(m_device.Open(kStereo16));
    m_device.Pause();
    Buffer dropped(2000, 0), after(2000, 1);
    m_device.Write(&dropped.header);
    m_device.Reset();
    EXPECT_TRUE(dropped.header.IsDone());
    m_device.Write(&after.header);
    ASSERT_TRUE(WaitUntilDone(after.header));
    m_device.Close();

    const std::vector<uint8_t> out = Output();
    EXPECT_EQ(CountBand(out, 0), 0u);
    EXPECT_TRUE(Contains(out, after.bytes));
}

TEST_F(SdlWaveDeviceTest, HeaderStillQueuedIsNotQueuedTwice) {
    ASSERT_TRUE(m_device.Open(kStereo16));
    m_device.Pause();
    Buffer a(2000, 0), b(2000, 1);
    m_device.Write(&a.header);
    m_device.Write(&a.header);
    m_device.Write(&b.header);
    m_device.Restart();
    ASSERT_TRUE(WaitUntilDone(b.header));
    m_device.Close();

    const std::vector<uint8_t> out = Output();
    EXPECT_EQ(CountBand(out, 0), a.bytes.size());
    EXPECT_TRUE(Contains(out, Concat({&a, &b})));
}

TEST_F(SdlWaveDeviceTest, CloseReturnsQueuedBuffersAndNothingWaitsOnAClosedDevice) {
    ASSERT_TRUE(m_device.Open(kStereo16));
    m_device.Pause();
    Buffer a(2000, 0), b(2000, 1), empty(0, 2);
    m_device.Write(&a.header);
    m_device.Write(&b.header);
    m_device.Write(&empty.header);
    EXPECT_TRUE(empty.header.IsDone());
    EXPECT_FALSE(a.header.IsDone());
    m_device.Close();
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_TRUE(a.header.IsDone() && b.header.IsDone());

    a.header.ClearDone();
    m_device.Write(&a.header);
    EXPECT_TRUE(a.header.IsDone());
    m_device.Write(nullptr);
    m_device.Pause();
    m_device.Restart();
    m_device.Reset();
    m_device.Close();

    ASSERT_TRUE(m_device.Open(kStereo16));
    EXPECT_TRUE(m_device.IsOpen());
    m_device.Close();
}

TEST_F(SdlWaveDeviceTest, RefusesFormatsItCannotPlayExactly) {
    const WaveFormat refused[] = {
        {0, 22050, 16}, {2, 22050, 12}, {2, 22050, 24}, {2, 0, 16}, {1, -22050, 8}, {9, 22050, 16},
    };
    for (const WaveFormat& format : refused) {
        SCOPED_TRACE(::testing::Message() << format.channels << " ch " << format.samplesPerSec
                                          << " Hz " << format.bitsPerSample << " bits");
        EXPECT_FALSE(m_device.Open(format));
        EXPECT_FALSE(m_device.IsOpen());
    }
    EXPECT_TRUE(m_device.Open(kStereo16));
}

// A machine without a sound card, as SDL's ALSA driver meets it: a card that does not exist.
// The device says once, on one line, that the sound is off and why, for any number of movies;
// none of ALSA's own complaints reach stderr. A fresh process, since SDL starts once in each.
TEST(SdlWaveDeviceWithoutSoundCard, SaysOnceOnOneLineThatTheSoundIsOffAndWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "alsa", 1);
            setenv("ALSA_CARD", "PelmoraNoSuchCard", 1);
            SdlWaveDevice device;
            int opened = 0;
            for (int movie = 0; movie < 3; ++movie) opened += device.Open({2, 22050, 16}) ? 1 : 0;
            std::exit(opened);
        },
        ::testing::ExitedWithCode(0),
        "^pelmora: the sound is off \\(movies play silently\\): ALSA: [^\n]+\n$");
}

TEST(RecordingWaveDevice, KeepsTheLengthOfEveryBufferInOrderAndMarksItDone) {
    RecordingWaveDevice device;
    const WaveFormat format{2, 22050, 16};
    ASSERT_TRUE(device.Open(format));
    EXPECT_EQ(device.format(), format);
    Buffer a(8, 0), b(12, 1);
    a.header.length = 6;  // the rest of the buffer is spare room, not sound
    a.header.user = 3;
    b.header.user = 4;
    a.header.ClearDone();
    device.Write(&a.header);
    EXPECT_TRUE(a.header.IsDone());
    device.Write(&b.header);

    std::vector<uint8_t> expected(a.bytes.begin(), a.bytes.begin() + 6);
    expected.insert(expected.end(), b.bytes.begin(), b.bytes.end());
    EXPECT_EQ(device.bytes(), expected);
    const auto written = device.written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].user, 3);
    EXPECT_EQ(written[0].length, 6);
    EXPECT_EQ(written[0].offset, 0u);
    EXPECT_EQ(written[1].user, 4);
    EXPECT_EQ(written[1].offset, 6u);

    device.ClearRecording();
    EXPECT_TRUE(device.bytes().empty());
    EXPECT_TRUE(device.written().empty());
    EXPECT_EQ(device.counts().write, 2);
}

TEST(RecordingWaveDevice, RefusesWhatItsFilterRejectsAndRecordsEveryRequest) {
    RecordingWaveDevice device([](const WaveFormat& f) { return f.bitsPerSample == 16; });
    const WaveFormat eight{1, 11025, 8}, sixteen{1, 11025, 16}, fast{2, 44100, 16};
    EXPECT_FALSE(device.Open(eight));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(device.Open(sixteen));
    EXPECT_TRUE(device.IsOpen());
    device.SetFormatFilter([](const WaveFormat& f) { return f.samplesPerSec != 44100; });
    EXPECT_FALSE(device.Open(fast));
    EXPECT_FALSE(device.IsOpen());
    device.SetFormatFilter(nullptr);
    EXPECT_TRUE(device.Open(fast));

    EXPECT_EQ(device.requestedFormats(), (std::vector<WaveFormat>{eight, sixteen, fast, fast}));
    EXPECT_EQ(device.format(), fast);
    EXPECT_EQ(device.counts().open, 2);
    EXPECT_EQ(device.counts().refused, 2);
}

TEST(RecordingWaveDevice, CountsCallsAndKeepsNothingWhileClosed) {
    RecordingWaveDevice device;
    Buffer a(4, 0);
    a.header.ClearDone();
    device.Write(&a.header);
    EXPECT_TRUE(a.header.IsDone());
    EXPECT_TRUE(device.bytes().empty());

    ASSERT_TRUE(device.Open({1, 22050, 8}));
    device.Pause();
    EXPECT_TRUE(device.IsPaused());
    device.Restart();
    EXPECT_FALSE(device.IsPaused());
    device.Pause();
    device.Reset();
    EXPECT_FALSE(device.IsPaused());
    device.Close();
    device.Close();

    const auto counts = device.counts();
    EXPECT_EQ(counts.open, 1);
    EXPECT_EQ(counts.write, 1);
    EXPECT_EQ(counts.pause, 2);
    EXPECT_EQ(counts.restart, 1);
    EXPECT_EQ(counts.reset, 1);
    EXPECT_EQ(counts.close, 2);
}

TEST(RecordingWaveDevice, StreamsEveryBufferToItsSinkWithoutKeepingIt) {
    RecordingWaveDevice device;
    ASSERT_TRUE(device.Open({1, 22050, 16}));
    std::vector<uint8_t> streamed;
    int offers = 0;
    device.StreamTo([&](std::span<const uint8_t> bytes) {
        ++offers;
        streamed.insert(streamed.end(), bytes.begin(), bytes.end());
        return offers != 2;  // the second buffer cannot be kept
    });
    Buffer a(6, 0), b(4, 1), c(8, 2);
    a.header.length = 5;
    for (Buffer* buffer : {&a, &b, &c}) {
        buffer->header.ClearDone();
        device.Write(&buffer->header);
        EXPECT_TRUE(buffer->header.IsDone());
    }
    // After the refusal the stream has a hole: nothing more is offered, and nothing is kept.
    EXPECT_EQ(offers, 2);
    EXPECT_TRUE(device.StreamFailed());
    std::vector<uint8_t> expected(a.bytes.begin(), a.bytes.begin() + 5);
    expected.insert(expected.end(), b.bytes.begin(), b.bytes.end());
    EXPECT_EQ(streamed, expected);
    EXPECT_TRUE(device.bytes().empty());
    EXPECT_TRUE(device.written().empty());

    // Back to recording: a fresh start, and the failure forgotten.
    device.StreamTo(nullptr);
    EXPECT_FALSE(device.StreamFailed());
    device.Write(&c.header);
    EXPECT_EQ(device.bytes(), c.bytes);
}

// The engine's timer thread writes while the test thread looks on.
TEST(RecordingWaveDevice, TakesWritesFromAnotherThread) {
    RecordingWaveDevice device;
    ASSERT_TRUE(device.Open({2, 22050, 16}));
    std::deque<Buffer> buffers;
    for (int i = 0; i < 15; ++i) buffers.emplace_back(64, i % 3);
    std::thread writer([&] {
        for (int round = 0; round < 20; ++round) {
            for (Buffer& buffer : buffers) device.Write(&buffer.header);
        }
    });
    while (device.counts().write < 300) {
        EXPECT_EQ(device.bytes().size() % 64, 0u);
    }
    writer.join();
    EXPECT_EQ(device.bytes().size(), 300u * 64u);
    EXPECT_EQ(device.written().size(), 300u);
}

}  // namespace
}  // namespace pelmora
