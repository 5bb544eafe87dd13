#pragma once
// The reader of the SiV family: SiV and SjV with raw pictures, VPK with pictures coded against
// the previous one. One common header after the signature (VPK: after a 49-byte prelude), then
// one chunk per frame, picture first, sound after it.

#include <cstdint>

#include "audio/adpcm.h"
#include "base/heap_block.h"
#include "movie/movie.h"
#include "movie/movie_reader.h"

namespace pelmora {

class SivFamilyReader final : public MovieReader {
  public:
    SivFamilyReader(Movie& movie, MovieKind kind);

    [[nodiscard]] int ReadChunk() override;
    void DecodeChunk(int slot) override;
    [[nodiscard]] const uint8_t* DecodedPicture(int slot) const override;
    [[nodiscard]] int32_t DueTime(int32_t frame) const override;
    [[nodiscard]] PlacedReading PlaceReadingAt(int32_t frame, bool primeSound) override;
    void RewindToFirstChunk() override;
    void ShowFrameAt(int32_t& frame) override;
    [[nodiscard]] const uint8_t* HeaderPicture() const override { return m_headerPicture.data(); }
    void ResetSoundDecoder() override { m_adpcm.Reset(); }
    [[nodiscard]] double FramesPerSecond() const override;
    [[nodiscard]] MovieDuration Duration() const override;

  private:
    friend class SivFamilyReaderTestPeer;

    [[nodiscard]] bool ReadHeader(MovieFormat& format) override;
    // The chunk of frame m_readFrame from the file's current position into ring slot
    // m_readSlot, its sound into the sink's next buffer when the output is open. The result is
    // the number of wave buffers to queue: 1, or 0 when m_readSlot or m_readFrame is out of
    // range (nothing is read then). Reads never go past the slot, and conversions never past
    // the chunk's sound or the buffer's capacity.
    [[nodiscard]] int ReadSivChunk();
    [[nodiscard]] int ReadVpkChunk();
    // The VPK prelude: its frame count, ADPCM flag and sound bytes per chunk.
    void ReadVpkPrelude(MovieFormat& format);
    // The header, entered with the file just past the signature (VPK: past the prelude).
    [[nodiscard]] bool OpenSivFamily(MovieFormat& format);
    void SetVpkNeighbourOffsets(MovieFormat& format);
    [[nodiscard]] bool IsVpk() const { return m_kind == MovieKind::VPK; }
    void ReadTextLine(MovieFormat& format);
    [[nodiscard]] bool SetSivFamilySoundSizes(MovieFormat& format, int32_t skipLength);
    [[nodiscard]] bool CountWholeSivChunks(MovieFormat& format);
    [[nodiscard]] bool ReadVpkPictureSizes(MovieFormat& format);
    void ConvertSivFamilySound(const uint8_t* slot, int64_t soundOffset);
    [[nodiscard]] ReaderTraits DescribeTraits() const override;

    MovieKind m_kind;
    int32_t m_vsyncsPerFrame = 0;
    int32_t m_audioChunkBytes = 0;
    int32_t m_pcmChunkBytes = 0;
    int32_t m_pictureBytes = 0;
    int32_t m_maxPictureBytes = 0;
    int32_t m_chunkBytes = 0;
    int32_t m_dataStart = 0;
    ByteBlock m_headerPicture;
    ByteBlock m_adpcmScratch;
    AdpcmDecoder m_adpcm;  // table and decoder state of the movie's ADPCM sound
    ByteBlock m_vpkPicture;
    HeapArray<uint16_t> m_vpkPictureSizes;
};

}  // namespace pelmora
