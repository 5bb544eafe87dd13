#pragma once
// The reader of AVI movies, read through our AVI file library rather than byte by byte. The
// first video stream gives the picture size, frame count and timing; its pictures go to a
// decompressor, or are copied or converted into the screen format when they are uncompressed.
// The first audio stream, when it is PCM, is read in blocks of whatever size the library finds
// convenient, one free wave buffer at a time.

#include <array>
#include <cstdint>
#include <memory>

#include "base/heap_block.h"
#include "movie/movie.h"
#include "movie/movie_reader.h"
#include "movie/vfw/avi_file.h"
#include "movie/vfw/codec_manager.h"
#include "movie/vfw/dib_pixels.h"
#include "video/bitmap_info.h"

namespace pelmora {

// Reads land at the place in their buffer that has the same position within a 64-byte line as
// their data in the file (see avi_reader.cpp).
inline constexpr int64_t kAviReadLine = 64;

// The place in `buffer` for the bytes at `fileOffset`; 0 for no buffer or an offset the file
// does not have.
inline int64_t PlaceInReadLine(int64_t fileOffset, const uint8_t* buffer) {
    if (fileOffset < 0 || buffer == nullptr) return 0;
    const auto line = static_cast<int64_t>(reinterpret_cast<uintptr_t>(buffer) % kAviReadLine);
    return (fileOffset % kAviReadLine - line + kAviReadLine) % kAviReadLine;
}
// Large raw pictures are read and converted in bands of about this many bytes.
inline constexpr int64_t kAviBandBytes = int64_t{256} << 10;

class AviReader final : public MovieReader {
  public:
    explicit AviReader(Movie& movie) : MovieReader(movie) {}

    [[nodiscard]] bool Prepare() override;
    // Its sound is refilled buffer by buffer instead of with the pictures.
    [[nodiscard]] int ReadChunk() override {
        (void)ReadAviVideo();
        return 0;
    }
    void DecodeChunk(int slot) override { DecompressAviFrame(slot); }
    [[nodiscard]] const uint8_t* DecodedPicture(int) const override { return nullptr; }
    [[nodiscard]] int32_t DueTime(int32_t frame) const override;
    [[nodiscard]] PlacedReading PlaceReadingAt(int32_t frame, bool) override {
        return PlacedReading{PositionAviAt(frame), 0};
    }
    void ShowFrameAt(int32_t& frame) override { ShowAviFrameAt(frame); }
    [[nodiscard]] bool FeedSound() override { return ReadAviAudio() != 0; }
    [[nodiscard]] int64_t SoundReadMs() const override;
    [[nodiscard]] double FramesPerSecond() const override;
    [[nodiscard]] MovieDuration Duration() const override;

  private:
    friend class AviReaderTestPeer;

    [[nodiscard]] ReaderTraits DescribeTraits() const override {
        return ReaderTraits{.kindName = "AVI",
                            .frameSteps = false,
                            .positionBar = SoundAllowsPositionBar(),
                            .conversion = Conversion::AlreadyAvi,
                            .playedTiming = {},
                            .streamTiming = {static_cast<uint32_t>(std::max(m_frameDuration, 0)),
                                             static_cast<uint32_t>(std::max(m_timeBase, 0))},
                            .soundFeed = SoundFeed::ByBuffer};
    }
    // Video sample m_readFrame into ring slot m_readSlot: 1 when it was read (or, for pictures
    // read when they are shown, its frame noted).
    [[nodiscard]] int ReadAviVideo();
    // Sound from the sound position into the sink's next buffer, which the caller picked free
    // (the sink stays at it): 1 when it filled it.
    [[nodiscard]] int ReadAviAudio();
    // The media clock and the sound position for playback from frame `frame`: returns the
    // frame's time in ms and sets the sound position.
    [[nodiscard]] int32_t PositionAviAt(int32_t frame);
    // Decodes (or copies, or converts) the video sample in ring slot `slot` into frame slot 0.
    void DecompressAviFrame(int slot);
    // Shows frame `frame` (moved back to its key frame when compressed) in frame slot 0.
    void ShowAviFrameAt(int32_t& frame);

    // What the video stream's checks found, before any of it is applied.
    struct AviVideoLayout {
        BitmapInfoHeader header;
        int64_t frames = 0;
        int64_t largestSample = 0;
        int64_t slotBytes = 0;
        int64_t width = 0;
        int64_t height = 0;
    };
    [[nodiscard]] bool ReadHeader(MovieFormat& format) override;
    // The streams and their formats, entered with the file just past the signature.
    [[nodiscard]] bool OpenAvi(MovieFormat& format);
    // Open steps in order: the file and its streams (and the sound format); the checks of the
    // video stream, whose results then go into the format; the pictures' input and output;
    // the ring's slot size (the picture buffer and the sound scratch come in Prepare).
    [[nodiscard]] bool OpenAviStreams(MovieSoundFormat& sound);
    [[nodiscard]] bool CheckAviVideo(AviVideoLayout& layout);
    void ApplyAviVideo(MovieFormat& format, const AviVideoLayout& layout);
    [[nodiscard]] bool PrepareAviPictures(MovieFormat& format, const AviVideoLayout& layout);
    void DescribeAviRing(MovieFormat& format, int64_t slotBytes);
    // The sound format (silent unless it is PCM the converters take), the largest
    // sample of the video index and the ring slot size from it (-1 when no ring of it can be
    // had), and the output of the pictures: a decompressor, or how uncompressed pictures reach
    // the screen format.
    void ReadAviSoundFormat(MovieSoundFormat& sound);
    [[nodiscard]] int64_t LargestAviSample() const;
    [[nodiscard]] int64_t AviRingSlotBytes(int64_t largestSample) const;
    [[nodiscard]] bool ChooseAviDecompressor(MovieFormat& format);
    [[nodiscard]] bool PrepareAviUncompressed(MovieFormat& format);
    // Video sample `frame` into ring slot `slot`, remembering how many bytes it holds; when
    // pictures are read as they are shown, only the frame is remembered.
    void ReadAviSample(int64_t frame, int slot);
    // Video sample `frame` read to `start` (`capacity` bytes), at the place within a cache line
    // that its data has in the file (set in `place`): the bytes read, 0 when it could not be.
    [[nodiscard]] int64_t ReadSampleTo(int64_t frame, uint8_t* start, int64_t capacity,
                                       int64_t& place) const;
    // A large raw picture read and converted (or copied) into `out` a band of rows at a time,
    // so that each band is still in the core's cache when it is converted.
    void ReadAndConvertInBands(int64_t frame, uint8_t* out);
    // m_codecInput as the header the decompressor reads, its format's extra bytes behind it.
    [[nodiscard]] const BitmapInfoHeader* AviCodecInput() const;

    int32_t m_timeBase = 0;
    int32_t m_frameDuration = 0;
    int32_t m_maxPictureBytes = 0;
    ByteBlock m_codecInput;  // the video format as bytes
    BitmapInfoHeader m_codecInputHeader;
    ByteBlock m_audioScratch;
    int64_t m_audioPos = 0;
    int64_t m_audioEnd = 0;
    bool m_aviUncompressed = false;
    // Bytes of the sample in each ring slot (0: nothing to decode); the uncompressed pictures'
    // own format; whether they are already in the screen's layout and are copied.
    std::array<int64_t, kMaxRing> m_aviSlotBytes{};
    std::array<int64_t, kMaxRing> m_aviSlotPlace{};  // where in the slot the sample starts
    // Large raw pictures are read when they are decoded, into m_aviPicture; the ring slots
    // then hold nothing and m_aviSlotFrame says which frame each stands for.
    bool m_aviReadAtDecode = false;
    std::array<int64_t, kMaxRing> m_aviSlotFrame{};
    ByteBlock m_aviPicture;
    DibLayout m_aviPictureLayout;
    BitmapInfo m_aviPictureFormat{};
    bool m_aviCopyPictures = false;
    DibConverter m_aviConverter;

    std::unique_ptr<AviFile> m_aviFile;
    AviStream* m_videoStream = nullptr;
    AviStream* m_audioStream = nullptr;
    // Last, so that it goes first.
    std::unique_ptr<Decompressor> m_codec;
};

}  // namespace pelmora
