#include "audio/sample_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora {
namespace {

using Bytes = std::vector<uint8_t>;

// Prefilled into every destination; no converter output below produces it.
constexpr uint8_t kUntouched = 0xEE;

struct ConverterInfo {
    const char* name;
    SampleConverter convert;
    int inBytes;   // per source sample
    int outBytes;  // per output sample
    bool planar;
};

const ConverterInfo kConverters[] = {
    {"Be16To16", ConvertBe16To16, 2, 2, false},
    {"Be16To8", ConvertBe16To8, 2, 1, false},
    {"S8To8", ConvertS8To8, 1, 1, false},
    {"PlanarBe16To16", ConvertPlanarBe16To16, 2, 2, true},
    {"PlanarBe16To8", ConvertPlanarBe16To8, 2, 1, true},
    {"PlanarS8To8", ConvertPlanarS8To8, 1, 1, true},
    {"Le16To16", ConvertLe16To16, 2, 2, false},
    {"Le16To8", ConvertLe16To8, 2, 1, false},
    {"U8To8", ConvertU8To8, 1, 1, false},
};

// The source and the destination are heap blocks of exactly their sizes, so a read or write
// past either end is caught by AddressSanitizer.
Bytes Convert(SampleConverter convert, const RateParams& rates, const Bytes& src, int64_t dstBytes,
              int32_t outFrames) {
    const Bytes source = src;
    Bytes dst(static_cast<size_t>(dstBytes), kUntouched);
    convert(rates, source.data(), static_cast<int64_t>(source.size()), dst.data(), dstBytes,
            outFrames);
    return dst;
}

// Little-endian bytes of 16-bit samples.
Bytes Le16(std::initializer_list<int> samples) {
    Bytes bytes;
    for (int sample : samples) {
        bytes.push_back(static_cast<uint8_t>(sample));
        bytes.push_back(static_cast<uint8_t>(sample >> 8));
    }
    return bytes;
}

// How many leading bytes were written.
size_t WrittenBytes(const Bytes& dst) {
    size_t n = 0;
    while (n < dst.size() && dst[n] != kUntouched) ++n;
    return n;
}

struct ConvertCase {
    const char* what;
    SampleConverter convert;
    RateParams rates;
    Bytes src;
    int32_t outFrames;
    Bytes expected;
};

void RunCases(const std::vector<ConvertCase>& cases) {
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Convert(c.convert, c.rates, c.src, static_cast<int64_t>(c.expected.size()),
                          c.outFrames),
                  c.expected);
    }
}

constexpr RateParams kMonoSame{22050, 22050, 1};
constexpr RateParams kStereoSame{22050, 22050, 2};

TEST(SampleConvert, TransformsEachEncodingAtEqualRates) {
    RunCases({
        {"Be16To16 swaps bytes",
         ConvertBe16To16,
         kMonoSame,
         {0x80, 0x00, 0x7F, 0xFF, 0x12, 0x34},
         0,
         Le16({-32768, 32767, 0x1234})},
        {"Be16To8 keeps the high byte",
         ConvertBe16To8,
         kMonoSame,
         {0x80, 0x00, 0x7F, 0xFF, 0x00, 0x12, 0xFF, 0xFF},
         0,
         {0x00, 0xFF, 0x80, 0x7F}},
        {"S8To8 flips the sign bit",
         ConvertS8To8,
         kMonoSame,
         {0x00, 0x7F, 0x80, 0xFF},
         0,
         {0x80, 0xFF, 0x00, 0x7F}},
        {"Le16To16 copies",
         ConvertLe16To16,
         kMonoSame,
         {0x00, 0x80, 0xFF, 0x7F},
         0,
         {0x00, 0x80, 0xFF, 0x7F}},
        {"Le16To8 keeps the high byte",
         ConvertLe16To8,
         kMonoSame,
         {0x00, 0x80, 0xFF, 0x7F, 0x12, 0x00},
         0,
         {0x00, 0xFF, 0x80}},
        {"U8To8 copies",
         ConvertU8To8,
         kMonoSame,
         {0x00, 0x7F, 0x80, 0xFF},
         0,
         {0x00, 0x7F, 0x80, 0xFF}},
        {"PlanarBe16To16 mono is interleaved",
         ConvertPlanarBe16To16,
         kMonoSame,
         {0x00, 0x01, 0x00, 0x02},
         0,
         Le16({1, 2})},
        {"PlanarBe16To8 mono is interleaved",
         ConvertPlanarBe16To8,
         kMonoSame,
         {0x01, 0x00, 0x02, 0x00},
         0,
         {0x81, 0x82}},
        {"PlanarS8To8 mono is interleaved",
         ConvertPlanarS8To8,
         kMonoSame,
         {0x01, 0x02},
         0,
         {0x81, 0x82}},
        {"interleaved stereo converts a stray half frame too",
         ConvertBe16To16,
         kStereoSame,
         {0x00, 0x01, 0x00, 0x02, 0x00, 0x03},
         0,
         Le16({1, 2, 3})},
    });
}

TEST(SampleConvert, PlanarStereoInterleavesBothHalves) {
    RunCases({
        {"16-bit",
         ConvertPlanarBe16To16,
         kStereoSame,
         {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04},
         0,
         Le16({1, 3, 2, 4})},
        {"16 to 8-bit",
         ConvertPlanarBe16To8,
         kStereoSame,
         {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00},
         0,
         {0x81, 0x83, 0x82, 0x84}},
        {"8-bit",
         ConvertPlanarS8To8,
         kStereoSame,
         {0x01, 0x02, 0x03, 0x04},
         0,
         {0x81, 0x83, 0x82, 0x84}},
        // 10 bytes: the right half starts at byte 5, and each half holds two whole samples.
        {"odd-length chunk",
         ConvertPlanarBe16To16,
         kStereoSame,
         {0x00, 0x01, 0x00, 0x02, 0x99, 0x00, 0x03, 0x00, 0x04, 0x99},
         0,
         Le16({1, 3, 2, 4})},
    });
}

TEST(SampleConvert, ConvertsRatesByNearestNeighbour) {
    RunCases({
        {"11025 to 22050 writes every frame twice",
         ConvertU8To8,
         {11025, 22050, 1},
         {0, 1, 2, 3},
         0,
         {0, 0, 1, 1, 2, 2, 3, 3}},
        {"22050 to 11025 writes every other frame, as many as asked",
         ConvertU8To8,
         {22050, 11025, 1},
         {0, 1, 2, 3, 4, 5, 6, 7},
         3,
         {0, 2, 4}},
        {"24000 to 44100 writes the first frame twice",
         ConvertU8To8,
         {24000, 44100, 1},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         0,
         {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 7, 8, 8, 9, 9}},
        {"down-sampling keeps stereo frames whole",
         ConvertBe16To16,
         {44100, 22050, 2},
         {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8},
         2,
         Le16({1, 2, 5, 6})},
        {"a skipped planar frame advances both halves",
         ConvertPlanarS8To8,
         {22050, 11025, 2},
         {0, 1, 2, 3, 10, 11, 12, 13},
         2,
         {0x80, 0x8A, 0x82, 0x8C}},
        {"planar up-sampling",
         ConvertPlanarBe16To8,
         {11025, 22050, 2},
         {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00},
         0,
         {0x81, 0x83, 0x81, 0x83, 0x82, 0x84, 0x82, 0x84}},
        {"up-sampling ignores the output frame count",
         ConvertU8To8,
         {11025, 22050, 1},
         {5, 6},
         1,
         {5, 5, 6, 6}},
    });
}

TEST(SampleConvert, UpSamplingWritesTheCeilingOfTheRatio) {
    const RateParams pairs[] = {
        {24000, 44100, 1}, {11025, 22050, 1}, {8000, 22050, 1}, {22050, 44100, 1}};
    for (const RateParams& rates : pairs) {
        for (int frames = 1; frames <= 48; ++frames) {
            SCOPED_TRACE(std::to_string(rates.srcRate) + " to " + std::to_string(rates.outRate) +
                         ", " + std::to_string(frames) + " frames");
            Bytes src(frames);
            for (int i = 0; i < frames; ++i) src[i] = static_cast<uint8_t>(i);
            const int64_t ceiling =
                (int64_t{frames} * rates.outRate + rates.srcRate - 1) / rates.srcRate;
            const Bytes dst = Convert(ConvertU8To8, rates, src, ceiling + 4, 0);
            EXPECT_EQ(WrittenBytes(dst), static_cast<size_t>(ceiling));
            EXPECT_EQ(dst[1], 0) << "the first frame is written at least twice";
        }
    }
}

TEST(SampleConvert, AccumulatorStartsAfreshEachChunk) {
    const RateParams down{22050, 11025, 1};
    const Bytes src{7, 8, 9};
    EXPECT_EQ(Convert(ConvertU8To8, down, src, 1, 1), Bytes{7});
    EXPECT_EQ(Convert(ConvertU8To8, down, src, 1, 1), Bytes{7});
}

// One-valued sources give outputs that are never kUntouched, whatever the converter.
Bytes OnesFrames(const ConverterInfo& info, int channels, int frames) {
    return Bytes(static_cast<size_t>(info.inBytes) * channels * frames, 0x01);
}

TEST(SampleConvert, DownSamplingStopsWhereTheSourceEnds) {
    for (const ConverterInfo& info : kConverters) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::string(info.name) + " channels " + std::to_string(channels));
            const int64_t frameBytes = int64_t{info.outBytes} * channels;
            // Five source frames at half the rate hold frames 0, 2 and 4, not the 1000 asked.
            const Bytes dst = Convert(info.convert, {44100, 22050, channels},
                                      OnesFrames(info, channels, 5), 20 * frameBytes, 1000);
            EXPECT_EQ(WrittenBytes(dst), static_cast<size_t>(3 * frameBytes));
        }
    }
}

TEST(SampleConvert, StopsAtTheEndOfASmallDestination) {
    struct Bound {
        const char* what;
        RateParams rates;
        int32_t outFrames;
    };
    const Bound bounds[] = {
        {"up-sampling", {11025, 44100, 1}, 0},
        {"down-sampling", {44100, 11025, 1}, 1000},
        {"equal rates", {22050, 22050, 1}, 0},
    };
    for (const ConverterInfo& info : kConverters) {
        for (int channels : {1, 2}) {
            for (const Bound& bound : bounds) {
                SCOPED_TRACE(std::string(info.name) + " channels " + std::to_string(channels) +
                             " " + bound.what);
                RateParams rates = bound.rates;
                rates.channels = channels;
                const int64_t frameBytes = int64_t{info.outBytes} * channels;
                // Room for two and a half frames of the many the source would give.
                const int64_t dstBytes = 2 * frameBytes + frameBytes / 2;
                const Bytes dst = Convert(info.convert, rates, OnesFrames(info, channels, 64),
                                          dstBytes, bound.outFrames);
                // Resampling and planar sources write whole frames; interleaved sources at
                // equal rates write whole samples.
                const bool equal = rates.srcRate == rates.outRate && !info.planar;
                const int64_t expected =
                    equal ? dstBytes / info.outBytes * info.outBytes : 2 * frameBytes;
                EXPECT_EQ(WrittenBytes(dst), static_cast<size_t>(expected));
            }
        }
    }
}

TEST(SampleConvert, WritesNothingWithoutUsableParameters) {
    struct Useless {
        const char* what;
        RateParams rates;
        int sourceFrames;
        int32_t outFrames;
    };
    const Useless cases[] = {
        {"silent movie", {0, 22050, 1}, 8, 8},
        {"negative source rate", {-22050, 22050, 1}, 8, 8},
        {"no output rate", {22050, 0, 1}, 8, 8},
        {"negative output rate", {22050, -1, 1}, 8, 8},
        {"no channels", {22050, 22050, 0}, 8, 8},
        {"three channels", {22050, 11025, 3}, 8, 8},
        {"down-sampling to no frames", {44100, 22050, 1}, 8, 0},
        {"down-sampling to negative frames", {44100, 22050, 2}, 8, -5},
        {"empty chunk", {11025, 22050, 2}, 0, 8},
    };
    for (const ConverterInfo& info : kConverters) {
        for (const Useless& c : cases) {
            SCOPED_TRACE(std::string(info.name) + " " + c.what);
            const Bytes dst = Convert(info.convert, c.rates, OnesFrames(info, 2, c.sourceFrames),
                                      64, c.outFrames);
            EXPECT_EQ(WrittenBytes(dst), 0u);
        }
    }
}

}  // namespace
}  // namespace pelmora
