#include "tool/image_files.h"

namespace pelmora {
namespace {

void Append32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void Append16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

std::vector<uint8_t> EncodeBmp(const BitmapInfo& info, int32_t width, int32_t height,
                               int32_t stride, const uint8_t* pixels) {
    const uint16_t bits = info.bmiHeader.biBitCount;
    const bool bitfields = bits == 16 || bits == 32;
    const uint32_t colourBytes = bitfields ? 12u : bits == 8 ? 1024u : 0u;
    const uint32_t imageBytes = static_cast<uint32_t>(stride) * static_cast<uint32_t>(height);
    const uint32_t offset = 14 + 40 + colourBytes;

    std::vector<uint8_t> out;
    out.reserve(offset + imageBytes);
    out.push_back('B');
    out.push_back('M');
    Append32(out, offset + imageBytes);
    Append32(out, 0);
    Append32(out, offset);
    Append32(out, 40);
    Append32(out, static_cast<uint32_t>(width));
    Append32(out, static_cast<uint32_t>(height));
    Append16(out, 1);
    Append16(out, bits);
    Append32(out, bitfields ? kBiBitfields : kBiRgb);
    Append32(out, imageBytes);
    Append32(out, 0);
    Append32(out, 0);
    Append32(out, bits == 8 ? 256 : 0);
    Append32(out, bits == 8 ? 256 : 0);
    if (bitfields) {
        for (int channel = 0; channel < 3; ++channel) Append32(out, info.Mask(channel));
    } else if (bits == 8) {
        for (const RgbQuad& colour : info.bmiColors) {
            out.push_back(colour.rgbBlue);
            out.push_back(colour.rgbGreen);
            out.push_back(colour.rgbRed);
            out.push_back(colour.rgbReserved);
        }
    }
    out.insert(out.end(), pixels, pixels + imageBytes);
    return out;
}

}  // namespace pelmora
