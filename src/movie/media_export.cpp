#include "movie/media_export.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <numeric>
#include <vector>

#include "base/text_encoding.h"
#include "movie/avi_reader.h"
#include "movie/film_export.h"
#include "movie/movie_reader.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace pelmora {
namespace {

constexpr int kExportScreenBits = 32;
constexpr int kIoBufferBytes = 1 << 16;

std::string LowerExtension(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    const size_t dot = target.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = target.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// When each frame's picture starts, in units of `timeBase`.
struct PictureClock {
    AVRational timeBase{0, 1};
    AVRational frameRate{0, 1};   // 0 when the pictures last as long as each says
    std::vector<int64_t> starts;  // per frame, and the end of the movie after the last

    int64_t Duration(int32_t frame) const {
        return starts[static_cast<size_t>(frame) + 1] - starts[static_cast<size_t>(frame)];
    }
};

PictureClock UniformClock(uint32_t scale, uint32_t rate, int32_t frames) {
    PictureClock clock;
    const uint32_t divisor = std::gcd(scale, rate);
    clock.timeBase =
        AVRational{static_cast<int>(scale / divisor), static_cast<int>(rate / divisor)};
    clock.frameRate = AVRational{clock.timeBase.den, clock.timeBase.num};
    for (int32_t f = 0; f <= frames; ++f) clock.starts.push_back(f);
    return clock;
}

// The movie's own timing: the played timing of the kinds that have one, the AVI's stream rate,
// and a FILM's picture durations, which may differ from picture to picture.
bool ClockOf(Movie& movie, PictureClock& clock) {
    const MovieReader& reader = movie.Reader();
    const int32_t frames = movie.FrameCount();
    if (frames <= 0) return false;
    const FrameTiming played = reader.PlayedFrameTiming();
    if (played.scale > 0 && played.rate > 0 && played.scale <= INT32_MAX &&
        played.rate <= INT32_MAX) {
        clock = UniformClock(played.scale, played.rate, frames);
        return true;
    }
    if (const auto* avi = dynamic_cast<const AviReader*>(&reader)) {
        if (avi->FrameDuration() <= 0 || avi->TimeBase() <= 0) return false;
        clock = UniformClock(static_cast<uint32_t>(avi->FrameDuration()),
                             static_cast<uint32_t>(avi->TimeBase()), frames);
        return true;
    }
    const FilmExportSource film = FilmExportSourceOf(movie);
    if (film.timeBase <= 0) return false;
    clock.timeBase = AVRational{1, film.timeBase};
    int64_t time = 0;
    for (const SampleEntry& entry : film.table) {
        if (entry.IsSound()) continue;
        clock.starts.push_back(time);
        time += std::max(entry.info2, 1);
    }
    clock.starts.push_back(time);
    return clock.starts.size() == static_cast<size_t>(frames) + 1;
}

// Standard output as a sink: written front to back, never sought.
class StandardOutputSink final : public AviSink {
  public:
    [[nodiscard]] bool Write(std::span<const uint8_t> bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                m_error = written < 0 ? errno : EIO;
                return false;
            }
            bytes = bytes.subspan(static_cast<size_t>(written));
            m_position += written;
        }
        return true;
    }
    [[nodiscard]] bool WriteAt(int64_t, std::span<const uint8_t>) override {
        m_error = ESPIPE;
        return false;
    }
    int64_t Position() const override { return m_position; }
    int Error() const override { return m_error; }

  private:
    int64_t m_position = 0;
    int m_error = 0;
};

// libavformat's output over a sink. The muxers that go back to patch sizes seek only within
// what they wrote; a sink that cannot seek is declared so, and its muxer writes straight on.
class SinkIo {
  public:
    SinkIo(AviSink& sink, bool seekable) : m_sink(sink) {
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        if (!buffer) return;
        m_context = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &SinkIo::Write,
                                       seekable ? &SinkIo::Seek : nullptr);
        if (!m_context) {
            av_free(buffer);
            return;
        }
        m_context->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    }
    ~SinkIo() {
        if (!m_context) return;
        av_freep(&m_context->buffer);
        avio_context_free(&m_context);
    }
    SinkIo(const SinkIo&) = delete;
    SinkIo& operator=(const SinkIo&) = delete;

    AVIOContext* Context() const { return m_context; }

  private:
    static int Write(void* opaque, uint8_t* buffer, int size) {
        auto& io = *static_cast<SinkIo*>(opaque);
        AviSink& sink = io.m_sink;
        std::span<const uint8_t> bytes(buffer, static_cast<size_t>(size));
        const int64_t end = sink.Position();
        if (io.m_position < end) {
            const auto inside = static_cast<size_t>(std::min<int64_t>(end - io.m_position, size));
            if (!sink.WriteAt(io.m_position, bytes.first(inside))) return AVERROR(sink.Error());
            bytes = bytes.subspan(inside);
            io.m_position += static_cast<int64_t>(inside);
        }
        if (!bytes.empty()) {
            if (io.m_position != sink.Position() || !sink.Write(bytes)) {
                return AVERROR(sink.Error() ? sink.Error() : EINVAL);
            }
            io.m_position += static_cast<int64_t>(bytes.size());
        }
        return size;
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto& io = *static_cast<SinkIo*>(opaque);
        const int64_t end = io.m_sink.Position();
        if (whence & AVSEEK_SIZE) return end;
        int64_t target = offset;
        if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) target += io.m_position;
        if ((whence & ~AVSEEK_FORCE) == SEEK_END) target += end;
        if (target < 0 || target > end) return AVERROR(EINVAL);
        io.m_position = target;
        return target;
    }

    AviSink& m_sink;
    AVIOContext* m_context = nullptr;
    int64_t m_position = 0;
};

struct MuxerFree {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};

const char* MuxerName(MediaContainer container) {
    switch (container) {
        case MediaContainer::Mp4:
            return "mp4";
        case MediaContainer::WebM:
            return "webm";
        case MediaContainer::Avi:
        case MediaContainer::Matroska:
        case MediaContainer::MatroskaStream:
            break;
    }
    return "matroska";
}

std::string AvErrorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// A failure of an encoder or the muxer: the sink's own failure when it refused the bytes, or
// the library's words for anything else.
ExportResult MediaFailure(const MediaError& error, const AviSink& sink) {
    if (sink.Error() != 0) return ExportResult{ExportFailure::Write, sink.Error(), {}};
    std::string detail = error.what;
    if (error.averror < 0) detail += " (" + AvErrorText(error.averror) + ")";
    return ExportResult{ExportFailure::NotConvertible, 0, detail};
}

// One export in progress: the muxer over the sink, the encoders, and the engine feeding them.
class MediaWriting {
  public:
    MediaWriting(HeadlessPlayer& headless, const MediaExportOptions& options, AviSink& sink,
                 bool seekable)
        : m_headless(headless), m_options(options), m_sink(sink), m_io(sink, seekable) {}

    ExportResult Run(ExportProgress* progress) {
        Player& player = m_headless.m_player;
        Movie& movie = player.m_movie;
        PictureClock clock;
        if (!player.MovieOpen() || !ClockOf(movie, clock)) {
            return ExportResult{ExportFailure::NotConvertible, 0, "the movie has no timing"};
        }
        const BitmapInfo* format = player.m_screen.m_pBitmapInfo.get();
        if (!format || format->bmiHeader.biBitCount != kExportScreenBits) {
            return ExportResult{ExportFailure::NotConvertible, 0, "the screen is not 32-bit"};
        }
        if (!Start(movie, clock)) return MediaFailure(m_error, m_sink);

        if (progress) progress->Started(movie.FrameCount());
        int32_t lastFrame = -1;
        bool ok = true;
        m_headless.PlayToEnd([&](int32_t frame) {
            // A frame passed over leaves the picture before it on the screen: the timestamps
            // say so, with nothing repeated.
            if (!ok || frame <= lastFrame) return;
            lastFrame = frame;
            const uint8_t* picture = player.m_movieWnds[0].m_pBits;
            ok = picture && m_pictures.Encode(picture, movie.m_stride, clock.starts[frame],
                                              clock.Duration(frame), m_error);
            ok = ok && WriteSound();
            if (progress) progress->Advanced(frame + 1, movie.FrameCount());
        });
        if (ok && lastFrame < 0) {
            return ExportResult{ExportFailure::NotConvertible, 0, "no picture was shown"};
        }
        if (!ok || !WriteSound() || !Finish()) return MediaFailure(m_error, m_sink);
        return {};
    }

  private:
    bool Start(Movie& movie, const PictureClock& clock) {
        if (!m_io.Context()) return Fail(AVERROR(ENOMEM), "no memory");
        AVFormatContext* muxer = nullptr;
        const int made = avformat_alloc_output_context2(&muxer, nullptr,
                                                        MuxerName(m_options.container), nullptr);
        m_muxer.reset(muxer);
        if (made < 0 || !muxer) return Fail(made, "the container cannot be written");
        muxer->pb = m_io.Context();
        muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
        const std::string comment = CommentToUtf8(movie.Comment());
        if (!comment.empty()) av_dict_set(&muxer->metadata, "title", comment.c_str(), 0);

        const std::string kind = movie.Reader().KindName();
        if (!m_pictures.Open(m_options.video, *muxer, movie.m_displayWidth, movie.m_displayHeight,
                             kExportScreenBits / 8, clock.timeBase, clock.frameRate,
                             m_options.quality, kind + " video", m_error)) {
            return false;
        }
        WaveOutput& wave = m_headless.m_player.m_waveOut;
        m_hasSound = wave.IsOpen();
        if (m_hasSound && !m_sound.Open(m_options.audio, *muxer, wave.m_format.samplesPerSec,
                                        wave.m_format.channels, wave.m_format.bitsPerSample,
                                        kind + " sound", m_error)) {
            return false;
        }
        const int header = avformat_write_header(muxer, nullptr);
        if (header < 0) return Fail(header, "the container cannot be written");
        return true;
    }

    // The sound queued since the last picture follows it.
    bool WriteSound() {
        if (!m_hasSound) return true;
        const std::vector<uint8_t> bytes = m_headless.m_device.bytes();
        m_headless.m_device.ClearRecording();
        return m_sound.Encode(bytes, m_error);
    }

    bool Finish() {
        if (!m_pictures.Finish(m_error)) return false;
        if (m_hasSound && !m_sound.Finish(m_error)) return false;
        const int trailer = av_write_trailer(m_muxer.get());
        if (trailer < 0) return Fail(trailer, "cannot be written");
        avio_flush(m_io.Context());
        if (m_io.Context()->error < 0) return Fail(m_io.Context()->error, "cannot be written");
        return true;
    }

    bool Fail(int averror, const char* what) {
        m_error = MediaError{averror, what};
        return false;
    }

    HeadlessPlayer& m_headless;
    const MediaExportOptions& m_options;
    AviSink& m_sink;
    SinkIo m_io;
    // The encoders go before the muxer they write into.
    std::unique_ptr<AVFormatContext, MuxerFree> m_muxer;
    PictureEncoder m_pictures;
    SoundEncoder m_sound;
    bool m_hasSound = false;
    MediaError m_error;
};

// A FILM movie's Cinepak pictures as they are stored (fixed up into standard frames, as the
// AVI export stores them), in Matroska's VfW mode, each at its own time; its sound encoded.
class FilmMediaWriting {
  public:
    FilmMediaWriting(const FilmExportSource& source, const MediaExportOptions& options,
                     AviSink& sink, bool seekable)
        : m_source(source), m_options(options), m_sink(sink), m_io(sink, seekable) {}

    ExportResult Run(ExportProgress* progress) {
        if (!m_source.file || !m_source.file->IsOpen() || m_source.timeBase <= 0) {
            return ExportResult{ExportFailure::NotConvertible, 0,
                                "only a FILM movie's pictures can be copied"};
        }
        if (m_options.container != MediaContainer::Matroska &&
            m_options.container != MediaContainer::MatroskaStream) {
            return ExportResult{ExportFailure::NotConvertible, 0,
                                "copied pictures go into Matroska only"};
        }
        const FilmExportPlan plan = PlanFilmExport(m_source);
        const int64_t largest = std::max<int64_t>(plan.largestPicture, plan.largestSound);
        ByteBlock chunk;
        ByteBlock converted;
        if (!AllocateBlock(chunk, largest + AV_INPUT_BUFFER_PADDING_SIZE + 2) ||
            !AllocateBlock(converted, largest + 1)) {
            return ExportResult{ExportFailure::Memory, 0, {}};
        }
        m_packet.reset(av_packet_alloc());
        if (!m_packet || !Start(plan)) return MediaFailure(m_error, m_sink);

        int64_t pictures = 0;
        const auto total = static_cast<int64_t>(
            std::count_if(m_source.table.begin(), m_source.table.end(),
                          [](const SampleEntry& entry) { return !entry.IsSound(); }));
        if (progress) progress->Started(total);
        MovieFile& file = *m_source.file;
        const int64_t position = file.Position();
        ExportResult result;
        for (const SampleEntry& entry : m_source.table) {
            if (entry.length < 0 || (entry.offset != file.Position() && !file.Seek(entry.offset)) ||
                file.Read(chunk.data(), entry.length) != entry.length) {
                result = ExportResult{ExportFailure::Read, EIO, {}};
                break;
            }
            chunk[static_cast<size_t>(entry.length)] = 0;
            chunk[static_cast<size_t>(entry.length) + 1] = 0;
            const bool written = entry.IsSound()
                                     ? WriteSound(chunk.data(), entry.length, converted.data())
                                     : WritePicture(entry, chunk.data(), entry.length);
            if (!written) {
                result = MediaFailure(m_error, m_sink);
                break;
            }
            if (!entry.IsSound() && progress) progress->Advanced(++pictures, total);
        }
        (void)file.Seek(position);
        if (!result.Ok()) return result;
        if (m_hasSound && !m_sound.Finish(m_error)) return MediaFailure(m_error, m_sink);
        const int trailer = av_write_trailer(m_muxer.get());
        avio_flush(m_io.Context());
        if (trailer < 0 || m_io.Context()->error < 0) {
            m_error =
                MediaError{trailer < 0 ? trailer : m_io.Context()->error, "cannot be written"};
            return MediaFailure(m_error, m_sink);
        }
        return result;
    }

  private:
    bool Start(const FilmExportPlan& plan) {
        if (!m_io.Context()) return Fail(AVERROR(ENOMEM), "no memory");
        AVFormatContext* muxer = nullptr;
        const int made = avformat_alloc_output_context2(&muxer, nullptr, "matroska", nullptr);
        m_muxer.reset(muxer);
        if (made < 0 || !muxer) return Fail(made, "the container cannot be written");
        muxer->pb = m_io.Context();
        muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
        m_video = avformat_new_stream(muxer, nullptr);
        if (!m_video) return Fail(AVERROR(ENOMEM), "no stream can be added");
        AVCodecParameters& video = *m_video->codecpar;
        video.codec_type = AVMEDIA_TYPE_VIDEO;
        video.codec_id = AV_CODEC_ID_CINEPAK;
        video.codec_tag = MKTAG('c', 'v', 'i', 'd');
        video.width = m_source.width;
        video.height = m_source.height;
        m_video->time_base = AVRational{1, m_source.timeBase};
        av_dict_set(&m_video->metadata, "title", "FILM video", 0);
        m_hasSound = plan.blockAlign > 0;
        if (m_hasSound &&
            !m_sound.Open(m_options.audio, *muxer, m_source.srcRate, m_source.channels,
                          m_source.srcBits, "FILM sound", m_error)) {
            return false;
        }
        m_timeBase = m_video->time_base;
        const int header = avformat_write_header(muxer, nullptr);
        if (header < 0) return Fail(header, "the container cannot be written");
        return true;
    }

    bool WriteSound(const uint8_t* chunk, int64_t length, uint8_t* converted) {
        if (!m_hasSound) return true;
        const int64_t bytes =
            ConvertFilmAudio(chunk, converted, length, m_source.channels, m_source.srcBits);
        return m_sound.Encode(std::span<const uint8_t>(converted, static_cast<size_t>(bytes)),
                              m_error);
    }

    bool WritePicture(const SampleEntry& entry, uint8_t* chunk, int64_t length) {
        const bool key = FilmReader::IsFilmKeyFrame(chunk, length);
        FilmReader::FixFilmFrameHeader(chunk, length);
        const int64_t duration = std::max(entry.info2, 1);
        AVPacket& packet = *m_packet;
        av_packet_unref(&packet);
        if (av_new_packet(&packet, static_cast<int>(length)) < 0) {
            return Fail(AVERROR(ENOMEM), "no memory");
        }
        std::memcpy(packet.data, chunk + 2, static_cast<size_t>(length));
        packet.pts = packet.dts = m_time;
        packet.duration = duration;
        packet.flags = key ? AV_PKT_FLAG_KEY : 0;
        packet.stream_index = m_video->index;
        av_packet_rescale_ts(&packet, m_timeBase, m_video->time_base);
        m_time += duration;
        const int written = av_interleaved_write_frame(m_muxer.get(), &packet);
        if (written < 0) return Fail(written, "cannot be written");
        return true;
    }

    bool Fail(int averror, const char* what) {
        m_error = MediaError{averror, what};
        return false;
    }

    const FilmExportSource& m_source;
    const MediaExportOptions& m_options;
    AviSink& m_sink;
    SinkIo m_io;
    std::unique_ptr<AVFormatContext, MuxerFree> m_muxer;
    SoundEncoder m_sound;
    PacketPtr m_packet;
    AVStream* m_video = nullptr;
    AVRational m_timeBase{1, 1};
    int64_t m_time = 0;
    bool m_hasSound = false;
    MediaError m_error;
};

}  // namespace

MediaContainer ContainerForTarget(const std::string& target) {
    if (target == kStandardOutput) return MediaContainer::MatroskaStream;
    const std::string extension = LowerExtension(target);
    if (extension == "mkv") return MediaContainer::Matroska;
    if (extension == "mp4") return MediaContainer::Mp4;
    if (extension == "webm") return MediaContainer::WebM;
    return MediaContainer::Avi;
}

MediaExportOptions DefaultMediaOptions(MediaContainer container) {
    MediaExportOptions options;
    options.container = container;
    if (container == MediaContainer::Mp4) {
        options.video = VideoCodec::H264;
        options.audio = AudioCodec::Aac;
    } else if (container == MediaContainer::WebM) {
        options.video = VideoCodec::Vp9;
        options.audio = AudioCodec::Opus;
    }
    return options;
}

std::optional<VideoCodec> VideoCodecNamed(const std::string& name) {
    if (name == "ffv1") return VideoCodec::Ffv1;
    if (name == "h264") return VideoCodec::H264;
    if (name == "vp9") return VideoCodec::Vp9;
    if (name == "copy") return VideoCodec::Copy;
    return std::nullopt;
}

std::optional<AudioCodec> AudioCodecNamed(const std::string& name) {
    if (name == "flac") return AudioCodec::Flac;
    if (name == "aac") return AudioCodec::Aac;
    if (name == "opus") return AudioCodec::Opus;
    return std::nullopt;
}

std::string RefusedMediaOptions(const MediaExportOptions& options) {
    const MediaExportOptions defaults = DefaultMediaOptions(options.container);
    switch (options.container) {
        case MediaContainer::Avi:
            return "an AVI file is written with its own codecs";
        case MediaContainer::Mp4:
        case MediaContainer::WebM:
            if (options.video != defaults.video || options.audio != defaults.audio) {
                return options.container == MediaContainer::Mp4
                           ? "an MP4 file takes --video h264 and --audio aac"
                           : "a WebM file takes --video vp9 and --audio opus";
            }
            break;
        case MediaContainer::Matroska:
        case MediaContainer::MatroskaStream:
            break;
    }
    const bool hasQuality = options.video == VideoCodec::H264 || options.video == VideoCodec::Vp9;
    if (options.quality >= 0 && !hasQuality) return "--quality needs --video h264 or vp9";
    const int largest =
        options.video == VideoCodec::H264 ? kLargestH264Quality : kLargestVp9Quality;
    if (options.quality > largest) {
        return "--quality goes up to " + std::to_string(largest) + " for this codec";
    }
    return {};
}

bool OpenForMediaExport(HeadlessPlayer& headless, const std::string& path) {
    Player& player = headless.m_player;
    player.m_movieWnds[0].m_nMode = 0;
    player.m_movieWnds[0].m_nZoom = 1;
    player.m_pcm.systemRateConversion = true;
    return headless.Open(path, DisplayFormatForBits(kExportScreenBits));
}

ExportResult ExportMovieMedia(HeadlessPlayer& headless, const std::string& target,
                              const MediaExportOptions& given, ExportProgress* progress) {
    // The libraries' own notes would go to stderr around the one line a failure gets.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    MediaExportOptions options = given;
    if (options.quality < 0) {
        if (options.video == VideoCodec::H264) options.quality = kDefaultH264Quality;
        if (options.video == VideoCodec::Vp9) options.quality = kDefaultVp9Quality;
    }
    const auto write = [&](AviSink& sink, bool seekable) {
        if (options.video == VideoCodec::Copy) {
            const FilmExportSource source = FilmExportSourceOf(headless.m_player.m_movie);
            FilmMediaWriting writing(source, options, sink, seekable);
            return writing.Run(progress);
        }
        MediaWriting writing(headless, options, sink, seekable);
        return writing.Run(progress);
    };
    if (options.container == MediaContainer::MatroskaStream) {
        StandardOutputSink sink;
        return write(sink, false);
    }
    return ExportIntoFile(headless.m_player.m_movie.File().GetFilePath(), target,
                          [&](AviSink& sink) { return write(sink, true); });
}

}  // namespace pelmora
