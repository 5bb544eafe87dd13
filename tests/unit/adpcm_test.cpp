#include "audio/adpcm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

constexpr uint8_t kUntouched = 0xEE;

// The six-0x77 run from the reset state: the predictor passes 32767 and wraps.
const Samples kSix77{30, 93, 229, 523, 1154, 2511, 5421, 11655, 25008, -20982, -1436, 18110};

Samples FromLe16(const Bytes& bytes) {
    Samples samples;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return samples;
}

Bytes Le16(const Samples& samples) {
    Bytes bytes;
    for (int16_t sample : samples) {
        bytes.push_back(static_cast<uint8_t>(sample));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
    }
    return bytes;
}

// 8-bit output is the predictor's high byte with its sign bit flipped.
Bytes To8(const Samples& samples) {
    Bytes bytes;
    for (int16_t sample : samples) {
        bytes.push_back(static_cast<uint8_t>((static_cast<uint16_t>(sample) >> 8) ^ 0x80));
    }
    return bytes;
}

// The table is 141 KB: keep it off the stack.
std::unique_ptr<AdpcmDecoder> MakeDecoder(AudioCoding coding) {
    auto decoder = std::make_unique<AdpcmDecoder>();
    if (coding == AudioCoding::Adpcm69) decoder->BuildAdpcm69Table();
    if (coding == AudioCoding::Adpcm49) decoder->BuildAdpcm49Table();
    decoder->Reset();
    return decoder;
}

struct MonoCase {
    const char* what;
    AudioCoding coding;
    Bytes bytes;
    Samples expected;
    int32_t finalRow;
};

const MonoCase kMonoCases[] = {
    {"69 zeros", AudioCoding::Adpcm69, {0x00, 0x00}, {2, 4, 6, 8}, 0},
    {"69 largest positive", AudioCoding::Adpcm69, {0x77}, {30, 93}, 16},
    {"69 smallest negative", AudioCoding::Adpcm69, {0x88}, {-2, -4}, 0},
    {"69 wraps and stops at the last row",
     AudioCoding::Adpcm69,
     {0x77, 0x77, 0x77, 0x77, 0x77, 0x77},
     kSix77,
     68},
    {"49 zeros", AudioCoding::Adpcm49, {0x00, 0x00}, {16, 32, 48, 64}, 0},
    {"49 low nibble first", AudioCoding::Adpcm49, {0x07}, {240, 272}, 7},
    {"49 high nibble second", AudioCoding::Adpcm49, {0x70}, {16, 256}, 8},
    {"49 both largest", AudioCoding::Adpcm49, {0x77}, {240, 744}, 16},
    {"49 negative low nibble", AudioCoding::Adpcm49, {0x08}, {-16, 0}, 0},
};

TEST(Adpcm, DecodesMonoFromTheResetState) {
    for (const MonoCase& c : kMonoCases) {
        SCOPED_TRACE(c.what);
        const int64_t count = static_cast<int64_t>(c.bytes.size());
        auto decoder = MakeDecoder(c.coding);
        Bytes wide(4 * c.bytes.size());
        decoder->DecodeAdpcm16(count, c.bytes.data(), wide.data(), 1);
        EXPECT_EQ(FromLe16(wide), c.expected);
        EXPECT_EQ(decoder->m_adpcmState[0], c.finalRow);
        EXPECT_EQ(decoder->m_adpcmValue[0], static_cast<uint16_t>(c.expected.back()));

        // One byte per call continues where the last call stopped.
        decoder->Reset();
        Bytes piecewise(4 * c.bytes.size());
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            decoder->DecodeAdpcm16(1, &c.bytes[i], piecewise.data() + 4 * i, 1);
        }
        EXPECT_EQ(piecewise, wide);

        decoder->Reset();
        Bytes narrow(2 * c.bytes.size());
        decoder->DecodeAdpcm8(count, c.bytes.data(), narrow.data(), 1);
        EXPECT_EQ(narrow, To8(c.expected));
    }
}

TEST(Adpcm, StereoAlternatesBytesAndInterleavesSamples) {
    auto decoder = MakeDecoder(AudioCoding::Adpcm69);
    const Bytes bytes{0x00, 0x88, 0x00, 0x88};
    Bytes wide(16);
    decoder->DecodeAdpcm16(4, bytes.data(), wide.data(), 2);
    EXPECT_EQ(FromLe16(wide), (Samples{2, -2, 4, -4, 6, -6, 8, -8}));

    decoder->Reset();
    Bytes narrow(8);
    decoder->DecodeAdpcm8(4, bytes.data(), narrow.data(), 2);
    EXPECT_EQ(narrow, To8({2, -2, 4, -4, 6, -6, 8, -8}));
}

TEST(Adpcm, StereoIgnoresAnOddLastByte) {
    auto decoder = MakeDecoder(AudioCoding::Adpcm69);
    const Bytes bytes{0x77, 0x88, 0x00};
    Bytes dst(8);  // exactly one pair's samples
    decoder->DecodeAdpcm16(3, bytes.data(), dst.data(), 2);
    EXPECT_EQ(FromLe16(dst), (Samples{30, -2, 93, -4}));
    EXPECT_EQ(decoder->m_adpcmState[0], 16);
    EXPECT_EQ(decoder->m_adpcmValue[0], 93u);
    EXPECT_EQ(decoder->m_adpcmValue[1], static_cast<uint16_t>(-4));
}

TEST(Adpcm, ResetClearsBothChannels) {
    auto decoder = MakeDecoder(AudioCoding::Adpcm69);
    const Bytes bytes{0x77, 0x77};
    Bytes dst(8);
    decoder->DecodeAdpcm16(2, bytes.data(), dst.data(), 2);
    decoder->Reset();
    EXPECT_EQ(decoder->m_adpcmValue, (std::array<uint32_t, 2>{0, 0}));
    EXPECT_EQ(decoder->m_adpcmState, (std::array<int32_t, 2>{0, 0}));
}

TEST(Adpcm, OtherChannelCountsDecodeNothing) {
    auto decoder = MakeDecoder(AudioCoding::Adpcm69);
    const Bytes bytes{0x77, 0x77, 0x77};
    for (int channels : {0, 3, -1}) {
        Bytes dst(12, kUntouched);
        decoder->DecodeAdpcm16(3, bytes.data(), dst.data(), channels);
        EXPECT_EQ(dst, Bytes(12, kUntouched)) << channels;
    }
    EXPECT_EQ(decoder->m_adpcmState[0], 0);
}

TEST(Adpcm, Adpcm69NegativeDeltasRoundTowardMinusInfinity) {
    auto decoder = MakeDecoder(AudioCoding::Adpcm69);
    const auto& step17 = decoder->m_adpcmTable[1];
    EXPECT_EQ(step17[0x00].firstDelta, 2);
    EXPECT_EQ(step17[0x80].firstDelta, -3);
    EXPECT_EQ(step17[0x00].secondDelta, 2);  // the second sample uses row 0's step, 16
    EXPECT_EQ(step17[0x08].secondDelta, -2);
}

TEST(Adpcm, Adpcm49NegativeCodesMirrorPositiveOnes) {
    auto decoder = MakeDecoder(AudioCoding::Adpcm49);
    for (int row = 0; row <= 48; ++row) {
        for (int byte = 0; byte < 256; ++byte) {
            if (byte & 0x88) continue;
            const auto& entries = decoder->m_adpcmTable[row];
            ASSERT_EQ(entries[byte | 0x08].firstDelta, -entries[byte].firstDelta) << row;
            ASSERT_EQ(entries[byte | 0x80].secondDelta, -entries[byte].secondDelta) << row;
            ASSERT_EQ(entries[byte | 0x88].nextRow, entries[byte].nextRow) << row;
        }
    }
}

TEST(Adpcm, RowsStayWithinEachCodingsSteps) {
    struct Clamp {
        AudioCoding coding;
        int32_t lastRow;
    };
    for (const Clamp& c : {Clamp{AudioCoding::Adpcm69, 68}, Clamp{AudioCoding::Adpcm49, 48}}) {
        auto decoder = MakeDecoder(c.coding);
        for (int row = 0; row <= c.lastRow; ++row) {
            for (const AdpcmEntry& entry : decoder->m_adpcmTable[row]) {
                ASSERT_GE(entry.nextRow, 0);
                ASSERT_LE(entry.nextRow, c.lastRow);
            }
        }
        EXPECT_EQ(decoder->m_adpcmTable[c.lastRow][0x77].nextRow, c.lastRow);
        EXPECT_EQ(decoder->m_adpcmTable[0][0x00].nextRow, 0);
    }
}

TEST(Adpcm, Adpcm49LeavesTheRowsItNeverReaches) {
    auto decoder = MakeDecoder(AudioCoding::Adpcm69);
    const auto before = decoder->m_adpcmTable;
    decoder->BuildAdpcm49Table();
    for (int row = 49; row < kAdpcmRows; ++row) {
        for (int byte = 0; byte < 256; ++byte) {
            const AdpcmEntry& now = decoder->m_adpcmTable[row][byte];
            const AdpcmEntry& then = before[row][byte];
            ASSERT_EQ(now.firstDelta, then.firstDelta) << row;
            ASSERT_EQ(now.secondDelta, then.secondDelta) << row;
            ASSERT_EQ(now.nextRow, then.nextRow) << row;
        }
    }
    EXPECT_NE(decoder->m_adpcmTable[0][0x00].firstDelta, before[0][0x00].firstDelta);
}

// A chunk through DecodeAdpcmChunk with `dst` and `scratch` heap blocks of exactly their
// sizes; the scratch holds stale bytes, as it does after the previous chunk.
struct ChunkCase {
    const char* what;
    RateParams rates;
    int32_t outBits;
    Bytes bytes;
    int64_t dstBytes;
    int64_t scratchBytes;
    int32_t outFrames;
    Bytes expected;  // the bytes written; the rest of `dst` stays untouched
};

TEST(Adpcm, DecodesChunksWithinTheirBuffers) {
    const RateParams same{22050, 22050, 1};
    const RateParams up{11025, 22050, 1};
    const RateParams down{22050, 11025, 1};
    const ChunkCase cases[] = {
        {"silent movie", {0, 22050, 1}, 16, {0x77}, 8, 8, 4, {}},
        {"equal rates, 16-bit", same, 16, {0x00, 0x00}, 8, 0, 0, Le16({2, 4, 6, 8})},
        {"equal rates, 8-bit", same, 8, {0x77, 0x77}, 4, 0, 0, To8({30, 93, 229, 523})},
        {"equal rates, stereo", {22050, 22050, 2}, 16, {0x00, 0x88}, 8, 0, 0, Le16({2, -2, 4, -4})},
        {"up-sampled, 16-bit", up, 16, {0x00, 0x00}, 16, 8, 0, Le16({2, 2, 4, 4, 6, 6, 8, 8})},
        {"up-sampled, 8-bit",
         up,
         8,
         {0x77, 0x77},
         8,
         8,
         0,
         To8({30, 30, 93, 93, 229, 229, 523, 523})},
        {"down-sampled to the frames asked", down, 16, {0x00, 0x00}, 4, 8, 2, Le16({2, 6})},
        {"down-sampled, more frames asked than decoded",
         down,
         16,
         {0x00, 0x00},
         400,
         8,
         100,
         Le16({2, 6})},
        {"destination too small", same, 16, {0x00, 0x00, 0x00}, 6, 0, 0, Le16({2, 4})},
        {"destination too small, stereo pairs",
         {22050, 22050, 2},
         16,
         {0x00, 0x88, 0x00, 0x88},
         12,
         0,
         0,
         Le16({2, -2, 4, -4})},
        {"scratch too small", up, 16, {0x00, 0x00}, 16, 4, 0, Le16({2, 2, 4, 4})},
        {"resampled stereo, odd last byte",
         {11025, 22050, 2},
         16,
         {0x00, 0x88, 0x77},
         64,
         12,
         0,
         Le16({2, -2, 2, -2, 4, -4, 4, -4})},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoder = MakeDecoder(AudioCoding::Adpcm69);
        Bytes dst(static_cast<size_t>(c.dstBytes), kUntouched);
        Bytes scratch(static_cast<size_t>(c.scratchBytes), 0x55);
        decoder->DecodeAdpcmChunk(c.rates, c.outBits, static_cast<int64_t>(c.bytes.size()),
                                  c.bytes.data(), dst.data(), c.dstBytes, scratch.data(),
                                  c.scratchBytes, c.outFrames);
        Bytes expected = c.expected;
        expected.resize(dst.size(), kUntouched);
        EXPECT_EQ(dst, expected);
    }
}

}  // namespace
}  // namespace pelmora
