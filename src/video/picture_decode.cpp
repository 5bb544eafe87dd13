#include "video/picture_decode.h"

#include "base/byte_order.h"

namespace pelmora {
namespace {

constexpr int kVpkKeepPair = 0x66;
constexpr int kVpkLiteralRun = 13;
constexpr int kVpkEnd = 14;

// Decodes one VPK stream in place. Every nibble either advances the position or ends the
// picture; anything that would leave the stream or the picture ends it as well.
class VpkDecoder {
  public:
    VpkDecoder(const uint8_t* stream, int64_t streamBytes, uint8_t* picture, int64_t pictureBytes,
               const int32_t* offsets)
        : m_stream(stream),
          m_streamBytes(streamBytes),
          m_picture(picture),
          m_pictureBytes(pictureBytes),
          m_offsets(offsets) {}

    void Run() {
        while (m_next < m_streamBytes) {
            const uint8_t code = m_stream[m_next++];
            if (code == kVpkKeepPair) {
                m_position += 4;
                continue;
            }
            const Step high = Nibble(code >> 4);
            if (high == Step::Stop) return;
            if (high == Step::RunEnded) continue;
            if (Nibble(code & 15) == Step::Stop) return;
        }
    }

  private:
    enum class Step { Pixel, RunEnded, Stop };

    Step Nibble(int nibble) {
        if (nibble == kVpkEnd) return Step::Stop;
        if (nibble == kVpkLiteralRun) return LiteralRun() ? Step::RunEnded : Step::Stop;
        return CopyNeighbour(m_offsets[nibble]) ? Step::Pixel : Step::Stop;
    }

    bool Writable() const { return m_position + 2 <= m_pictureBytes; }

    [[nodiscard]] bool CopyNeighbour(int32_t offset) {
        const int64_t from = m_position + offset;
        if (!Writable() || from < 0 || from + 2 > m_pictureBytes) return false;
        m_picture[m_position] = m_picture[from];
        m_picture[m_position + 1] = m_picture[from + 1];
        m_position += 2;
        return true;
    }

    // Pairs of bytes up to the one whose low bit is set; that bit is the end mark, never a pixel
    // bit.
    [[nodiscard]] bool LiteralRun() {
        for (;;) {
            if (m_next + 2 > m_streamBytes || !Writable()) return false;
            const uint8_t high = m_stream[m_next];
            const uint8_t low = m_stream[m_next + 1];
            m_next += 2;
            m_picture[m_position] = high;
            m_picture[m_position + 1] = static_cast<uint8_t>(low & 0xFE);
            m_position += 2;
            if (low & 1) return true;
        }
    }

    const uint8_t* m_stream;
    int64_t m_streamBytes;
    uint8_t* m_picture;
    int64_t m_pictureBytes;
    const int32_t* m_offsets;
    int64_t m_next = 0;      // next stream byte
    int64_t m_position = 0;  // byte offset of the next pixel
};

// Builds one XVD picture pixel by pixel; every Make either makes the pixel at the position or
// reports that the picture cannot go on (stream exhausted, picture full, neighbour outside).
class XvdBuilder {
  public:
    XvdBuilder(const uint8_t* chunk, int64_t chunkBytes, const uint8_t* reference, uint8_t* built,
               int64_t pixels, const int32_t* offsets)
        : m_chunk(chunk),
          m_chunkBytes(chunkBytes),
          m_reference(reference),
          m_built(built),
          m_pixels(pixels),
          m_offsets(offsets) {}

    void Run() {
        const uint32_t codeBytes = GetBigEndian32(m_chunk);
        if (codeBytes == 0) {
            PerPixel();
        } else {
            Runs(codeBytes);
        }
    }

  private:
    static constexpr int64_t kCodeStart = 4;

    // One nibble per pixel; the codes are rounded up to an even number of bytes.
    void PerPixel() {
        m_literal = kCodeStart + 2 * ((m_pixels / 2 + 1) / 2);
        for (int64_t next = kCodeStart; m_position < m_pixels && next < m_chunkBytes; ++next) {
            const uint8_t code = m_chunk[next];
            if (!Make(code >> 4) || !Make(code & 15)) return;
        }
    }

    // Each code byte makes (c & 15) + 1 pixels by the rule of its high nibble. The literals
    // start an even number of bytes after the first code, which for an odd count of codes
    // overlaps the last code byte; stored movies are laid out that way.
    void Runs(uint32_t codeBytes) {
        m_literal = kCodeStart + 2 * int64_t{codeBytes / 2};
        const int64_t codeEnd = kCodeStart + int64_t{codeBytes};
        for (int64_t next = kCodeStart; m_position < m_pixels && next < codeEnd; ++next) {
            if (next >= m_chunkBytes) return;
            const uint8_t code = m_chunk[next];
            for (int count = (code & 15) + 1; count > 0; --count) {
                if (!Make(code >> 4)) return;
            }
        }
    }

    [[nodiscard]] bool Make(int nibble) {
        if (m_position >= m_pixels) return false;
        if (nibble == 0) return Literal();
        return Copy(nibble <= 9 ? m_reference : m_built, m_offsets[nibble]);
    }

    [[nodiscard]] bool Literal() {
        if (m_literal + 2 > m_chunkBytes) return false;
        Put(m_chunk + m_literal);
        m_literal += 2;
        return true;
    }

    [[nodiscard]] bool Copy(const uint8_t* picture, int32_t offset) {
        const int64_t from = m_position + offset;
        if (from < 0 || from >= m_pixels) return false;
        Put(picture + 2 * from);
        return true;
    }

    void Put(const uint8_t* pixel) {
        m_built[2 * m_position] = pixel[0];
        m_built[2 * m_position + 1] = pixel[1];
        ++m_position;
    }

    const uint8_t* m_chunk;
    int64_t m_chunkBytes;
    const uint8_t* m_reference;
    uint8_t* m_built;
    int64_t m_pixels;
    const int32_t* m_offsets;
    int64_t m_literal = 0;   // chunk offset of the next literal pixel
    int64_t m_position = 0;  // index of the next pixel
};

}  // namespace

void DecodeVpkPicture(const uint8_t* stream, int64_t streamBytes, uint8_t* picture,
                      int64_t pictureBytes, const int32_t* offsets) {
    if (!stream || !picture || !offsets || streamBytes <= 0 || pictureBytes <= 0) return;
    VpkDecoder(stream, streamBytes, picture, pictureBytes, offsets).Run();
}

void DecodeXvdPicture(const uint8_t* chunk, int64_t chunkBytes, XvdPicturePair& pair, int32_t width,
                      int32_t height, const int32_t* offsets) {
    if (!pair.m_xvdPictureA || !pair.m_xvdPictureB || !offsets) return;
    const bool fromA = pair.m_xvdPictures == pair.m_xvdPictureA;
    const uint8_t* reference = fromA ? pair.m_xvdPictureA : pair.m_xvdPictureB;
    uint8_t* built = fromA ? pair.m_xvdPictureB : pair.m_xvdPictureA;
    if (chunk && chunkBytes >= 4 && width > 0 && height > 0) {
        XvdBuilder(chunk, chunkBytes, reference, built, int64_t{width} * height, offsets).Run();
    }
    // The pair alternates with every decoded frame, damaged or not; pixels a damaged chunk did
    // not reach keep what they held.
    pair.m_xvdPictures = built;
}

}  // namespace pelmora
