#include "video/screen_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pelmora {
namespace {

class RecordingNotifier final : public UserNotifier {
  public:
    void ShowErrorMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

// The table key of the pixel stored big-endian as `value`.
uint32_t KeyOfPixel(uint16_t value) {
    return PixelKey(static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF));
}

std::vector<uint8_t> EntryBytes(uint32_t entry) {
    return {static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8),
            static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 24)};
}

std::unique_ptr<ScreenFormat> ProbedFor(int screenBits) {
    auto screen = std::make_unique<ScreenFormat>();
    SilentNotifier notifier;
    EXPECT_TRUE(screen->ProbeScreenFormat(DisplayFormatForBits(screenBits), notifier));
    return screen;
}

TEST(ChannelShift, IsTheHighestSetBitMinusFive) {
    const struct {
        uint32_t mask;
        int shift;
    } cases[] = {{0xF800, 10}, {0x07E0, 5},    {0x001F, -1},     {0x7C00, 9},
                 {0x03E0, 4},  {0xFF0000, 18}, {0x00FF00, 10},   {0x0000FF, 2},
                 {0, -5},      {1, -5},        {0x80000000, 26}, {0xFFFFFFFF, 26}};
    for (const auto& c : cases) EXPECT_EQ(ChannelShift(c.mask), c.shift) << std::hex << c.mask;
}

TEST(DisplayFormat, ForEveryRequestedDepth) {
    const struct {
        int request;
        DisplayPixelFormat format;
    } cases[] = {
        {8, {8, 0, 0, 0}},
        {15, {16, 0x7C00, 0x03E0, 0x001F}},
        {16, {16, 0xF800, 0x07E0, 0x001F}},
        {24, {24, 0xFF0000, 0x00FF00, 0x0000FF}},
        {32, {32, 0xFF0000, 0x00FF00, 0x0000FF}},
        {12, {32, 0xFF0000, 0x00FF00, 0x0000FF}},
    };
    for (const auto& c : cases) {
        const DisplayPixelFormat format = DisplayFormatForBits(c.request);
        EXPECT_EQ(format.bitsPerPixel, c.format.bitsPerPixel) << c.request;
        if (c.format.bitsPerPixel == 8) continue;
        EXPECT_EQ(format.redMask, c.format.redMask) << c.request;
        EXPECT_EQ(format.greenMask, c.format.greenMask) << c.request;
        EXPECT_EQ(format.blueMask, c.format.blueMask) << c.request;
    }
    const DisplayPixelFormat native = NativeDisplayFormat();
    EXPECT_EQ(native.bitsPerPixel, 32);
    EXPECT_EQ(native.redMask, 0xFF0000u);
}

TEST(DisplayFormat, ComesFromTheEnvironment) {
    const struct {
        const char* value;
        int bits;
        uint32_t redMask;
    } cases[] = {{"15", 16, 0x7C00},   {"16", 16, 0xF800},    {"8", 8, 0},
                 {"24", 24, 0xFF0000}, {"16x", 32, 0xFF0000}, {"", 32, 0xFF0000}};
    for (const auto& c : cases) {
        setenv("PELMORA_SCREEN_BITS", c.value, 1);
        const DisplayPixelFormat format = DisplayFormatFromEnvironment();
        EXPECT_EQ(format.bitsPerPixel, c.bits) << c.value;
        if (c.bits != 8) {
            EXPECT_EQ(format.redMask, c.redMask) << c.value;
        }
    }
    unsetenv("PELMORA_SCREEN_BITS");
    EXPECT_EQ(DisplayFormatFromEnvironment().bitsPerPixel, 32);
}

struct ProbeCase {
    int request;
    int screenBits;
    uint32_t compression;
    uint32_t masks[3];
    int table;  // 0 RGB, 16, 32
};

class ProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, FillsTheBitmapInfoAndOneTable) {
    const ProbeCase& c = GetParam();
    const auto probed = ProbedFor(c.request);
    ScreenFormat& screen = *probed;
    ASSERT_TRUE(screen.m_pBitmapInfo && screen.m_pScreenBitmapInfo);
    EXPECT_EQ(screen.m_nScreenBits, c.screenBits);

    const BitmapInfoHeader& header = screen.m_pBitmapInfo->bmiHeader;
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 512);
    EXPECT_EQ(header.biHeight, 512);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, c.screenBits);
    EXPECT_EQ(header.biCompression, c.compression);
    EXPECT_EQ(header.biSizeImage, static_cast<uint32_t>(c.screenBits) * 32768u);
    EXPECT_EQ(header.biXPelsPerMeter, 0);
    EXPECT_EQ(header.biYPelsPerMeter, 0);
    const uint32_t colours = c.screenBits == 8 ? 256 : 0;
    EXPECT_EQ(header.biClrUsed, colours);
    EXPECT_EQ(header.biClrImportant, colours);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(screen.m_pBitmapInfo->Mask(channel), c.masks[channel]) << channel;
    }

    EXPECT_EQ(std::memcmp(&screen.m_pScreenBitmapInfo->bmiHeader, &header, sizeof header), 0);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(screen.m_pScreenBitmapInfo->Mask(channel), c.masks[channel]);
    }

    EXPECT_TRUE(screen.m_convRule.ready);

    screen.ReleaseScreenFormat();
    EXPECT_FALSE(screen.m_pBitmapInfo || screen.m_pScreenBitmapInfo);
    EXPECT_FALSE(screen.m_convRule.ready);
}

INSTANTIATE_TEST_SUITE_P(
    EveryDepth, ProbeTest,
    testing::Values(ProbeCase{8, 8, kBiRgb, {0, 0, 0}, 0},
                    ProbeCase{15, 16, kBiBitfields, {0x7C00, 0x03E0, 0x001F}, 16},
                    ProbeCase{16, 16, kBiBitfields, {0xF800, 0x07E0, 0x001F}, 16},
                    ProbeCase{24, 24, kBiRgb, {0, 0, 0}, 0},
                    ProbeCase{32, 32, kBiBitfields, {0xFF0000, 0x00FF00, 0x0000FF}, 32}));

TEST(Probe, ReadsTheMasksBackFromWhatTheDisplayDraws) {
    // A display that keeps blue in the high byte and has a 10-bit green.
    const DisplayPixelFormat display{32, 0x000003FF, 0x000FFC00, 0x3FF00000};
    ScreenFormat screen;
    SilentNotifier notifier;
    ASSERT_TRUE(screen.ProbeScreenFormat(display, notifier));
    EXPECT_EQ(screen.m_pBitmapInfo->Mask(0), 0x000003FFu);
    EXPECT_EQ(screen.m_pBitmapInfo->Mask(1), 0x000FFC00u);
    EXPECT_EQ(screen.m_pBitmapInfo->Mask(2), 0x3FF00000u);
    // Shifts 4, 14, 24 put the 6-bit channels at the top of each mask.
    EXPECT_EQ(screen.m_convRule.Entry(KeyOfPixel(0xFFFF)), 0x3F0FC3F0u);
}

TEST(Probe, OtherDepthsGetNoConversion) {
    ScreenFormat screen;
    SilentNotifier notifier;
    ASSERT_TRUE(screen.ProbeScreenFormat(DisplayPixelFormat{4, 0, 0, 0}, notifier));
    EXPECT_EQ(screen.m_nScreenBits, 4);
    EXPECT_EQ(screen.m_pBitmapInfo->bmiHeader.biSizeImage, 4u * 32768u);
    EXPECT_FALSE(screen.m_convRule.ready);
}

TEST(Probe, AllocationFailureFreesEverythingAndReports) {
    for (int depth : {8, 16, 32}) {
        // The probe allocates the bitmap info and its saved copy, nothing else.
        for (int failing = 1; failing <= 3; ++failing) {
            ScreenFormat screen;
            RecordingNotifier notifier;
            FailNthAllocation(failing);
            const bool probed = screen.ProbeScreenFormat(DisplayFormatForBits(depth), notifier);
            FailNthAllocation(0);
            if (failing == 3) {
                EXPECT_TRUE(probed) << depth;
                EXPECT_TRUE(notifier.messages.empty()) << depth;
                continue;
            }
            EXPECT_FALSE(probed) << depth << " " << failing;
            EXPECT_EQ(notifier.messages, std::vector<std::string>{kMemoryMessage});
            EXPECT_FALSE(screen.m_pBitmapInfo || screen.m_pScreenBitmapInfo);
            EXPECT_FALSE(screen.m_convRule.ready);
        }
    }
}

// Whatever the depth, the release leaves nothing held, a second one is harmless, and the
// format can be probed again afterwards.
TEST(ReleaseScreenFormat, ReleasesEverythingOnceAndAllowsANewProbe) {
    for (int depth : {8, 16, 24, 32}) {
        const auto probed = ProbedFor(depth);
        ScreenFormat& screen = *probed;
        for (int round = 0; round < 2; ++round) {
            screen.ReleaseScreenFormat();
            EXPECT_FALSE(screen.m_pBitmapInfo || screen.m_pScreenBitmapInfo) << depth;
            EXPECT_FALSE(screen.m_convRule.ready) << depth;
        }
        SilentNotifier notifier;
        ASSERT_TRUE(screen.ProbeScreenFormat(DisplayFormatForBits(depth), notifier)) << depth;
        EXPECT_TRUE(screen.m_pBitmapInfo && screen.m_pScreenBitmapInfo) << depth;
    }
}

TEST(ConvTables, SixteenAndThirtyTwoBitEntries) {
    const uint16_t pixels[] = {0xFFFF, 0x0001, 0x07C0, 0xF800, 0x003E};
    const struct {
        int request;
        uint32_t expected[5];
    } cases[] = {
        {16, {0xFFFF, 0x0020, 0xF800, 0x07C0, 0x001F}},
        {15, {0x7FFF, 0x0000, 0x7C00, 0x03E0, 0x001F}},
        {32, {0xFCFCFC, 0x040404, 0xF80000, 0x00F800, 0x0000F8}},
    };
    EXPECT_EQ(KeyOfPixel(0x07C0), 0xC007u);
    for (const auto& c : cases) {
        const auto probed = ProbedFor(c.request);
        ScreenFormat& screen = *probed;
        for (int i = 0; i < 5; ++i) {
            const uint32_t key = KeyOfPixel(pixels[i]);
            const uint32_t entry = screen.m_convRule.Entry(key);
            EXPECT_EQ(entry, c.expected[i]) << c.request << " " << std::hex << pixels[i];
        }
    }
}

TEST(ConvTables, RgbEntriesAreBytes) {
    const struct {
        int request;
        uint16_t pixel;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {24, 0xFFFF, {252, 252, 252, 0}},
        {24, 0x07C1, {4, 4, 252, 0}},  // B G R: red all ones with L
        {24, 0x0000, {0, 0, 0, 0}},
        {8, 0x07C1, {31, 0, 0, 0}},  // R5 G5 B5: L is not carried
        {8, 0xF800, {0, 31, 0, 0}},
        {8, 0x003F, {0, 0, 31, 0}},
    };
    for (const auto& c : cases) {
        const auto probed = ProbedFor(c.request);
        ScreenFormat& screen = *probed;
        EXPECT_EQ(EntryBytes(screen.m_convRule.Entry(KeyOfPixel(c.pixel))), c.bytes)
            << c.request << " " << std::hex << c.pixel;
    }
}

TEST(Palette, ColourCubeReachesTheBitmapInfoOnEightBitScreens) {
    const auto probed = ProbedFor(8);
    ScreenFormat& screen = *probed;
    const PaletteEntry& first = screen.m_palEntries[0];
    EXPECT_EQ(std::vector<int>({first.peRed, first.peGreen, first.peBlue, first.peFlags}),
              std::vector<int>({62, 30, 62, 0}));
    const PaletteEntry& last = screen.m_palEntries[127];
    EXPECT_EQ(std::vector<int>({last.peRed, last.peGreen, last.peBlue}),
              std::vector<int>({254, 254, 254}));
    const PaletteEntry& mixed = screen.m_palEntries[32 * 1 + 4 * 5 + 2];
    EXPECT_EQ(std::vector<int>({mixed.peRed, mixed.peGreen, mixed.peBlue}),
              std::vector<int>({190, 190, 126}));
    for (int i = 128; i < 256; ++i) {
        const PaletteEntry& black = screen.m_palEntries[i];
        EXPECT_EQ(black.peRed | black.peGreen | black.peBlue | black.peFlags, 0) << i;
    }

    EXPECT_EQ(screen.m_pBitmapInfo->bmiColors[127].rgbRed, 0) << "applied only at an open";
    screen.ApplyPaletteToBitmapInfo();
    for (int i = 0; i < 256; ++i) {
        const RgbQuad& colour = screen.m_pBitmapInfo->bmiColors[i];
        EXPECT_EQ(colour.rgbRed, screen.m_palEntries[i].peRed) << i;
        EXPECT_EQ(colour.rgbGreen, screen.m_palEntries[i].peGreen) << i;
        EXPECT_EQ(colour.rgbBlue, screen.m_palEntries[i].peBlue) << i;
    }
}

TEST(Palette, LeavesOtherDepthsAlone) {
    const auto probed = ProbedFor(16);
    ScreenFormat& screen = *probed;
    screen.CreateCubePalette();
    screen.ApplyPaletteToBitmapInfo();
    EXPECT_EQ(screen.m_pBitmapInfo->Mask(0), 0xF800u);
    EXPECT_EQ(screen.m_pBitmapInfo->bmiColors[3].rgbRed, 0);
}

TEST(RestoreBitmapInfo, PutsBackHeaderAndMasksOnly) {
    const auto probed = ProbedFor(16);
    ScreenFormat& screen = *probed;
    BitmapInfo& info = *screen.m_pBitmapInfo;
    info.bmiHeader.biWidth = 160;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = kBiRgb;
    info.SetMask(1, 0x1234);
    info.bmiColors[3].rgbRed = 9;
    screen.RestoreBitmapInfo();
    EXPECT_EQ(info.bmiHeader.biWidth, 512);
    EXPECT_EQ(info.bmiHeader.biBitCount, 16);
    EXPECT_EQ(info.bmiHeader.biCompression, kBiBitfields);
    EXPECT_EQ(info.Mask(1), 0x07E0u);
    EXPECT_EQ(info.bmiColors[3].rgbRed, 9);
}

}  // namespace
}  // namespace pelmora
