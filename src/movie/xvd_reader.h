#pragma once
// The reader of XVD movies: a fixed 192-byte header with the picture size, timing and sound
// format, a header picture, two tables with the picture and sound size of every chunk, and one
// chunk per frame: the picture (raw, or coded against the previous one), then a sound area of
// fixed size of which the table says how much is sound.

#include <cstdint>

#include "audio/adpcm.h"
#include "base/heap_block.h"
#include "movie/movie.h"
#include "movie/movie_reader.h"
#include "video/picture_decode.h"

namespace pelmora {

// Bytes of the fixed XVD header; the header picture follows it.
inline constexpr int kXvdHeaderBytes = 192;
// The numbers of that header, as read.
struct XvdHeader;

class XvdReader final : public MovieReader {
  public:
    explicit XvdReader(Movie& movie) : MovieReader(movie) {}

    [[nodiscard]] int ReadChunk() override { return ReadXvdChunk(); }
    void DecodeChunk(int slot) override;
    [[nodiscard]] const uint8_t* DecodedPicture(int slot) const override;
    [[nodiscard]] int32_t DueTime(int32_t frame) const override;
    [[nodiscard]] PlacedReading PlaceReadingAt(int32_t frame, bool primeSound) override;
    void RewindToFirstChunk() override;
    [[nodiscard]] const uint8_t* HeaderPicture() const override { return m_headerPicture.data(); }
    void ResetSoundDecoder() override { m_adpcm.Reset(); }
    [[nodiscard]] double FramesPerSecond() const override;
    [[nodiscard]] MovieDuration Duration() const override;

  private:
    friend class XvdReaderTestPeer;

    [[nodiscard]] bool ReadHeader(MovieFormat& format) override;
    [[nodiscard]] ReaderTraits DescribeTraits() const override;
    // The chunk of frame m_readFrame from the file's current position into ring slot
    // m_readSlot, its sound into the sink's next buffer when the output is open: 1, or 0 when
    // m_readSlot or m_readFrame is out of range (nothing is read then).
    [[nodiscard]] int ReadXvdChunk();
    // The header, entered with the file just past the signature.
    [[nodiscard]] bool OpenXvd(MovieFormat& format);
    // Open steps after the header's checks, in order: its numbers and comment taken; the
    // sound's coding and its scratch; the header picture read and, for coded pictures, the
    // pair they are decoded against; the ring's slot size.
    void ApplyXvdHeader(MovieFormat& format, const XvdHeader& h, const uint8_t* header);
    [[nodiscard]] bool PrepareXvdSound(MovieSoundFormat& sound, int32_t soundCode);
    [[nodiscard]] bool ReadXvdHeaderPicture(int64_t pictureBytes);
    void DescribeXvdRing(MovieFormat& format, int64_t pictureBytes);
    [[nodiscard]] bool ReadXvdSizeTables(MovieFormat& format);
    void SetXvdNeighbourOffsets(MovieFormat& format);

    int32_t m_timeBase = 0;
    int32_t m_frameDuration = 0;
    int32_t m_audioChunkBytes = 0;
    int32_t m_xvdCoded = 0;
    int32_t m_pictureBytes = 0;
    int32_t m_maxPictureBytes = 0;
    int32_t m_chunkBytes = 0;
    int32_t m_dataStart = 0;
    ByteBlock m_adpcmScratch;
    AdpcmDecoder m_adpcm;
    ByteBlock m_headerPicture;
    ByteBlock m_xvdPictureBlock;  // the two pictures of m_xvdPair, one after the other
    XvdPicturePair m_xvdPair;
    HeapArray<int32_t> m_xvdSizeTables;  // picture sizes, then sound sizes
    const int32_t* m_xvdPictureSizes = nullptr;
    const int32_t* m_xvdAudioSizes = nullptr;
};

}  // namespace pelmora
