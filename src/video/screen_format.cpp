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
void SetShift(ConvRule& rule, int channel, int shift, uint32_t mask) {
    rule.leftShift[channel] = shift >= 0 ? static_cast<uint32_t>(shift) : 0;
    rule.rightShift[channel] = shift < 0 ? static_cast<uint32_t>(-shift) : 0;
    rule.masks[channel] = mask;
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
    switch (m_nScreenBits) {
        case 8:
        case 24:
            header.biCompression = kBiRgb;
            break;
        case 16:
        case 32: {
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

    BuildConvRule(shifts[0], shifts[1], shifts[2]);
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
    m_convRule = ConvRule{};
    m_pScreenBitmapInfo.reset();
    m_pBitmapInfo.reset();
}

void ScreenFormat::BuildConvRule(int redShift, int greenShift, int blueShift) {
    if (!m_pBitmapInfo) return;
    ConvRule rule;
    switch (m_nScreenBits) {
        case 8:
            // Red, green and blue as 5-bit bytes 0, 1, 2.
            SetShift(rule, 0, -1, 0x00001F);
            SetShift(rule, 1, 7, 0x001F00);
            SetShift(rule, 2, 15, 0x1F0000);
            break;
        case 24:
            // Bytes blue, green, red: each channel's 6 bits at the top of its byte.
            SetShift(rule, 0, 18, 0xFF0000);
            SetShift(rule, 1, 10, 0x00FF00);
            SetShift(rule, 2, 2, 0x0000FF);
            break;
        case 16:
        case 32:
            SetShift(rule, 0, redShift, m_pBitmapInfo->Mask(0));
            SetShift(rule, 1, greenShift, m_pBitmapInfo->Mask(1));
            SetShift(rule, 2, blueShift, m_pBitmapInfo->Mask(2));
            break;
        default:
            return;
    }
    rule.ready = true;
    m_convRule = rule;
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
