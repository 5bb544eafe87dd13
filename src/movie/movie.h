#pragma once
// The open movie: its kind, file, geometry, sound format, the chunk ring, the frame slots and
// the reader of its kind, which holds everything only that kind has. One movie is open at a
// time; OpenMovie recognises the kind from the first three bytes and makes its reader;
// CloseMovie destroys the reader and releases the ring and the slots.
//
// Header numbers come from the file and are not trusted: a header whose counts, sizes, offsets
// or timing the file cannot back is refused silently, like any header that is not understood,
// before anything is allocated for it, and the refusal names the check that failed. A movie
// whose end is missing (a copy or a download cut short) is not refused for it: its frame count
// becomes the number of frames whose chunks the file holds whole, and at least one must be.
// Only a genuine allocation failure shows the memory message.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "audio/adpcm.h"
#include "audio/sample_convert.h"
#include "audio/wave_ring.h"
#include "base/heap_block.h"
#include "base/movie_file.h"
#include "base/user_notifier.h"
#include "movie/movie_reader.h"
#include "video/picture_geometry.h"
#include "video/screen_format.h"

namespace pelmora {

enum class MovieKind : int32_t { SiV = 0, SjV = 1, VPK = 2, FILM = 3, AVI = 4, XVD = 5 };

inline constexpr int kFrameSlotCount = 12;
inline constexpr int kCommentBytes = 256;
// The chunks left unread when playback starts, so the first ticks have slots to read into.
inline constexpr int32_t kReadAheadMargin = 5;

class Movie : public PictureGeometry {
  public:
    Movie(ScreenFormat& screen, WaveRing& wave, UserNotifier& notifier);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Opens the path at the head of `fileQueue` (which loses its head either way), closing the
    // movie open before. True when a movie is open afterwards: its reader made, its fields set,
    // its buffers and frame slots allocated and m_tickPeriod half the frame period.
    [[nodiscard]] bool OpenMovie(std::deque<std::string>& fileQueue);
    // Destroys the reader, releases the ring and the frame slots and closes the file. The
    // geometry and the sound format stay as they were until the next open. A second call does
    // nothing.
    void CloseMovie();
    [[nodiscard]] bool IsOpen() const { return m_file.IsOpen() && m_reader != nullptr; }
    // Why the last open failed, as one line for a person: the system's reason the file could
    // not be opened, "not a movie", "damaged: " and the first check the header did not pass,
    // "out of memory" or "no decompressor for its pictures"; empty after an open that worked.
    // Whoever opens the movie decides whether it is shown: the program skips such paths
    // silently.
    [[nodiscard]] const std::string& OpenFailureReason() const { return m_openFailureReason; }
    // A later step of the open (the sound output) failed after all: the reason it gives.
    void SetOpenFailureReason(std::string reason) { m_openFailureReason = std::move(reason); }

    [[nodiscard]] MovieKind Kind() const { return m_movieKind; }
    // The open movie's reader; only while IsOpen().
    [[nodiscard]] MovieReader& Reader() { return *m_reader; }
    [[nodiscard]] const MovieReader& Reader() const { return *m_reader; }

    // The comment as text (without its terminating zero).
    [[nodiscard]] std::string Comment() const { return std::string(m_comment); }
    [[nodiscard]] RateParams Rates() const {
        return RateParams{m_srcRate, m_wave.m_outRate, m_channels};
    }
    // Bytes of one chunk-ring slot.
    [[nodiscard]] int64_t RingSlotBytes() const { return m_ringSlotBytes; }
    [[nodiscard]] int64_t FrameSlotBytes() const { return int64_t{m_displayHeight} * m_stride; }
    [[nodiscard]] int FrameSlotCount() const { return (m_widen + 3) * 3; }
    // Chunks read ahead before playback starts: the whole ring for a movie shorter than it,
    // otherwise all but a margin the first ticks read into.
    [[nodiscard]] int ReadAheadChunks() const {
        return m_primeWholeRing ? m_ringSize : m_ringSize - kReadAheadMargin;
    }

    // What every kind has, as the open left it.
    [[nodiscard]] MovieFile& File() { return m_file; }
    [[nodiscard]] const MovieFile& File() const { return m_file; }
    [[nodiscard]] int32_t FrameCount() const { return m_frameCount; }
    // The timer period of playback: half the frame period, in ms.
    [[nodiscard]] int32_t TickPeriod() const { return m_tickPeriod; }
    [[nodiscard]] int32_t PrimeWholeRing() const { return m_primeWholeRing; }
    // The sound format (a rate of 0: the movie plays silent).
    [[nodiscard]] int32_t SrcRate() const { return m_srcRate; }
    [[nodiscard]] int32_t SrcBits() const { return m_srcBits; }
    [[nodiscard]] int32_t Channels() const { return m_channels; }
    [[nodiscard]] AudioCoding Coding() const { return m_audioCoding; }
    // Bytes of source sound per wave buffer (the largest, for chunks that vary).
    [[nodiscard]] int32_t SrcChunkBytes() const { return m_srcChunkBytes; }
    // The chunk ring and where the next chunk is read.
    [[nodiscard]] int32_t RingSize() const { return m_ringSize; }
    [[nodiscard]] const ByteBlock& ChunkRingBlock() const { return m_chunkRingBlock; }
    [[nodiscard]] const std::array<uint8_t*, kMaxRing>& ChunkRing() const { return m_chunkRing; }
    [[nodiscard]] int32_t ReadSlot() const { return m_readSlot; }
    [[nodiscard]] int32_t ReadFrame() const { return m_readFrame; }
    void SetReadSlot(int32_t slot) { m_readSlot = slot; }
    void SetReadFrame(int32_t frame) { m_readFrame = frame; }
    // On to the next frame and slot, both wrapping.
    void AdvanceReading() {
        m_readFrame = (m_readFrame + 1) % m_frameCount;
        m_readSlot = (m_readSlot + 1) % m_ringSize;
    }
    // The decoders' neighbour offsets (see m_neighbourOffsets).
    [[nodiscard]] const std::array<int32_t, 16>& NeighbourOffsets() const {
        return m_neighbourOffsets;
    }
    [[nodiscard]] std::array<int32_t, 16>& NeighbourOffsets() { return m_neighbourOffsets; }
    [[nodiscard]] const ByteBlock& FrameBuffers() const { return m_frameBuffers; }
    [[nodiscard]] const std::array<uint8_t*, kFrameSlotCount>& FrameSlots() const {
        return m_pFrameSlot;
    }

    // The services the movie reads and writes.
    ScreenFormat& m_screen;
    WaveRing& m_wave;
    UserNotifier& m_notifier;

  private:
    // The readers set what the header gives and read and write the ring.
    friend class SivFamilyReader;
    friend class XvdReader;
    friend class FilmReader;
    friend class AviReader;
    friend class MovieReader;

    // What the readers use while they open and read.
    // The chunk ring of m_ringSize slots of `chunkBytes` rounded up to a multiple of 4
    // (`roundUp` false: exactly `chunkBytes`).
    [[nodiscard]] bool AllocateRing(int64_t chunkBytes, bool roundUp = true);
    // m_stride and the bitmap info from the display size. False when the frame slots of that
    // size could never be allocated.
    [[nodiscard]] bool SetGeometryAndBitmapInfo();
    void ApplyMoviePalette();
    // Up to 4 (2) bytes from the file as a big-endian number; what the file lacks reads as 0.
    uint32_t ReadBigEndian32();
    uint16_t ReadBigEndian16();
    // Bytes from the current position to the end of the file.
    [[nodiscard]] int64_t BytesLeft() const;
    // A ring slot and a frame to read are in range and the ring exists.
    [[nodiscard]] bool CanReadChunk() const;

    MovieFile m_file;
    char m_comment[kCommentBytes + 1] = {};
    int32_t m_frameCount = 1;
    int32_t m_tickPeriod = 0;
    int32_t m_primeWholeRing = 0;

    // The sound format.
    int32_t m_srcRate = 0;
    int32_t m_srcBits = 16;
    int32_t m_channels = 1;
    AudioCoding m_audioCoding = AudioCoding::Pcm;
    int32_t m_srcChunkBytes = 0;

    // The chunk ring.
    int32_t m_ringSize = kRingSlots;
    ByteBlock m_chunkRingBlock;
    std::array<uint8_t*, kMaxRing> m_chunkRing{};
    int32_t m_readSlot = 0;
    int32_t m_readFrame = 0;

    // Neighbour offsets of the VPK (bytes) and XVD (pixels) decoders. They outlive the movie:
    // a VPK open sets entries 0 to 12 and leaves 13 to 15 as the last XVD open wrote them,
    // and a VPK picture that uses entry 15 has always read those.
    std::array<int32_t, 16> m_neighbourOffsets{};

    // Frame slots: bottom-up pictures in the screen format, m_displayHeight rows of m_stride.
    ByteBlock m_frameBuffers;
    std::array<uint8_t*, kFrameSlotCount> m_pFrameSlot{};

    [[nodiscard]] bool AllocateFrameSlots();
    void ReleaseRing();
    void ReleaseFrameSlots();

    MovieKind m_movieKind = MovieKind::SiV;
    std::unique_ptr<MovieReader> m_reader;
    std::string m_openFailureReason;
    int64_t m_ringSlotBytes = 0;
};

}  // namespace pelmora
