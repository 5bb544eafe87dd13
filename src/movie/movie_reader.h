#pragma once
// What the engine asks of the reader of one movie kind. A reader is made by OpenMovie once the
// signature names its kind, holds its kind's tables, decoder state and buffers, and is
// destroyed when the movie closes; everything every kind has (geometry, sound format, the chunk
// ring and the frame slots) stays in Movie. The reader only describes those: Open() gives them
// as a MovieFormat, which the movie applies before it calls Prepare().
//
// The engine calls one reader method per step (one virtual call per frame, never per pixel),
// and asks the named questions below wherever a kind has a rule of its own.

#include <cstdint>

#include "audio/wave_ring.h"
#include "base/heap_block.h"
#include "base/movie_file.h"
#include "base/user_notifier.h"
#include "movie/movie_format.h"

namespace pelmora {

class Movie;
class ScreenFormat;
struct FilmExportSource;

// Where playback starts: the media clock at the start frame and the wave buffers the reader
// filled from buffer 0 on (sound that belongs before the first chunk read).
struct PlacedReading {
    int32_t clockMs = 0;
    int buffersFilled = 0;
};

// A frame's period as a stream's scale and rate (a frame lasts scale / rate seconds).
struct FrameTiming {
    uint32_t scale = 0;
    uint32_t rate = 0;
};

// The play time of the whole movie as the file-information texts show it.
struct MovieDuration {
    int minutes = 0;
    double seconds = 0.0;
};

class MovieReader {
  public:
    explicit MovieReader(Movie& movie);
    virtual ~MovieReader() = default;
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    // What Open() read: `opened` false when the movie cannot be opened (OpenMovie then closes
    // it and shows OpenFailureMessage() if there is one). The format holds what the header gave
    // either way, up to the check that failed.
    struct OpenResult {
        bool opened = false;
        MovieFormat format;
    };
    // Reads the header, entered with the file just past the signature, over `before`: the
    // movie as the last open left it, which a header may leave partly unchanged.
    [[nodiscard]] OpenResult Open(const MovieFormat& before) {
        OpenResult result{false, before};
        result.opened = ReadHeader(result.format);
        return result;
    }
    // The step after the movie applied the format and allocated its ring: the buffers the
    // reader sizes from the ring and what needs the screen's final bitmap info. False fails
    // the open as Open() does.
    [[nodiscard]] virtual bool Prepare() { return true; }
    // The message a failed open shows (out of memory, no decompressor), or nullptr: a header
    // that is not understood is refused silently.
    const char* OpenFailureMessage() const { return m_openFailureMessage; }
    // The first check a refused header did not pass, as a short phrase ("the sample table runs
    // past the end of the file"); nullptr when nothing was refused.
    const char* Refusal() const { return m_refusal; }
    // The refusal is of a file that is damaged, rather than of one that is whole but cannot be
    // played here (no decompressor for its pictures, a format that cannot be shown).
    bool RefusalIsDamage() const { return m_refusalIsDamage; }

    // Reads the chunk of frame m_readFrame into ring slot m_readSlot; returns the number of
    // wave buffers to queue from the wave index the call started at. With `soundInto`, the
    // chunk's sound goes there instead of into wave buffer m_waveIndex, which the device
    // still holds: it is decoded all the same, so the sound decoder keeps its state.
    [[nodiscard]] virtual int ReadChunk(uint8_t* soundInto) = 0;
    // Decodes the chunk in ring slot `slot` (into the reader's picture, or into frame slot 0).
    virtual void DecodeChunk(int slot) = 0;
    // The decoded picture of the chunk in `slot`, in movie pixels, for conversion into frame
    // slots 0 and 1; nullptr when decoding already wrote frame slot 0.
    [[nodiscard]] virtual const uint8_t* DecodedPicture(int slot) const = 0;
    // The time in ms at which frame `frame` is due (0: the end of the movie).
    [[nodiscard]] virtual int32_t DueTime(int32_t frame) const = 0;
    // Places the reading (and, for `primeSound`, the sound) at `frame` for playback.
    [[nodiscard]] virtual PlacedReading PlaceReadingAt(int32_t frame, bool primeSound) = 0;
    // The reading wraps from the last frame to the first.
    virtual void RewindToFirstChunk() {}
    // Shows frame `frame` outside playback in frame slot 0 (and 1); the frame may move back to
    // the key frame it is decoded from. Kinds whose pictures only build on each other show
    // nothing.
    virtual void ShowFrameAt(int32_t& /*frame*/) {}
    // The picture shown before playback, in movie pixels; nullptr when frame 0 is shown instead.
    [[nodiscard]] virtual const uint8_t* HeaderPicture() const { return nullptr; }
    // The sound decoder starts over (a new run of the movie).
    virtual void ResetSoundDecoder() {}

    // Sound that is not read with the chunks. Between frames: the next waiting sound into a
    // free wave buffer, returning the buffer filled or -1. By buffer: the next sound into wave
    // buffer m_waveIndex, which the caller found free; true when it was filled.
    [[nodiscard]] virtual bool FeedsSoundBetweenFrames() const { return false; }
    [[nodiscard]] virtual int FeedSoundBetweenFrames() { return -1; }
    [[nodiscard]] virtual bool RefillsSoundByBuffer() const { return false; }
    [[nodiscard]] virtual bool RefillSoundBuffer() { return false; }
    // Sound read by buffer: the media time in ms up to which it has been read.
    [[nodiscard]] virtual int64_t SoundReadMs() const { return 0; }
    // The reader checks every wave buffer it fills itself, so the engine need not hand it the
    // discard buffer when the next one is still held.
    [[nodiscard]] virtual bool GuardsWaveBuffers() const { return false; }
    // Every wave buffer holds one chunk of a fixed nominal length.
    [[nodiscard]] virtual bool HasFixedSoundChunks() const { return false; }

    // Questions of the program.
    [[nodiscard]] virtual bool CanBeConverted() const { return false; }
    [[nodiscard]] virtual bool AllowsFrameSteps() const { return false; }
    // By default every frame can be reached unless the sound is ADPCM, whose decoder builds on
    // the sound before.
    [[nodiscard]] virtual bool AllowsPositionBar() const;
    // The movie is an AVI file already: there is nothing to convert it into.
    [[nodiscard]] virtual bool IsAviFile() const { return false; }
    // The kind's short name ("SiV", "XVD", ...), for names of what is written from the movie.
    [[nodiscard]] virtual const char* KindName() const = 0;
    // The timing of the pictures as they play, for writing them out one per frame; {0, 0} for
    // kinds whose own pictures are converted instead (FILM) or that are AVI already.
    [[nodiscard]] virtual FrameTiming PlayedFrameTiming() const { return {}; }

    // The FILM tables and formats for copying the movie's samples into an AVI file; false for
    // other kinds, which leave `source` as it is.
    virtual bool DescribeFilmExport(FilmExportSource& /*source*/) const { return false; }

    // File-information facts.
    [[nodiscard]] virtual double FramesPerSecond() const = 0;
    [[nodiscard]] virtual MovieDuration Duration() const = 0;

  protected:
    [[nodiscard]] virtual bool ReadHeader(MovieFormat& format) = 0;

    // The stride of the display size in the screen format, into `format`, and the screen's
    // bitmap info set to that size. False when the frame slots of that size could never be
    // allocated.
    [[nodiscard]] bool FitGeometry(MovieFormat& format);
    // Up to 4 (2) bytes from the file as a big-endian number; what the file lacks reads as 0.
    uint32_t ReadBigEndian32();
    uint16_t ReadBigEndian16();
    // Bytes from the current position to the end of the file.
    [[nodiscard]] int64_t BytesLeft() const;
    // A ring slot and a frame to read are in range and the ring exists.
    [[nodiscard]] bool CanReadChunk() const;
    // Wave buffer m_waveIndex when the wave output is open and the index is in range (or
    // `instead`, when it is given, in its place).
    [[nodiscard]] uint8_t* WaveBufferToFill(uint8_t* instead = nullptr) const;
    void AdvanceWaveIndex();

    // Allocation of a block sized from the header; on failure the open fails with the memory
    // message.
    template <typename T>
    [[nodiscard]] bool AllocateOrReport(HeapArray<T>& block, int64_t count) {
        return AllocateBlock(block, count) || FailWith(kMemoryMessage);
    }
    // A failed open that shows `message`.
    bool FailWith(const char* message) {
        m_openFailureMessage = message;
        return false;
    }
    // A header the file does not back: the open fails silently, and `check` names the check
    // it did not pass. The first refusal is kept.
    bool Refuse(const char* check) {
        if (!m_refusal) m_refusal = check;
        return false;
    }
    // A whole file this player cannot play, silently refused, with the reason.
    bool Unplayable(const char* why) {
        if (!m_refusal) {
            m_refusal = why;
            m_refusalIsDamage = false;
        }
        return false;
    }

    // The open movie and the services it reads and writes.
    Movie& m_movie;
    MovieFile& m_file;
    WaveRing& m_wave;
    ScreenFormat& m_screen;

  private:
    const char* m_openFailureMessage = nullptr;
    const char* m_refusal = nullptr;
    bool m_refusalIsDamage = true;
};

}  // namespace pelmora
