// Damaged movies of every kind the readers handle: seeded byte flips, truncations and header
// numbers overwritten with 0, -1 and huge values, each opened, read chunk by chunk as playback
// reads them, decoded and converted. Nothing may crash, read or write out of bounds (run it
// under the sanitizers), allocate without bound or leave anything behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fixtures/movie_writers.h"
#include "video/picture_convert.h"
#include "video/picture_decode.h"

namespace pelmora {
namespace {

using fixtures::MovieHarness;
using fixtures::SivFamilyParams;
using fixtures::TestWaveBuffers;
using fixtures::WriteSivFamilyMovie;
using fixtures::WriteXvdMovie;
using fixtures::WrittenMovie;
using fixtures::XvdParams;
using fixtures::XvdPictureCoding;

constexpr int kMutationsPerSeed = 400;

struct Seed {
    const char* name;
    WrittenMovie movie;
    std::vector<int64_t> numberOffsets;  // where the header keeps its 32-bit numbers
};

std::vector<int64_t> SivFamilyNumbers(const WrittenMovie& m, bool vpk) {
    const fixtures::ExpectedMovie& e = m.expected;
    const int64_t tableBytes = vpk ? 2 * int64_t{e.frameCount} : 0;
    const int64_t frameCount = e.dataStart - tableBytes - 4;
    const int64_t line = static_cast<int64_t>(e.comment.size()) + 1;
    const int64_t pictureSize = (vpk ? 52 : 3) + line;
    const int64_t mustBeZero = pictureSize + 4 + e.pictureBytes + 4;
    std::vector<int64_t> offsets = {pictureSize,    mustBeZero, mustBeZero + 4, frameCount - 8,
                                    frameCount - 4, frameCount, frameCount - 2};
    if (vpk) offsets.insert(offsets.end(), {int64_t{10}, 12, 14, e.dataStart - int64_t{4}});
    return offsets;
}

std::vector<int64_t> XvdNumbers(const WrittenMovie& m) {
    std::vector<int64_t> offsets;
    for (int64_t at = 140; at < 192; at += 4) offsets.push_back(at);
    const int64_t tables = m.expected.dataStart - 8 * int64_t{m.expected.frameCount};
    for (int32_t entry = 0; entry < 2 * m.expected.frameCount; ++entry)
        offsets.push_back(tables + 4 * entry);
    return offsets;
}

std::vector<Seed> MakeSeeds() {
    std::vector<Seed> seeds;
    auto siv = [&](const char* name, const SivFamilyParams& p) {
        WrittenMovie m = WriteSivFamilyMovie(p);
        std::vector<int64_t> numbers = SivFamilyNumbers(m, p.kind == MovieKind::VPK);
        seeds.push_back({name, std::move(m), std::move(numbers)});
    };
    auto xvd = [&](const char* name, const XvdParams& p) {
        WrittenMovie m = WriteXvdMovie(p);
        std::vector<int64_t> numbers = XvdNumbers(m);
        seeds.push_back({name, std::move(m), std::move(numbers)});
    };
    siv("SiV PCM", {.frameCount = 2,
                    .vsyncsPerFrame = 1,
                    .soundFormat = fixtures::kSiv22050Mono,
                    .comment = "s"});
    siv("SjV ADPCM", {.kind = MovieKind::SjV,
                      .width = 16,
                      .height = 8,
                      .frameCount = 4,
                      .soundFormat = fixtures::kSiv15600Adpcm});
    siv("SjV stereo", {.kind = MovieKind::SjV,
                       .width = 14,
                       .height = 6,
                       .frameCount = 3,
                       .vsyncsPerFrame = 1,
                       .soundFormat = fixtures::kSiv32000Stereo,
                       .skipLength = 40});
    siv("VPK ADPCM", {.kind = MovieKind::VPK,
                      .frameCount = 3,
                      .soundFormat = fixtures::kSiv22050Stereo,
                      .vpkAdpcm69 = true,
                      .vpkAudioChunkBytes = 96});
    siv("VPK silent", {.kind = MovieKind::VPK, .frameCount = 2});
    xvd("XVD run, ADPCM",
        {.width = 16, .height = 8, .frameCount = 4, .soundCode = 1, .channels = 2});
    xvd("XVD per pixel, 8-bit", {.width = 12,
                                 .height = 4,
                                 .frameCount = 4,
                                 .timeBase = 15,
                                 .frameDuration = 1,
                                 .coding = XvdPictureCoding::PerPixel,
                                 .soundCode = 4});
    xvd("XVD uncoded, widened", {.width = 10,
                                 .height = 4,
                                 .widen = 1,
                                 .frameCount = 3,
                                 .coding = XvdPictureCoding::Uncoded,
                                 .soundCode = 7,
                                 .channels = 2});
    xvd("XVD tables last, ADPCM", {.width = 8,
                                   .height = 8,
                                   .frameCount = 3,
                                   .soundCode = 3,
                                   .soundSizes = {10, 400, 0},
                                   .tablesAfterChunks = true});
    return seeds;
}

std::vector<uint8_t> Mutate(const Seed& seed, std::mt19937& random) {
    std::vector<uint8_t> bytes = seed.movie.bytes;
    auto pick = [&](int64_t count) {
        return static_cast<int64_t>(random() % static_cast<uint64_t>(count));
    };
    const int kind = static_cast<int>(pick(4));
    if (kind == 0 || kind == 3) {
        for (int64_t flips = 1 + pick(8); flips > 0; --flips) {
            // Mostly in the header and tables, where a flip changes what the reader believes.
            const int64_t span =
                pick(3) == 0 ? static_cast<int64_t>(bytes.size())
                             : std::min<int64_t>(bytes.size(), seed.movie.expected.dataStart + 16);
            bytes[pick(span)] ^= static_cast<uint8_t>(1 + pick(255));
        }
    }
    if (kind == 1) bytes.resize(pick(static_cast<int64_t>(bytes.size())));
    if (kind == 2 || kind == 3) {
        constexpr uint32_t kValues[] = {0,          0xFFFFFFFF, 0x7FFFFFFF, 0x80000000,
                                        0x40000000, 0xFFFF,     1,          2};
        const int64_t at =
            seed.numberOffsets[pick(static_cast<int64_t>(seed.numberOffsets.size()))];
        uint32_t value = pick(3) == 0 ? static_cast<uint32_t>(random()) : kValues[pick(8)];
        if (pick(4) == 0) value = static_cast<uint32_t>(pick(4096));
        for (int i = 0; i < 4 && at + i < static_cast<int64_t>(bytes.size()); ++i) {
            bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        }
    }
    return bytes;
}

// What playback does with an open movie: the header picture, then every chunk read where the
// tick would read it, its sound converted, its picture decoded and converted into the slots.
void PlayThrough(MovieHarness& h, std::mt19937& random) {
    Movie& m = h.movie;
    MovieReader& reader = m.Reader();
    uint8_t* slot0 = m.FrameSlots()[0];
    uint8_t* slot1 = m.FrameSlots()[1];
    ConvertPicture(h.screen, m, reader.HeaderPicture(), slot0, slot1);

    const int32_t outBits = random() % 2 ? 16 : 8;
    const int32_t outRates[] = {m.SrcRate(), 11025, 22050, 44100};
    const int32_t outRate = outRates[random() % 4];
    const int32_t frameBytes = outBits / 8 * std::max(m.Channels(), 1);
    const int32_t capacity = 64 + static_cast<int32_t>(random() % 4096);
    TestWaveBuffers buffers(h.wave, outRate, outBits, capacity,
                            static_cast<int32_t>(random() % (capacity / frameBytes + 8)));
    h.wave.m_waveOpen = m.SrcRate() > 0 ? 1 : 0;
    reader.ResetSoundDecoder();

    const bool xvd = m.Kind() == MovieKind::XVD;
    const bool siv =
        m.Kind() == MovieKind::SiV || m.Kind() == MovieKind::SjV || m.Kind() == MovieKind::VPK;
    // SiV and SjV chunks are read where each frame's chunk starts, VPK and XVD in turn.
    const bool sequential = m.Kind() == MovieKind::VPK || xvd;
    if (sequential) reader.RewindToFirstChunk();
    ASSERT_TRUE(xvd || siv) << "unexpected kind";
    for (int32_t frame = 0; frame < m.FrameCount(); ++frame) {
        m.SetReadSlot(frame % m.RingSize());
        m.SetReadFrame(frame);
        const int waveIndex = h.wave.m_waveIndex;
        if (!sequential) {
            const SivFamilyReaderTestPeer peer = fixtures::Siv(m);
            EXPECT_TRUE(m.File().Seek(peer.DataStart() + int64_t{frame} * peer.ChunkBytes()));
        }
        ASSERT_EQ(reader.ReadChunk(), 1);
        if (xvd && h.wave.m_waveOpen) {
            ASSERT_LE(h.wave.m_waveLength[waveIndex], capacity);
        }
        reader.DecodeChunk(m.ReadSlot());
        if (const uint8_t* picture = reader.DecodedPicture(m.ReadSlot())) {
            ConvertPicture(h.screen, m, picture, slot0, slot1);
        }
    }
}

// The bytes of a chunk as the reader sizes it, from whichever reader the movie has.
int32_t ChunkBytesOf(const Movie& m) {
    if (m.Kind() == MovieKind::XVD) return fixtures::Xvd(m).ChunkBytes();
    return fixtures::Siv(m).ChunkBytes();
}

TEST(MovieFuzz, DamagedMoviesOpenCleanlyOrNotAtAll) {
    const std::vector<Seed> seeds = MakeSeeds();
    const int screenBits[] = {8, 16, 24, 32};
    std::mt19937 random(20240607);
    int opened = 0;
    for (size_t s = 0; s < seeds.size(); ++s) {
        const Seed& seed = seeds[s];
        SCOPED_TRACE(seed.name);
        MovieHarness pristine;
        ASSERT_TRUE(pristine.Open(seed.movie.bytes));
        for (int bits : screenBits) {
            MovieHarness h(bits);
            for (int i = 0; i < kMutationsPerSeed / 4; ++i) {
                const std::vector<uint8_t> bytes = Mutate(seed, random);
                if (h.Open(bytes)) {
                    ++opened;
                    EXPECT_LE(ChunkBytesOf(h.movie), h.movie.RingSlotBytes());
                    PlayThrough(h, random);
                    if (testing::Test::HasFatalFailure()) return;
                } else {
                    // The reader went with its header picture and tables.
                    ASSERT_FALSE(h.movie.IsOpen());
                    ASSERT_FALSE(h.movie.File().IsOpen());
                    ASSERT_FALSE(h.movie.ChunkRingBlock());
                }
                h.movie.CloseMovie();
            }
            // No header may talk the reader into an allocation the file cannot back.
            EXPECT_TRUE(h.notifier.messages.empty());
        }
    }
    RecordProperty("opened", opened);
    // The mutations must leave enough movies readable for the chunk paths to be exercised.
    EXPECT_GT(opened, static_cast<int>(seeds.size()) * kMutationsPerSeed / 10);
}

}  // namespace
}  // namespace pelmora
