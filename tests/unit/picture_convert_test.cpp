#include "video/picture_convert.h"

#include <gtest/gtest.h>

#include <memory>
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

    Conversion(int screenBits, int width, int height, int widen, int extraStride = 0) {
        SilentNotifier notifier;
        EXPECT_TRUE(screen->ProbeScreenFormat(DisplayFormatForBits(screenBits), notifier));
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

}  // namespace
}  // namespace pelmora
