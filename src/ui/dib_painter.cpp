#include "ui/dib_painter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "video/pixel_size.h"

namespace pelmora {
namespace {

constexpr uint32_t kNativeRed = 0xFF0000;
constexpr uint32_t kNativeGreen = 0x00FF00;
constexpr uint32_t kNativeBlue = 0x0000FF;
// The zooms of the display windows, with the count known, so that the loop is vectorised.
template <int Zoom, typename ReadPixel>
void RepeatPixels(const uint8_t* row, int32_t sourceWidth, uint32_t* out, ReadPixel readPixel) {
    for (int32_t x = 0; x < sourceWidth; ++x) {
        const uint32_t pixel = readPixel(row, x);
        for (int k = 0; k < Zoom; ++k) out[x * Zoom + k] = pixel;
    }
}

// `value` holds `bits` (1..8) bits; repeating them down to the lowest bit makes full intensity
// 255 and zero 0, the way a display widens a short channel.
uint8_t WidenChannel(uint32_t value, int bits) {
    uint32_t widened = 0;
    for (int position = 8 - bits; position > -bits; position -= bits) {
        widened |= position >= 0 ? value << position : value >> -position;
    }
    return static_cast<uint8_t>(widened & 0xFF);
}

uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return (red << 16) | (green << 8) | blue;
}

// Wraps pixels that stay alive for the duration of one paint. Finishing the surface before it is
// released makes cairo drop any copy that still refers to the pixels.
class BorrowedSurface {
  public:
    BorrowedSurface(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride)
        // Cairo only reads a source surface; its interface is not const-correct.
        : m_surface(cairo_image_surface_create_for_data(
              const_cast<uint8_t*>(pixels), CAIRO_FORMAT_RGB24, width, height, stride)) {}
    ~BorrowedSurface() {
        cairo_surface_finish(m_surface);
        cairo_surface_destroy(m_surface);
    }
    BorrowedSurface(const BorrowedSurface&) = delete;
    BorrowedSurface& operator=(const BorrowedSurface&) = delete;

    bool Ok() const { return cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS; }
    cairo_surface_t* Get() const { return m_surface; }

  private:
    cairo_surface_t* m_surface;
};

// Fills (0, 0) - (width · scaleX, height · |scaleY|) with `surface` enlarged by whole pixels;
// a negative scaleY shows the surface's rows bottom-up.
void FillScaled(cairo_t* cr, cairo_surface_t* surface, int32_t width, int32_t height,
                int32_t scaleX, int32_t scaleY) {
    cairo_save(cr);
    if (scaleY < 0) cairo_translate(cr, 0, static_cast<double>(height) * -scaleY);
    cairo_scale(cr, scaleX, scaleY);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace

int DibPainter::AcceptImage(const DibImage& image, int32_t sourceWidth, int32_t sourceHeight,
                            int32_t destWidth, int32_t destHeight) {
    if (image.info == nullptr || image.bits == nullptr) return 0;
    if (sourceWidth <= 0 || sourceHeight <= 0 || destWidth <= 0 || destHeight <= 0) return 0;
    if (sourceWidth > image.width || sourceHeight > image.height) return 0;
    if (destWidth > kMaxDestSide || destHeight > kMaxDestSide) return 0;

    const BitmapInfoHeader& header = image.info->bmiHeader;
    const int pixelBytes = PixelSizeForBitCount(header.biBitCount);
    if (pixelBytes == 0) return 0;
    if (int64_t{image.stride} < int64_t{sourceWidth} * pixelBytes) return 0;

    const bool hasMasks = pixelBytes == 2 || pixelBytes == 4;
    if (header.biCompression == kBiBitfields && hasMasks) {
        SetMasks(image.info->Mask(0), image.info->Mask(1), image.info->Mask(2));
    } else if (header.biCompression != kBiRgb) {
        return 0;
    } else if (pixelBytes == 2) {
        SetMasks(0x7C00, 0x03E0, 0x001F);
    } else if (pixelBytes == 4) {
        SetMasks(kNativeRed, kNativeGreen, kNativeBlue);
    }
    return pixelBytes;
}

bool DibPainter::NativeMasks() const {
    return m_maskKey[0] == kNativeRed && m_maskKey[1] == kNativeGreen &&
           m_maskKey[2] == kNativeBlue;
}

bool DibPainter::Paint(cairo_t* cr, const DibImage& image, int32_t sourceWidth,
                       int32_t sourceHeight, int32_t destWidth, int32_t destHeight) {
    if (cr == nullptr) return false;
    const int pixelBytes = AcceptImage(image, sourceWidth, sourceHeight, destWidth, destHeight);
    if (pixelBytes == 0) return false;

    const bool wholeColumns = destWidth % sourceWidth == 0;
    const bool wholeRows = destHeight % sourceHeight == 0;
    const bool native = pixelBytes == 4 && NativeMasks();
    if (native && wholeColumns && wholeRows && image.stride % 4 == 0) {
        const BorrowedSurface surface(image.bits, sourceWidth, sourceHeight, image.stride);
        if (!surface.Ok()) return false;
        FillScaled(cr, surface.Get(), sourceWidth, sourceHeight, destWidth / sourceWidth,
                   -(destHeight / sourceHeight));
        return true;
    }

    // Whole-pixel enlargement stays with cairo; only a stretch by a fraction is done here.
    const int32_t bufferWidth = wholeColumns ? sourceWidth : destWidth;
    const int32_t bufferHeight = wholeRows ? sourceHeight : destHeight;
    const size_t pixels = static_cast<size_t>(bufferWidth) * static_cast<size_t>(bufferHeight);
    if (m_buffer.size() != pixels) m_buffer.assign(pixels, 0);
    Convert(image, sourceWidth, sourceHeight, bufferWidth, bufferHeight, m_buffer.data(),
            bufferWidth);
    const BorrowedSurface surface(reinterpret_cast<const uint8_t*>(m_buffer.data()), bufferWidth,
                                  bufferHeight, bufferWidth * 4);
    if (!surface.Ok()) return false;
    FillScaled(cr, surface.Get(), bufferWidth, bufferHeight, destWidth / bufferWidth,
               destHeight / bufferHeight);
    return true;
}

bool DibPainter::Scale(const DibImage& image, int32_t sourceWidth, int32_t sourceHeight,
                       int32_t destWidth, int32_t destHeight, uint32_t* out, int32_t outStride) {
    if (out == nullptr || outStride < destWidth) return false;
    if (AcceptImage(image, sourceWidth, sourceHeight, destWidth, destHeight) == 0) return false;
    Convert(image, sourceWidth, sourceHeight, destWidth, destHeight, out, outStride);
    return true;
}

void DibPainter::SetMasks(uint32_t red, uint32_t green, uint32_t blue) {
    const std::array<uint32_t, 3> key{red, green, blue};
    if (m_masksBuilt && key == m_maskKey) return;
    for (size_t i = 0; i < key.size(); ++i) {
        Channel& channel = m_masked.channels[i];
        channel = Channel{};
        channel.mask = key[i];
        if (key[i] == 0) continue;
        channel.shift = std::countr_zero(key[i]);
        const int bits = std::bit_width(key[i] >> channel.shift);
        channel.dropBits = bits > 8 ? bits - 8 : 0;
        const int kept = bits - channel.dropBits;
        for (uint32_t value = 0; value < (1u << kept); ++value) {
            channel.expand[value] = WidenChannel(value, kept);
        }
    }
    m_maskKey = key;
    m_masksBuilt = true;
}

uint32_t DibPainter::MaskedToRgb(uint32_t pixel) const {
    uint32_t rgb = 0;
    for (const Channel& channel : m_masked.channels) {
        const uint32_t value = ((pixel & channel.mask) >> channel.shift) >> channel.dropBits;
        rgb = (rgb << 8) | channel.expand[value & 0xFF];
    }
    return rgb;
}

// Each source row is converted once: an output row that shows the same source row as the one
// above it is a copy of that row, a whole-pixel enlargement repeats each converted pixel, and a
// widened row spreads the converted source pixels by the column map.
template <typename ReadPixel>
void DibPainter::ConvertRows(const DibImage& image, int32_t sourceWidth, int32_t sourceHeight,
                             int32_t outWidth, int32_t outHeight, uint32_t* out, int32_t outStride,
                             ReadPixel readPixel) {
    const size_t rowBytes = static_cast<size_t>(outWidth) * sizeof(uint32_t);
    const int32_t wholeZoom = outWidth % sourceWidth == 0 ? outWidth / sourceWidth : 0;
    if (wholeZoom == 0 && m_sourceRow.size() != static_cast<size_t>(sourceWidth)) {
        m_sourceRow.assign(static_cast<size_t>(sourceWidth), 0);
    }
    int64_t previousFromTop = -1;
    for (int32_t y = 0; y < outHeight; ++y) {
        const int64_t fromTop = int64_t{y} * sourceHeight / outHeight;
        uint32_t* outRow = out + int64_t{y} * outStride;
        if (fromTop == previousFromTop) {
            std::memcpy(outRow, outRow - outStride, rowBytes);
            continue;
        }
        previousFromTop = fromTop;
        const uint8_t* row = image.bits + (sourceHeight - 1 - fromTop) * int64_t{image.stride};
        if (wholeZoom == 1) {
            for (int32_t x = 0; x < sourceWidth; ++x) outRow[x] = readPixel(row, x);
        } else if (wholeZoom == 2) {
            RepeatPixels<2>(row, sourceWidth, outRow, readPixel);
        } else if (wholeZoom == 3) {
            RepeatPixels<3>(row, sourceWidth, outRow, readPixel);
        } else if (wholeZoom == 4) {
            RepeatPixels<4>(row, sourceWidth, outRow, readPixel);
        } else if (wholeZoom > 1) {
            for (int32_t x = 0; x < sourceWidth; ++x) {
                std::fill_n(outRow + int64_t{x} * wholeZoom, wholeZoom, readPixel(row, x));
            }
        } else {
            for (int32_t x = 0; x < sourceWidth; ++x) m_sourceRow[x] = readPixel(row, x);
            for (int32_t x = 0; x < outWidth; ++x) outRow[x] = m_sourceRow[m_columnMap[x]];
        }
    }
}

void DibPainter::Convert(const DibImage& image, int32_t sourceWidth, int32_t sourceHeight,
                         int32_t outWidth, int32_t outHeight, uint32_t* out, int32_t outStride) {
    if (m_mapWidth != outWidth || m_mapSourceWidth != sourceWidth) {
        m_columnMap.resize(static_cast<size_t>(outWidth));
        for (int32_t x = 0; x < outWidth; ++x) {
            m_columnMap[x] = static_cast<int32_t>(int64_t{x} * sourceWidth / outWidth);
        }
        m_mapWidth = outWidth;
        m_mapSourceWidth = sourceWidth;
    }

    const auto convert = [&](auto readPixel) {
        ConvertRows(image, sourceWidth, sourceHeight, outWidth, outHeight, out, outStride,
                    readPixel);
    };
    switch (image.info->bmiHeader.biBitCount) {
        case 8: {
            std::array<uint32_t, 256> palette{};
            for (size_t i = 0; i < palette.size(); ++i) {
                const RgbQuad& colour = image.info->bmiColors[i];
                palette[i] = Rgb(colour.rgbRed, colour.rgbGreen, colour.rgbBlue);
            }
            convert([&](const uint8_t* row, int32_t column) { return palette[row[column]]; });
            break;
        }
        case 16:
            convert([&](const uint8_t* row, int32_t column) {
                const uint8_t* pixel = row + 2 * column;
                return MaskedToRgb(pixel[0] | (uint32_t{pixel[1]} << 8));
            });
            break;
        case 24:
            convert([](const uint8_t* row, int32_t column) {
                const uint8_t* pixel = row + 3 * column;
                return Rgb(pixel[2], pixel[1], pixel[0]);
            });
            break;
        default:
            if (NativeMasks()) {
                convert([](const uint8_t* row, int32_t column) {
                    const uint8_t* pixel = row + 4 * column;
                    if constexpr (std::endian::native == std::endian::little) {
                        uint32_t word = 0;
                        std::memcpy(&word, pixel, sizeof word);
                        return word & 0xFFFFFF;
                    }
                    return Rgb(pixel[2], pixel[1], pixel[0]);
                });
                break;
            }
            convert([&](const uint8_t* row, int32_t column) {
                const uint8_t* pixel = row + 4 * column;
                return MaskedToRgb(pixel[0] | (uint32_t{pixel[1]} << 8) |
                                   (uint32_t{pixel[2]} << 16) | (uint32_t{pixel[3]} << 24));
            });
            break;
    }
}

}  // namespace pelmora
