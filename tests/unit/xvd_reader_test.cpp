// The XVD header reader and chunk reader: what the header yields, which headers are refused,
// and how much of each chunk's sound area reaches the wave buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "audio/adpcm.h"
#include "fixtures/movie_writers.h"
#include "video/picture_decode.h"

namespace pelmora {
namespace {

using fixtures::MovieHarness;
using fixtures::TestWaveBuffers;
using fixtures::WriteXvdMovie;
using fixtures::WrittenMovie;
using fixtures::XvdParams;
using fixtures::XvdPictureCoding;

constexpr XvdPictureCoding kUncoded = XvdPictureCoding::Uncoded;

// Header field offsets.
enum : int64_t {
    kDataStart = 140,
    kTableOffset = 144,
    kFrameCount = 148,
    kWidth = 152,
    kHeight = 156,
    kWiden = 160,
    kTimeBase = 168,
    kFrameDuration = 172,
    kChannels = 180,
    kRate = 184,
    kAudioChunkBytes = 188,
};

uint32_t Get32(const std::vector<uint8_t>& bytes, int64_t at) {
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
           (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

void Put32(std::vector<uint8_t>& bytes, int64_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

std::vector<uint8_t> Bytes(const uint8_t* from, int64_t count) {
    return {from, from + count};
}

struct HeaderCase {
    const char* name;
    XvdParams params;
    int32_t displayWidth, tickPeriod, srcBits, srcChunkBytes;
    AudioCoding coding;
};

TEST(OpenXvd, ReadsTheHeader) {
    const HeaderCase cases[] = {
        // 22050 Hz at 2/30 s a frame: 1470 frames of sound per chunk.
        {"320 x 240",
         {.width = 320, .height = 240, .coding = kUncoded},
         320,
         33,
         16,
         2940,
         AudioCoding::Pcm},
        {"320 x 240 widened",
         {.width = 320, .height = 240, .widen = 1, .coding = kUncoded},
         400,
         33,
         16,
         2940,
         AudioCoding::Pcm},
        {"322 wide, widened: the width is divided by 4 first",
         {.width = 322, .height = 16, .widen = 1, .coding = kUncoded},
         400,
         33,
         16,
         2940,
         AudioCoding::Pcm},
        {"1 unit of 1/15 s",
         {.timeBase = 15, .frameDuration = 1},
         128,
         33,
         16,
         2940,
         AudioCoding::Pcm},
        {"30000 / 1001",
         {.timeBase = 30000, .frameDuration = 1001},
         128,
         16,
         16,
         1470,
         AudioCoding::Pcm},
        {"code 1: Adpcm49",
         {.soundCode = 1, .channels = 2},
         128,
         33,
         16,
         4 * 1470,
         AudioCoding::Adpcm49},
        {"code 3: Adpcm69", {.soundCode = 3}, 128, 33, 16, 4 * 735, AudioCoding::Adpcm69},
        {"code 4: 8-bit PCM", {.soundCode = 4, .channels = 2}, 128, 33, 8, 2940, AudioCoding::Pcm},
        {"code 0 reads as code 2", {.soundCode = 0}, 128, 33, 16, 2940, AudioCoding::Pcm},
        {"code 9 reads as code 2",
         {.soundCode = 9, .channels = 2},
         128,
         33,
         16,
         5880,
         AudioCoding::Pcm},
        {"silent", {.soundCode = 0, .rate = 0}, 128, 33, 16, 0, AudioCoding::Pcm},
        {"per-pixel coding, tables after the chunks",
         {.coding = XvdPictureCoding::PerPixel, .tablesAfterChunks = true},
         128,
         33,
         16,
         2940,
         AudioCoding::Pcm},
        {"126 bytes of comment",
         {.frameCount = 15, .comment = std::string(200, 'x')},
         128,
         33,
         16,
         2940,
         AudioCoding::Pcm},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenMovie written = WriteXvdMovie(c.params);
        MovieHarness h;
        // A movie before leaves a sound chunk size of its own, which the open must replace.
        ASSERT_TRUE(
            h.Open(fixtures::WriteSivFamilyMovie({.soundFormat = fixtures::kSiv22050Stereo}).bytes,
                   "before"));
        ASSERT_TRUE(h.Open(written.bytes));
        const Movie& m = h.movie;
        EXPECT_EQ(fixtures::DescribeMismatches(m, written.expected), "");
        EXPECT_EQ(m.m_displayWidth, c.displayWidth);
        EXPECT_EQ(m.m_displayHeight, c.params.height);
        EXPECT_EQ(m.TickPeriod(), c.tickPeriod);
        EXPECT_EQ(m.SrcBits(), c.srcBits);
        EXPECT_EQ(m.SrcChunkBytes(), c.srcChunkBytes);
        EXPECT_EQ(m.Coding(), c.coding);
        const XvdReaderTestPeer r = fixtures::Xvd(m);
        EXPECT_EQ(r.AdpcmScratch().size(),
                  c.coding == AudioCoding::Pcm ? 0u : size_t(c.srcChunkBytes));
        EXPECT_EQ(m.Comment().size(), std::min<size_t>(c.params.comment.size(), 126));
        EXPECT_EQ(m.PrimeWholeRing(), c.params.frameCount < 15 ? 1 : 0);
        EXPECT_EQ(r.AudioSizes(), r.PictureSizes() + c.params.frameCount);
        EXPECT_EQ(m.RingSlotBytes(), (r.ChunkBytes() + 3) / 4 * 4);
        const bool coded = c.params.coding != kUncoded;
        EXPECT_EQ(r.PictureBlock().size(),
                  coded ? size_t(4 * c.params.width * c.params.height) : 0u);
        if (coded) {
            const XvdPicturePair& pair = r.PicturePair();
            EXPECT_EQ(pair.m_xvdPictures, pair.m_xvdPictureA);
            EXPECT_EQ(pair.m_xvdPictureB, pair.m_xvdPictureA + r.PictureBytes());
        }
    }
}

TEST(OpenXvd, SetsTheNeighbourOffsetsInPixels) {
    MovieHarness h;
    ASSERT_TRUE(h.Open(WriteXvdMovie({.width = 128, .height = 4}).bytes));
    const std::array<int32_t, 16> expected = {0,   -129, -128, -127, -1,   0,    1,  127,
                                              128, 129,  -256, -129, -128, -127, -2, -1};
    EXPECT_EQ(h.movie.NeighbourOffsets(), expected);
}

struct RefusalCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;  // the check it fails, the first of them
};

// Headers that promise more than the file holds, or timing no timer can keep, are refused
// without a message before anything is sized from them.
TEST(OpenXvd, RefusesHeadersItCannotTrust) {
    auto set = [](int64_t at, uint32_t value) {
        return [at, value](std::vector<uint8_t>& b) { Put32(b, at, value); };
    };
    auto tableEntry = [](int entry, uint32_t value) {
        return [entry, value](std::vector<uint8_t>& b) {
            Put32(b, Get32(b, kTableOffset) + 4 * entry, value);
        };
    };
    const RefusalCase cases[] = {
        {"shorter than the header", [](auto& b) { b.resize(191); },
         "the header runs past the end of the file"},
        {"no width", set(kWidth, 0), "the picture is too small to show"},
        {"too narrow to show", set(kWidth, 3), "the picture is too small to show"},
        {"negative width", set(kWidth, 0xFFFFFF80), "the picture is too small to show"},
        {"no height", set(kHeight, 0), "the picture is too small to show"},
        {"widen of 2", set(kWiden, 2), "the widening is neither 0 nor 1"},
        {"no frames", set(kFrameCount, 0), "the header gives no frames"},
        {"negative frame count", set(kFrameCount, 0xFFFFFFFF), "the header gives no frames"},
        {"huge frame count", set(kFrameCount, 0x7FFFFFFF),
         "the size tables run past the end of the file"},
        {"time base 0", set(kTimeBase, 0), "the frame period is not positive"},
        {"negative time base", set(kTimeBase, 0xFFFFFFE2), "the frame period is not positive"},
        {"frame duration 0", set(kFrameDuration, 0), "the frame period is not positive"},
        {"a frame period under 2 ms", set(kTimeBase, 1001),
         "the frame period is shorter than 2 ms"},
        {"a frame period beyond 32 bits", set(kFrameDuration, 0x7FFFFFFF),
         "its whole time does not fit the clock"},
        {"no channels", set(kChannels, 0), "the sound has neither 1 nor 2 channels"},
        {"three channels", set(kChannels, 3), "the sound has neither 1 nor 2 channels"},
        {"negative rate", set(kRate, 0xFFFFFFFF), "the sound rate is negative"},
        {"negative sound area", set(kAudioChunkBytes, 0xFFFFFFFF),
         "the sound area has a negative size"},
        {"sound areas past the file", set(kAudioChunkBytes, 0x7FFFFFFF),
         "the sound area is larger than 512 MiB"},
        {"header picture past the file", set(kHeight, 30000),
         "the header picture runs past the end of the file"},
        {"negative table offset", set(kTableOffset, 0xFFFFFFF0),
         "the size tables start before the file"},
        {"tables past the file", set(kTableOffset, 0x7FFFFF00),
         "the size tables run past the end of the file"},
        {"negative data start", set(kDataStart, 0x80000000), "the chunks start before the file"},
        {"data start past the file", set(kDataStart, 0x7FFFFFFF),
         "the chunks start past the end of the file"},
        {"negative picture size", tableEntry(1, 0xFFFFFFFF), "a size table holds a negative size"},
        {"negative sound size", tableEntry(3, 0x80000000), "a size table holds a negative size"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = WriteXvdMovie({.frameCount = 3, .soundCode = 1}).bytes;
        c.damage(bytes);
        MovieHarness h;
        EXPECT_FALSE(h.Open(bytes));
        EXPECT_TRUE(h.notifier.messages.empty());
        // The reason names the check the header failed.
        EXPECT_EQ(h.movie.OpenFailureReason(), std::string("damaged: ") + c.reason);
        // The reader went with what it had allocated.
        EXPECT_FALSE(h.movie.IsOpen());
        EXPECT_FALSE(h.movie.File().IsOpen());
        EXPECT_FALSE(h.movie.ChunkRingBlock());
    }
}

// Tables that promise more chunks than the file holds belong to a movie whose end is missing:
// it plays the chunks that are whole. Tables stored after the chunks go with the end.
TEST(OpenXvd, TablesThatPromiseMoreThanTheFileHoldsPlayTheirWholeChunks) {
    auto tableEntry = [](int entry, uint32_t value) {
        return [entry, value](std::vector<uint8_t>& b) {
            Put32(b, Get32(b, kTableOffset) + 4 * entry, value);
        };
    };
    const struct {
        const char* name;
        bool tablesAfterChunks;
        std::function<void(std::vector<uint8_t>&)> damage;
        int32_t frames;
    } cases[] = {
        {"a picture past the file", false, tableEntry(2, 0x01000000), 2},
        {"last chunk cut short", false, [](auto& b) { b.pop_back(); }, 2},
        {"the first picture past the file", false, tableEntry(0, 0x01000000), 0},
        {"tables after the chunks, cut", true, [](auto& b) { b.pop_back(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes =
            WriteXvdMovie(
                {.frameCount = 3, .soundCode = 1, .tablesAfterChunks = c.tablesAfterChunks})
                .bytes;
        c.damage(bytes);
        MovieHarness h;
        ASSERT_EQ(h.Open(bytes), c.frames > 0);
        if (c.frames == 0) {
            EXPECT_EQ(h.movie.OpenFailureReason().rfind("damaged: ", 0), 0u);
            continue;
        }
        EXPECT_EQ(h.movie.FrameCount(), c.frames);
        // 2 units of a 30th of a second per frame.
        EXPECT_EQ(h.movie.Reader().DueTime(0), c.frames * 2000 / 30);
    }
}

// The sound of each chunk as the wave buffer must hold it, from the bytes stored.
std::vector<uint8_t> ExpectedWave(const XvdParams& p, int outBits,
                                  const std::vector<uint8_t>& sound, AdpcmDecoder& reference) {
    std::vector<uint8_t> out;
    if (p.soundCode == 1) {
        out.resize(4 * sound.size());
        reference.DecodeAdpcm16(static_cast<int64_t>(sound.size()), sound.data(), out.data(),
                                p.channels);
    } else if (p.soundCode == 4) {
        for (uint8_t s : sound) out.push_back(static_cast<uint8_t>(s + 0x80));
    } else {
        for (size_t i = 0; i + 1 < sound.size(); i += 2) {
            if (outBits == 16) {
                out.push_back(sound[i + 1]);
                out.push_back(sound[i]);
            } else {
                out.push_back(static_cast<uint8_t>(sound[i] + 0x80));
            }
        }
    }
    return out;
}

struct SoundCase {
    const char* name;
    XvdParams params;
    int outBits;
    std::vector<int32_t> waveLengths;  // per chunk
};

TEST(ReadXvdChunk, ConvertsTheChunksSoundAndSetsTheBufferLength) {
    const XvdParams stereo{.frameCount = 3, .channels = 2, .audioChunkBytes = 2940};
    XvdParams adpcm = stereo;
    adpcm.soundCode = 1;
    XvdParams shortSound = stereo;
    shortSound.soundSizes = {1000, 2940, 0};
    XvdParams longSound = stereo;
    longSound.soundSizes = {5000, 2941, 2940};
    const SoundCase cases[] = {
        {"16-bit PCM to 16 bits", stereo, 16, {2940, 2940, 2940}},
        {"16-bit PCM to 8 bits", stereo, 8, {1470, 1470, 1470}},
        {"Adpcm49", adpcm, 16, {11760, 11760, 11760}},
        {"8-bit PCM",
         {.frameCount = 3, .soundCode = 4, .audioChunkBytes = 735},
         8,
         {735, 735, 735}},
        {"an undefined code reads as 16-bit PCM",
         {.frameCount = 3, .soundCode = 7},
         16,
         {2940, 2940, 2940}},
        {"only the chunk's sound of its area", shortSound, 16, {1000, 2940, 0}},
        {"no more than the sound area", longSound, 16, {2940, 2940, 2940}},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenMovie written = WriteXvdMovie(c.params);
        MovieHarness h;
        ASSERT_TRUE(h.Open(written.bytes));
        const int32_t capacity = 11760 + 16;
        TestWaveBuffers buffers(h.wave, 22050, c.outBits, capacity, 0);
        h.wave.m_waveIndex = 13;
        const XvdReaderTestPeer r = fixtures::Xvd(h.movie);
        h.movie.Reader().ResetSoundDecoder();
        AdpcmDecoder reference;
        reference.BuildAdpcm49Table();
        reference.Reset();

        EXPECT_TRUE(h.movie.File().Seek(r.DataStart()));
        for (int32_t frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            const int waveIndex = h.wave.m_waveIndex;
            h.movie.SetReadSlot(frame);
            h.movie.SetReadFrame(frame);
            ASSERT_EQ(r.ReadXvdChunk(), 1);
            EXPECT_EQ(h.wave.m_waveIndex, (waveIndex + 1) % 15);

            const uint8_t* slot = h.movie.ChunkRing()[frame];
            const int32_t pictureBytes = written.expected.pictureSizes[frame];
            const std::vector<uint8_t>& sound = written.expected.sounds[frame];
            EXPECT_EQ(Bytes(slot + pictureBytes, static_cast<int64_t>(sound.size())), sound);

            const int32_t length = c.waveLengths[frame];
            EXPECT_EQ(h.wave.m_waveLength[waveIndex], length);
            const std::vector<uint8_t>& wave = buffers.buffer(waveIndex);
            EXPECT_EQ(Bytes(wave.data(), length),
                      ExpectedWave(c.params, c.outBits, sound, reference));
            EXPECT_EQ(wave[length], TestWaveBuffers::kUnwritten);
        }
    }
}

TEST(ReadXvdChunk, ASilentMovieIsReadAllTheSame) {
    const WrittenMovie written = WriteXvdMovie({.soundCode = 0, .rate = 0});
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes));
    EXPECT_EQ(h.movie.SrcRate(), 0);
    const XvdReaderTestPeer r = fixtures::Xvd(h.movie);
    EXPECT_TRUE(h.movie.File().Seek(r.DataStart()));
    for (int32_t frame = 0; frame < 3; ++frame) {
        h.movie.SetReadSlot(frame);
        h.movie.SetReadFrame(frame);
        ASSERT_EQ(r.ReadXvdChunk(), 1);
        EXPECT_EQ(Bytes(h.movie.ChunkRing()[frame], written.expected.pictureSizes[frame]),
                  Bytes(written.bytes.data() + written.expected.chunkOffsets[frame],
                        written.expected.pictureSizes[frame]));
    }
}

// Read in turn, the coded pictures rebuild the movie's pictures in the pair.
TEST(ReadXvdChunk, CodedPicturesDecodeToTheMoviesPictures) {
    for (XvdPictureCoding coding : {XvdPictureCoding::PerPixel, XvdPictureCoding::Run}) {
        const WrittenMovie written = WriteXvdMovie({.frameCount = 4, .coding = coding});
        MovieHarness h;
        ASSERT_TRUE(h.Open(written.bytes));
        const XvdReaderTestPeer r = fixtures::Xvd(h.movie);
        // Pictures are rebuilt here in a pair of their own, from all pixels 0 on.
        const auto pictureBytes = static_cast<size_t>(r.PictureBytes());
        std::vector<uint8_t> pictures(2 * pictureBytes, 0);
        XvdPicturePair pair{pictures.data(), pictures.data() + pictureBytes, pictures.data()};
        EXPECT_TRUE(h.movie.File().Seek(r.DataStart()));
        for (int32_t frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(frame);
            h.movie.SetReadSlot(frame);
            h.movie.SetReadFrame(frame);
            ASSERT_EQ(r.ReadXvdChunk(), 1);
            DecodeXvdPicture(h.movie.ChunkRing()[frame], r.PictureSizes()[frame], pair,
                             h.movie.m_width, h.movie.m_height, h.movie.NeighbourOffsets().data());
            EXPECT_EQ(Bytes(pair.m_xvdPictures, r.PictureBytes()),
                      written.expected.pictures[frame]);
        }
    }
}

// Uncoded pictures are converted straight from their slot, so every slot holds a whole picture
// even when the table says the pictures are shorter.
TEST(ReadXvdChunk, UncodedSlotsHoldAWholePictureWhateverTheTableSays) {
    std::vector<uint8_t> bytes = WriteXvdMovie({.coding = kUncoded}).bytes;
    const int64_t tables = Get32(bytes, kTableOffset);
    for (int entry = 0; entry < 3; ++entry) Put32(bytes, tables + 4 * entry, 100);
    MovieHarness h;
    ASSERT_TRUE(h.Open(bytes));
    const XvdReaderTestPeer r = fixtures::Xvd(h.movie);
    EXPECT_EQ(r.ChunkBytes(), 100 + 2940);
    EXPECT_GE(h.movie.RingSlotBytes(), r.PictureBytes());
}

}  // namespace
}  // namespace pelmora
