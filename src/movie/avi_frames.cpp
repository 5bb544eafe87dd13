// AVI pictures into frame slot 0: through the decompressor when they are compressed; copied when
// they are uncompressed in the screen's own layout; converted into the screen format otherwise,
// so that painting and the display transforms, which both read the screen format, agree.

#include <algorithm>
#include <cstring>
#include <new>

#include "movie/avi_reader.h"

namespace pelmora {
namespace {

// The format's colour table (8 bits and fewer) follows the header; the masks of BI_BITFIELDS
// sit right after the 40 bytes of the basic header, also in the longer headers.
void ReadPictureFormat(const uint8_t* format, size_t formatBytes, const BitmapInfoHeader& header,
                       BitmapInfo& picture) {
    picture = BitmapInfo{};
    picture.bmiHeader = header;
    const size_t headerBytes = std::max<size_t>(header.biSize, sizeof(BitmapInfoHeader));
    if (header.biCompression == kBiBitfields) {
        constexpr size_t kMaskBytes = 3 * sizeof(uint32_t);
        if (formatBytes >= sizeof(BitmapInfoHeader) + kMaskBytes) {
            std::memcpy(picture.bmiColors, format + sizeof(BitmapInfoHeader), kMaskBytes);
        }
    } else if (header.biBitCount == 8 && formatBytes > headerBytes) {
        const size_t wanted = header.biClrUsed != 0 ? std::min<size_t>(header.biClrUsed, 256) : 256;
        const size_t count = std::min(wanted, (formatBytes - headerBytes) / sizeof(RgbQuad));
        std::memcpy(picture.bmiColors, format + headerBytes, count * sizeof(RgbQuad));
    }
}

[[nodiscard]] bool SameMasks(const DibLayout& a, const DibLayout& b) {
    return a.bitCount == 8 || a.bitCount == 24 || a.masks == b.masks;
}

// What a picture in the screen's own format copies: the sample, no more than the picture and
// the frame slot hold.
int64_t CopiedPictureBytes(const Movie& m, int64_t sampleBytes) {
    return std::min({sampleBytes, int64_t{m.m_stride / 4} * m.m_height * 4, m.FrameSlotBytes()});
}

}  // namespace

const BitmapInfoHeader* AviReader::AviCodecInput() const {
    // The format bytes were copied into this block, which holds the header as the
    // decompressor reads it, followed by the format's own extra bytes.
    return std::launder(reinterpret_cast<const BitmapInfoHeader*>(m_codecInput.data()));
}

bool AviReader::ChooseAviDecompressor(MovieFormat& f) {
    PictureGeometry& g = f.geometry;
    BitmapInfo& output = *m_screen.m_pBitmapInfo;
    const BitmapInfoHeader* input = AviCodecInput();
    if (m_screen.m_nScreenBits == 8) {
        m_codec = ICGetDisplayFormat(nullptr, input, &output, 8, g.m_width, g.m_height);
    } else {
        output.bmiHeader.biWidth = g.m_width;
        output.bmiHeader.biHeight = g.m_height;
        output.bmiHeader.biSizeImage =
            static_cast<uint32_t>(int64_t{m_screen.m_nScreenBits} * g.m_width * g.m_height / 8);
        m_codec = ICLocate(kIcTypeVideo, input->biCompression, input, &output, IcMode::Decompress);
        if (!m_codec) {
            m_codec = ICGetDisplayFormat(nullptr, input, &output, m_screen.m_nScreenBits, g.m_width,
                                         g.m_height);
        }
    }
    g.m_stride = RowStride(output.bmiHeader.biBitCount, g.m_displayWidth);
    if (!m_codec) return false;

    // A decoder that refuses the format decodes nothing: as good as none.
    if (!ICDecompressBegin(m_codec.get(), input, &output, m_codecInput.size())) return false;
    const IcInfo info = ICGetInfo(m_codec.get());
    for (size_t i = 0; i < info.szName.size(); ++i) {
        f.comment[i] = static_cast<char>(info.szName[i] & 0xFF);
    }
    f.comment[info.szName.size()] = '\0';
    return true;
}

bool AviReader::PrepareAviUncompressed(MovieFormat& f) {
    const PictureGeometry& g = f.geometry;
    ReadPictureFormat(m_codecInput.data(), m_codecInput.size(), m_codecInputHeader,
                      m_aviPictureFormat);
    DibLayout picture;
    if (!GetDibLayout(m_aviPictureFormat.bmiHeader, m_aviPictureFormat.bmiColors, picture)) {
        return false;
    }
    m_aviPictureLayout = picture;
    if (!FitGeometry(f)) return false;
    BitmapInfo& output = *m_screen.m_pBitmapInfo;
    DibLayout screen;
    if (!GetDibLayout(output.bmiHeader, output.bmiColors, screen)) return false;

    m_aviCopyPictures = !picture.topDown && picture.width == g.m_width &&
                        picture.height == g.m_height && picture.bitCount == screen.bitCount &&
                        picture.stride == g.m_stride && SameMasks(picture, screen);
    if (m_screen.m_nScreenBits == 8) {
        // Copied pictures are painted with their own colours; converted ones are written in
        // the colours conversion into 8 bits knows.
        if (m_aviCopyPictures) {
            std::memcpy(output.bmiColors, m_aviPictureFormat.bmiColors, sizeof output.bmiColors);
        } else {
            FillColourTable332(output.bmiColors);
        }
    }
    return true;
}

void AviReader::DecompressAviFrame(int slot) {
    const Movie& m = m_movie;
    if (slot < 0 || slot >= m.RingSize() || slot >= kMaxRing || !m.ChunkRingBlock() ||
        !m.FrameSlots()[0] || !m_screen.m_pBitmapInfo) {
        return;
    }
    if (m_aviReadAtDecode && m_aviPictureLayout.height == m.m_height) {
        ReadAndConvertInBands(m_aviSlotFrame[slot], m.FrameSlots()[0]);
        return;
    }
    const uint8_t* chunk = m.ChunkRing()[slot] + m_aviSlotPlace[slot];
    int64_t bytes = m_aviSlotBytes[slot];
    if (m_aviReadAtDecode) {
        int64_t place = 0;
        bytes = ReadSampleTo(m_aviSlotFrame[slot], m_aviPicture.data(),
                             static_cast<int64_t>(m_aviPicture.size()), place);
        chunk = m_aviPicture.data() + place;
    }
    if (bytes <= 0) return;
    const BitmapInfo& output = *m_screen.m_pBitmapInfo;
    uint8_t* frame = m.FrameSlots()[0];

    if (!m_aviUncompressed) {
        // A frame the decoder refuses leaves the slot as it was: the last good picture stays.
        (void)ICDecompress(m_codec.get(), 0, AviCodecInput(), chunk, static_cast<size_t>(bytes),
                           &output, frame);
    } else if (m_aviCopyPictures) {
        std::memcpy(frame, chunk, static_cast<size_t>(CopiedPictureBytes(m, bytes)));
    } else {
        // The open checked the format; a chunk shorter than the picture leaves the slot as it
        // was, with the last good picture.
        (void)m_aviConverter.Convert(m_aviPictureFormat, chunk, static_cast<size_t>(bytes), output,
                                     frame);
    }
}

void AviReader::ReadAndConvertInBands(int64_t frame, uint8_t* out) {
    const Movie& m = m_movie;
    const DibLayout& in = m_aviPictureLayout;
    int64_t sampleBytes = 0;
    if (!m_videoStream->Read(frame, 1, nullptr, 0, &sampleBytes, nullptr) || sampleBytes <= 0) {
        return;
    }
    // As with a whole picture: a sample too short for the picture leaves the last good one,
    // and a copy takes what there is.
    const int64_t pictureBytes =
        m_aviCopyPictures ? CopiedPictureBytes(m, sampleBytes) : in.ImageBytes();
    if (sampleBytes < pictureBytes) return;
    const int64_t fileOffset = m_videoStream->SampleFileOffset(frame);
    const int64_t bandRows = std::max<int64_t>(1, kAviBandBytes / in.stride);
    const BitmapInfo& output = *m_screen.m_pBitmapInfo;
    const int64_t outStride = m.m_stride;
    for (int64_t row = 0; row * in.stride < pictureBytes; row += bandRows) {
        const int64_t from = row * in.stride;
        const int64_t bytes = std::min(bandRows * in.stride, pictureBytes - from);
        const int64_t place =
            fileOffset < 0 ? 0 : PlaceInReadLine(fileOffset + from, m_aviPicture.data());
        if (place + bytes > static_cast<int64_t>(m_aviPicture.size())) return;
        uint8_t* band = m_aviPicture.data() + place;
        if (!m_videoStream->ReadPart(frame, from, band, bytes)) return;
        if (m_aviCopyPictures) {
            std::memcpy(out + from, band, static_cast<size_t>(bytes));
            continue;
        }
        // The band as a picture of its own: bottom-up source rows go to the same rows of the
        // bottom-up frame slot, top-down ones to the rows counted from its end.
        const auto rows = static_cast<int32_t>(bytes / in.stride);
        BitmapInfo bandFormat = m_aviPictureFormat;
        bandFormat.bmiHeader.biHeight = in.topDown ? -rows : rows;
        BitmapInfo bandOutput = output;
        bandOutput.bmiHeader.biHeight = rows;
        const int64_t outRow = in.topDown ? m.m_height - row - rows : row;
        (void)m_aviConverter.Convert(bandFormat, band, static_cast<size_t>(bytes), bandOutput,
                                     out + outRow * outStride);
    }
}

void AviReader::ShowAviFrameAt(int32_t& frame) {
    if (!m_movie.FrameSlots()[0] || !m_videoStream || frame < 0 || frame >= m_movie.FrameCount()) {
        return;
    }
    if (!m_aviUncompressed) {
        // A stream whose first frames are no key frames is decoded from its start.
        frame = static_cast<int32_t>(
            std::max<int64_t>(m_videoStream->FindKeyFrameAtOrBefore(frame), 0));
        ICDecompressFlush(m_codec.get());
    }
    ReadAviSample(frame, 0);
    DecompressAviFrame(0);
}

}  // namespace pelmora
