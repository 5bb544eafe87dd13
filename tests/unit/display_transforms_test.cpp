#include "video/display_transforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fixtures/row_by_row_turn.h"

namespace pelmora {
namespace {

PictureGeometry SlotGeometry(int32_t width, int32_t height, int bitCount) {
    PictureGeometry geometry;
    geometry.m_width = geometry.m_displayWidth = width;
    geometry.m_height = geometry.m_displayHeight = height;
    geometry.m_widen = 0;
    geometry.m_stride = RowStride(bitCount, width);
    return geometry;
}

size_t SlotBytes(const PictureGeometry& geometry) {
    return static_cast<size_t>(geometry.m_displayHeight) * geometry.m_stride;
}

// No byte is 0, so a pixel written as 0 never looks like a copied one.
std::vector<uint8_t> Pattern(const PictureGeometry& geometry) {
    std::vector<uint8_t> bytes(SlotBytes(geometry));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(1 + (i * 37) % 255);
    return bytes;
}

// Pixel j of row r, its bytes packed into one number (0 means all bytes 0).
uint32_t PixelAt(const std::vector<uint8_t>& slot, const PictureGeometry& geometry, int pixelSize,
                 int32_t j, int32_t r) {
    uint32_t value = 0;
    const size_t at =
        static_cast<size_t>(r) * geometry.m_stride + static_cast<size_t>(j) * pixelSize;
    for (int b = 0; b < pixelSize; ++b) value |= uint32_t{slot[at + b]} << (8 * b);
    return value;
}

constexpr uint8_t kUntouched = 0xEE;

TEST(TransformTables, HoldTheFixedPointSinesAndCosines) {
    const TransformTables& tables = GetTransformTables();
    const int32_t firstCos[] = {1024, 1014, 984, 935, 868};
    const int32_t firstSin[] = {0, 143, 282, 417, 543};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tables.m_rotCos[i], firstCos[i]) << i;
        EXPECT_EQ(tables.m_rotSin[i], firstSin[i]) << i;
    }
    EXPECT_EQ(tables.m_rotCos[18], -828);
    EXPECT_EQ(tables.m_rotCos[27], -829);
    EXPECT_EQ(tables.m_rotCos[45], 1024);
    EXPECT_EQ(tables.m_rotSin[45], 0);
    const std::array<int32_t, 16> spinScale = {0,   107, 213, 316, 417, 512,  602,  685,
                                               761, 828, 887, 935, 974, 1002, 1018, 1024};
    EXPECT_EQ(tables.m_spinScale, spinScale);
}

TEST(PixelSize, FollowsTheBitCountAndRefusesOthers) {
    const struct {
        int bitCount, pixelSize;
    } cases[] = {{8, 1}, {16, 2}, {24, 3}, {32, 4}, {0, 0}, {1, 0}, {4, 0}, {15, 0}, {64, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PixelSizeForBitCount(c.bitCount), c.pixelSize) << c.bitCount;
}

class TransformAtPixelSize : public testing::TestWithParam<int> {
  protected:
    int BitCount() const { return GetParam(); }
    int PixelSize() const { return GetParam() / 8; }
};

INSTANTIATE_TEST_SUITE_P(EveryScreenDepth, TransformAtPixelSize, testing::Values(8, 16, 24, 32));

TEST_P(TransformAtPixelSize, RotationByIndexZeroOrFortyFiveLeavesThePictureUnchanged) {
    const PictureGeometry geometry = SlotGeometry(9, 7, BitCount());
    const std::vector<uint8_t> source = Pattern(geometry);
    for (int index : {0, 45}) {
        std::vector<uint8_t> destination(SlotBytes(geometry), kUntouched);
        RotatePicture(geometry, BitCount(), index, source.data(), destination.data());
        for (int32_t r = 0; r < 7; ++r) {
            for (int32_t j = 0; j < 9; ++j) {
                ASSERT_EQ(PixelAt(destination, geometry, PixelSize(), j, r),
                          PixelAt(source, geometry, PixelSize(), j, r))
                    << "index " << index << " pixel " << j << "," << r;
            }
        }
    }
}

TEST_P(TransformAtPixelSize, RotationTurnsAboutTheCentreAndBlanksWhatFallsOutside) {
    const PictureGeometry geometry = SlotGeometry(160, 120, BitCount());
    const std::vector<uint8_t> source = Pattern(geometry);
    std::vector<uint8_t> destination(SlotBytes(geometry), kUntouched);
    RotatePicture(geometry, BitCount(), 11, source.data(), destination.data());
    auto at = [&](const std::vector<uint8_t>& slot, int32_t j, int32_t r) {
        return PixelAt(slot, geometry, PixelSize(), j, r);
    };
    EXPECT_EQ(at(destination, 0, 0), 0u);
    EXPECT_EQ(at(destination, 159, 0), 0u);
    EXPECT_EQ(at(destination, 0, 119), 0u);
    EXPECT_EQ(at(destination, 159, 119), 0u);
    EXPECT_EQ(at(destination, 80, 60), at(source, 80, 60));
    // About 88 degrees counter-clockwise: what lay ten rows below the centre is now ten columns
    // to its right. The shifts round down: -10230 >> 10 is -10 and -360 >> 10 is -1.
    EXPECT_EQ(at(destination, 90, 60), at(source, 80, 50));
    EXPECT_EQ(at(destination, 70, 60), at(source, 79, 69));
}

TEST_P(TransformAtPixelSize, RotationAgreesWithTheDirectProductsAtEveryIndex) {
    const PictureGeometry geometry = SlotGeometry(11, 7, BitCount());
    const std::vector<uint8_t> source = Pattern(geometry);
    const TransformTables& tables = GetTransformTables();
    const int32_t cx = 5, cy = 3;
    for (int index = 0; index <= 45; ++index) {
        std::vector<uint8_t> destination(SlotBytes(geometry), kUntouched);
        RotatePicture(geometry, BitCount(), index, source.data(), destination.data());
        const int32_t c = tables.m_rotCos[index], s = tables.m_rotSin[index];
        for (int32_t y = 0; y < 7; ++y) {
            for (int32_t x = 0; x < 11; ++x) {
                const int32_t dx = x - cx, dy = y - cy;
                const int32_t sx = cx + ((dx * c + dy * s) >> 10);
                const int32_t sy = cy + ((dy * c - dx * s) >> 10);
                const bool inside = sx >= 0 && sx < 11 && sy >= 0 && sy < 7;
                ASSERT_EQ(PixelAt(destination, geometry, PixelSize(), x, y),
                          inside ? PixelAt(source, geometry, PixelSize(), sx, sy) : 0u)
                    << "index " << index << " pixel " << x << "," << y;
            }
        }
    }
}

// Every source byte differs from its neighbours' and none is zero, so a pixel taken from the
// wrong place, or blanked where it should not be, shows.
std::vector<uint8_t> DistinctPattern(size_t bytes) {
    std::vector<uint8_t> pattern(bytes);
    uint32_t state = 0x9E3779B9u;
    for (uint8_t& b : pattern) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(1 + (state >> 24) % 255);
    }
    return pattern;
}

TEST_P(TransformAtPixelSize, RotationTakesTheSamePixelsAsTheRowByRowTurn) {
    struct Shape {
        int32_t width, height, extraStride;
        bool widened;
    };
    // Single pixels, lines, odd sizes, sizes on either side of a multiple of 8, 16, 32 and 64,
    // widened rows, rows with spare bytes past the picture, and pictures whose columns, rows or
    // stride pass what 16 bits hold.
    const Shape shapes[] = {
        {1, 1, 0, false},     {2, 1, 0, false},     {1, 2, 0, false},     {3, 3, 0, false},
        {1, 77, 0, false},    {77, 1, 0, false},    {2, 2, 0, false},     {13, 7, 0, false},
        {7, 13, 0, false},    {31, 33, 0, false},   {33, 31, 4, false},   {63, 17, 0, false},
        {65, 65, 12, false},  {97, 129, 0, false},  {128, 120, 0, true},  {127, 121, 8, true},
        {160, 120, 0, false}, {129, 3, 0, false},   {3, 129, 0, false},   {201, 150, 36, false},
        {40000, 3, 0, false}, {3, 40000, 0, false}, {9, 5, 33000, false},
    };
    for (const Shape& shape : shapes) {
        PictureGeometry geometry = SlotGeometry(shape.width, shape.height, BitCount());
        if (shape.widened) {
            geometry.m_widen = 1;
            geometry.m_displayWidth = shape.width * 5 / 4;
        }
        geometry.m_stride = RowStride(BitCount(), geometry.m_displayWidth) + shape.extraStride;
        const std::vector<uint8_t> source = DistinctPattern(SlotBytes(geometry));
        for (int index = 0; index <= kRotationSteps; ++index) {
            std::vector<uint8_t> expected(SlotBytes(geometry), kUntouched);
            std::vector<uint8_t> turned = expected;
            fixtures::RowByRowTurn(geometry, PixelSize(), index, source.data(), expected.data());
            RotatePicture(geometry, BitCount(), index, source.data(), turned.data());
            ASSERT_EQ(turned, expected)
                << geometry.m_displayWidth << "x" << geometry.m_displayHeight << " stride "
                << geometry.m_stride << " index " << index;
        }
    }
}

TEST(Transforms, RotationOfRowsNarrowerThanThePictureMatchesTheRowByRowTurn) {
    // The stride holds fewer pixels than the width claims: the turn is of the pixels that fit.
    for (const int bitCount : {8, 16, 24, 32}) {
        PictureGeometry geometry = SlotGeometry(90, 37, bitCount);
        geometry.m_stride = RowStride(bitCount, 41) + 1;
        const std::vector<uint8_t> source = DistinctPattern(SlotBytes(geometry));
        for (int index = 0; index <= kRotationSteps; ++index) {
            std::vector<uint8_t> expected(SlotBytes(geometry), kUntouched);
            std::vector<uint8_t> turned = expected;
            fixtures::RowByRowTurn(geometry, bitCount / 8, index, source.data(), expected.data());
            RotatePicture(geometry, bitCount, index, source.data(), turned.data());
            ASSERT_EQ(turned, expected) << bitCount << " bits, index " << index;
        }
    }
}

TEST_P(TransformAtPixelSize, FlipsAndHalfTurnMirrorOnlyTheGivenWidth) {
    // Rows of 7 pixels, of which the first 5 are flipped (the unstretched picture of a widened
    // slot is narrower than its rows).
    const PictureGeometry geometry = SlotGeometry(7, 3, BitCount());
    const int32_t width = 5;
    const std::vector<uint8_t> source = Pattern(geometry);
    std::vector<uint8_t> flipped(SlotBytes(geometry), kUntouched);
    std::vector<uint8_t> turned(SlotBytes(geometry), kUntouched);
    FlipPictureHorizontal(geometry, BitCount(), width, source.data(), flipped.data());
    RotatePicture180(geometry, BitCount(), width, source.data(), turned.data());
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t j = 0; j < width; ++j) {
            EXPECT_EQ(PixelAt(flipped, geometry, PixelSize(), j, r),
                      PixelAt(source, geometry, PixelSize(), width - 1 - j, r));
            EXPECT_EQ(PixelAt(turned, geometry, PixelSize(), j, r),
                      PixelAt(source, geometry, PixelSize(), width - 1 - j, 2 - r));
        }
        for (size_t b = static_cast<size_t>(width) * PixelSize(); b < size_t(geometry.m_stride);
             ++b) {
            EXPECT_EQ(flipped[r * geometry.m_stride + b], kUntouched);
            EXPECT_EQ(turned[r * geometry.m_stride + b], kUntouched);
        }
    }
}

TEST_P(TransformAtPixelSize, VerticalFlipCopiesWholeRows) {
    const PictureGeometry geometry = SlotGeometry(5, 4, BitCount());
    const std::vector<uint8_t> source = Pattern(geometry);
    std::vector<uint8_t> destination(SlotBytes(geometry), kUntouched);
    FlipPictureVertical(geometry, source.data(), destination.data());
    const size_t stride = geometry.m_stride;
    for (size_t r = 0; r < 4; ++r) {
        EXPECT_TRUE(std::equal(destination.begin() + r * stride,
                               destination.begin() + (r + 1) * stride,
                               source.begin() + (3 - r) * stride))
            << "row " << r;
    }
}

// Which source column (or row) lands at each of 8 places; -1 is a pixel (row) of zeros.
struct SpinCase {
    int32_t step;
    std::array<int, 8> picked;
};
const SpinCase kSpinCases[] = {
    {0, {-1, -1, -1, -1, -1, -1, -1, -1}},   // edge on: nothing shown
    {1, {-1, -1, -1, -1, -1, -1, -1, -1}},   // 107 * 8 >> 10 = 0
    {3, {-1, -1, -1, 3, 7, -1, -1, -1}},     // two of eight, centred
    {5, {-1, -1, 1, 3, 5, 7, -1, -1}},       // half width, front side
    {15, {0, 1, 2, 3, 4, 5, 6, 7}},          // facing: whole width
    {25, {-1, -1, 1, 3, 5, 7, -1, -1}},      // narrowing again on the front
    {30, {-1, -1, -1, -1, -1, -1, -1, -1}},  // edge on
    {35, {-1, -1, 6, 4, 2, 0, -1, -1}},      // half width, back side mirrored
    {45, {7, 6, 5, 4, 3, 2, 1, 0}},          // back side facing
    {59, {-1, -1, -1, -1, -1, -1, -1, -1}},
};

TEST_P(TransformAtPixelSize, HorizontalSpinPicksEvenlySpacedColumnsCentred) {
    const PictureGeometry geometry = SlotGeometry(8, 2, BitCount());
    const std::vector<uint8_t> source = Pattern(geometry);
    for (const SpinCase& c : kSpinCases) {
        std::vector<uint8_t> destination(SlotBytes(geometry), kUntouched);
        SpinPictureHorizontal(geometry, BitCount(), c.step, source.data(), destination.data());
        for (int32_t r = 0; r < 2; ++r) {
            for (int32_t j = 0; j < 8; ++j) {
                const int from = c.picked[j];
                EXPECT_EQ(PixelAt(destination, geometry, PixelSize(), j, r),
                          from < 0 ? 0u : PixelAt(source, geometry, PixelSize(), from, r))
                    << "step " << c.step << " column " << j << " row " << r;
            }
        }
    }
}

TEST_P(TransformAtPixelSize, VerticalSpinPicksEvenlySpacedRowsCentred) {
    const PictureGeometry geometry = SlotGeometry(3, 8, BitCount());
    const std::vector<uint8_t> source = Pattern(geometry);
    const size_t stride = geometry.m_stride;
    for (const SpinCase& c : kSpinCases) {
        std::vector<uint8_t> destination(SlotBytes(geometry), kUntouched);
        SpinPictureVertical(geometry, c.step, source.data(), destination.data());
        for (size_t r = 0; r < 8; ++r) {
            const auto row = destination.begin() + r * stride;
            const int from = c.picked[r];
            if (from < 0) {
                EXPECT_TRUE(std::all_of(row, row + stride, [](uint8_t b) { return b == 0; }))
                    << "step " << c.step << " row " << r;
            } else {
                EXPECT_TRUE(std::equal(row, row + stride, source.begin() + from * stride))
                    << "step " << c.step << " row " << r;
            }
        }
    }
}

TEST(Transforms, OtherBitCountsLeaveTheDestinationUntouchedButRowsStillFlip) {
    for (int bitCount : {0, 4, 15, 64}) {
        const PictureGeometry geometry = SlotGeometry(8, 4, 32);
        const std::vector<uint8_t> source = Pattern(geometry);
        const std::vector<uint8_t> untouched(SlotBytes(geometry), kUntouched);
        std::vector<uint8_t> destination = untouched;
        RotatePicture(geometry, bitCount, 11, source.data(), destination.data());
        FlipPictureHorizontal(geometry, bitCount, 8, source.data(), destination.data());
        RotatePicture180(geometry, bitCount, 8, source.data(), destination.data());
        SpinPictureHorizontal(geometry, bitCount, 5, source.data(), destination.data());
        EXPECT_EQ(destination, untouched) << bitCount;
        FlipPictureVertical(geometry, source.data(), destination.data());
        EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + geometry.m_stride,
                               source.end() - geometry.m_stride));
    }
}

TEST(Transforms, RefuseIndicesStepsAndSlotsOutsideTheirRange) {
    const PictureGeometry geometry = SlotGeometry(8, 4, 32);
    const std::vector<uint8_t> source = Pattern(geometry);
    const std::vector<uint8_t> untouched(SlotBytes(geometry), kUntouched);
    std::vector<uint8_t> destination = untouched;
    for (int32_t index : {-1, 46, 1000}) {
        RotatePicture(geometry, 32, index, source.data(), destination.data());
    }
    for (int32_t step : {-1, -30, 60, 1000}) {
        SpinPictureHorizontal(geometry, 32, step, source.data(), destination.data());
        SpinPictureVertical(geometry, step, source.data(), destination.data());
    }
    EXPECT_EQ(destination, untouched);

    RotatePicture(geometry, 32, 3, nullptr, destination.data());
    FlipPictureVertical(geometry, nullptr, destination.data());
    FlipPictureHorizontal(geometry, 32, 8, nullptr, destination.data());
    RotatePicture180(geometry, 32, 8, nullptr, destination.data());
    SpinPictureHorizontal(geometry, 32, 5, nullptr, destination.data());
    SpinPictureVertical(geometry, 5, nullptr, destination.data());
    EXPECT_EQ(destination, untouched);
    RotatePicture(geometry, 32, 3, source.data(), nullptr);
    FlipPictureVertical(geometry, source.data(), nullptr);
    FlipPictureHorizontal(geometry, 32, 8, source.data(), nullptr);
    RotatePicture180(geometry, 32, 8, source.data(), nullptr);
    SpinPictureHorizontal(geometry, 32, 5, source.data(), nullptr);
    SpinPictureVertical(geometry, 5, source.data(), nullptr);
}

TEST(Transforms, NeverWriteBeyondARowThatIsNarrowerThanThePicture) {
    // 160 pixels claimed but only 10 fit in the stride: every transform stays inside its slot.
    PictureGeometry geometry = SlotGeometry(160, 4, 32);
    geometry.m_stride = 40;
    const size_t slotBytes = SlotBytes(geometry);
    const size_t guard = 64;
    const std::vector<uint8_t> source = Pattern(geometry);
    std::vector<uint8_t> destination(slotBytes + guard, kUntouched);
    for (int32_t index = 0; index <= 45; ++index) {
        RotatePicture(geometry, 32, index, source.data(), destination.data());
    }
    FlipPictureHorizontal(geometry, 32, 160, source.data(), destination.data());
    RotatePicture180(geometry, 32, 160, source.data(), destination.data());
    for (int32_t step = 0; step < 60; ++step) {
        SpinPictureHorizontal(geometry, 32, step, source.data(), destination.data());
        SpinPictureVertical(geometry, step, source.data(), destination.data());
    }
    FlipPictureVertical(geometry, source.data(), destination.data());
    EXPECT_TRUE(std::all_of(destination.begin() + slotBytes, destination.end(),
                            [](uint8_t b) { return b == kUntouched; }));
}

TEST(Transforms, EmptyGeometryWritesNothing) {
    // The row transforms (vertical flip and spin) do not look at the width.
    const struct {
        int32_t width, height, stride;
        bool rowsToo;
    } cases[] = {{0, 4, 32, false}, {-8, 4, 32, false}, {8, 0, 32, true},
                 {8, -4, 32, true}, {8, 4, 0, true},    {8, 4, -32, true}};
    for (const auto& c : cases) {
        PictureGeometry geometry = SlotGeometry(8, 4, 32);
        const std::vector<uint8_t> source = Pattern(geometry);
        const std::vector<uint8_t> untouched(SlotBytes(geometry), kUntouched);
        geometry.m_displayWidth = c.width;
        geometry.m_displayHeight = c.height;
        geometry.m_stride = c.stride;
        std::vector<uint8_t> destination = untouched;
        RotatePicture(geometry, 32, 3, source.data(), destination.data());
        FlipPictureHorizontal(geometry, 32, c.width, source.data(), destination.data());
        RotatePicture180(geometry, 32, c.width, source.data(), destination.data());
        SpinPictureHorizontal(geometry, 32, 15, source.data(), destination.data());
        if (c.rowsToo) {
            FlipPictureVertical(geometry, source.data(), destination.data());
            SpinPictureVertical(geometry, 15, source.data(), destination.data());
        }
        EXPECT_EQ(destination, untouched) << c.width << "x" << c.height << " stride " << c.stride;
    }
}

}  // namespace
}  // namespace pelmora
