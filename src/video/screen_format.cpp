#include "video/screen_format.h"

#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "base/byte_order.h"

namespace pelmora {
namespace {

// Table entries are stored as numbers whose bytes are the pixel's bytes in memory order.
static_assert(std::endian::native == std::endian::little);

constexpr int64_t kTableEntries = 65536;
constexpr int32_t kProbeSide = 512;  // the header describes a 512 x 512 picture until an open

// Colours as a device context takes them: 0x00BBGGRR.
constexpr uint32_t kPureRed = 0x0000FF;
constexpr uint32_t kPureGreen = 0x00FF00;
constexpr uint32_t kPureBlue = 0xFF0000;

// Goes through the same failure hook as AllocateBlock, so that tests reach every failure path of
// the probe.
std::unique_ptr<BitmapInfo> AllocateBitmapInfo() {
    if (detail::ConsumeInjectedFailure()) return nullptr;
    return std::unique_ptr<BitmapInfo>(new (std::nothrow) BitmapInfo());
}

// An 8-bit channel scaled into the bits of `mask`, full intensity filling them all, the way a
// display stores a colour drawn into it.
uint32_t PlaceChannel(uint32_t value, uint32_t mask) {
    if (mask == 0) return 0;
    const int low = std::countr_zero(mask);
    const uint64_t top = (uint64_t{1} << std::bit_width(mask >> low)) - 1;
    return static_cast<uint32_t>((value * top / 255) << low) & mask;
}

// Draws `colorRef` into one pixel of the display's format and reads the pixel back.
uint32_t DrawAndReadPixel(const DisplayPixelFormat& display, uint32_t colorRef) {
    const uint32_t value = PlaceChannel(colorRef & 0xFF, display.redMask) |
                           PlaceChannel((colorRef >> 8) & 0xFF, display.greenMask) |
                           PlaceChannel((colorRef >> 16) & 0xFF, display.blueMask);
    uint8_t pixel[4] = {};
    PutLittleEndian32(pixel, value);
    return display.bitsPerPixel == 16 ? GetLittleEndian16(pixel) : GetLittleEndian32(pixel);
}

// A negative shift moves the channel right; channels are 6 bits, so no shift overflows.
uint32_t ShiftChannel(uint32_t channel, int shift) {
    return shift >= 0 ? channel << shift : channel >> -shift;
}

struct WidenedPixel {
    uint32_t r5, g5, b5;  // the stored 5-bit channels
    uint32_t r6, g6, b6;  // each with the shared low bit appended
};

WidenedPixel PixelOfKey(uint32_t key) {
    const uint32_t v = ((key & 0xFF) << 8) | (key >> 8);
    const uint32_t low = v & 1;
    WidenedPixel pixel{};
    pixel.g5 = v >> 11;
    pixel.r5 = (v >> 6) & 31;
    pixel.b5 = (v >> 1) & 31;
    pixel.r6 = pixel.r5 * 2 + low;
    pixel.g6 = pixel.g5 * 2 + low;
    pixel.b6 = v & 0x3F;
    return pixel;
}

}  // namespace

DisplayPixelFormat NativeDisplayFormat() {
    return DisplayPixelFormat{};
}

DisplayPixelFormat DisplayFormatForBits(int screenBits) {
    switch (screenBits) {
        case 8:
            return DisplayPixelFormat{8, 0, 0, 0};
        case 15:
            return DisplayPixelFormat{16, 0x7C00, 0x03E0, 0x001F};
        case 16:
            return DisplayPixelFormat{16, 0xF800, 0x07E0, 0x001F};
        case 24:
            return DisplayPixelFormat{24, 0xFF0000, 0x00FF00, 0x0000FF};
        default:
            return NativeDisplayFormat();
    }
}

DisplayPixelFormat DisplayFormatFromEnvironment() {
    const char* text = std::getenv("PELMORA_SCREEN_BITS");
    if (text == nullptr) return NativeDisplayFormat();
    const std::string_view view(text);
    int bits = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), bits);
    if (error != std::errc() || end != view.data() + view.size()) return NativeDisplayFormat();
    return DisplayFormatForBits(bits);
}

int ChannelShift(uint32_t mask) {
    int highestBit = 0;
    for (int shifts = 0; shifts < 32; ++shifts) {
        mask >>= 1;
        if (mask == 0) break;
        ++highestBit;
    }
    return highestBit - 5;
}

bool ScreenFormat::ProbeScreenFormat(const DisplayPixelFormat& display, UserNotifier& notifier) {
    ReleaseScreenFormat();
    // What a failed allocation leaves is released with the rest.
    const auto fail = [&] {
        ReleaseScreenFormat();
        notifier.ShowErrorMessage(kMemoryMessage);
        return false;
    };

    m_nScreenBits = display.bitsPerPixel;
    m_pBitmapInfo = AllocateBitmapInfo();
    if (!m_pBitmapInfo) return fail();
    m_pScreenBitmapInfo = AllocateBitmapInfo();
    if (!m_pScreenBitmapInfo) return fail();

    BitmapInfoHeader& header = m_pBitmapInfo->bmiHeader;
    int shifts[3] = {0, 0, 0};
    bool allocated = true;
    switch (m_nScreenBits) {
        case 8:
        case 24:
            allocated = AllocateBlock(m_pConvTableRgb, kTableEntries);
            header.biCompression = kBiRgb;
            break;
        case 16:
        case 32: {
            allocated = m_nScreenBits == 16 ? AllocateBlock(m_pConvTable16, kTableEntries)
                                            : AllocateBlock(m_pConvTable32, kTableEntries);
            if (!allocated) break;
            const uint32_t colours[3] = {kPureRed, kPureGreen, kPureBlue};
            for (int channel = 0; channel < 3; ++channel) {
                const uint32_t mask = DrawAndReadPixel(display, colours[channel]);
                m_pBitmapInfo->SetMask(channel, mask);
                shifts[channel] = ChannelShift(mask);
            }
            header.biCompression = kBiBitfields;
            break;
        }
        default:
            break;
    }
    if (!allocated) return fail();

    header.biSize = sizeof(BitmapInfoHeader);
    header.biWidth = kProbeSide;
    header.biHeight = kProbeSide;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(m_nScreenBits);
    header.biSizeImage = static_cast<uint32_t>(m_nScreenBits) * 32768u;
    header.biXPelsPerMeter = 0;
    header.biYPelsPerMeter = 0;
    header.biClrUsed = 0;
    header.biClrImportant = 0;

    BuildConvTables(shifts[0], shifts[1], shifts[2]);
    if (m_nScreenBits == 8) {
        CreateCubePalette();
        header.biClrUsed = 256;
        header.biClrImportant = 256;
    }

    m_pScreenBitmapInfo->bmiHeader = header;
    for (int channel = 0; channel < 3; ++channel) {
        m_pScreenBitmapInfo->SetMask(channel, m_pBitmapInfo->Mask(channel));
    }
    return true;
}

void ScreenFormat::ReleaseScreenFormat() {
    // Only the table of the screen's depth is ever allocated; the others are empty.
    m_pConvTableRgb.reset();
    m_pConvTable16.reset();
    m_pConvTable32.reset();
    m_pScreenBitmapInfo.reset();
    m_pBitmapInfo.reset();
}

void ScreenFormat::BuildConvTables(int redShift, int greenShift, int blueShift) {
    if (!m_pBitmapInfo) return;
    const uint32_t redMask = m_pBitmapInfo->Mask(0);
    const uint32_t greenMask = m_pBitmapInfo->Mask(1);
    const uint32_t blueMask = m_pBitmapInfo->Mask(2);
    const auto masked = [&](const WidenedPixel& pixel) {
        return (ShiftChannel(pixel.r6, redShift) & redMask) |
               (ShiftChannel(pixel.g6, greenShift) & greenMask) |
               (ShiftChannel(pixel.b6, blueShift) & blueMask);
    };

    switch (m_nScreenBits) {
        case 8:
            if (m_pConvTableRgb.size() != kTableEntries) return;
            for (uint32_t key = 0; key < kTableEntries; ++key) {
                const WidenedPixel pixel = PixelOfKey(key);
                m_pConvTableRgb[key] = pixel.r5 | (pixel.g5 << 8) | (pixel.b5 << 16);
            }
            break;
        case 16:
            if (m_pConvTable16.size() != kTableEntries) return;
            for (uint32_t key = 0; key < kTableEntries; ++key) {
                m_pConvTable16[key] = static_cast<uint16_t>(masked(PixelOfKey(key)));
            }
            break;
        case 24:
            if (m_pConvTableRgb.size() != kTableEntries) return;
            for (uint32_t key = 0; key < kTableEntries; ++key) {
                const WidenedPixel pixel = PixelOfKey(key);
                m_pConvTableRgb[key] = (pixel.b6 * 4) | (pixel.g6 * 4 << 8) | (pixel.r6 * 4 << 16);
            }
            break;
        case 32:
            if (m_pConvTable32.size() != kTableEntries) return;
            for (uint32_t key = 0; key < kTableEntries; ++key) {
                m_pConvTable32[key] = masked(PixelOfKey(key));
            }
            break;
        default:
            break;
    }
}

void ScreenFormat::CreateCubePalette() {
    m_palEntries.fill(PaletteEntry{});
    for (int blue = 0; blue < 4; ++blue) {
        for (int green = 0; green < 8; ++green) {
            for (int red = 0; red < 4; ++red) {
                PaletteEntry& entry = m_palEntries[32 * blue + 4 * green + red];
                entry.peRed = static_cast<uint8_t>(64 * red + 62);
                entry.peGreen = static_cast<uint8_t>(32 * green + 30);
                entry.peBlue = static_cast<uint8_t>(64 * blue + 62);
                entry.peFlags = 0;
            }
        }
    }
}

void ScreenFormat::ApplyPaletteToBitmapInfo() {
    if (m_nScreenBits != 8 || !m_pBitmapInfo) return;
    for (size_t i = 0; i < m_palEntries.size(); ++i) {
        RgbQuad& colour = m_pBitmapInfo->bmiColors[i];
        colour.rgbRed = m_palEntries[i].peRed;
        colour.rgbGreen = m_palEntries[i].peGreen;
        colour.rgbBlue = m_palEntries[i].peBlue;
    }
}

void ScreenFormat::RestoreBitmapInfo() {
    if (!m_pBitmapInfo || !m_pScreenBitmapInfo) return;
    m_pBitmapInfo->bmiHeader = m_pScreenBitmapInfo->bmiHeader;
    for (int channel = 0; channel < 3; ++channel) {
        m_pBitmapInfo->SetMask(channel, m_pScreenBitmapInfo->Mask(channel));
    }
}

}  // namespace pelmora
