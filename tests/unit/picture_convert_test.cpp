#include "video/picture_convert.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace pelmora {
namespace {

constexpr uint8_t kUntouched = 0xAA;

uint16_t MoviePixel(uint32_t r5, uint32_t g5, uint32_t b5, uint32_t low = 0) {
    return static_cast<uint16_t>(g5 << 11 | r5 << 6 | b5 << 1 | low);
}

// Rows of big-endian pixels, top row first.
std::vector<uint8_t> Picture(const std::vector<std::vector<uint16_t>>& rows) {
    std::vector<uint8_t> bytes;
    for (const auto& row : rows) {
        for (uint16_t pixel : row) {
            bytes.push_back(static_cast<uint8_t>(pixel >> 8));
            bytes.push_back(static_cast<uint8_t>(pixel));
        }
    }
    return bytes;
}

std::vector<uint8_t> UniformPicture(int width, int height, uint16_t pixel) {
    return Picture(std::vector<std::vector<uint16_t>>(height, std::vector<uint16_t>(width, pixel)));
}

int BytesPerPixel(int screenBits) {
    return screenBits == 15 ? 2 : screenBits / 8;
}

struct Conversion {
    std::unique_ptr<ScreenFormat> screen = std::make_unique<ScreenFormat>();
    PictureGeometry geometry;
    std::vector<uint8_t> slot0, slot1;

    Conversion(int screenBits, int width, int height, int widen, int extraStride = 0)
        : Conversion(DisplayFormatForBits(screenBits), width, height, widen, extraStride) {}

    Conversion(const DisplayPixelFormat& display, int width, int height, int widen,
               int extraStride) {
        SilentNotifier notifier;
        EXPECT_TRUE(screen->ProbeScreenFormat(display, notifier));
        geometry.m_width = width;
        geometry.m_height = height;
        geometry.m_widen = widen;
        geometry.m_displayWidth = width * (4 + widen) / 4;
        geometry.m_displayHeight = height;
        geometry.m_stride = RowStride(screen->m_nScreenBits, geometry.m_displayWidth) + extraStride;
        slot0.assign(static_cast<size_t>(height) * geometry.m_stride, kUntouched);
        slot1 = slot0;
    }

    void Run(const std::vector<uint8_t>& picture) {
        ConvertPicture(*screen, geometry, picture.data(), slot0.data(), slot1.data());
    }

    // Pixels of a slot row (counted from the start of the slot), little-endian.
    std::vector<uint32_t> Row(const std::vector<uint8_t>& slot, int row, int pixels) const {
        const int bytes = BytesPerPixel(screen->m_nScreenBits);
        std::vector<uint32_t> values;
        for (int x = 0; x < pixels; ++x) {
            uint32_t value = 0;
            for (int b = 0; b < bytes; ++b) {
                value |= uint32_t{slot[row * geometry.m_stride + x * bytes + b]} << (8 * b);
            }
            values.push_back(value);
        }
        return values;
    }

    // How many leading bytes of a slot row were written.
    int WrittenBytes(const std::vector<uint8_t>& slot, int row) const {
        int last = -1;
        for (int b = 0; b < geometry.m_stride; ++b) {
            if (slot[row * geometry.m_stride + b] != kUntouched) last = b;
        }
        return last + 1;
    }
};

// The second source row is all 0x0001 and 0xFFFF so that every depth's entries are known.
struct TrueColourCase {
    int screenBits;
    int widen;
    std::vector<uint32_t> slot0Top, slot0Bottom;  // slot rows 1 and 0
    std::vector<uint32_t> slot1Top, slot1Bottom;
};

TEST(ConvertPicture, TrueColourRowsComeOutBottomUpAndWidened) {
    const std::vector<uint8_t> picture =
        Picture({{0xFFFF, 0x07C0, 0xF800, 0x003E}, {0x0001, 0x0001, 0xFFFF, 0x0000}});
    const std::vector<uint32_t> rgbTop = {0xFCFCFC, 0xF80000, 0x00F800, 0x0000F8};
    const std::vector<uint32_t> rgbBottom = {0x040404, 0x040404, 0xFCFCFC, 0};
    const TrueColourCase cases[] = {
        {16,
         0,
         {0xFFFF, 0xF800, 0x07C0, 0x001F},
         {0x0020, 0x0020, 0xFFFF, 0},
         {0xFFFF, 0xF800, 0x07C0, 0x001F},
         {0x0020, 0x0020, 0xFFFF, 0}},
        {16,
         1,
         {0xFFFF, 0xF800, 0x07C0, 0x001F, 0x001F},
         {0x0020, 0x0020, 0xFFFF, 0, 0},
         {0xFFFF, 0xF800, 0x07C0, 0x001F},
         {0x0020, 0x0020, 0xFFFF, 0}},
        {15,
         1,
         {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x001F},
         {0, 0, 0x7FFF, 0, 0},
         {0x7FFF, 0x7C00, 0x03E0, 0x001F},
         {0, 0, 0x7FFF, 0}},
        {24, 0, rgbTop, rgbBottom, rgbTop, rgbBottom},
        {24,
         1,
         {0xFCFCFC, 0xF80000, 0x7C7C00, 0x00F800, 0x0000F8},
         {0x040404, 0x040404, 0x808080, 0xFCFCFC, 0},
         rgbTop,
         rgbBottom},
        {32, 0, rgbTop, rgbBottom, rgbTop, rgbBottom},
        {32,
         1,
         {0xFCFCFC, 0xF80000, 0x7C7C00, 0x00F800, 0x0000F8},
         {0x040404, 0x040404, 0x808080, 0xFCFCFC, 0},
         rgbTop,
         rgbBottom},
    };
    for (const auto& c : cases) {
        Conversion conversion(c.screenBits, 4, 2, c.widen);
        conversion.Run(picture);
        const int shown = conversion.geometry.m_displayWidth;
        SCOPED_TRACE(testing::Message() << c.screenBits << " bits, widen " << c.widen);
        EXPECT_EQ(conversion.Row(conversion.slot0, 1, shown), c.slot0Top);
        EXPECT_EQ(conversion.Row(conversion.slot0, 0, shown), c.slot0Bottom);
        EXPECT_EQ(conversion.Row(conversion.slot1, 1, 4), c.slot1Top);
        EXPECT_EQ(conversion.Row(conversion.slot1, 0, 4), c.slot1Bottom);
    }
}

TEST(ConvertPicture, WritesWholeGroupsOnly) {
    const struct {
        int width, widen, slot0Pixels, slot1Pixels;
    } cases[] = {{128, 1, 160, 128}, {128, 0, 128, 128}, {6, 0, 4, 4},
                 {7, 1, 5, 4},       {3, 1, 0, 0},       {9, 1, 10, 8}};
    for (int screenBits : {8, 16, 24, 32}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << screenBits << " bits, width " << c.width << ", widen " << c.widen);
            Conversion conversion(screenBits, c.width, 3, c.widen, 8);
            // Converts to index 0 or to a pixel with no byte equal to the untouched mark.
            conversion.Run(UniformPicture(c.width, 3, 0x0001));
            const int bytes = BytesPerPixel(screenBits);
            for (int row = 0; row < 3; ++row) {
                EXPECT_EQ(conversion.WrittenBytes(conversion.slot0, row), c.slot0Pixels * bytes);
                EXPECT_EQ(conversion.WrittenBytes(conversion.slot1, row), c.slot1Pixels * bytes);
            }
        }
    }
}

TEST(ConvertPicture, RefusesGeometryThatDoesNotFitTheSlots) {
    Conversion conversion(16, 8, 2, 1);
    conversion.geometry.m_stride = 18;  // five-for-four needs 20 bytes a row
    conversion.Run(UniformPicture(8, 2, 0xFFFF));
    EXPECT_EQ(conversion.WrittenBytes(conversion.slot0, 0), 0);
    conversion.geometry.m_stride = 20;
    conversion.geometry.m_displayHeight = 1;
    conversion.Run(UniformPicture(8, 2, 0xFFFF));
    EXPECT_EQ(conversion.WrittenBytes(conversion.slot0, 0), 0);
}

TEST(ConvertPicture, EightBitDitheringPerChannel) {
    const struct {
        uint16_t pixel;
        std::vector<uint32_t> indices;
    } cases[] = {
        {MoviePixel(12, 0, 0), {1, 2, 1, 2, 1, 2, 1, 2}},
        {MoviePixel(4, 2, 4), {0, 37, 0, 37, 0, 37, 0, 37}},
        {MoviePixel(31, 31, 31, 1), {127, 127, 127, 127, 127, 127, 127, 127}},
        {MoviePixel(0, 0, 0), {0, 0, 0, 0, 0, 0, 0, 0}},
        {MoviePixel(0, 6, 0), {4, 8, 4, 8, 4, 8, 4, 8}},
        {MoviePixel(0, 0, 12), {32, 64, 32, 64, 32, 64, 32, 64}},
    };
    for (const auto& c : cases) {
        Conversion conversion(8, 8, 1, 0);
        conversion.Run(UniformPicture(8, 1, c.pixel));
        EXPECT_EQ(conversion.Row(conversion.slot1, 0, 8), c.indices) << std::hex << c.pixel;
        EXPECT_EQ(conversion.Row(conversion.slot0, 0, 8), c.indices) << std::hex << c.pixel;
    }
}

TEST(ConvertPicture, EightBitErrorsCarryAcrossRowsAndDropOnOverflow) {
    Conversion rows(8, 4, 2, 0);
    rows.Run(UniformPicture(4, 2, MoviePixel(3, 0, 0)));
    EXPECT_EQ(rows.Row(rows.slot1, 1, 4), (std::vector<uint32_t>{0, 0, 1, 0}));
    EXPECT_EQ(rows.Row(rows.slot1, 0, 4), (std::vector<uint32_t>{0, 1, 0, 1}));

    // Red 31 after an error of 7: level 3, and the error starts again from 0.
    Conversion overflow(8, 4, 1, 0);
    overflow.Run(Picture(
        {{MoviePixel(7, 0, 0), MoviePixel(31, 0, 0), MoviePixel(7, 0, 0), MoviePixel(1, 0, 0)}}));
    EXPECT_EQ(overflow.Row(overflow.slot1, 0, 4), (std::vector<uint32_t>{0, 3, 0, 1}));
}

TEST(ConvertPicture, EightBitFifthPixelIsDitheredAgainForSlotZeroOnly) {
    Conversion conversion(8, 8, 1, 1);
    conversion.Run(UniformPicture(8, 1, MoviePixel(12, 0, 0)));
    EXPECT_EQ(conversion.Row(conversion.slot0, 0, 10),
              (std::vector<uint32_t>{1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));
    EXPECT_EQ(conversion.Row(conversion.slot1, 0, 8),
              (std::vector<uint32_t>{1, 2, 1, 2, 2, 1, 2, 1}));
}

// The conversion written out pixel by pixel from the screen's rule, for the randomised
// comparison below.
void ReferenceConvert(const ScreenFormat& screen, const PictureGeometry& geometry,
                      const std::vector<uint8_t>& picture, std::vector<uint8_t>& slot0,
                      std::vector<uint8_t>& slot1) {
    const int bytes = BytesPerPixel(screen.m_nScreenBits);
    const ConvRule& rule = screen.m_convRule;
    uint32_t errors[3] = {0, 0, 0};  // red, green, blue
    const auto dither = [&](uint32_t entry) {
        uint32_t levels[3];
        for (int c = 0; c < 3; ++c) {
            const int shift = c == 1 ? 2 : 3;
            const uint32_t sum = errors[c] + ((entry >> (8 * c)) & 0xFF);
            levels[c] = sum > 31 ? (c == 1 ? 7 : 3) : sum >> shift;
            errors[c] = sum > 31 ? 0 : sum & ((1u << shift) - 1);
        }
        return 32 * levels[2] + 4 * levels[1] + levels[0];
    };
    const auto put = [&](std::vector<uint8_t>& slot, int row, int x, uint32_t value) {
        for (int b = 0; b < bytes; ++b) {
            slot[static_cast<size_t>(row) * geometry.m_stride + x * bytes + b] =
                static_cast<uint8_t>(value >> (8 * b));
        }
    };
    const int groups = geometry.m_width / 4;
    for (int r = 0; r < geometry.m_height; ++r) {
        const int row = geometry.m_height - 1 - r;
        for (int g = 0; g < groups; ++g) {
            uint32_t q[4];
            for (int i = 0; i < 4; ++i) {
                const size_t at = (static_cast<size_t>(r) * geometry.m_width + 4 * g + i) * 2;
                q[i] = rule.FromPixel(uint32_t{picture[at]} << 8 | picture[at + 1]);
            }
            const int x0 = geometry.m_widen ? 5 * g : 4 * g;
            if (bytes == 1) {
                for (int i = 0; i < 4; ++i) {
                    const uint32_t index = dither(q[i]);
                    put(slot1, row, 4 * g + i, index);
                    put(slot0, row, x0 + i, index);
                }
                if (geometry.m_widen) put(slot0, row, x0 + 4, dither(q[3]));
                continue;
            }
            for (int i = 0; i < 4; ++i) put(slot1, row, 4 * g + i, q[i]);
            if (!geometry.m_widen) {
                for (int i = 0; i < 4; ++i) put(slot0, row, x0 + i, q[i]);
            } else if (bytes == 2) {
                for (int i = 0; i < 5; ++i) put(slot0, row, x0 + i, q[i < 4 ? i : 3]);
            } else {
                const uint32_t middle = static_cast<uint32_t>((uint64_t{q[1]} + q[2]) >> 1);
                const uint32_t widened[5] = {q[0], q[1], middle, q[2], q[3]};
                for (int i = 0; i < 5; ++i) put(slot0, row, x0 + i, widened[i]);
            }
        }
    }
}

// Pictures of random pixels (some in long runs of one colour, some all bright so that the
// dither overflows often) at widths and heights around the converters' steps, every screen the
// program offers and two masks no probe gives, widened and not, with padded rows.
TEST(ConvertPicture, MatchesPixelByPixelConversionOnRandomPictures) {
    const DisplayPixelFormat screens[] = {
        DisplayFormatForBits(8),      DisplayFormatForBits(15), DisplayFormatForBits(16),
        DisplayFormatForBits(24),     DisplayFormatForBits(32), {32, 0x0000FF, 0x00FF00, 0xFF0000},
        {16, 0x001F, 0x07E0, 0xF800},
    };
    const struct {
        int width, height, extraStride;
    } sizes[] = {{4, 1, 0},   {8, 3, 4},   {12, 2, 0},   {16, 2, 12},  {20, 3, 0},
                 {28, 2, 4},  {36, 5, 0},  {60, 3, 8},   {64, 4, 0},   {100, 3, 4},
                 {124, 2, 0}, {128, 9, 0}, {131, 3, 4},  {252, 2, 0},  {256, 3, 12},
                 {259, 2, 0}, {260, 2, 4}, {322, 3, 0},  {516, 2, 8},  {1030, 2, 0},
                 {7, 4, 0},   {5, 2, 12},  {320, 17, 0}, {2052, 1, 4}, {36, 33, 0}};
    std::mt19937 engine(20261222);
    const auto random = [&engine] { return static_cast<uint32_t>(engine()); };
    for (const DisplayPixelFormat& display : screens) {
        for (const auto& size : sizes) {
            for (int widen = 0; widen < 2; ++widen) {
                for (int kind = 0; kind < 3; ++kind) {
                    SCOPED_TRACE(testing::Message()
                                 << display.bitsPerPixel << " bits, red mask " << std::hex
                                 << display.redMask << std::dec << ", " << size.width << " x "
                                 << size.height << ", widen " << widen << ", kind " << kind);
                    std::vector<uint8_t> picture(static_cast<size_t>(size.width) * size.height * 2);
                    uint32_t run = 0, pixel = 0;
                    for (size_t i = 0; i < picture.size(); i += 2) {
                        if (run == 0) {
                            pixel = random();
                            if (kind == 2) pixel |= 0xC630;  // every channel 24 or more
                            run = kind == 1 ? random() % 40 + 1 : 1;
                        }
                        --run;
                        picture[i] = static_cast<uint8_t>(pixel >> 8);
                        picture[i + 1] = static_cast<uint8_t>(pixel);
                    }
                    Conversion conversion(display, size.width, size.height, widen,
                                          size.extraStride);
                    conversion.Run(picture);
                    std::vector<uint8_t> slot0(conversion.slot0.size(), kUntouched);
                    std::vector<uint8_t> slot1 = slot0;
                    ReferenceConvert(*conversion.screen, conversion.geometry, picture, slot0,
                                     slot1);
                    ASSERT_EQ(conversion.slot0, slot0);
                    ASSERT_EQ(conversion.slot1, slot1);
                }
            }
        }
    }
}

}  // namespace
}  // namespace pelmora
