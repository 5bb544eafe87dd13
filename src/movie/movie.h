#pragma once
// The open movie: its kind, file, geometry, timing, sound format, the kind's tables, the chunk
// ring and the frame slots. One movie is open at a time; OpenMovie recognises the kind from the
// first three bytes and runs the kind's header reader; CloseMovie releases exactly what the open
// acquired, stage by stage.
//
// Header numbers come from the file and are not trusted: a header whose counts, sizes, offsets
// or timing the file cannot back is refused silently, like any header that is not understood,
// before anything is allocated for it. Only a genuine allocation failure shows the memory
// message.

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "audio/adpcm.h"
#include "audio/wave_ring.h"
#include "base/heap_block.h"
#include "base/movie_file.h"
#include "base/user_notifier.h"
#include "video/picture_decode.h"
#include "video/picture_geometry.h"
#include "video/screen_format.h"

namespace pelmora {

enum class MovieKind : int32_t { SiV = 0, SjV = 1, VPK = 2, FILM = 3, AVI = 4, XVD = 5 };

inline constexpr int kFrameSlotCount = 12;
inline constexpr int kCommentBytes = 256;
// Bytes of the fixed XVD header; the header picture follows it.
inline constexpr int kXvdHeaderBytes = 192;

class Movie : public PictureGeometry {
  public:
    Movie(ScreenFormat& screen, WaveRing& wave, UserNotifier& notifier);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Opens the path at the head of `fileQueue` (which loses its head either way), closing the
    // movie open before. True when a movie is open afterwards: its fields set, its buffers and
    // frame slots allocated, m_openStage at its last stage and m_tickPeriod half the frame
    // period. FILM and AVI files are recognised but not opened yet.
    bool OpenMovie(std::deque<std::string>& fileQueue);
    // Releases what the open acquired, by kind and stage, and closes the file. A second call
    // does nothing.
    void CloseMovie();
    bool IsOpen() const { return m_file.IsOpen() && m_openStage > 0; }

    // The VPK prelude: its frame count, ADPCM flag and sound bytes per chunk.
    void ReadVpkPrelude();
    // Header readers; each is entered with the file just past the signature (VPK: past the
    // prelude) and returns false after releasing what it acquired.
    bool OpenSivFamily();
    void SetVpkNeighbourOffsets();
    bool OpenXvd();

    // Chunk readers: the chunk of frame m_readFrame from the file's current position into ring
    // slot m_readSlot, its sound into wave buffer m_waveIndex when the wave output is open. The
    // result is the number of wave buffers to queue: 1, or 0 when no movie is open or
    // m_readSlot or m_readFrame is out of range (nothing is read then). Reads never go past
    // the slot, and conversions never past the chunk's sound or m_waveCapacity.
    int ReadSivChunk();
    int ReadVpkChunk();
    int ReadXvdChunk();

    // The comment as text (without its terminating zero).
    std::string Comment() const { return std::string(m_comment); }
    RateParams Rates() const { return RateParams{m_srcRate, m_wave.m_outRate, m_channels}; }
    // Bytes of one chunk-ring slot.
    int64_t RingSlotBytes() const { return m_ringSlotBytes; }

    // The services the movie reads and writes.
    ScreenFormat& m_screen;
    WaveRing& m_wave;
    UserNotifier& m_notifier;

    MovieKind m_movieKind = MovieKind::SiV;
    MovieFile m_file;
    char m_comment[kCommentBytes + 1] = {};
    int32_t m_frameCount = 1;
    int32_t m_tickPeriod = 0;
    int32_t m_vsyncsPerFrame = 0;
    int32_t m_timeBase = 0;
    int32_t m_frameDuration = 0;
    int32_t m_totalDuration = 0;
    int32_t m_primeWholeRing = 0;

    int32_t m_srcRate = 0;
    int32_t m_srcBits = 16;
    int32_t m_channels = 1;
    AudioCoding m_audioCoding = AudioCoding::Pcm;
    int32_t m_audioChunkBytes = 0;
    int32_t m_pcmChunkBytes = 0;
    int32_t m_srcChunkBytes = 0;
    ByteBlock m_adpcmScratch;
    AdpcmDecoder m_adpcm;  // table and decoder state of the movie's ADPCM sound

    int32_t m_pictureBytes = 0;
    int32_t m_maxPictureBytes = 0;
    int32_t m_chunkBytes = 0;
    int32_t m_dataStart = 0;
    int32_t m_ringSize = 15;
    ByteBlock m_chunkRingBlock;
    std::array<uint8_t*, kMaxRing> m_chunkRing{};
    int32_t m_readSlot = 0;
    int32_t m_readFrame = 0;

    // SiV family
    ByteBlock m_headerPicture;
    ByteBlock m_vpkPicture;
    HeapArray<uint16_t> m_vpkPictureSizes;

    // XVD
    int32_t m_xvdCoded = 0;
    ByteBlock m_xvdPictureBlock;  // m_xvdPictureA and m_xvdPictureB, one after the other
    XvdPicturePair m_xvdPair;
    HeapArray<int32_t> m_xvdSizeTables;  // picture sizes, then sound sizes
    const int32_t* m_xvdPictureSizes = nullptr;
    const int32_t* m_xvdAudioSizes = nullptr;

    // Neighbour offsets of the VPK (bytes) and XVD (pixels) decoders; a VPK open leaves
    // entries 13 to 15 as the last XVD open wrote them.
    std::array<int32_t, 16> m_neighbourOffsets{};

    // Frame slots: bottom-up pictures in the screen format, m_displayHeight rows of m_stride.
    ByteBlock m_frameBuffers;
    std::array<uint8_t*, kFrameSlotCount> m_pFrameSlot{};
    int64_t FrameSlotBytes() const { return int64_t{m_displayHeight} * m_stride; }
    int FrameSlotCount() const { return (m_widen + 3) * 3; }

    int32_t m_openStage = 0;

  private:
    // Allocation of a block sized from the header: on failure the movie is closed and the
    // memory message shown.
    template <typename T>
    bool AllocateOrReport(HeapArray<T>& block, int64_t count);
    // A header that is not understood, or that promises more than the file holds: the movie is
    // closed without a message.
    bool RefuseOpen() {
        CloseMovie();
        return false;
    }
    // The chunk ring of m_ringSize slots of `chunkBytes` rounded up to a multiple of 4.
    bool AllocateRing(int64_t chunkBytes);
    // m_stride and the bitmap info from the display size. False when the frame slots of that
    // size could never be allocated.
    bool SetGeometryAndBitmapInfo();
    bool AllocateFrameSlots();
    void ApplyMoviePalette();

    // Up to 4 (2) bytes from the file as a big-endian number; what the file lacks reads as 0.
    uint32_t ReadBigEndian32();
    uint16_t ReadBigEndian16();
    // Bytes from the current position to the end of the file.
    int64_t BytesLeft() const;

    void ReleaseSivFamilyStage(int stage);
    void ReleaseXvdStage(int stage);
    void ReleaseRing();
    void ReleaseFrameSlots();

    void ReadTextLine();
    bool SetSivFamilySoundSizes(int32_t skipLength);
    bool CheckSivFamilyChunksFit(int64_t pictureBytes);
    bool ReadVpkPictureSizes();
    bool ReadXvdSizeTables();
    void SetXvdNeighbourOffsets();

    // A ring slot and a frame to read are in range and the ring exists.
    bool CanReadChunk() const;
    // Wave buffer m_waveIndex when the wave output is open and the index is in range.
    uint8_t* WaveBufferToFill() const;
    void AdvanceWaveIndex();
    void ConvertSivFamilySound(const uint8_t* slot, int64_t soundOffset);

    int64_t m_ringSlotBytes = 0;
};

}  // namespace pelmora
