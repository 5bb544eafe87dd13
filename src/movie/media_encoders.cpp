#include "movie/media_encoders.h"

#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace pelmora {
namespace {

// Opus has no rates of its own below 48 kHz worth keeping: its decoders give 48 kHz anyway.
constexpr int kOpusRate = 48000;
// AAC gets this much a channel, within the 6144 bits a channel that one frame of 1024 samples
// may take.
constexpr int64_t kAacBitRatePerChannel = 96000;
constexpr int64_t kOpusBitRate = 128000;
// Codecs that take any frame size get the sound in frames of this many samples.
constexpr int kFreeFrameSize = 4096;

// Each codec's encoder in libavcodec and the name the messages give it.
template <typename Codec>
struct CodecNames {
    Codec codec;
    const char* encoder;
    const char* label;
};
constexpr CodecNames<VideoCodec> kVideoCodecNames[] = {{VideoCodec::Ffv1, "ffv1", "FFV1"},
                                                       {VideoCodec::H264, "libx264", "H.264"},
                                                       {VideoCodec::Vp9, "libvpx-vp9", "VP9"},
                                                       {VideoCodec::Copy, "", "copy"}};
constexpr CodecNames<AudioCodec> kAudioCodecNames[] = {{AudioCodec::Flac, "flac", "FLAC"},
                                                       {AudioCodec::Aac, "aac", "AAC"},
                                                       {AudioCodec::Opus, "libopus", "Opus"}};

template <typename Codec, size_t N>
const CodecNames<Codec>& NamesOf(const CodecNames<Codec> (&table)[N], Codec codec) {
    for (const CodecNames<Codec>& names : table) {
        if (names.codec == codec) return names;
    }
    return table[N - 1];
}

const char* CodecLabel(VideoCodec codec) {
    return NamesOf(kVideoCodecNames, codec).label;
}
const char* CodecLabel(AudioCodec codec) {
    return NamesOf(kAudioCodecNames, codec).label;
}

bool Failed(MediaError& error, int averror, std::string what) {
    error.averror = averror;
    error.what = std::move(what);
    return false;
}

// nullptr, with the reason in `error`, when libavcodec has no such encoder.
const AVCodec* FindEncoder(const char* name, const char* label, MediaError& error) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    if (!encoder) {
        Failed(error, AVERROR_ENCODER_NOT_FOUND,
               std::string("no ") + label + " encoder is installed");
    }
    return encoder;
}

int EncoderThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 16u));
}

void NoRelease(void*, uint8_t*) {}

// The rate the encoder is given: the movie's own where the codec takes it.
int EncoderRate(const AVCodec& codec, AudioCodec which, int rate) {
    if (!codec.supported_samplerates) return rate;
    int above = 0;
    int largest = 0;
    for (const int* r = codec.supported_samplerates; *r; ++r) {
        if (*r == rate) return rate;
        if (*r > rate && (above == 0 || *r < above)) above = *r;
        largest = std::max(largest, *r);
    }
    if (which == AudioCodec::Opus) return kOpusRate;
    return above ? above : largest;
}

void SetTitle(const AVFormatContext& muxer, AVStream& stream, const std::string& title) {
    // MP4 keeps a track's name in its handler box.
    const bool mp4 = std::strcmp(muxer.oformat->name, "mp4") == 0;
    av_dict_set(&stream.metadata, mp4 ? "handler_name" : "title", title.c_str(), 0);
}

bool OpenContext(AVCodecContext& context, const AVCodec& codec, AVFormatContext& muxer,
                 AVStream*& stream, AVDictionary** options, const char* label, MediaError& error) {
    if (muxer.oformat->flags & AVFMT_GLOBALHEADER) context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(&context, &codec, options);
    if (opened < 0) {
        return Failed(error, opened, std::string("the ") + label + " encoder cannot be opened");
    }
    stream = avformat_new_stream(&muxer, nullptr);
    if (!stream) return Failed(error, AVERROR(ENOMEM), "no stream can be added");
    const int copied = avcodec_parameters_from_context(stream->codecpar, &context);
    if (copied < 0) return Failed(error, copied, "no stream can be added");
    stream->time_base = context.time_base;
    return true;
}

}  // namespace

const char* EncoderName(VideoCodec codec) {
    return NamesOf(kVideoCodecNames, codec).encoder;
}

const char* EncoderName(AudioCodec codec) {
    return NamesOf(kAudioCodecNames, codec).encoder;
}

void PendingDurations::Add(int64_t pts, int64_t duration) {
    for (auto& entry : m_entries) {
        if (entry.first == pts) {
            entry.second = duration;
            return;
        }
    }
    m_entries.emplace_back(pts, duration);
}

std::optional<int64_t> PendingDurations::Take(int64_t pts) {
    // The encoder holds a few dozen pictures at most, and hands the oldest out first.
    const auto known = std::find_if(m_entries.begin(), m_entries.end(),
                                    [pts](const auto& entry) { return entry.first == pts; });
    if (known == m_entries.end()) return std::nullopt;
    const int64_t duration = known->second;
    m_entries.erase(known);
    return duration;
}

bool DrainEncoder(AVCodecContext& context, AVFormatContext& muxer, AVStream& stream,
                  AVPacket& packet, PendingDurations* durations, MediaError& error) {
    for (;;) {
        const int received = avcodec_receive_packet(&context, &packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
        if (received < 0) return Failed(error, received, "the encoder failed");
        if (durations) {
            const std::optional<int64_t> known = durations->Take(packet.pts);
            if (known && packet.duration <= 0) packet.duration = *known;
        }
        av_packet_rescale_ts(&packet, context.time_base, stream.time_base);
        packet.stream_index = stream.index;
        const int written = av_interleaved_write_frame(&muxer, &packet);
        if (written < 0) return Failed(error, written, "cannot be written");
    }
}

PictureEncoder::~PictureEncoder() = default;

bool PictureEncoder::Open(VideoCodec codec, AVFormatContext& muxer, int width, int height,
                          int bytesPerPixel, AVRational timeBase, AVRational frameRate, int quality,
                          const std::string& title, MediaError& error) {
    const char* label = CodecLabel(codec);
    const AVCodec* encoder = FindEncoder(EncoderName(codec), label, error);
    if (!encoder) return false;
    m_muxer = &muxer;
    m_width = width;
    m_height = height;
    m_slotFormat = bytesPerPixel == 4 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
    m_context.reset(avcodec_alloc_context3(encoder));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_context || !m_frame || !m_packet) return Failed(error, AVERROR(ENOMEM), "no memory");

    AVCodecContext& c = *m_context;
    c.width = width;
    c.height = height;
    c.time_base = timeBase;
    if (frameRate.num > 0) c.framerate = frameRate;
    c.sample_aspect_ratio = AVRational{1, 1};
    c.thread_count = EncoderThreads();
    AVDictionary* options = nullptr;
    if (codec == VideoCodec::Ffv1) {
        // RGB as shown, without chroma loss; every picture on its own, in slices the threads
        // share, each with a checksum for the archive.
        c.pix_fmt = AV_PIX_FMT_BGR0;
        c.gop_size = 1;
        c.level = 3;
        av_dict_set(&options, "slices", "4", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
    } else {
        // 4:2:0 with the BT.601 colours swscale converts to, which every player takes.
        c.pix_fmt = AV_PIX_FMT_YUV420P;
        c.colorspace = AVCOL_SPC_SMPTE170M;
        c.color_primaries = AVCOL_PRI_SMPTE170M;
        c.color_trc = AVCOL_TRC_SMPTE170M;
        c.color_range = AVCOL_RANGE_MPEG;
        const std::string level = std::to_string(quality);
        av_dict_set(&options, "crf", level.c_str(), 0);
        if (codec == VideoCodec::H264) {
            // x264 codes 4:2:0 only in whole chroma samples: an odd edge is repeated once.
            c.width = (width + 1) & ~1;
            c.height = (height + 1) & ~1;
        } else {
            c.bit_rate = 0;  // constant quality
            av_dict_set(&options, "row-mt", "1", 0);
            av_dict_set(&options, "cpu-used", "4", 0);
            av_dict_set(&options, "deadline", "good", 0);
        }
    }
    const bool opened = OpenContext(c, *encoder, muxer, m_stream, &options, label, error);
    av_dict_free(&options);
    if (!opened) return false;
    if (frameRate.num > 0) m_stream->avg_frame_rate = frameRate;
    SetTitle(muxer, *m_stream, title);

    if (c.pix_fmt != m_slotFormat) {
        m_scaler.reset(sws_getContext(width, height, m_slotFormat, width, height, c.pix_fmt,
                                      SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!m_scaler) return Failed(error, AVERROR(EINVAL), "the pictures cannot be converted");
        AVFrame& frame = *m_frame;
        frame.format = c.pix_fmt;
        frame.width = c.width;
        frame.height = c.height;
        if (av_frame_get_buffer(&frame, 0) < 0) return Failed(error, AVERROR(ENOMEM), "no memory");
    }
    return true;
}

AVFrame* PictureEncoder::WrapSlot(const uint8_t* bottomUpRows, int stride) {
    // The encoder reads the slot where it lies, top row first through a negative stride; it is
    // done with it before the next picture is presented, as DrainEncoder follows every send.
    // The slots stay where they are for the whole movie, so each is wrapped once.
    for (SlotFrame& slot : m_slotFrames) {
        if (slot.rows == bottomUpRows && slot.frame) return slot.frame.get();
    }
    SlotFrame& slot = m_slotFrames[m_nextSlotFrame];
    m_nextSlotFrame = (m_nextSlotFrame + 1) % kSlotFrames;
    slot.rows = nullptr;
    if (!slot.frame) slot.frame.reset(av_frame_alloc());
    AVFrame* frame = slot.frame.get();
    if (!frame) return nullptr;
    av_frame_unref(frame);
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(m_height);
    frame->buf[0] = av_buffer_create(const_cast<uint8_t*>(bottomUpRows), bytes, NoRelease, nullptr,
                                     AV_BUFFER_FLAG_READONLY);
    if (!frame->buf[0]) return nullptr;
    frame->format = m_slotFormat;
    frame->width = m_width;
    frame->height = m_height;
    frame->data[0] = const_cast<uint8_t*>(bottomUpRows) + int64_t{stride} * (m_height - 1);
    frame->linesize[0] = -stride;
    slot.rows = bottomUpRows;
    return frame;
}

AVFrame* PictureEncoder::ConvertToYuv(const uint8_t* bottomUpRows, int stride) {
    // An encoder that looks ahead may still hold the last picture: then it keeps that one and
    // this picture gets a buffer of its own.
    AVFrame* frame = m_frame.get();
    if (av_frame_make_writable(frame) < 0) return nullptr;
    const uint8_t* source[1] = {bottomUpRows + int64_t{stride} * (m_height - 1)};
    const int sourceStride[1] = {-stride};
    sws_scale(m_scaler.get(), source, sourceStride, 0, m_height, frame->data, frame->linesize);
    if (m_context->pix_fmt == AV_PIX_FMT_YUV420P) {
        // The padding of an odd size repeats the last column and row of the luma; the chroma
        // planes already cover it.
        uint8_t* luma = frame->data[0];
        const int lumaStride = frame->linesize[0];
        if (frame->width > m_width) {
            for (int y = 0; y < m_height; ++y) {
                luma[y * lumaStride + m_width] = luma[y * lumaStride + m_width - 1];
            }
        }
        if (frame->height > m_height) {
            std::memcpy(luma + m_height * lumaStride, luma + (m_height - 1) * lumaStride,
                        static_cast<size_t>(frame->width));
        }
    }
    return frame;
}

bool PictureEncoder::Encode(const uint8_t* bottomUpRows, int stride, int64_t pts, int64_t duration,
                            MediaError& error) {
    AVFrame* frame = m_scaler ? ConvertToYuv(bottomUpRows, stride) : WrapSlot(bottomUpRows, stride);
    if (!frame) return Failed(error, AVERROR(ENOMEM), "no memory");
    frame->pts = pts;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    m_durations.Add(pts, duration);
    return SendFrame(frame, error);
}

bool PictureEncoder::Finish(MediaError& error) {
    return SendFrame(nullptr, error);
}

bool PictureEncoder::SendFrame(const AVFrame* frame, MediaError& error) {
    const int sent = avcodec_send_frame(m_context.get(), frame);
    if (sent < 0 && sent != AVERROR_EOF) return Failed(error, sent, "the encoder failed");
    return DrainEncoder(*m_context, *m_muxer, *m_stream, *m_packet, &m_durations, error);
}

SoundEncoder::~SoundEncoder() = default;

bool SoundEncoder::Open(AudioCodec codec, AVFormatContext& muxer, int rate, int channels, int bits,
                        const std::string& title, MediaError& error) {
    // The sound the player queues; anything else would be misread or give frames of no bytes.
    if (channels < 1 || channels > 2 || (bits != 8 && bits != 16)) {
        return Failed(error, AVERROR(EINVAL), "the sound format cannot be encoded");
    }
    const char* label = CodecLabel(codec);
    const AVCodec* encoder = FindEncoder(EncoderName(codec), label, error);
    if (!encoder) return false;
    m_muxer = &muxer;
    m_bytesPerFrame = channels * bits / 8;
    m_context.reset(avcodec_alloc_context3(encoder));
    m_packet.reset(av_packet_alloc());
    if (!m_context || !m_packet) return Failed(error, AVERROR(ENOMEM), "no memory");

    AVCodecContext& c = *m_context;
    c.sample_rate = EncoderRate(*encoder, codec, rate);
    c.time_base = AVRational{1, c.sample_rate};
    c.sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&c.ch_layout, channels);
    if (codec == AudioCodec::Aac) {
        c.bit_rate = std::min<int64_t>(kAacBitRatePerChannel,
                                       int64_t{c.sample_rate} * 6144 / 1024 * 9 / 10) *
                     channels;
    }
    if (codec == AudioCodec::Opus) c.bit_rate = kOpusBitRate;
    if (codec == AudioCodec::Flac) c.bits_per_raw_sample = 16;
    if (!OpenContext(c, *encoder, muxer, m_stream, nullptr, label, error)) return false;
    SetTitle(muxer, *m_stream, title);

    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext* resampler = nullptr;
    const int made =
        swr_alloc_set_opts2(&resampler, &c.ch_layout, c.sample_fmt, c.sample_rate, &layout,
                            bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16, rate, 0, nullptr);
    m_resampler.reset(resampler);
    if (made < 0 || swr_init(resampler) < 0) {
        return Failed(error, made < 0 ? made : AVERROR(EINVAL), "the sound cannot be converted");
    }
    m_fifo.reset(av_audio_fifo_alloc(c.sample_fmt, channels, kFreeFrameSize));
    m_frame.reset(av_frame_alloc());
    if (!m_fifo || !m_frame) return Failed(error, AVERROR(ENOMEM), "no memory");
    AVFrame& frame = *m_frame;
    frame.nb_samples = c.frame_size > 0 ? c.frame_size : kFreeFrameSize;
    frame.format = c.sample_fmt;
    frame.sample_rate = c.sample_rate;
    if (av_channel_layout_copy(&frame.ch_layout, &c.ch_layout) < 0 ||
        av_frame_get_buffer(&frame, 0) < 0) {
        return Failed(error, AVERROR(ENOMEM), "no memory");
    }
    return true;
}

bool SoundEncoder::GrowConverted(int samples) {
    if (samples <= m_convertedRoom) return true;
    // Room to spare, so that a stretch a little longer than the last does not grow it again.
    const int room = std::max(samples, m_convertedRoom + m_convertedRoom / 2);
    const int channels = m_context->ch_layout.nb_channels;
    const int bytes = av_samples_get_buffer_size(nullptr, channels, room, m_context->sample_fmt, 0);
    if (bytes < 0) return false;
    m_convertedSamples.reset(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(bytes))));
    m_convertedRoom = 0;
    if (!m_convertedSamples) return false;
    m_converted.assign(static_cast<size_t>(channels), nullptr);
    if (av_samples_fill_arrays(m_converted.data(), nullptr, m_convertedSamples.get(), channels,
                               room, m_context->sample_fmt, 0) < 0) {
        return false;
    }
    m_convertedRoom = room;
    return true;
}

bool SoundEncoder::Convert(const uint8_t* const* input, int samples, MediaError& error) {
    const int room = swr_get_out_samples(m_resampler.get(), samples);
    if (room <= 0) return true;
    if (!GrowConverted(room)) return Failed(error, AVERROR(ENOMEM), "no memory");
    const int made = swr_convert(m_resampler.get(), m_converted.data(), room,
                                 const_cast<const uint8_t**>(input), samples);
    const bool kept =
        made >= 0 && av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(m_converted.data()),
                                         made) == made;
    if (!kept)
        return Failed(error, made < 0 ? made : AVERROR(ENOMEM), "the sound cannot be converted");
    return true;
}

bool SoundEncoder::Encode(std::span<const uint8_t> pcm, MediaError& error) {
    const int samples = static_cast<int>(pcm.size() / static_cast<size_t>(m_bytesPerFrame));
    if (samples == 0) return true;
    const uint8_t* input[1] = {pcm.data()};
    return Convert(input, samples, error) && EncodeWaiting(false, error);
}

bool SoundEncoder::Finish(MediaError& error) {
    return Convert(nullptr, 0, error) && EncodeWaiting(true, error) && SendFrame(nullptr, error);
}

bool SoundEncoder::EncodeWaiting(bool includingPartial, MediaError& error) {
    const int frameSize = m_context->frame_size > 0 ? m_context->frame_size : kFreeFrameSize;
    AVAudioFifo* fifo = m_fifo.get();
    while (av_audio_fifo_size(fifo) >= frameSize ||
           (includingPartial && av_audio_fifo_size(fifo) > 0)) {
        // The buffer holds a whole frame; the last one of the movie fills only its start. An
        // encoder still holding the previous frame keeps it, and this one gets its own buffer.
        AVFrame* frame = m_frame.get();
        frame->nb_samples = frameSize;
        if (av_frame_make_writable(frame) < 0) return Failed(error, AVERROR(ENOMEM), "no memory");
        frame->nb_samples = std::min(frameSize, av_audio_fifo_size(fifo));
        if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), frame->nb_samples) !=
            frame->nb_samples) {
            return Failed(error, AVERROR(EIO), "the sound cannot be converted");
        }
        frame->pts = m_nextPts;
        m_nextPts += frame->nb_samples;
        if (!SendFrame(frame, error)) return false;
    }
    return true;
}

bool SoundEncoder::SendFrame(const AVFrame* frame, MediaError& error) {
    const int sent = avcodec_send_frame(m_context.get(), frame);
    if (sent < 0 && sent != AVERROR_EOF) return Failed(error, sent, "the encoder failed");
    return DrainEncoder(*m_context, *m_muxer, *m_stream, *m_packet, nullptr, error);
}

}  // namespace pelmora
