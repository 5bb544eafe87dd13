// The SiV-family header reader and chunk readers: what the header yields, which headers are
// refused, and what a chunk read puts into the ring slot and the wave buffer.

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
using fixtures::SivFamilyParams;
using fixtures::TestWaveBuffers;
using fixtures::WriteSivFamilyMovie;
using fixtures::WrittenMovie;

// File offsets of the common header's fields, as the writer lays them out.
struct SivLayout {
    int64_t prelude = 3, pictureSizeField = 0, mustBeZero = 0, skipLength = 0, vsyncs = 0,
            soundFormat = 0, frameCount = 0, sizeTable = 0;
};

SivLayout LayoutOf(const SivFamilyParams& p) {
    SivLayout l;
    const bool vpk = p.kind == MovieKind::VPK;
    const int64_t pictureBytes =
        int64_t{p.width ? p.width : (p.kind == MovieKind::SjV ? 192 : 128)} *
        (p.height ? p.height : (p.kind == MovieKind::SjV ? 128 : 120)) * 2;
    const int64_t line = static_cast<int64_t>(p.comment.size()) + (p.comment.size() < 256 ? 1 : 0);
    l.pictureSizeField = 3 + (vpk ? 49 : 0) + line;
    l.mustBeZero = l.pictureSizeField + 4 + pictureBytes + 4;
    l.skipLength = l.mustBeZero + 4;
    l.vsyncs = l.skipLength + 4 + p.skipLength;
    l.soundFormat = l.vsyncs + 4;
    l.frameCount = l.soundFormat + 4;
    l.sizeTable = l.frameCount + 4;
    return l;
}

void Put32(std::vector<uint8_t>& bytes, int64_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

const SivFamilyParams kVpkAdpcm69{.kind = MovieKind::VPK,
                                  .frameCount = 4,
                                  .soundFormat = fixtures::kSiv22050Mono,
                                  .vpkAdpcm69 = true,
                                  .vpkAudioChunkBytes = 368};

struct HeaderCase {
    const char* name;
    SivFamilyParams params;
    // Worked values, independent of the writer's own arithmetic (-1: not checked here).
    int32_t width, height, audioChunkBytes, pcmChunkBytes, chunkBytes, srcRate;
    AudioCoding coding;
};

TEST(OpenSivFamily, ReadsTheHeader) {
    const HeaderCase cases[] = {
        {"SjV 192 x 128 from a size of 49152",
         {.kind = MovieKind::SjV},
         192,
         128,
         0,
         0,
         49152,
         0,
         AudioCoding::Pcm},
        {"SjV 320 x 240 from the size field",
         {.kind = MovieKind::SjV, .width = 320, .height = 240},
         320,
         240,
         0,
         0,
         153600,
         0,
         AudioCoding::Pcm},
        {"SiV 32000 Hz stereo at 4/60",
         {.soundFormat = fixtures::kSiv32000Stereo},
         128,
         120,
         8532,
         8532,
         39252,
         32000,
         AudioCoding::Pcm},
        {"SiV 22050 Hz mono at 2/60",
         {.vsyncsPerFrame = 2, .soundFormat = fixtures::kSiv22050Mono},
         128,
         120,
         1470,
         1470,
         32190,
         22050,
         AudioCoding::Pcm},
        {"SiV 15600 Hz ADPCM",
         {.soundFormat = fixtures::kSiv15600Adpcm},
         128,
         120,
         520,
         2080,
         31240,
         15600,
         AudioCoding::Adpcm49},
        {"VPK bit 31 but format 0,2 plays Adpcm49 at 7800 Hz",
         {.kind = MovieKind::VPK,
          .soundFormat = fixtures::kSiv7800Adpcm,
          .vpkAdpcm69 = true,
          .vpkAudioChunkBytes = 999},
         128,
         120,
         260,
         1040,
         -1,
         7800,
         AudioCoding::Adpcm49},
        {"VPK bit 31 plays Adpcm69 with the prelude's size", kVpkAdpcm69, 128, 120, 368, 1472, -1,
         22050, AudioCoding::Adpcm69},
        {"VPK without bit 31 plays PCM",
         {.kind = MovieKind::VPK, .soundFormat = fixtures::kSiv22050Stereo},
         128,
         120,
         5880,
         5880,
         -1,
         22050,
         AudioCoding::Pcm},
        {"silent: chunks of pictures only",
         {.soundFormat = fixtures::kSivSilent},
         128,
         120,
         0,
         0,
         30720,
         0,
         AudioCoding::Pcm},
        {"L gives the sound bytes",
         {.soundFormat = fixtures::kSiv22050Mono, .skipLength = 1000},
         128,
         120,
         1000,
         1000,
         31720,
         22050,
         AudioCoding::Pcm},
        {"a 256-byte text line has no line feed",
         {.comment = std::string(256, 'c')},
         128,
         120,
         0,
         0,
         30720,
         0,
         AudioCoding::Pcm},
        {"10-frame VPK",
         {.kind = MovieKind::VPK, .frameCount = 10},
         128,
         120,
         0,
         0,
         -1,
         0,
         AudioCoding::Pcm},
        {"15-frame SiV", {.frameCount = 15}, 128, 120, 0, 0, 30720, 0, AudioCoding::Pcm},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenMovie written = WriteSivFamilyMovie(c.params);
        MovieHarness h;
        ASSERT_TRUE(h.Open(written.bytes));
        const Movie& m = h.movie;
        const SivFamilyReaderTestPeer r = fixtures::Siv(m);
        EXPECT_EQ(fixtures::DescribeMismatches(m, written.expected), "");
        EXPECT_EQ(m.m_width, c.width);
        EXPECT_EQ(m.m_height, c.height);
        EXPECT_EQ(r.HeaderPictureBlock().size(), static_cast<size_t>(c.width * c.height * 2));
        EXPECT_EQ(r.AudioChunkBytes(), c.audioChunkBytes);
        EXPECT_EQ(r.PcmChunkBytes(), c.pcmChunkBytes);
        EXPECT_EQ(m.SrcChunkBytes(), c.pcmChunkBytes);
        if (c.chunkBytes >= 0) {
            EXPECT_EQ(r.ChunkBytes(), c.chunkBytes);
        }
        EXPECT_EQ(m.SrcRate(), c.srcRate);
        EXPECT_EQ(m.SrcBits(), 16);
        EXPECT_EQ(m.Coding(), c.coding);
        EXPECT_EQ(r.AdpcmScratch().size(),
                  c.coding == AudioCoding::Pcm ? 0u : size_t(c.pcmChunkBytes));
        EXPECT_EQ(m.PrimeWholeRing(), c.params.frameCount < 15 ? 1 : 0);
        EXPECT_EQ(m.RingSize(), 15);
        EXPECT_EQ(m.RingSlotBytes(), (r.ChunkBytes() + 3) / 4 * 4);
        EXPECT_EQ(m.ChunkRing()[14], m.ChunkRingBlock().data() + 14 * m.RingSlotBytes());
    }
}

TEST(OpenSivFamily, ASilentMovieKeepsTheChannelCountItFound) {
    MovieHarness h;
    ASSERT_TRUE(h.Open(WriteSivFamilyMovie({.soundFormat = fixtures::kSiv22050Stereo}).bytes, "a"));
    ASSERT_TRUE(h.Open(WriteSivFamilyMovie({.soundFormat = fixtures::kSivSilent}).bytes, "b"));
    EXPECT_EQ(h.movie.SrcRate(), 0);
    EXPECT_EQ(h.movie.Channels(), 2);
}

// A VPK open leaves the last three as the XVD movie open before it set them.
TEST(OpenSivFamily, SetsTheVpkNeighbourOffsetsAndLeavesTheLastThree) {
    MovieHarness h;
    ASSERT_TRUE(h.Open(fixtures::WriteXvdMovie({.width = 128, .height = 4}).bytes, "a.xvd"));
    ASSERT_TRUE(h.Open(WriteSivFamilyMovie({.kind = MovieKind::VPK}).bytes));
    const std::array<int32_t, 16> expected = {-512, -258, -256, -254, -4,  -2,   0,  2,
                                              4,    254,  256,  258,  512, -127, -2, -1};
    EXPECT_EQ(h.movie.NeighbourOffsets(), expected);
}

struct RefusalCase {
    const char* name;
    SivFamilyParams params;
    std::function<void(std::vector<uint8_t>&, const SivLayout&)> damage;
};

// Headers that are not understood or promise more than the file holds are refused without a
// message, and nothing stays allocated.
TEST(OpenSivFamily, RefusesHeadersItCannotTrust) {
    const SivFamilyParams vpk{.kind = MovieKind::VPK};
    const SivFamilyParams sjv{.kind = MovieKind::SjV};
    const RefusalCase cases[] = {
        {"SiV picture size other than 30720",
         {},
         [](auto& b, auto& l) { Put32(b, l.pictureSizeField, 30722); }},
        {"VPK picture size other than 30720", vpk,
         [](auto& b, auto& l) { Put32(b, l.pictureSizeField, 49152); }},
        {"SjV size field with a height of 0", sjv,
         [](auto& b, auto& l) { Put32(b, l.pictureSizeField, 320); }},
        {"SjV of 65535 x 65535", sjv,
         [](auto& b, auto& l) { Put32(b, l.pictureSizeField, 0xFFFFFFFF); }},
        {"must-be-zero field set", {}, [](auto& b, auto& l) { b[l.mustBeZero + 3] = 1; }},
        {"skip length past the file",
         {},
         [](auto& b, auto& l) { Put32(b, l.skipLength, 0x7FFFFFFF); }},
        {"negative skip length", {}, [](auto& b, auto& l) { Put32(b, l.skipLength, 0xFFFFFFF0); }},
        {"no frame duration", {}, [](auto& b, auto& l) { Put32(b, l.vsyncs, 0); }},
        {"negative frame duration", {}, [](auto& b, auto& l) { Put32(b, l.vsyncs, 0xFFFFFFFF); }},
        {"huge frame duration", {}, [](auto& b, auto& l) { Put32(b, l.vsyncs, 0x7FFFFFFF); }},
        {"sound format 3,0", {}, [](auto& b, auto& l) { Put32(b, l.soundFormat, 0x0300); }},
        {"sound format 0,1", {}, [](auto& b, auto& l) { Put32(b, l.soundFormat, 0x0001); }},
        {"sound format with byte 0 set",
         {},
         [](auto& b, auto& l) { Put32(b, l.soundFormat, 0x01000104); }},
        {"no frames", {}, [](auto& b, auto& l) { Put32(b, l.frameCount, 0); }},
        {"negative frame count", {}, [](auto& b, auto& l) { Put32(b, l.frameCount, 0xFFFFFFFF); }},
        {"huge VPK frame count", vpk, [](auto& b, auto& l) { Put32(b, l.frameCount, 0x7FFFFFFF); }},
        {"VPK ADPCM of a gigabyte per chunk", kVpkAdpcm69,
         [](auto& b, auto&) { Put32(b, 14, 0xBFFFFFFF); }},
        {"header picture cut short",
         {},
         [](auto& b, auto& l) { b.resize(l.pictureSizeField + 4 + 30000); }},
        {"a text line of 257 bytes takes the size field from the line",
         {.comment = std::string(257, 'c')},
         [](auto&, auto&) {}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = WriteSivFamilyMovie(c.params).bytes;
        c.damage(bytes, LayoutOf(c.params));
        MovieHarness h;
        EXPECT_FALSE(h.Open(bytes));
        // The reason names the check the header failed.
        EXPECT_EQ(h.movie.OpenFailureReason().rfind("damaged: ", 0), 0u);
        EXPECT_NE(h.movie.OpenFailureReason(), "damaged: the header is not understood");
        EXPECT_TRUE(h.notifier.messages.empty());
        // The reader went with what it had allocated.
        EXPECT_FALSE(h.movie.IsOpen());
        EXPECT_FALSE(h.movie.File().IsOpen());
        EXPECT_FALSE(h.movie.ChunkRingBlock());
    }
}

// A header that promises more chunks than the file holds is a movie whose end is missing: it
// plays the chunks that are whole, and the time shown is theirs.
TEST(OpenSivFamily, AHeaderThatPromisesMoreThanTheFileHoldsPlaysItsWholeChunks) {
    const SivFamilyParams vpk{.kind = MovieKind::VPK};
    const struct {
        const char* name;
        SivFamilyParams params;
        std::function<void(std::vector<uint8_t>&, const SivLayout&)> damage;
        int32_t frames;
    } cases[] = {
        {"more frames than the file holds",
         {},
         [](auto& b, auto& l) { Put32(b, l.frameCount, 4); },
         3},
        {"a VPK picture size past the file", vpk,
         [](auto& b, auto& l) { b[l.sizeTable + 4] = 0xFF; }, 2},
        {"last chunk cut short", {}, [](auto& b, auto&) { b.pop_back(); }, 2},
        {"a VPK movie cut inside its first chunk", vpk,
         [](auto& b, auto& l) { b.resize(l.sizeTable + 6 + 1); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = WriteSivFamilyMovie(c.params).bytes;
        c.damage(bytes, LayoutOf(c.params));
        MovieHarness h;
        ASSERT_EQ(h.Open(bytes), c.frames > 0);
        if (c.frames == 0) {
            EXPECT_EQ(h.movie.OpenFailureReason(), "damaged: not one whole frame lies in the file");
            continue;
        }
        EXPECT_EQ(h.movie.FrameCount(), c.frames);
        EXPECT_EQ(h.movie.Reader().DueTime(0), c.frames * 4 * 50 / 3);
    }
}

// Reads frame `frame` into `slot` from wherever the file stands.
int ReadChunk(Movie& movie, int32_t slot, int32_t frame) {
    movie.SetReadSlot(slot);
    movie.SetReadFrame(frame);
    if (!movie.IsOpen()) return 0;
    const SivFamilyReaderTestPeer reader = fixtures::Siv(movie);
    return movie.Kind() == MovieKind::VPK ? reader.ReadVpkChunk() : reader.ReadSivChunk();
}

std::vector<uint8_t> Bytes(const uint8_t* from, int64_t count) {
    return {from, from + count};
}

TEST(ReadSivChunk, CopiesTheChunkAndConvertsItsSound) {
    for (int outBits : {16, 8}) {
        SCOPED_TRACE(outBits);
        const WrittenMovie written =
            WriteSivFamilyMovie({.vsyncsPerFrame = 2, .soundFormat = fixtures::kSiv22050Mono});
        MovieHarness h;
        ASSERT_TRUE(h.Open(written.bytes));
        const int32_t waveBytes = 735 * outBits / 8;
        TestWaveBuffers buffers(h.wave, 22050, outBits, waveBytes + 16, 735);
        h.wave.m_waveIndex = 14;
        for (int32_t frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            const int waveIndex = h.wave.m_waveIndex;
            const SivFamilyReaderTestPeer r = fixtures::Siv(h.movie);
            EXPECT_TRUE(h.movie.File().Seek(r.DataStart() + int64_t{frame} * r.ChunkBytes()));
            EXPECT_EQ(ReadChunk(h.movie, frame + 5, frame), 1);

            const uint8_t* slot = h.movie.ChunkRing()[frame + 5];
            EXPECT_EQ(Bytes(slot, 30720), written.expected.pictures[frame]);
            const std::vector<uint8_t>& sound = written.expected.sounds[frame];
            EXPECT_EQ(Bytes(slot + 30720, 1470), sound);

            const std::vector<uint8_t>& wave = buffers.buffer(waveIndex);
            for (int i = 0; i < 735; ++i) {
                if (outBits == 16) {
                    ASSERT_EQ(wave[2 * i], sound[2 * i + 1]);
                    ASSERT_EQ(wave[2 * i + 1], sound[2 * i]);
                } else {
                    ASSERT_EQ(wave[i], static_cast<uint8_t>(sound[2 * i] + 0x80));
                }
            }
            EXPECT_EQ(wave[waveBytes], TestWaveBuffers::kUnwritten);
            EXPECT_EQ(h.wave.m_waveLength[waveIndex], waveBytes + 16);  // left as the output set it
            EXPECT_EQ(h.wave.m_waveIndex, (waveIndex + 1) % 15);
        }
    }
}

TEST(ReadSivChunk, WithTheWaveOutputClosedOnlyReads) {
    const WrittenMovie written = WriteSivFamilyMovie({.soundFormat = fixtures::kSiv22050Mono});
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes));
    TestWaveBuffers buffers(h.wave, 22050, 16, 4096, 1470);
    h.wave.m_waveOpen = 0;
    EXPECT_TRUE(h.movie.File().Seek(written.expected.chunkOffsets[1]));
    EXPECT_EQ(ReadChunk(h.movie, 0, 1), 1);
    EXPECT_EQ(Bytes(h.movie.ChunkRing()[0], 30720), written.expected.pictures[1]);
    EXPECT_EQ(buffers.buffer(0)[0], TestWaveBuffers::kUnwritten);
    EXPECT_EQ(h.wave.m_waveIndex, 0);
}

TEST(ReadSivChunk, NeverWritesPastTheWaveBuffer) {
    const WrittenMovie written =
        WriteSivFamilyMovie({.vsyncsPerFrame = 2, .soundFormat = fixtures::kSiv22050Mono});
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes));
    TestWaveBuffers buffers(h.wave, 22050, 16, 100, 735);  // room for 50 of 735 samples
    EXPECT_TRUE(h.movie.File().Seek(fixtures::Siv(h.movie).DataStart()));
    ASSERT_EQ(ReadChunk(h.movie, 0, 0), 1);
    EXPECT_EQ(buffers.buffer(0)[98], written.expected.sounds[0][99]);
}

TEST(ReadSivChunk, AReadThatEndsEarlyLeavesTheRestOfTheSlot) {
    const WrittenMovie written = WriteSivFamilyMovie({});
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes));
    uint8_t* slot = h.movie.ChunkRing()[3];
    std::fill(slot, slot + h.movie.RingSlotBytes(), 0xEE);
    EXPECT_TRUE(h.movie.File().Seek(static_cast<int64_t>(written.bytes.size()) - 100));
    EXPECT_EQ(ReadChunk(h.movie, 3, 0), 1);
    EXPECT_TRUE(std::equal(slot, slot + 100, written.bytes.end() - 100));
    EXPECT_TRUE(std::all_of(slot + 100, slot + h.movie.RingSlotBytes(),
                            [](uint8_t b) { return b == 0xEE; }));
}

TEST(ReadSivChunk, RefusesSlotsAndFramesOutOfRange) {
    MovieHarness h;
    ASSERT_TRUE(h.Open(WriteSivFamilyMovie({.kind = MovieKind::VPK}).bytes));
    EXPECT_EQ(ReadChunk(h.movie, 15, 0), 0);
    EXPECT_EQ(ReadChunk(h.movie, -1, 0), 0);
    EXPECT_EQ(ReadChunk(h.movie, 0, 3), 0);
    h.movie.CloseMovie();
    EXPECT_EQ(ReadChunk(h.movie, 0, 0), 0);
}

// VPK chunks are read one after another; their pictures rebuild the movie's pictures and their
// ADPCM sound decodes as one stream across chunks.
TEST(ReadVpkChunk, ReadsChunksInTurnAndTheirPicturesAndSoundDecode) {
    const WrittenMovie written = WriteSivFamilyMovie(kVpkAdpcm69);
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes));
    TestWaveBuffers buffers(h.wave, 22050, 16, 4 * 368 + 16, 736);
    const SivFamilyReaderTestPeer r = fixtures::Siv(h.movie);
    h.movie.Reader().ResetSoundDecoder();
    AdpcmDecoder reference;
    reference.BuildAdpcm69Table();
    reference.Reset();
    // Pictures are rebuilt here as the tick rebuilds them, from all pixels 0 on.
    std::vector<uint8_t> picture(static_cast<size_t>(r.PictureBytes()), 0);

    EXPECT_TRUE(h.movie.File().Seek(r.DataStart()));
    for (int32_t frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(ReadChunk(h.movie, frame, frame), 1);
        const uint8_t* slot = h.movie.ChunkRing()[frame];
        const int32_t pictureBytes = written.expected.pictureSizes[frame];
        DecodeVpkPicture(slot, pictureBytes, picture.data(), r.PictureBytes(),
                         h.movie.NeighbourOffsets().data());
        EXPECT_EQ(picture, written.expected.pictures[frame]);
        EXPECT_EQ(Bytes(slot + pictureBytes, 368), written.expected.sounds[frame]);

        std::vector<uint8_t> expected(4 * 368);
        reference.DecodeAdpcm16(368, written.expected.sounds[frame].data(), expected.data(), 1);
        EXPECT_EQ(Bytes(buffers.buffer(frame).data(), 4 * 368), expected);
    }
}

// A chunk whose wave buffer the device still holds is decoded into the discard buffer: the held
// buffer keeps what it plays, and the next chunk's ADPCM sound goes on from the state the
// discarded one left.
TEST(ReadVpkChunk, SoundForAHeldBufferIsDecodedAllTheSameAndNotWritten) {
    const WrittenMovie written = WriteSivFamilyMovie(kVpkAdpcm69);
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes));
    TestWaveBuffers buffers(h.wave, 22050, 16, 4 * 368 + 16, 736);
    WaveHeader held;
    held.ClearDone();
    h.wave.m_waveHeader[1] = &held;
    std::vector<uint8_t> discard(4 * 368 + 16, TestWaveBuffers::kUnwritten);
    h.wave.m_discardData = discard.data();
    const SivFamilyReaderTestPeer r = fixtures::Siv(h.movie);
    h.movie.Reader().ResetSoundDecoder();
    AdpcmDecoder reference;
    reference.BuildAdpcm69Table();
    reference.Reset();

    EXPECT_TRUE(h.movie.File().Seek(r.DataStart()));
    for (int32_t frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(ReadChunk(h.movie, frame, frame), 1);
        EXPECT_EQ(h.wave.m_waveIndex, frame + 1);
        std::vector<uint8_t> expected(4 * 368);
        reference.DecodeAdpcm16(368, written.expected.sounds[frame].data(), expected.data(), 1);
        const uint8_t* into = frame == 1 ? discard.data() : buffers.buffer(frame).data();
        EXPECT_EQ(Bytes(into, 4 * 368), expected);
    }
    EXPECT_TRUE(std::all_of(buffers.buffer(1).begin(), buffers.buffer(1).end(),
                            [](uint8_t b) { return b == TestWaveBuffers::kUnwritten; }));
}

TEST(ReadVpkChunk, ASizeEntryLargerThanTheSlotReadsOnlyTheSlot) {
    const WrittenMovie written = WriteSivFamilyMovie(kVpkAdpcm69);
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes));
    TestWaveBuffers buffers(h.wave, 22050, 16, 4 * 368 + 16, 736);
    fixtures::Siv(h.movie).VpkPictureSizes()[0] = 65535;
    uint8_t* next = h.movie.ChunkRing()[1];
    std::fill(next, next + h.movie.RingSlotBytes(), 0x77);
    EXPECT_TRUE(h.movie.File().Seek(0));
    EXPECT_EQ(ReadChunk(h.movie, 0, 0), 1);
    EXPECT_TRUE(
        std::all_of(next, next + h.movie.RingSlotBytes(), [](uint8_t b) { return b == 0x77; }));
}

}  // namespace
}  // namespace pelmora
