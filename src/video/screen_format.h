#pragma once
// The screen's pixel format, settled once at start-up: the depth, the channel masks, the shared
// bitmap-info record (and the copy restored at every open), the rule that turns a movie pixel
// into a screen pixel, and on 8-bit screens the colour-cube palette.

#include <array>
#include <cstdint>
#include <memory>

#include "base/heap_block.h"
#include "base/user_notifier.h"
#include "video/bitmap_info.h"

namespace pelmora {

// The format the display offers. The native one is 32-bit xRGB; PELMORA_SCREEN_BITS=8/15/16/24/32
// asks for another (15 = 16-bit 5-5-5, 16 = 16-bit 5-6-5) so that every conversion path runs.
struct DisplayPixelFormat {
    int bitsPerPixel = 32;
    uint32_t redMask = 0xFF0000, greenMask = 0x00FF00, blueMask = 0x0000FF;
};
DisplayPixelFormat NativeDisplayFormat();
// The format for a PELMORA_SCREEN_BITS value: 8, 15, 16, 24 or 32; anything else gives the
// native format.
DisplayPixelFormat DisplayFormatForBits(int screenBits);
// The format from the environment (PELMORA_SCREEN_BITS), or the native one.
DisplayPixelFormat DisplayFormatFromEnvironment();

// Index of the highest set bit minus 5, found the way the probe always did (a mask of 0 or 1
// gives -5).
int ChannelShift(uint32_t mask);

// How a movie pixel (bits 15-11 green, 10-6 red, 5-1 blue, bit 0 the low bit shared by all
// three) becomes a screen pixel. Each channel, 6 bits with the shared bit appended (blue's 6
// bits are stored so), is shifted into place and cut to its mask. True-colour screens take the
// pixel as it comes out; 8-bit screens take red, green and blue as 5-bit bytes 0, 1 and 2 for
// the dither (their masks cut the shared bit off again).
//
// This is a few shifts and masks per pixel, which the converters run as vector code. It gives
// every pixel the value a 65,536-entry table built from it would hold; such a table (256 KB at
// 32 bits) misses the cache on every look-up and costs more than the arithmetic.
struct ConvRule {
    bool ready = false;
    std::array<uint32_t, 3> leftShift{}, rightShift{};  // red, green, blue; one of each pair is 0
    std::array<uint32_t, 3> masks{};

    // The screen pixel of a movie pixel `value` (its two bytes read big-endian).
    uint32_t FromPixel(uint32_t value) const {
        const uint32_t low = value & 1;
        const uint32_t red = ((value >> 5) & 0x3E) | low;
        const uint32_t green = ((value >> 10) & 0x3E) | low;
        const uint32_t blue = value & 0x3F;
        return (((red << leftShift[0]) >> rightShift[0]) & masks[0]) |
               (((green << leftShift[1]) >> rightShift[1]) & masks[1]) |
               (((blue << leftShift[2]) >> rightShift[2]) & masks[2]);
    }
    // The same for a pixel stored as bytes b0 b1, given as its key b0 + 256 * b1.
    uint32_t Entry(uint32_t key) const { return FromPixel(((key & 0xFF) << 8) | (key >> 8)); }
};

class ScreenFormat {
  public:
    ScreenFormat() = default;
    ScreenFormat(const ScreenFormat&) = delete;
    ScreenFormat& operator=(const ScreenFormat&) = delete;

    // Settles the format offered by `display`. False after a failed allocation, with the memory
    // message shown through `notifier` and everything allocated so far released.
    [[nodiscard]] bool ProbeScreenFormat(const DisplayPixelFormat& display, UserNotifier& notifier);
    // Releases the bitmap info and its saved copy and forgets the conversion rule (this lets the
    // program drop them before its window goes). A second call does nothing.
    void ReleaseScreenFormat();
    // Sets the conversion rule of the screen's depth; the shifts (ChannelShift of each mask)
    // and the masks of 16- and 32-bit screens come from the bitmap info.
    void BuildConvRule(int redShift, int greenShift, int blueShift);
    void CreateCubePalette();
    // 8-bit screens: copies the palette into the colour table of the bitmap info.
    void ApplyPaletteToBitmapInfo();
    // Puts the header and the three mask words of the probe back into the bitmap info.
    void RestoreBitmapInfo();

    int32_t m_nScreenBits = 0;
    std::unique_ptr<BitmapInfo> m_pBitmapInfo;
    std::unique_ptr<BitmapInfo> m_pScreenBitmapInfo;
    ConvRule m_convRule;  // ready at 8, 16, 24 and 32 bits
    std::array<PaletteEntry, 256> m_palEntries{};
};

// The key of a conversion table for a pixel stored as bytes b0 b1: b0 + 256 * b1.
constexpr uint32_t PixelKey(uint8_t b0, uint8_t b1) {
    return b0 | (uint32_t{b1} << 8);
}

}  // namespace pelmora
