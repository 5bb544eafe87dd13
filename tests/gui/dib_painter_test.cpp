#include "ui/dib_painter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "video/picture_geometry.h"
#include "video/screen_format.h"

namespace pelmora {
namespace {

constexpr uint32_t kSentinel = 0x00A5C3E1;

// The colour a pixel of the format must show, worked out from the bytes on their own.
using ReferenceColour = std::function<uint32_t(const uint8_t* pixel)>;

uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return (red << 16) | (green << 8) | blue;
}
uint32_t Word16(const uint8_t* pixel) {
    return pixel[0] | (uint32_t{pixel[1]} << 8);
}
uint32_t Five(uint32_t value) {
    return (value << 3) | (value >> 2);
}
uint32_t Six(uint32_t value) {
    return (value << 2) | (value >> 4);
}

// The colour cube of 8-bit screens.
uint32_t CubeColour(const uint8_t* pixel) {
    const uint32_t index = pixel[0];
    if (index >= 128) return 0;
    return Rgb(64 * (index % 4) + 62, 32 * (index / 4 % 8) + 30, 64 * (index / 32) + 62);
}
uint32_t Colour555(const uint8_t* pixel) {
    const uint32_t p = Word16(pixel);
    return Rgb(Five((p >> 10) & 31), Five((p >> 5) & 31), Five(p & 31));
}
uint32_t Colour565(const uint8_t* pixel) {
    const uint32_t p = Word16(pixel);
    return Rgb(Five(p >> 11), Six((p >> 5) & 63), Five(p & 31));
}
uint32_t ColourBgr(const uint8_t* pixel) {
    return Rgb(pixel[2], pixel[1], pixel[0]);
}
// 32 bits with blue in the high byte and red in the low one.
uint32_t ColourRgbx(const uint8_t* pixel) {
    return Rgb(pixel[0], pixel[1], pixel[2]);
}

struct FormatCase {
    std::string name;
    int bitCount;
    std::function<void(BitmapInfo&)> adjust;  // on top of the probe's record
    ReferenceColour colour;
};

// The record the probe settles for PELMORA_SCREEN_BITS=`screenBits`, with the palette an open
// of a SiV-family movie puts in on 8-bit screens.
BitmapInfo ProbedBitmapInfo(int screenBits) {
    ScreenFormat screen;
    SilentNotifier notifier;
    EXPECT_TRUE(screen.ProbeScreenFormat(DisplayFormatForBits(screenBits), notifier));
    screen.ApplyPaletteToBitmapInfo();
    return *screen.m_pBitmapInfo;
}

std::vector<FormatCase> FormatCases() {
    const auto probed = [](int screenBits) {
        return [screenBits](BitmapInfo& info) { info = ProbedBitmapInfo(screenBits); };
    };
    return {
        {"Screen8", 8, probed(8), CubeColour},
        {"Screen15", 16, probed(15), Colour555},
        {"Screen16", 16, probed(16), Colour565},
        {"Screen24", 24, probed(24), ColourBgr},
        {"Screen32", 32, probed(32), ColourBgr},
        {"Plain16IsFiveFiveFive", 16,
         [](BitmapInfo& info) {
             info = ProbedBitmapInfo(16);
             info.bmiHeader.biCompression = kBiRgb;
         },
         Colour555},
        {"Plain32", 32,
         [](BitmapInfo& info) {
             info = ProbedBitmapInfo(32);
             info.bmiHeader.biCompression = kBiRgb;
         },
         ColourBgr},
        {"Masks32RedLow", 32,
         [](BitmapInfo& info) {
             info = ProbedBitmapInfo(32);
             info.SetMask(0, 0x0000FF);
             info.SetMask(1, 0x00FF00);
             info.SetMask(2, 0xFF0000);
         },
         ColourRgbx},
    };
}

void PrintTo(const FormatCase& format, std::ostream* out) {
    *out << format.name;
}

const FormatCase& CaseNamed(const std::string& name) {
    static const std::vector<FormatCase> cases = FormatCases();
    for (const FormatCase& c : cases) {
        if (c.name == name) return c;
    }
    throw std::invalid_argument(name);
}

// A DIB of random bytes (padding included) in the case's format.
struct TestDib {
    TestDib(const FormatCase& format, int32_t pictureWidth, int32_t pictureHeight) {
        width = pictureWidth;
        height = pictureHeight;
        format.adjust(info);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        stride = RowStride(format.bitCount, width);
        bits.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
        std::mt19937 random(static_cast<uint32_t>(width * 7919 + format.bitCount));
        for (uint8_t& byte : bits) byte = static_cast<uint8_t>(random());
        bytesPerPixel = format.bitCount / 8;
    }
    DibImage Image() const { return DibImage{&info, bits.data(), width, height, stride}; }
    // Pixel (column, row) with row 0 the top row on the screen.
    const uint8_t* PixelFromTop(int32_t column, int32_t row) const {
        return bits.data() + static_cast<size_t>(height - 1 - row) * stride +
               static_cast<size_t>(column) * bytesPerPixel;
    }

    BitmapInfo info{};
    std::vector<uint8_t> bits;
    int32_t width = 0, height = 0, stride = 0, bytesPerPixel = 0;
};

struct Canvas {
    Canvas(int32_t width, int32_t height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                  cairo_surface_destroy),
          context(cairo_create(surface.get()), cairo_destroy) {
        cairo_set_source_rgb(context.get(), ((kSentinel >> 16) & 0xFF) / 255.0,
                             ((kSentinel >> 8) & 0xFF) / 255.0, (kSentinel & 0xFF) / 255.0);
        cairo_paint(context.get());
    }
    uint32_t At(int32_t x, int32_t y) {
        cairo_surface_flush(surface.get());
        const uint8_t* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        uint32_t value = 0;
        std::memcpy(&value, data + static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x),
                    sizeof value);
        return value & 0xFFFFFF;
    }
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface;
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context;
};

// The two ways a picture leaves the painter: painted through cairo, or finished at the
// destination's size in memory of the caller's (rows as long as the canvas's).
enum class Way { Paint, Scale };
constexpr Way kWays[] = {Way::Paint, Way::Scale};
const char* NameOf(Way way) {
    return way == Way::Paint ? "Paint" : "Scale";
}

bool Render(Way way, DibPainter& painter, Canvas& canvas, const DibImage& image,
            int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth, int32_t destHeight) {
    if (way == Way::Paint) {
        return painter.Paint(canvas.context.get(), image, sourceWidth, sourceHeight, destWidth,
                             destHeight);
    }
    cairo_surface_t* surface = canvas.surface.get();
    cairo_surface_flush(surface);
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    const int32_t stride = cairo_image_surface_get_stride(surface) / 4;
    const bool done =
        painter.Scale(image, sourceWidth, sourceHeight, destWidth, destHeight, pixels, stride);
    cairo_surface_mark_dirty(surface);
    return done;
}

// Every destination pixel shows the source pixel the floor rule picks for it.
void ExpectFloorRulePicture(Canvas& canvas, const TestDib& dib, const ReferenceColour& colour,
                            int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth,
                            int32_t destHeight) {
    int mismatches = 0;
    for (int32_t y = 0; y < destHeight; ++y) {
        for (int32_t x = 0; x < destWidth; ++x) {
            const int32_t column = static_cast<int32_t>(int64_t{x} * sourceWidth / destWidth);
            const int32_t fromTop = static_cast<int32_t>(int64_t{y} * sourceHeight / destHeight);
            // The source rectangle is the bottom part of a taller image.
            const int32_t row = dib.height - sourceHeight + fromTop;
            const uint32_t expected = colour(dib.PixelFromTop(column, row));
            const uint32_t painted = canvas.At(x, y);
            if (painted != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << std::hex << painted
                              << " instead of " << expected << " from source (" << std::dec
                              << column << ", " << row << ")";
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

class DibPainterFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(DibPainterFormats, EveryZoomShowsEachSourcePixelAsASquare) {
    // An odd width, so that rows carry padding bytes the painter must skip.
    const TestDib dib(GetParam(), 13, 7);
    for (const Way way : kWays) {
        DibPainter painter;
        for (int zoom = 1; zoom <= 4; ++zoom) {
            SCOPED_TRACE(std::string(NameOf(way)) + " zoom " + std::to_string(zoom));
            Canvas canvas(13 * zoom, 7 * zoom);
            ASSERT_TRUE(Render(way, painter, canvas, dib.Image(), 13, 7, 13 * zoom, 7 * zoom));
            ExpectFloorRulePicture(canvas, dib, GetParam().colour, 13, 7, 13 * zoom, 7 * zoom);
        }
    }
}

// A widened movie's unstretched picture: 128 columns of a 160-pixel-wide slot, widened to the
// display width at every zoom, with columns picked by the floor rule.
TEST_P(DibPainterFormats, UnstretchedPictureIsWidenedToTheDisplayWidth) {
    const TestDib dib(GetParam(), 160, 120);
    for (const Way way : kWays) {
        DibPainter painter;
        for (int zoom = 1; zoom <= 4; ++zoom) {
            SCOPED_TRACE(std::string(NameOf(way)) + " zoom " + std::to_string(zoom));
            Canvas canvas(160 * zoom, 120 * zoom);
            ASSERT_TRUE(
                Render(way, painter, canvas, dib.Image(), 128, 120, 160 * zoom, 120 * zoom));
            ExpectFloorRulePicture(canvas, dib, GetParam().colour, 128, 120, 160 * zoom,
                                   120 * zoom);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, DibPainterFormats, testing::ValuesIn(FormatCases()),
                         [](const auto& paramInfo) { return paramInfo.param.name; });

TEST(DibPainter, FourColumnsShowAsFiveWithTheFirstOneDoubled) {
    TestDib dib(CaseNamed("Screen32"), 8, 1);
    for (int32_t column = 0; column < 8; ++column) {
        uint8_t* pixel = dib.bits.data() + 4 * column;
        pixel[0] = static_cast<uint8_t>(column);
    }
    for (const Way way : kWays) {
        SCOPED_TRACE(NameOf(way));
        Canvas canvas(10, 1);
        DibPainter painter;
        ASSERT_TRUE(Render(way, painter, canvas, dib.Image(), 8, 1, 10, 1));
        const uint32_t expected[10] = {0, 0, 1, 2, 3, 4, 4, 5, 6, 7};
        for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(canvas.At(x, 0) & 0xFF, expected[x]) << x;
    }
}

TEST(DibPainter, ASecondPaintAfterASizeChangeUsesTheNewSize) {
    const FormatCase format = CaseNamed("Screen16");
    const TestDib small(format, 5, 3);
    const TestDib large(format, 160, 120);
    for (const Way way : kWays) {
        SCOPED_TRACE(NameOf(way));
        DibPainter painter;
        Canvas first(10, 6);
        ASSERT_TRUE(Render(way, painter, first, small.Image(), 5, 3, 10, 6));
        Canvas second(200, 120);
        ASSERT_TRUE(Render(way, painter, second, large.Image(), 128, 120, 200, 120));
        ExpectFloorRulePicture(second, large, format.colour, 128, 120, 200, 120);
        Canvas third(15, 9);
        ASSERT_TRUE(Render(way, painter, third, small.Image(), 5, 3, 15, 9));
        ExpectFloorRulePicture(third, small, format.colour, 5, 3, 15, 9);
    }
}

TEST(DibPainter, RefusesWhatItCannotShowAndPaintsNothing) {
    const FormatCase format = CaseNamed("Screen32");
    struct Case {
        const char* name;
        std::function<void(DibImage&, BitmapInfo&)> spoil;
        int32_t sourceWidth = 4, sourceHeight = 4;
    };
    const Case cases[] = {
        {"four bits", [](DibImage&, BitmapInfo& info) { info.bmiHeader.biBitCount = 4; }},
        {"no bit count", [](DibImage&, BitmapInfo& info) { info.bmiHeader.biBitCount = 0; }},
        {"run-length coded",
         [](DibImage&, BitmapInfo& info) {
             info.bmiHeader.biBitCount = 8;
             info.bmiHeader.biCompression = 1;
         }},
        {"masks on 24 bits",
         [](DibImage&, BitmapInfo& info) {
             info.bmiHeader.biBitCount = 24;
             info.bmiHeader.biCompression = kBiBitfields;
         }},
        {"no bits", [](DibImage& image, BitmapInfo&) { image.bits = nullptr; }},
        {"no bitmap info", [](DibImage& image, BitmapInfo&) { image.info = nullptr; }},
        {"rows too short", [](DibImage& image, BitmapInfo&) { image.stride = 12; }},
        {"wider than the image", [](DibImage&, BitmapInfo&) {}, 5, 4},
        {"taller than the image", [](DibImage&, BitmapInfo&) {}, 4, 5},
        {"empty", [](DibImage&, BitmapInfo&) {}, 0, 4},
    };
    for (const Way way : kWays) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(NameOf(way)) + " " + c.name);
            TestDib dib(format, 4, 4);
            DibImage image = dib.Image();
            c.spoil(image, dib.info);
            Canvas canvas(8, 8);
            DibPainter painter;
            EXPECT_FALSE(Render(way, painter, canvas, image, c.sourceWidth, c.sourceHeight, 8, 8));
            for (int32_t y = 0; y < 8; ++y) {
                for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(canvas.At(x, y), kSentinel);
            }
        }
    }
}

}  // namespace
}  // namespace pelmora
