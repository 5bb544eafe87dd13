#include "movie/vfw/dib_pixels.h"

#include "movie/vfw/dib_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pelmora {
namespace {

constexpr std::array<uint32_t, 3> kMasks555 = {0x7C00, 0x03E0, 0x001F};
constexpr std::array<uint32_t, 3> kMasks565 = {0xF800, 0x07E0, 0x001F};
constexpr std::array<uint32_t, 3> kMasks888 = {0xFF0000, 0x00FF00, 0x0000FF};

uint32_t ReadColourWord(const RgbQuad& quad) {
    uint32_t word = 0;
    std::memcpy(&word, &quad, sizeof word);
    return word;
}

// The nearest of `levels` + 1 evenly spread levels, and that level's 8-bit value.
constexpr uint32_t NearestLevel(uint32_t value, uint32_t levels) {
    return (value * levels + 127) / 255;
}
constexpr uint8_t LevelValue(uint32_t level, uint32_t levels) {
    return static_cast<uint8_t>((level * 255 + levels / 2) / levels);
}

// `value` (8 bits) placed into a channel mask: the top bits for narrow channels, the bits
// repeated for channels wider than 8.
uint32_t PlaceInMask(uint32_t value, uint32_t mask) {
    if (mask == 0) return 0;
    const int low = std::countr_zero(mask);
    const int width = 32 - std::countl_zero(mask) - low;
    uint64_t bits = 0;
    if (width <= 8) {
        bits = value >> (8 - width);
    } else {
        int filled = 0;
        while (filled < width) {
            bits = (bits << 8) | value;
            filled += 8;
        }
        bits >>= filled - width;
    }
    return static_cast<uint32_t>(bits << low) & mask;
}

// The 8-bit value of a channel taken from `pixel` through its mask: narrow channels repeat
// their bits (5 bits v give v·8 + v/4), wide ones keep their top 8.
uint8_t TakeFromMask(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    const int low = std::countr_zero(mask);
    const int width = 32 - std::countl_zero(mask) - low;
    const uint32_t channel = (pixel & mask) >> low;
    if (width >= 8) return static_cast<uint8_t>(channel >> (width - 8));
    uint32_t bits = 0;
    int filled = 0;
    while (filled < 8) {
        bits = (bits << width) | channel;
        filled += width;
    }
    return static_cast<uint8_t>(bits >> (filled - 8));
}

bool MasksFit(const std::array<uint32_t, 3>& masks, int bitCount) {
    const uint64_t limit = uint64_t{1} << bitCount;
    for (uint32_t mask : masks) {
        if (mask == 0 || mask >= limit) return false;
    }
    return true;
}

uint32_t LoadPixel(const uint8_t* bytes, int bytesPerPixel) {
    uint32_t pixel = 0;
    for (int i = 0; i < bytesPerPixel; ++i) pixel |= uint32_t{bytes[i]} << (8 * i);
    return pixel;
}

// A mask of one run of set bits no wider than 8: its width, and its lowest bit in `low`.
int NarrowRun(uint32_t mask, int& low) {
    if (mask == 0) return 0;
    low = std::countr_zero(mask);
    const uint32_t run = mask >> low;
    if ((run & (run + 1)) != 0) return 0;
    const int width = std::bit_width(run);
    return width <= 8 ? width : 0;
}

}  // namespace

bool GetDibLayout(const BitmapInfoHeader& header, const RgbQuad* colors, DibLayout& layout) {
    const int64_t rows = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
    if (header.biWidth < 1 || header.biWidth > kMaxDibDimension || rows < 1 ||
        rows > kMaxDibDimension) {
        return false;
    }
    DibLayout result;
    result.width = header.biWidth;
    result.height = static_cast<int>(rows);
    result.topDown = header.biHeight < 0;
    result.bitCount = header.biBitCount;
    result.stride = DibStride(result.width, result.bitCount);
    switch (header.biBitCount) {
        case 8:
        case 24:
            if (header.biCompression != kBiRgb) return false;
            break;
        case 16:
        case 32:
            if (header.biCompression == kBiRgb) {
                result.masks = header.biBitCount == 16 ? kMasks555 : kMasks888;
            } else if (header.biCompression == kBiBitfields) {
                for (int c = 0; c < 3; ++c) result.masks[c] = ReadColourWord(colors[c]);
                if (!MasksFit(result.masks, header.biBitCount)) return false;
            } else {
                return false;
            }
            break;
        default:
            return false;
    }
    if (header.biBitCount == 24) result.masks = kMasks888;
    layout = result;
    return true;
}

void FillColourTable332(RgbQuad* colors) {
    for (uint32_t index = 0; index < 256; ++index) {
        RgbQuad& quad = colors[index];
        quad.rgbRed = LevelValue(index >> 5, 7);
        quad.rgbGreen = LevelValue((index >> 2) & 7, 7);
        quad.rgbBlue = LevelValue(index & 3, 3);
        quad.rgbReserved = 0;
    }
}

bool HasColourTable332(const RgbQuad* colors) {
    RgbQuad expected[256];
    FillColourTable332(expected);
    for (int i = 0; i < 256; ++i) {
        if (colors[i].rgbRed != expected[i].rgbRed || colors[i].rgbGreen != expected[i].rgbGreen ||
            colors[i].rgbBlue != expected[i].rgbBlue) {
            return false;
        }
    }
    return true;
}

PixelPacker::PixelPacker(const DibLayout& output) : m_bytesPerPixel(output.BytesPerPixel()) {
    for (uint32_t value = 0; value < 256; ++value) {
        if (output.bitCount == 8) {
            m_red[value] = NearestLevel(value, 7) << 5;
            m_green[value] = NearestLevel(value, 7) << 2;
            m_blue[value] = NearestLevel(value, 3);
        } else {
            m_red[value] = PlaceInMask(value, output.masks[0]);
            m_green[value] = PlaceInMask(value, output.masks[1]);
            m_blue[value] = PlaceInMask(value, output.masks[2]);
        }
    }
    switch (output.bitCount) {
        case 8:
            m_output = Output::Index332;
            break;
        case 24:
            m_output = Output::Bgr24;
            break;
        case 32:
            if (output.masks == kMasks888) m_output = Output::Bgrx32;
            break;
        case 16: {
            bool narrow = true;
            for (int c = 0; c < 3; ++c) {
                int low = 0;
                const int width = NarrowRun(output.masks[c], low);
                narrow = narrow && width > 0;
                m_dropBits[c] = static_cast<uint8_t>(8 - width);
                m_lowBits[c] = static_cast<uint8_t>(low);
            }
            if (narrow) m_output = Output::Shifted16;
            break;
        }
        default:
            break;
    }
}

void PixelPacker::Store(uint8_t* row, int x, uint32_t pixel) const {
    uint8_t* out = row + static_cast<ptrdiff_t>(x) * m_bytesPerPixel;
    for (int i = 0; i < m_bytesPerPixel; ++i) out[i] = static_cast<uint8_t>(pixel >> (8 * i));
}

namespace {

// The row layout of source pixels that PackRows reads straight; false for masks it does not
// know, which take the channel-by-channel way.
bool DirectSource(const DibLayout& in, RowSource& source) {
    switch (in.bitCount) {
        case 8:
            source = RowSource::Indexed8;
            return true;
        case 24:
            source = RowSource::Bgr24;
            return true;
        case 16:
            if (in.masks == kMasks555) {
                source = RowSource::Rgb555;
                return true;
            }
            if (in.masks == kMasks565) {
                source = RowSource::Rgb565;
                return true;
            }
            return false;
        case 32:
            source = RowSource::Bgrx32;
            return in.masks == kMasks888;
        default:
            return false;
    }
}

}  // namespace

bool ConvertDibPicture(const BitmapInfo& source, const uint8_t* sourceBits, size_t sourceBytes,
                       const BitmapInfo& output, uint8_t* outputBits) {
    DibConverter converter;
    return converter.Convert(source, sourceBits, sourceBytes, output, outputBits);
}

const PixelPacker& DibConverter::PackerFor(const DibLayout& output) {
    if (!m_packer || m_packerBits != output.bitCount || m_packerMasks != output.masks) {
        m_packer.emplace(output);
        m_packerBits = output.bitCount;
        m_packerMasks = output.masks;
    }
    return *m_packer;
}

bool DibConverter::Convert(const BitmapInfo& source, const uint8_t* sourceBits, size_t sourceBytes,
                           const BitmapInfo& output, uint8_t* outputBits) {
    DibLayout in, out;
    if (!GetDibLayout(source.bmiHeader, source.bmiColors, in) ||
        !GetDibLayout(output.bmiHeader, output.bmiColors, out)) {
        return false;
    }
    if (out.bitCount == 8 && !HasColourTable332(output.bmiColors)) return false;
    if (!sourceBits || !outputBits || static_cast<uint64_t>(in.ImageBytes()) > sourceBytes) {
        return false;
    }
    const PixelPacker& packer = PackerFor(out);
    std::array<uint32_t, 256> palette{};
    if (in.bitCount == 8) {
        for (int i = 0; i < 256; ++i) {
            const RgbQuad& c = source.bmiColors[i];
            palette[i] = packer.Pack(c.rgbRed, c.rgbGreen, c.rgbBlue);
        }
    }
    const int width = std::min(in.width, out.width);
    const int height = std::min(in.height, out.height);
    RowPlan plan;
    if (DirectSource(in, plan.source)) {
        plan.from = in.Row(sourceBits, 0);
        plan.fromStride = in.RowStep();
        plan.to = out.Row(outputBits, 0);
        plan.toStride = out.RowStep();
        plan.width = width;
        plan.rows = height;
        plan.palette = palette.data();
        PackRows(packer, plan);
        return true;
    }
    const int inBytes = in.BytesPerPixel();
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = in.Row(sourceBits, y);
        uint8_t* to = out.Row(outputBits, y);
        for (int x = 0; x < width; ++x, from += inBytes) {
            uint32_t pixel;
            if (in.bitCount == 8) {
                pixel = palette[*from];
            } else {
                const uint32_t value = LoadPixel(from, inBytes);
                pixel =
                    packer.Pack(TakeFromMask(value, in.masks[0]), TakeFromMask(value, in.masks[1]),
                                TakeFromMask(value, in.masks[2]));
            }
            packer.Store(to, x, pixel);
        }
    }
    return true;
}

}  // namespace pelmora
