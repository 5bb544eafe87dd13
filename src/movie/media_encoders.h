#pragma once
// The encoders behind the exports into Matroska, MP4 and WebM: one for the pictures the player
// shows (bottom-up BGR rows of a frame slot) and one for the sound it plays (interleaved PCM),
// each owning its libavcodec context and adding its stream to the muxer it is given. Packets go
// to the muxer as soon as the encoder hands them out. The frames, their buffers and the sound's
// conversion room are made once and kept for the whole export, so that a long movie costs the
// heap nothing per picture; an encoder still holding a frame's buffer is left with it, and the
// frame gets a new one.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace pelmora {

enum class VideoCodec { Ffv1, H264, Vp9, Copy };
enum class AudioCodec { Flac, Aac, Opus };

// The libavcodec object owners.
struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// The default --quality of the codecs that have one (a constant-quality level, lower is better).
inline constexpr int kDefaultH264Quality = 18;
inline constexpr int kDefaultVp9Quality = 24;
inline constexpr int kLargestH264Quality = 51;
inline constexpr int kLargestVp9Quality = 63;

// The libavcodec encoder's name of a codec ("ffv1", "libx264", ...).
const char* EncoderName(VideoCodec codec);
const char* EncoderName(AudioCodec codec);

// What the last failed call of an encoder or of the muxer returned, in words and as errno.
struct MediaError {
    int averror = 0;
    std::string what;  // "the H.264 encoder cannot be opened"
};

// The durations of the pictures an encoder still holds, found again by their presentation
// times: the encoders that reorder pictures hand their packets out without them. Its room is
// kept from picture to picture.
class PendingDurations {
  public:
    PendingDurations() { m_entries.reserve(64); }
    void Add(int64_t pts, int64_t duration);
    // The duration given with `pts`, forgotten once taken.
    std::optional<int64_t> Take(int64_t pts);

  private:
    std::vector<std::pair<int64_t, int64_t>> m_entries;  // in the order given
};

// The pictures of the movie. Each Encode takes the shown picture as it lies in the frame slot:
// `height` bottom-up rows of `stride` bytes, 3 (BGR) or 4 (BGR and an unused byte) bytes a pixel.
class PictureEncoder {
  public:
    PictureEncoder() = default;
    ~PictureEncoder();
    PictureEncoder(const PictureEncoder&) = delete;
    PictureEncoder& operator=(const PictureEncoder&) = delete;

    // Opens the encoder for `width` × `height` pictures with times in `timeBase` and adds its
    // stream, named `title`. `quality` is the codec's constant-quality level (-1: its default).
    [[nodiscard]] bool Open(VideoCodec codec, AVFormatContext& muxer, int width, int height,
                            int bytesPerPixel, AVRational timeBase, AVRational frameRate,
                            int quality, const std::string& title, MediaError& error);
    // One picture starting at `pts` and lasting `duration`, both in the time base.
    [[nodiscard]] bool Encode(const uint8_t* bottomUpRows, int stride, int64_t pts,
                              int64_t duration, MediaError& error);
    // Whatever the encoder still holds.
    [[nodiscard]] bool Finish(MediaError& error);

  private:
    [[nodiscard]] bool SendFrame(const AVFrame* frame, MediaError& error);
    [[nodiscard]] AVFrame* WrapSlot(const uint8_t* bottomUpRows, int stride);
    [[nodiscard]] AVFrame* ConvertToYuv(const uint8_t* bottomUpRows, int stride);

    // A frame slot as the encoder reads it, wrapped once for the whole export.
    struct SlotFrame {
        const uint8_t* rows = nullptr;
        FramePtr frame;
    };
    // More than a movie has frame slots, so that none is wrapped twice.
    static constexpr size_t kSlotFrames = 16;

    AVFormatContext* m_muxer = nullptr;
    AVStream* m_stream = nullptr;
    CodecContextPtr m_context;
    std::unique_ptr<SwsContext, SwsFree> m_scaler;
    FramePtr m_frame;  // the converted picture, its buffer kept from picture to picture
    std::array<SlotFrame, kSlotFrames> m_slotFrames;
    size_t m_nextSlotFrame = 0;
    PacketPtr m_packet;
    AVPixelFormat m_slotFormat = AV_PIX_FMT_NONE;
    int m_width = 0, m_height = 0;
    PendingDurations m_durations;
};

// The sound of the movie: interleaved little-endian PCM (8-bit unsigned or 16-bit signed) at
// the movie's rate, resampled only where the codec does not take that rate.
class SoundEncoder {
  public:
    SoundEncoder() = default;
    ~SoundEncoder();
    SoundEncoder(const SoundEncoder&) = delete;
    SoundEncoder& operator=(const SoundEncoder&) = delete;

    [[nodiscard]] bool Open(AudioCodec codec, AVFormatContext& muxer, int rate, int channels,
                            int bits, const std::string& title, MediaError& error);
    [[nodiscard]] bool Encode(std::span<const uint8_t> pcm, MediaError& error);
    [[nodiscard]] bool Finish(MediaError& error);

  private:
    [[nodiscard]] bool Convert(const uint8_t* const* input, int samples, MediaError& error);
    [[nodiscard]] bool EncodeWaiting(bool includingPartial, MediaError& error);
    [[nodiscard]] bool SendFrame(const AVFrame* frame, MediaError& error);
    [[nodiscard]] bool GrowConverted(int samples);

    AVFormatContext* m_muxer = nullptr;
    AVStream* m_stream = nullptr;
    CodecContextPtr m_context;
    std::unique_ptr<SwrContext, SwrFree> m_resampler;
    std::unique_ptr<AVAudioFifo, FifoFree> m_fifo;
    // The resampler's output, kept for the export and grown only when a longer stretch comes.
    std::vector<uint8_t*> m_converted;
    std::unique_ptr<uint8_t, decltype(&av_free)> m_convertedSamples{nullptr, &av_free};
    int m_convertedRoom = 0;
    FramePtr m_frame;  // the frame the encoder is given, its buffer kept from frame to frame
    PacketPtr m_packet;
    int m_bytesPerFrame = 0;  // of the PCM given
    int64_t m_nextPts = 0;    // in samples at the encoder's rate
};

// Sends every packet `context` has ready to `muxer` as packets of `stream`; `durations`, when
// given, fills in the durations the encoder left out.
[[nodiscard]] bool DrainEncoder(AVCodecContext& context, AVFormatContext& muxer, AVStream& stream,
                                AVPacket& packet, PendingDurations* durations, MediaError& error);

}  // namespace pelmora
