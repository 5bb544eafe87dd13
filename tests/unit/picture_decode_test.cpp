#include "video/picture_decode.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "fixtures/vpk_encoder.h"
#include "fixtures/xvd_encoder.h"

namespace pelmora {
namespace {

using fixtures::EncodeVpkPicture;
using fixtures::EncodeXvdPicture;
using fixtures::VpkNeighbourOffsets;
using fixtures::XvdNeighbourOffsets;
using Bytes = std::vector<uint8_t>;

constexpr int kVpkWidth = 128;

uint16_t PixelAt(const Bytes& picture, int64_t index) {
    return static_cast<uint16_t>(picture[2 * index] << 8 | picture[2 * index + 1]);
}

// Pictures compared pixel by pixel read better when they differ.
std::vector<uint16_t> Pixels(const Bytes& picture) {
    std::vector<uint16_t> pixels(picture.size() / 2);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = PixelAt(picture, i);
    return pixels;
}

void SetPixel(Bytes& picture, int64_t index, uint16_t value) {
    picture[2 * index] = static_cast<uint8_t>(value >> 8);
    picture[2 * index + 1] = static_cast<uint8_t>(value);
}

// Distinct pixels with the low bit clear, so that any of them can be a VPK literal.
Bytes PatternPicture(int64_t pixels, uint16_t seed) {
    Bytes picture(static_cast<size_t>(2 * pixels));
    for (int64_t i = 0; i < pixels; ++i) SetPixel(picture, i, static_cast<uint16_t>(seed + 2 * i));
    return picture;
}

Bytes RandomBytes(std::mt19937& random, size_t count) {
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

Bytes DecodeVpk(const Bytes& stream, Bytes picture) {
    const auto offsets = VpkNeighbourOffsets();
    DecodeVpkPicture(stream.data(), static_cast<int64_t>(stream.size()), picture.data(),
                     static_cast<int64_t>(picture.size()), offsets.data());
    return picture;
}

// The pair as two separate blocks of exactly one picture each, so that the sanitizer sees any
// access past either of them.
struct XvdPictures {
    Bytes a, b;
    XvdPicturePair pair;

    XvdPictures(const Bytes& current, const Bytes& other) : a(current), b(other) {
        pair.m_xvdPictureA = a.data();
        pair.m_xvdPictureB = b.data();
        pair.m_xvdPictures = a.data();
    }
    void Decode(const Bytes& chunk, int32_t width, int32_t height,
                const std::array<int32_t, 16>& offsets) {
        DecodeXvdPicture(chunk.data(), static_cast<int64_t>(chunk.size()), pair, width, height,
                         offsets.data());
    }
    void Decode(const Bytes& chunk, int32_t width, int32_t height) {
        Decode(chunk, width, height, XvdNeighbourOffsets(width));
    }
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// --- VPK ---------------------------------------------------------------------------------

TEST(DecodeVpkPicture, NibbleCodes) {
    const Bytes old = PatternPicture(kVpkWidth * 5, 0x1000);
    const auto oldAt = [&](int64_t i) { return PixelAt(old, i); };
    const Bytes skipTwoRows(kVpkWidth, 0x66);
    const struct {
        const char* what;
        Bytes stream;
        std::vector<std::pair<int, uint16_t>> changed;
    } cases[] = {
        {"0x66 keeps two pixels", {0x66, 0xD0, 0x12, 0x35}, {{2, 0x1234}}},
        {"high 13 starts a run, low ignored", {0xD7, 0xAB, 0xCD, 0xE0}, {{0, 0xABCC}}},
        {"a run ends at the pair with bit 0 set",
         {0xD0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x67, 0xE0},
         {{0, 0x1122}, {1, 0x3344}, {2, 0x5566}}},
        {"high 14 ends before its low nibble", {0xE7}, {}},
        {"low 14 ends after the high nibble's pixel", {0x7E, 0x77}, {{0, oldAt(1)}}},
        {"low 13 starts a run after the high pixel",
         {0x7D, 0x12, 0x35, 0xE0},
         {{0, oldAt(1)}, {1, 0x1234}}},
        {"a stream without 14 ends with its bytes", {0x77}, {{0, oldAt(1)}, {1, oldAt(2)}}},
        {"diamond neighbours two rows down",
         Concat({skipTwoRows, {0x0C, 0x4E}}),
         {{256, oldAt(0)}, {257, oldAt(257 + 256)}, {258, oldAt(0)}}},
        {"up-left, up, up-right, two right",
         Concat({skipTwoRows, {0x12, 0x38, 0x9A, 0xBE}}),
         {{256, oldAt(127)},
          {257, oldAt(129)},
          {258, oldAt(131)},
          {259, oldAt(261)},
          {260, oldAt(387)},
          {261, oldAt(389)},
          {262, oldAt(391)}}},
    };
    for (const auto& c : cases) {
        Bytes expected = old;
        for (const auto& [index, value] : c.changed) SetPixel(expected, index, value);
        EXPECT_EQ(Pixels(DecodeVpk(c.stream, old)), Pixels(expected)) << c.what;
    }
}

TEST(DecodeVpkPicture, StopsAtTheEdgesOfStreamAndPicture) {
    const Bytes old = PatternPicture(kVpkWidth * 3, 0x2000);
    const int64_t lastPixel = kVpkWidth * 3 - 1;
    const Bytes toLastPixel(lastPixel / 2, 0x66);  // to the last two pixels
    const struct {
        const char* what;
        Bytes stream;
        std::vector<std::pair<int64_t, uint16_t>> changed;
    } cases[] = {
        {"two rows up from the first row", {0x0E}, {}},
        {"one left of the first pixel", {0x5E}, {}},
        {"the stop keeps later codes from running", {0x70, 0x77}, {{0, PixelAt(old, 1)}}},
        {"two rows down from the last row",
         Concat({toLastPixel, {0x7C}}),
         {{lastPixel - 1, PixelAt(old, lastPixel)}}},
        {"a run cut inside a pair", {0xD0, 0x12, 0x34, 0x56}, {{0, 0x1234}}},
        {"a run cut before its first pair", {0xD0, 0x12}, {}},
        {"a run past the end of the picture",
         Concat({toLastPixel, {0xD0, 0xAA, 0xBC, 0xDD, 0xEE, 0x11, 0x23, 0xE0}}),
         {{lastPixel - 1, 0xAABC}, {lastPixel, 0xDDEE}}},
        {"skips past the end, then a copy", Concat({toLastPixel, {0x66, 0x66, 0x77}}), {}},
    };
    for (const auto& c : cases) {
        Bytes expected = old;
        for (const auto& [index, value] : c.changed) SetPixel(expected, index, value);
        EXPECT_EQ(Pixels(DecodeVpk(c.stream, old)), Pixels(expected)) << c.what;
    }
}

TEST(DecodeVpkPicture, HostileStreamsAndOffsetsStayInside) {
    std::mt19937 random(1234);
    std::array<int32_t, 16> offsets = VpkNeighbourOffsets();
    offsets[13] = INT32_MAX, offsets[14] = INT32_MIN, offsets[15] = INT32_MIN;
    for (int round = 0; round < 3000; ++round) {
        const Bytes stream = RandomBytes(random, random() % 700);
        Bytes picture = PatternPicture(1 + random() % (kVpkWidth * 4), 0x3000);
        if (round % 3 == 0) picture.push_back(0x55);  // an odd byte count
        if (round % 7 == 0) offsets[15] = static_cast<int32_t>(random());
        DecodeVpkPicture(stream.data(), static_cast<int64_t>(stream.size()), picture.data(),
                         static_cast<int64_t>(picture.size()), offsets.data());
    }
}

// --- XVD ---------------------------------------------------------------------------------

TEST(DecodeXvdPicture, PerPixelLiteralsStartAfterTheRoundedCodes) {
    constexpr int32_t kWidth = 128, kHeight = 120, kPixels = kWidth * kHeight;
    const Bytes literals = PatternPicture(kPixels, 0x0101);
    const Bytes chunk = Concat({{0, 0, 0, 0}, Bytes(7680, 0x00), literals});
    XvdPictures pictures(Bytes(2 * kPixels, 0x11), Bytes(2 * kPixels, 0x22));
    pictures.Decode(chunk, kWidth, kHeight);
    EXPECT_EQ(pictures.pair.m_xvdPictures, pictures.b.data());
    EXPECT_EQ(pictures.b, literals);

    // The next picture goes back into A, from B.
    pictures.Decode(Concat({{0, 0, 0, 0}, Bytes(7680, 0x55)}), kWidth, kHeight);
    EXPECT_EQ(pictures.pair.m_xvdPictures, pictures.a.data());
    EXPECT_EQ(pictures.a, literals);
}

TEST(DecodeXvdPicture, CodedPictures) {
    const Bytes reference = PatternPicture(128 * 4, 0x4000);
    const auto refAt = [&](int64_t i) { return PixelAt(reference, i); };
    Bytes copyTwoRows(16, 0x5F);  // 16 runs of 16 pixels, each from the same reference pixel
    const struct {
        const char* what;
        int32_t width, height;
        Bytes chunk;
        std::vector<uint16_t> expected;  // leading pixels of the new picture; the rest untouched
    } cases[] = {
        {"run byte 0xA3 copies four pixels from two rows above",
         128,
         4,
         Concat({{0, 0, 0, 17}, copyTwoRows, {0xA3}}),
         {}},
        {"odd L: literals overlap the last code byte",
         5,
         1,
         {0, 0, 0, 3, 0x01, 0x51, 0x50, 0x12, 0x34, 0x56},
         {0x5012, 0x3456, refAt(2), refAt(3), refAt(4)}},
        {"4k+1 pixels: the last code byte is the first literal",
         5,
         1,
         {0, 0, 0, 0, 0x55, 0x55, 0x05, 0xAB},
         {refAt(0), refAt(1), refAt(2), refAt(3), 0x05AB}},
        {"odd pixel count: the spare nibble makes nothing",
         3,
         1,
         {0, 0, 0, 0, 0x00, 0x50, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33},
         {0x1111, 0x2222, refAt(2)}},
        {"reference neighbours 1 to 9",
         4,
         3,
         {0, 0, 0, 0, 0x98, 0x76, 0x55, 0x12, 0x34, 0x55},
         {refAt(5), refAt(5), refAt(5), refAt(4), refAt(4), refAt(5), refAt(1), refAt(3), refAt(5),
          refAt(8), refAt(10), refAt(11)}},
        {"new neighbours 10 to 15",
         4,
         3,
         {0,    0,    0,    0,    0x00, 0x00, 0x00, 0xEF, 0xAB, 0xCD, 0x10,
          0x00, 0x20, 0x00, 0x30, 0x00, 0x40, 0x00, 0x50, 0x00, 0x60, 0x00},
         {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x5000, 0x5000, 0x1000, 0x5000, 0x5000,
          0x1000}},
    };
    for (const auto& c : cases) {
        const int64_t pixels = int64_t{c.width} * c.height;
        const Bytes ref(reference.begin(), reference.begin() + 2 * pixels);
        XvdPictures pictures(ref, Bytes(2 * pixels, 0xEE));
        pictures.Decode(c.chunk, c.width, c.height);
        Bytes expected(2 * pixels, 0xEE);
        for (size_t i = 0; i < c.expected.size(); ++i) SetPixel(expected, i, c.expected[i]);
        if (c.expected.empty()) {
            for (int i = 0; i < 256; ++i) SetPixel(expected, i, refAt(i));
            for (int i = 256; i < 260; ++i) SetPixel(expected, i, refAt(i - 256));
        }
        EXPECT_EQ(Pixels(pictures.b), Pixels(expected)) << c.what;
        EXPECT_EQ(pictures.pair.m_xvdPictures, pictures.b.data()) << c.what;
    }
}

TEST(DecodeXvdPicture, StopsWhereTheChunkOrThePictureEnds) {
    const Bytes reference = PatternPicture(12, 0x6000);
    const struct {
        const char* what;
        Bytes chunk;
        int madePixels;  // leading pixels taken from the reference; the rest untouched
    } cases[] = {
        {"up-left of the first pixel", {0, 0, 0, 0, 0x15, 0x55, 0x55}, 0},
        {"two left of the first pixel", {0, 0, 0, 16, 0xE0}, 0},
        {"below the last row", {0, 0, 0, 0, 0x55, 0x55, 0x55, 0x55, 0x55, 0x58}, 11},
        {"a run reaching below the last row", {0, 0, 0, 2, 0x5A, 0x83}, 11},
        {"literals missing", {0, 0, 0, 0, 0x55, 0x00, 0, 0, 0, 0, 0x12}, 2},
        {"codes cut short", {0, 0, 0, 4, 0x53}, 4},
        {"L larger than the chunk", {0xFF, 0xFF, 0xFF, 0xFF, 0x52, 0x50}, 4},
        {"no room for L", {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        XvdPictures pictures(reference, Bytes(24, 0xEE));
        pictures.Decode(c.chunk, 4, 3);
        Bytes expected(24, 0xEE);
        for (int i = 0; i < c.madePixels; ++i) SetPixel(expected, i, PixelAt(reference, i));
        EXPECT_EQ(Pixels(pictures.b), Pixels(expected)) << c.what;
        EXPECT_EQ(pictures.pair.m_xvdPictures, pictures.b.data()) << c.what;
    }
}

TEST(DecodeXvdPicture, HostileChunksAndOffsetsStayInside) {
    std::mt19937 random(99);
    for (int round = 0; round < 3000; ++round) {
        const auto width = static_cast<int32_t>(1 + random() % 40);
        const auto height = static_cast<int32_t>(1 + random() % 12);
        const size_t pictureBytes = size_t{2} * width * height;
        Bytes chunk = RandomBytes(random, random() % 1200);
        if (chunk.size() >= 4 && round % 2 == 0) chunk[0] = chunk[1] = chunk[2] = 0;
        if (chunk.size() >= 4 && round % 4 == 0) chunk[3] = 0;
        auto offsets = XvdNeighbourOffsets(width);
        if (round % 5 == 0) {
            for (int32_t& offset : offsets) offset = static_cast<int32_t>(random());
            offsets[7] = INT32_MIN, offsets[12] = INT32_MAX;
        }
        XvdPictures pictures(RandomBytes(random, pictureBytes), RandomBytes(random, pictureBytes));
        pictures.Decode(chunk, width, height, offsets);
    }
}

// --- Fixture encoders --------------------------------------------------------------------

// A next picture that keeps some pixels, moves others by a few places or rows, and makes up the
// rest; moved and made-up pixels keep bit 0 clear where no neighbour holds them.
Bytes NextPicture(const Bytes& previous, int32_t width, std::mt19937& random) {
    const int64_t pixels = static_cast<int64_t>(previous.size() / 2);
    Bytes next = previous;
    for (int64_t i = 0; i < pixels; ++i) {
        const int64_t from[] = {i + 1, i - 1, i + width, i - 2 * width};
        switch (random() % 6) {
            case 0:
            case 1:
                break;
            case 2:
            case 3:
            case 4: {
                const int64_t source = from[random() % 4];
                if (source >= 0 && source < pixels) SetPixel(next, i, PixelAt(previous, source));
                break;
            }
            default:
                SetPixel(next, i, static_cast<uint16_t>(random() & 0xFFFE));
        }
    }
    return next;
}

TEST(FixtureEncoders, VpkStreamsRebuildTheNextPicture) {
    std::mt19937 random(7);
    const auto offsets = VpkNeighbourOffsets();
    for (int rows : {1, 2, 5, 16}) {
        const Bytes previous = PatternPicture(kVpkWidth * rows, 0x0400);
        const Bytes next = NextPicture(previous, kVpkWidth, random);
        const auto stream = EncodeVpkPicture(previous, next, offsets);
        ASSERT_TRUE(stream) << rows;
        EXPECT_EQ(DecodeVpk(*stream, previous), next) << rows;
    }

    const Bytes previous = PatternPicture(kVpkWidth * 4, 0x0800);
    Bytes unchanged(kVpkWidth * 2, 0x66);
    unchanged.push_back(0xE0);
    EXPECT_EQ(EncodeVpkPicture(previous, previous, offsets), unchanged);

    // Every pixel taken from its right neighbour: one copy nibble each, no literals.
    Bytes shifted = previous;
    for (int64_t i = 0; i + 1 < kVpkWidth * 4; ++i) SetPixel(shifted, i, PixelAt(previous, i + 1));
    const auto copies = EncodeVpkPicture(previous, shifted, offsets);
    ASSERT_TRUE(copies);
    EXPECT_EQ(copies->size(), size_t{kVpkWidth * 2 + 1});
    EXPECT_EQ(DecodeVpk(*copies, previous), shifted);
}

// A stream cut anywhere makes a prefix of the next picture and leaves the rest as it was.
void ExpectPrefixOfNext(const Bytes& made, const Bytes& next, const Bytes& old, size_t cut) {
    size_t pixel = 0;
    while (pixel < next.size() / 2 && PixelAt(made, pixel) == PixelAt(next, pixel)) ++pixel;
    for (; pixel < next.size() / 2; ++pixel) {
        ASSERT_EQ(PixelAt(made, pixel), PixelAt(old, pixel)) << "cut at " << cut << ", " << pixel;
    }
}

TEST(FixtureEncoders, TruncatedStreamsMakeAPrefixOfTheNextPicture) {
    std::mt19937 random(5);
    const Bytes previous = PatternPicture(kVpkWidth * 6, 0x0200);
    const Bytes next = NextPicture(previous, kVpkWidth, random);
    const auto stream = EncodeVpkPicture(previous, next, VpkNeighbourOffsets());
    ASSERT_TRUE(stream);
    for (size_t cut = 0; cut <= stream->size(); ++cut) {
        const Bytes part(stream->begin(), stream->begin() + cut);
        ExpectPrefixOfNext(DecodeVpk(part, previous), next, previous, cut);
    }

    constexpr int32_t kWidth = 24, kHeight = 10;
    const Bytes reference = RandomBytes(random, 2 * kWidth * kHeight);
    const Bytes other = RandomBytes(random, reference.size());
    const Bytes nextXvd = NextPicture(reference, kWidth, random);
    for (bool runCoding : {false, true}) {
        const auto chunk = EncodeXvdPicture(reference, nextXvd, kWidth, kHeight,
                                            XvdNeighbourOffsets(kWidth), runCoding);
        ASSERT_TRUE(chunk);
        for (size_t cut = 0; cut <= chunk->size(); ++cut) {
            XvdPictures pictures(reference, other);
            pictures.Decode(Bytes(chunk->begin(), chunk->begin() + cut), kWidth, kHeight);
            ExpectPrefixOfNext(pictures.b, nextXvd, other, cut);
            if (cut == chunk->size()) {
                EXPECT_EQ(Pixels(pictures.b), Pixels(nextXvd));
            }
        }
    }
}

TEST(FixtureEncoders, VpkRefusesLiteralsWithBitZeroSet) {
    const auto offsets = VpkNeighbourOffsets();
    Bytes previous = PatternPicture(kVpkWidth * 2, 0x0400);
    Bytes next = previous;
    SetPixel(next, 10, 0x1235);
    EXPECT_FALSE(EncodeVpkPicture(previous, next, offsets));

    // The same pixel is fine when a neighbour already holds it.
    SetPixel(previous, 11, 0x1235);
    next = previous;
    SetPixel(next, 10, 0x1235);
    const auto stream = EncodeVpkPicture(previous, next, offsets);
    ASSERT_TRUE(stream);
    EXPECT_EQ(DecodeVpk(*stream, previous), next);

    EXPECT_FALSE(EncodeVpkPicture(previous, Bytes(10), offsets));
}

TEST(FixtureEncoders, XvdPartsRebuildTheNextPicture) {
    std::mt19937 random(11);
    const struct {
        int32_t width, height;
    } sizes[] = {{128, 120}, {16, 9}, {7, 3}, {3, 1}, {4, 1}, {6, 1}, {1, 1}, {3, 3}};
    for (bool runCoding : {false, true}) {
        for (const auto& size : sizes) {
            const int64_t pixels = int64_t{size.width} * size.height;
            const Bytes reference = RandomBytes(random, 2 * pixels);
            const Bytes next = NextPicture(reference, size.width, random);
            const auto offsets = XvdNeighbourOffsets(size.width);
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height
                                            << (runCoding ? " runs" : " per pixel"));
            const auto part =
                EncodeXvdPicture(reference, next, size.width, size.height, offsets, runCoding);
            if (!part) {
                EXPECT_FALSE(runCoding);
                EXPECT_EQ(pixels % 4, 1);
                continue;
            }
            XvdPictures pictures(reference, RandomBytes(random, 2 * pixels));
            pictures.Decode(*part, size.width, size.height);
            EXPECT_EQ(pictures.b, next);
            if (pixels > 100) {
                // Neighbour copies carry most pixels: well under one literal a pixel.
                EXPECT_LT(part->size(), size_t(4 + pixels / 2 + pixels));
            }
        }
    }
}

TEST(FixtureEncoders, XvdPerPixelSharesTheLastCodeByteOnFourKPlusOnePixels) {
    const auto offsets = XvdNeighbourOffsets(5);
    const Bytes reference = PatternPicture(5, 0x1000);
    Bytes next = reference;
    SetPixel(next, 0, 0x5ABC);  // its high nibble 5 also makes the last pixel
    auto part = EncodeXvdPicture(reference, next, 5, 1, offsets, false);
    ASSERT_TRUE(part);
    EXPECT_EQ(*part, (Bytes{0, 0, 0, 0, 0x05, 0x55, 0x5A, 0xBC}));
    XvdPictures pictures(reference, Bytes(10, 0));
    pictures.Decode(*part, 5, 1);
    EXPECT_EQ(pictures.b, next);

    SetPixel(next, 0, 0x3ABC);  // nibble 3 would copy the wrong pixel
    EXPECT_FALSE(EncodeXvdPicture(reference, next, 5, 1, offsets, false));
    EXPECT_TRUE(EncodeXvdPicture(reference, next, 5, 1, offsets, true));
}

}  // namespace
}  // namespace pelmora
