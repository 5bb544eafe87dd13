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

#include <memory>

#include "audio/adpcm.h"
#include "audio/wave_ring.h"
#include "base/heap_block.h"
#include "base/movie_file.h"
#include "base/user_notifier.h"
#include "movie/vfw/avi_file.h"
#include "movie/vfw/codec_manager.h"
#include "video/bitmap_info.h"
#include "video/picture_decode.h"
#include "video/picture_geometry.h"
#include "video/screen_format.h"

namespace pelmora {

enum class MovieKind : int32_t { SiV = 0, SjV = 1, VPK = 2, FILM = 3, AVI = 4, XVD = 5 };

inline constexpr int kFrameSlotCount = 12;
inline constexpr int kCommentBytes = 256;
// Bytes of the fixed XVD header; the header picture follows it.
inline constexpr int kXvdHeaderBytes = 192;

// One entry of a FILM sample table. A sound entry has info1 0xFFFFFFFF; a picture entry has its
// time stamp in info1 (low 24 bits) and its duration in info2, which the picture list replaces
// by the number of the key frame it decodes from (-1 while unknown).
struct SampleEntry {
    int32_t offset = 0;  // absolute file offset once the movie is open
    int32_t length = 0;
    uint32_t info1 = 0;
    int32_t info2 = 0;
    bool IsSound() const { return info1 == 0xFFFFFFFFu; }
};
inline constexpr uint32_t kFilmSoundMarker = 0xFFFFFFFFu;

class Movie : public PictureGeometry {
  public:
    Movie(ScreenFormat& screen, WaveRing& wave, UserNotifier& notifier);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Opens the path at the head of `fileQueue` (which loses its head either way), closing the
    // movie open before. True when a movie is open afterwards: its fields set, its buffers and
    // frame slots allocated, m_openStage at its last stage and m_tickPeriod half the frame
    // period.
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

    // FILM. OpenFilm is entered with the file just past the signature.
    bool OpenFilm();
    // Reads every sound chunk up to the next picture chunk, each into the next free wave buffer
    // from m_waveIndex on (a chunk that finds its buffer still queued waits, and sound that
    // waited goes first), then the picture chunk into ring slot m_readSlot, fixed up. The
    // result is the number of wave buffers filled, from the m_waveIndex the call started at.
    int ReadFilmChunks();
    // A key frame: its first chunk is a full codebook and its first strip an intra strip.
    // `chunk` is a picture chunk as stored, `bytes` long.
    static bool IsFilmKeyFrame(const uint8_t* chunk, int64_t bytes);
    // Turns a stored picture chunk into a standard Cinepak frame starting 2 bytes into it.
    static void FixFilmFrameHeader(uint8_t* chunk, int64_t bytes);
    // Positions the reading for playback from frame `frame`: m_sampleIndex and the file at the
    // entry of video entry `frame`, and, when `primeSound` (the wave output is open), the sound
    // that belongs with that moment converted into wave buffers from 0 on. Returns the number
    // of buffers filled (m_waveIndex is left after them).
    int PositionFilmAt(int32_t frame, bool primeSound);
    // When no frame is due: the oldest sound chunk that waits, else the one at m_sampleIndex
    // (if the entry is sound), into buffer m_waveIndex if it is free. Returns the buffer
    // filled, or -1.
    int FeedFilmAudio();
    // Decodes the picture chunk in ring slot `slot` into frame slot 0.
    void DecompressFilmFrame(int slot);
    // Shows frame `frame` (moved back to its key frame) in frame slot 0, read from the file.
    void ShowFilmFrameAt(int32_t& frame);

    // AVI. OpenAvi is entered with the file just past the signature; it reads the file through
    // the AVI file library.
    bool OpenAvi();
    // Video sample m_readFrame into ring slot m_readSlot.
    int ReadAviVideo();
    // Sound from m_audioPos into wave buffer m_waveIndex (the caller picks a free one): 1 when
    // it filled it.
    int ReadAviAudio();
    // The media clock and the sound position for playback from frame `frame`: returns the
    // frame's time in ms and sets m_audioPos.
    int32_t PositionAviAt(int32_t frame);
    // Decodes (or copies, or converts) the video sample in ring slot `slot` into frame slot 0.
    void DecompressAviFrame(int slot);
    // Shows frame `frame` (moved back to its key frame when compressed) in frame slot 0.
    void ShowAviFrameAt(int32_t& frame);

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

    // FILM and AVI: the compressed pictures' format and their decompressor; the decompressor's
    // colours on 8-bit screens.
    ByteBlock m_codecInput;  // the format as bytes (FILM: 56 bytes built by the reader)
    BitmapInfoHeader m_codecInputHeader;
    std::unique_ptr<Decompressor> m_codec;
    std::array<PaletteEntry, 256> m_codecPalEntries{};
    ByteBlock m_audioScratch;

    // FILM
    int32_t m_sampleCount = 0;
    int32_t m_audioSampleCount = 0;
    HeapArray<SampleEntry> m_sampleBlock;  // the table, then the sound entries, then the pictures
    SampleEntry* m_sampleTable = nullptr;
    SampleEntry* m_audioSamples = nullptr;
    SampleEntry* m_videoSamples = nullptr;
    int32_t m_sampleIndex = 0;
    int32_t m_lastKeyFrame = 0;

    // AVI
    std::unique_ptr<AviFile> m_aviFile;
    AviStream* m_videoStream = nullptr;
    AviStream* m_audioStream = nullptr;
    int64_t m_audioPos = 0;
    int64_t m_audioEnd = 0;
    bool m_aviUncompressed = false;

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
    void ReleaseFilmStage(int stage);
    bool ReadFilmSampleTable();
    bool OpenFilmDecompressor();
    // FILM sound that found no free wave buffer waits, in table order, from entry
    // m_filmSoundBacklog (-1: nothing waits) up to m_sampleIndex; it goes out before any newer
    // sound as buffers free up. FeedFilmBacklog fills at most `mostBuffers` and returns how many.
    int FeedFilmBacklog(int mostBuffers);
    // Passes the sample-table entry at m_sampleIndex, wrapping to the first one.
    void AdvanceFilmSample();
    // The sound that belongs with the start of video entry `frame` (table entry `videoEntry`).
    int PrimeFilmSound(int32_t frame, int32_t videoEntry);
    // Sound entry `entry` read and converted into wave buffer m_waveIndex, which advances; or
    // the first `soundBytes` of m_audioScratch, `sourceFrames` per channel. True when filled.
    bool ConvertFilmSound(const SampleEntry& entry);
    bool FillFilmWaveBuffer(int64_t soundBytes, int64_t sourceFrames);
    int32_t m_filmSoundBacklog = -1;
    int32_t m_firstPictureEntry = 0;  // table index of frame 0
    void ReleaseAviStage(int stage);
    // AVI stage 0: the streams and the AVI file.
    void ReleaseAviFile();
    // AVI open steps: the sound format (silent unless it is PCM the converters take), the ring
    // slot size from the video index (-1 when no ring of it can be had), and the output of the
    // pictures: a decompressor, or how uncompressed pictures reach the screen format.
    void ReadAviSoundFormat();
    int64_t AviRingSlotBytes() const;
    bool ChooseAviDecompressor();
    bool PrepareAviUncompressed();
    // Video sample `frame` into ring slot `slot`, remembering how many bytes it holds.
    void ReadAviSample(int64_t frame, int slot);
    // m_codecInput as the header the decompressor reads, its format's extra bytes behind it.
    const BitmapInfoHeader* AviCodecInput() const;
    // Bytes of the sample in each ring slot (0: nothing to decode); the uncompressed pictures'
    // own format; whether they are already in the screen's layout and are copied.
    std::array<int64_t, kMaxRing> m_aviSlotBytes{};
    BitmapInfo m_aviPictureFormat{};
    bool m_aviCopyPictures = false;
    void ReleaseRing();
    void ReleaseFrameSlots();
    // The decompressor's input format, which the FILM and AVI readers both keep.
    void ReleaseCodecInput();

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
