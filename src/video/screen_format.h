#pragma once
// The screen's pixel format, settled once at start-up: the depth, the channel masks, the shared
// bitmap-info record (and the copy restored at every open), the 65,536-entry table that turns a
// movie pixel into a screen pixel, and on 8-bit screens the colour-cube palette.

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

class ScreenFormat {
  public:
    ScreenFormat() = default;
    ScreenFormat(const ScreenFormat&) = delete;
    ScreenFormat& operator=(const ScreenFormat&) = delete;

    // Settles the format offered by `display`. False after a failed allocation, with the memory
    // message shown through `notifier` and everything allocated so far released.
    [[nodiscard]] bool ProbeScreenFormat(const DisplayPixelFormat& display, UserNotifier& notifier);
    // Releases the bitmap info, its saved copy and the conversion table (each frees itself; this
    // lets the program drop them before its window goes). A second call does nothing.
    void ReleaseScreenFormat();
    void BuildConvTables(int redShift, int greenShift, int blueShift);
    void CreateCubePalette();
    // 8-bit screens: copies the palette into the colour table of the bitmap info.
    void ApplyPaletteToBitmapInfo();
    // Puts the header and the three mask words of the probe back into the bitmap info.
    void RestoreBitmapInfo();

    int32_t m_nScreenBits = 0;
    std::unique_ptr<BitmapInfo> m_pBitmapInfo;
    std::unique_ptr<BitmapInfo> m_pScreenBitmapInfo;
    // Exactly one of these is allocated, by depth: 8 and 24 bits use the RGB table.
    HeapArray<uint32_t> m_pConvTableRgb;
    HeapArray<uint16_t> m_pConvTable16;
    HeapArray<uint32_t> m_pConvTable32;
    std::array<PaletteEntry, 256> m_palEntries{};
};

// The key of a conversion table for a pixel stored as bytes b0 b1: b0 + 256 * b1.
constexpr uint32_t PixelKey(uint8_t b0, uint8_t b1) {
    return b0 | (uint32_t{b1} << 8);
}

}  // namespace pelmora
