#pragma once
// The bitmap-info record that describes every frame slot: a 40-byte header followed by 256
// colour entries. On 16- and 32-bit screens the first three colour words hold the red, green and
// blue masks (BI_BITFIELDS); on 8-bit screens the entries are the palette.

#include <cstdint>

namespace pelmora {

inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiBitfields = 3;

struct BitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = kBiRgb;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RgbQuad {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

struct BitmapInfo {
    BitmapInfoHeader bmiHeader;
    RgbQuad bmiColors[256];

    // The three channel masks of a BI_BITFIELDS record (red, green, blue).
    uint32_t Mask(int channel) const;
    void SetMask(int channel, uint32_t mask);
};
static_assert(sizeof(BitmapInfo) == 1064);

struct PaletteEntry {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
};

}  // namespace pelmora
