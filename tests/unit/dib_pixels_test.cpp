#include "movie/vfw/dib_pixels.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fixtures/dib_check.h"

namespace pelmora {
namespace {

using fixtures::DibFormatCase;
using fixtures::DibMismatch;
using fixtures::DibOutputFormat;
using fixtures::DibOutputFormats;
using fixtures::FilledDib;
using fixtures::MakeDibOutput;
using fixtures::Rgb;
using fixtures::RgbPicture;

constexpr uint8_t kUntouched = 0xA5;

uint8_t Widen5(uint32_t v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}
uint8_t Widen6(uint32_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// An uncompressed source format and the colour each stored pixel stands for.
struct SourceCase {
    const char* name;
    int bits;
    uint32_t compression;
    std::array<uint32_t, 3> masks;
    std::function<Rgb(uint32_t pixel, const BitmapInfo& source)> colour;
};

const SourceCase kSourceCases[] = {
    {"Palette8",
     8,
     kBiRgb,
     {},
     [](uint32_t p, const BitmapInfo& s) {
         const RgbQuad& q = s.bmiColors[p];
         return Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue};
     }},
    {"Rgb555Default",
     16,
     kBiRgb,
     {},
     [](uint32_t p, const BitmapInfo&) {
         return Rgb{Widen5((p >> 10) & 31), Widen5((p >> 5) & 31), Widen5(p & 31)};
     }},
    {"Rgb565",
     16,
     kBiBitfields,
     {0xF800, 0x07E0, 0x001F},
     [](uint32_t p, const BitmapInfo&) {
         return Rgb{Widen5(p >> 11), Widen6((p >> 5) & 63), Widen5(p & 31)};
     }},
    {"Bgr24",
     24,
     kBiRgb,
     {},
     [](uint32_t p, const BitmapInfo&) {
         return Rgb{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
     }},
    {"Bgrx32",
     32,
     kBiRgb,
     {},
     [](uint32_t p, const BitmapInfo&) {
         return Rgb{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
     }},
    {"Xbgr32Bitfields",
     32,
     kBiBitfields,
     {0xFF, 0xFF00, 0xFF0000},
     [](uint32_t p, const BitmapInfo&) {
         return Rgb{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)};
     }},
};

struct SourcePicture {
    BitmapInfo format{};
    std::vector<uint8_t> bits;
    RgbPicture colours;
};

// Random pixels (and an arbitrary colour table), with the padding bytes of each row set too.
SourcePicture MakeSource(const SourceCase& c, int width, int height, bool topDown) {
    SourcePicture source;
    BitmapInfoHeader& h = source.format.bmiHeader;
    h.biWidth = width;
    h.biHeight = topDown ? -height : height;
    h.biBitCount = static_cast<uint16_t>(c.bits);
    h.biCompression = c.compression;
    if (c.bits == 8) {
        for (int i = 0; i < 256; ++i) {
            source.format.bmiColors[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13), 0};
        }
    } else {
        for (int i = 0; i < 3; ++i) source.format.SetMask(i, c.masks[i]);
    }
    const int64_t stride = DibStride(width, c.bits);
    source.bits.assign(static_cast<size_t>(stride * height), 0xEE);
    source.colours = {width, height, {}};
    std::mt19937 random(11);
    const int bytesPerPixel = c.bits / 8;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = source.bits.data() + (topDown ? y : height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel =
                static_cast<uint32_t>(random()) & (c.bits == 32 ? 0xFFFFFFFFu : (1u << c.bits) - 1);
            for (int b = 0; b < bytesPerPixel; ++b) {
                row[x * bytesPerPixel + b] = static_cast<uint8_t>(pixel >> 8 * b);
            }
            source.colours.pixels.push_back(c.colour(pixel, source.format));
        }
    }
    return source;
}

TEST(ConvertDibPicture, ConvertsEverySourceDepthIntoEveryOutputFormat) {
    for (const SourceCase& sourceCase : kSourceCases) {
        for (bool topDown : {false, true}) {
            // 7 x 5 into 6 x 6: the output is cropped on the right and keeps its top row.
            const SourcePicture source = MakeSource(sourceCase, 7, 5, topDown);
            for (const DibFormatCase& outputCase : DibOutputFormats()) {
                SCOPED_TRACE(std::string(sourceCase.name) + (topDown ? " top-down" : "") +
                             " into " + outputCase.name);
                const BitmapInfo output = MakeDibOutput(outputCase, 6, 6);
                std::vector<uint8_t> dib = FilledDib(output, kUntouched);
                ASSERT_TRUE(ConvertDibPicture(source.format, source.bits.data(), source.bits.size(),
                                              output, dib.data()));
                EXPECT_EQ(DibMismatch(dib, output, outputCase, source.colours, kUntouched), "");
            }
        }
    }
}

// Rows are converted in vector steps of 32, 16, eight and four pixels, some of which load bytes
// beyond the pixels they take: every width around those steps (a 32-pixel step followed by a
// 16-pixel one included), the last row ending where the source does.
TEST(ConvertDibPicture, EveryWidthAroundTheVectorStepsConvertsExactly) {
    for (const SourceCase& sourceCase : kSourceCases) {
        for (int width = 1; width <= 50; ++width) {
            for (bool topDown : {false, true}) {
                const SourcePicture source = MakeSource(sourceCase, width, 3, topDown);
                for (const DibFormatCase& outputCase : DibOutputFormats()) {
                    SCOPED_TRACE(std::string(sourceCase.name) + " " + std::to_string(width) +
                                 (topDown ? " top-down" : "") + " into " + outputCase.name);
                    const BitmapInfo output = MakeDibOutput(outputCase, width, 3);
                    std::vector<uint8_t> dib = FilledDib(output, kUntouched);
                    ASSERT_TRUE(ConvertDibPicture(source.format, source.bits.data(),
                                                  source.bits.size(), output, dib.data()));
                    ASSERT_EQ(DibMismatch(dib, output, outputCase, source.colours, kUntouched), "");
                }
            }
        }
    }
}

// One converter for a run of pictures keeps what it built for the output format only while the
// format stays: a change of depth or masks between pictures is followed.
TEST(DibConverter, FollowsTheOutputFormatFromPictureToPicture) {
    DibConverter converter;
    const SourcePicture first = MakeSource(kSourceCases[3], 21, 4, false);
    const SourcePicture second = MakeSource(kSourceCases[0], 21, 4, true);
    for (const char* name : {"Bgrx32", "Bgrx32", "Xbgr32Bitfields", "Rgb565", "Bgr565", "Rgb555",
                             "Palette332", "TenBit32", "Bgrx32"}) {
        const DibFormatCase& outputCase = DibOutputFormat(name);
        const BitmapInfo output = MakeDibOutput(outputCase, 21, 4);
        for (const SourcePicture* source : {&first, &second}) {
            SCOPED_TRACE(std::string(name) + (source == &first ? " first" : " second"));
            std::vector<uint8_t> dib = FilledDib(output, kUntouched);
            ASSERT_TRUE(converter.Convert(source->format, source->bits.data(), source->bits.size(),
                                          output, dib.data()));
            EXPECT_EQ(DibMismatch(dib, output, outputCase, source->colours, kUntouched), "");
        }
    }
}

TEST(ConvertDibPicture, RefusesShortSourcesAndFormatsItCannotRead) {
    const SourcePicture source = MakeSource(kSourceCases[3], 7, 5, false);
    const BitmapInfo output = MakeDibOutput(DibOutputFormat("Bgrx32"), 7, 5);
    std::vector<uint8_t> dib = FilledDib(output, kUntouched);
    auto convert = [&](const BitmapInfo& from, size_t bytes, const BitmapInfo& to) {
        return ConvertDibPicture(from, source.bits.data(), bytes, to, dib.data());
    };
    EXPECT_FALSE(convert(source.format, source.bits.size() - 1, output));
    EXPECT_FALSE(ConvertDibPicture(source.format, nullptr, source.bits.size(), output, dib.data()));

    BitmapInfo fourBits = source.format;
    fourBits.bmiHeader.biBitCount = 4;
    BitmapInfo runLength = MakeSource(kSourceCases[0], 7, 5, false).format;
    runLength.bmiHeader.biCompression = 1;
    BitmapInfo noWidth = source.format;
    noWidth.bmiHeader.biWidth = 0;
    BitmapInfo tooTall = source.format;
    tooTall.bmiHeader.biHeight = -(kMaxDibDimension + 1);
    BitmapInfo zeroMask = MakeSource(kSourceCases[2], 7, 5, false).format;
    zeroMask.SetMask(2, 0);
    for (const BitmapInfo* format : {&fourBits, &runLength, &noWidth, &tooTall, &zeroMask}) {
        EXPECT_FALSE(convert(*format, source.bits.size(), output));
        EXPECT_FALSE(convert(source.format, source.bits.size(), *format));
    }
    // 8-bit output only in the colours the indices are packed for.
    BitmapInfo cube = MakeDibOutput(DibOutputFormat("Palette332"), 7, 5);
    cube.bmiColors[1] = RgbQuad{62, 30, 62, 0};
    EXPECT_FALSE(convert(source.format, source.bits.size(), cube));
    EXPECT_EQ(dib, FilledDib(output, kUntouched));
}

TEST(DibLayout, RowsAreWholeWordsAndANegativeHeightIsTopDown) {
    struct Case {
        int32_t width, height;
        uint16_t bits;
        int64_t stride;
        int rows;
        bool topDown;
    };
    for (const Case& c : {Case{61, 47, 8, 64, 47, false}, Case{61, -47, 16, 124, 47, true},
                          Case{61, 47, 24, 184, 47, false}, Case{61, 47, 32, 244, 47, false},
                          Case{1, 1, 24, 4, 1, false}}) {
        SCOPED_TRACE(c.bits);
        BitmapInfoHeader header;
        header.biWidth = c.width;
        header.biHeight = c.height;
        header.biBitCount = c.bits;
        DibLayout layout;
        ASSERT_TRUE(GetDibLayout(header, nullptr, layout));
        EXPECT_EQ(layout.stride, c.stride);
        EXPECT_EQ(layout.height, c.rows);
        EXPECT_EQ(layout.topDown, c.topDown);
        uint8_t bits[1] = {};
        EXPECT_EQ(layout.Row(bits, 0) - bits, c.topDown ? 0 : (c.rows - 1) * c.stride);
    }
}

}  // namespace
}  // namespace pelmora
