#pragma once
// The reader of FILM movies: a 64-byte header with the picture size, the sound format and the
// time base, a sample table that lists every chunk (sound, or a Cinepak picture with its time
// stamp and duration), then the chunks. The header reader, the picture fix-up and the key-frame
// test are in film_reader.cpp; reading and decoding during playback in film_playback.cpp.

#include <array>
#include <cstdint>
#include <memory>

#include "base/heap_block.h"
#include "movie/movie.h"
#include "movie/movie_reader.h"
#include "movie/vfw/codec_manager.h"
#include "video/bitmap_info.h"

namespace pelmora {

// One entry of a FILM sample table. A sound entry has info1 0xFFFFFFFF; a picture entry has its
// time stamp in info1 (low 24 bits) and its duration in info2, which the picture list replaces
// by the number of the key frame it decodes from (-1 while unknown).
struct SampleEntry {
    int32_t offset = 0;  // absolute file offset once the movie is open
    int32_t length = 0;
    uint32_t info1 = 0;
    int32_t info2 = 0;
    [[nodiscard]] bool IsSound() const { return info1 == 0xFFFFFFFFu; }
};
inline constexpr uint32_t kFilmSoundMarker = 0xFFFFFFFFu;

class FilmReader final : public MovieReader {
  public:
    explicit FilmReader(Movie& movie) : MovieReader(movie) {}

    [[nodiscard]] bool Prepare() override;

    // A key frame: its first chunk is a full codebook and its first strip an intra strip.
    // `chunk` is a picture chunk as stored, `bytes` long.
    [[nodiscard]] static bool IsFilmKeyFrame(const uint8_t* chunk, int64_t bytes);
    // Turns a stored picture chunk into a standard Cinepak frame starting 2 bytes into it.
    static void FixFilmFrameHeader(uint8_t* chunk, int64_t bytes);

    [[nodiscard]] int ReadChunk() override { return ReadFilmChunks(); }
    void DecodeChunk(int slot) override;
    [[nodiscard]] const uint8_t* DecodedPicture(int) const override { return nullptr; }
    [[nodiscard]] int32_t DueTime(int32_t frame) const override;
    [[nodiscard]] PlacedReading PlaceReadingAt(int32_t frame, bool primeSound) override;
    void RewindToFirstChunk() override;
    void ShowFrameAt(int32_t& frame) override { ShowFilmFrameAt(frame); }
    [[nodiscard]] bool FeedSound() override { return FeedFilmAudio() >= 0; }
    bool DescribeFilmExport(FilmExportSource& source) const override;
    [[nodiscard]] double FramesPerSecond() const override;
    [[nodiscard]] MovieDuration Duration() const override;

  private:
    friend class FilmReaderTestPeer;

    [[nodiscard]] bool ReadHeader(MovieFormat& format) override;
    // Reads every sound chunk up to the next picture chunk, each into the sink's next buffer
    // while it is free (a chunk that finds its buffer still queued waits, and sound that waited
    // goes first), then the picture chunk into ring slot m_readSlot, fixed up. The result is
    // the number of wave buffers filled, from the sink's index the call started at.
    [[nodiscard]] int ReadFilmChunks();
    // Positions the reading for playback from frame `frame`: the sample index and the file at
    // the entry of video entry `frame`, and, when `primeSound` (the wave output is open), the
    // sound that belongs with that moment converted into the sink's buffers from its index on
    // (0 at a start). Returns the number of buffers filled (the sink is left after them).
    [[nodiscard]] int PositionFilmAt(int32_t frame, bool primeSound);
    // When no frame is due: the oldest sound chunk that waits, else the one at the sample index
    // (if the entry is sound), into the sink's next buffer if it is free. Returns the buffer
    // filled, or -1.
    [[nodiscard]] int FeedFilmAudio();
    // Decodes the picture chunk in ring slot `slot` into frame slot 0.
    void DecompressFilmFrame(int slot);
    // Shows frame `frame` (moved back to its key frame) in frame slot 0, read from the file.
    void ShowFilmFrameAt(int32_t& frame);
    // The header and the sample table, entered with the file just past the signature.
    [[nodiscard]] bool OpenFilm(MovieFormat& format);
    [[nodiscard]] ReaderTraits DescribeTraits() const override {
        return ReaderTraits{.kindName = "FILM",
                            .frameSteps = false,
                            .positionBar = SoundAllowsPositionBar(),
                            .conversion = Conversion::CopySamples,
                            .playedTiming = {},
                            .soundFeed = SoundFeed::BetweenFrames};
    }
    // What the first pass over the sample table found: the entries up to the first whose
    // chunk the file does not hold whole, the longest picture and sound, and the durations of
    // all pictures together.
    struct FilmTableScan {
        int32_t whole = 0;
        int64_t longestPicture = 0;
        int64_t longestSound = 0;
        int64_t durationTotal = 0;
    };
    // The sound and picture entries once they are copied behind the table: the latest time
    // playback from any picture must reach, and the last picture's entry.
    struct FilmTableSplit {
        int64_t latestEnd = 0;
        const SampleEntry* lastPicture = nullptr;
    };
    // The table read and checked in order: the entries decoded in place and counted, then
    // copied by kind, then the times and the picture size they allow.
    [[nodiscard]] bool ReadFilmSampleTable(MovieFormat& format);
    [[nodiscard]] bool ScanFilmSampleTable(const uint8_t* raw, int32_t& frameCount,
                                           FilmTableScan& scan);
    [[nodiscard]] FilmTableSplit SplitFilmSamples(int64_t durationTotal);
    [[nodiscard]] bool CheckFilmTable(const PictureGeometry& geometry, const FilmTableScan& scan,
                                      const FilmTableSplit& split);
    [[nodiscard]] bool OpenFilmDecompressor();
    // The table is there and the sample index and the ring are usable.
    [[nodiscard]] bool TableReady() const;
    // The movie has sound in a format the converters take, and the output is open.
    [[nodiscard]] bool SoundPlays() const;
    [[nodiscard]] bool NextWaveBufferFree() const;
    // Frames per channel in `bytes` of the movie's sound.
    [[nodiscard]] int64_t SourceFrames(int64_t bytes) const;
    // The table index of video entry `frame`, or -1 when the table has no such entry.
    [[nodiscard]] int32_t VideoEntryIndex(int32_t frame) const;
    // Reads the picture of `entry` into `to`, which has room for `room`, and clears what the
    // decoder may read past it. Returns the bytes placed.
    [[nodiscard]] int64_t ReadPicture(const SampleEntry& entry, uint8_t* to, int64_t room);
    // FILM sound that found no free wave buffer waits, in table order, from entry
    // m_filmSoundBacklog (-1: nothing waits) up to m_sampleIndex; it goes out before any newer
    // sound as buffers free up. FeedFilmBacklog fills at most `mostBuffers` and returns how many.
    [[nodiscard]] int FeedFilmBacklog(int mostBuffers);
    // Passes the sample-table entry at m_sampleIndex, wrapping to the first one.
    void AdvanceFilmSample();
    // The sound that belongs with the start of video entry `frame` (table entry `videoEntry`).
    [[nodiscard]] int PrimeFilmSound(int32_t frame, int32_t videoEntry);
    // Sound entry `entry` read and converted into the sink's next buffer, which the sink moves
    // past; or the first `soundBytes` of m_audioScratch, `sourceFrames` per channel. True when
    // filled.
    [[nodiscard]] bool ConvertFilmSound(const SampleEntry& entry);
    [[nodiscard]] bool FillFilmWaveBuffer(int64_t soundBytes, int64_t sourceFrames);

    int32_t m_timeBase = 0;
    int32_t m_frameDuration = 0;
    int32_t m_totalDuration = 0;
    int32_t m_dataStart = 0;
    int32_t m_maxPictureBytes = 0;

    // The compressed pictures' format (56 bytes built by the reader) and their decompressor.
    ByteBlock m_codecInput;
    BitmapInfoHeader m_codecInputHeader;
    ByteBlock m_audioScratch;

    int32_t m_sampleCount = 0;
    int32_t m_audioSampleCount = 0;
    HeapArray<SampleEntry> m_sampleBlock;  // the table, then the sound entries, then the pictures
    SampleEntry* m_sampleTable = nullptr;
    SampleEntry* m_audioSamples = nullptr;
    SampleEntry* m_videoSamples = nullptr;
    int32_t m_sampleIndex = 0;
    int32_t m_lastKeyFrame = 0;
    int32_t m_filmSoundBacklog = -1;
    int32_t m_firstPictureEntry = 0;  // table index of frame 0
    // The time stamp of the next picture in playback, in time-base units.
    int64_t m_filmNextTime = 0;

    // Last, so that it goes first: it may hold on to the formats above until it is closed.
    std::unique_ptr<Decompressor> m_codec;
};

}  // namespace pelmora
