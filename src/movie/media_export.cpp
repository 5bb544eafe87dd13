/*
 * Turns an open movie into a Matroska, MP4 or WebM file by playing it through the headless engine
 * and encoding what is shown and heard. ExportMovieMedia settles the quality and the sink, then
 * either hands stored FILM pictures to WriteFilmMedia or runs a MediaWriting. That one derives a
 * PictureClock from the movie, opens the muxer with its streams, feeds the encoders at each frame
 * shown and closes the file. The movie must have been opened by OpenForMediaExport, whose 32-bit
 * screen Run insists on. The remaining functions map targets and names to options and refuse
 * combinations that cannot be written.
 */
#include "movie/media_export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <numeric>
#include <vector>

#include "base/text_encoding.h"
#include "movie/film_export.h"
#include "movie/media_output.h"
#include "movie/movie_reader.h"

extern "C" {
#include <libavutil/log.h>
}

namespace pelmora {
namespace {

constexpr int kExportScreenBits = 32;

// A dot ahead of the last slash belongs to a directory, so "/a.b/film" has no extension, while
// "/a.b/Film.MKV" gives "mkv".
std::string LowerExtension(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    const size_t dot = target.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = target.substr(dot + 1);
    // The lambda takes an unsigned char because std::tolower is undefined for the negative values
    // a plain char may hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// When each frame's picture starts, in units of `timeBase`.
struct PictureClock {
    AVRational timeBase{0, 1};
    AVRational frameRate{0, 1};   // 0 when the pictures last as long as each says
    std::vector<int64_t> starts;  // per frame, and the end of the movie after the last

    // Reads one entry past `frame`, which is why `starts` also holds the end of the movie; `frame`
    // has to lie between 0 and the frame count less one.
    int64_t Duration(int32_t frame) const {
        return starts[static_cast<size_t>(frame) + 1] - starts[static_cast<size_t>(frame)];
    }
};

// One tick is one picture here: scale 100 and rate 1500 share the divisor 100, giving a time base
// of 1/15, a frame rate of 15/1 and starts of 0, 1, 2 and so on. Neither argument may be zero;
// ClockOf checks that before each call.
PictureClock UniformClock(uint32_t scale, uint32_t rate, int32_t frames) {
    PictureClock clock;
    const uint32_t divisor = std::gcd(scale, rate);
    clock.timeBase =
        AVRational{static_cast<int>(scale / divisor), static_cast<int>(rate / divisor)};
    clock.frameRate = AVRational{clock.timeBase.den, clock.timeBase.num};
    // Runs up to and including `frames`, so that the last picture has an end to be measured
    // against.
    for (int32_t f = 0; f <= frames; ++f) clock.starts.push_back(f);
    return clock;
}

// The movie's own timing: the played timing of the kinds that have one, the AVI's stream rate,
// and a FILM's picture durations, which may differ from picture to picture.
bool ClockOf(Movie& movie, PictureClock& clock) {
    const MovieReader& reader = movie.Reader();
    const int32_t frames = movie.FrameCount();
    if (frames <= 0) return false;
    const FrameTiming played = reader.Traits().playedTiming;
    // AVRational holds plain ints, hence the upper bound. A played timing that does not qualify
    // falls through to the sources below.
    if (played.scale > 0 && played.rate > 0 && played.scale <= INT32_MAX &&
        played.rate <= INT32_MAX) {
        clock = UniformClock(played.scale, played.rate, frames);
        return true;
    }
    if (reader.Traits().conversion == Conversion::AlreadyAvi) {
        const FrameTiming stream = reader.Traits().streamTiming;
        if (stream.scale == 0 || stream.rate == 0) return false;
        clock = UniformClock(stream.scale, stream.rate, frames);
        return true;
    }
    const FilmExportSource film = FilmExportSourceOf(movie);
    if (film.timeBase <= 0) return false;
    // The frame rate stays 0/1, since these pictures need not last equally long.
    clock.timeBase = AVRational{1, film.timeBase};
    int64_t time = 0;
    for (const SampleEntry& entry : film.table) {
        if (entry.IsSound()) continue;
        clock.starts.push_back(time);
        // A picture lasts at least one tick, so no two share a start time: durations of 3, 0 and 5
        // give starts of 0, 3 and 4 and an end at 9.
        time += std::max(entry.info2, 1);
    }
    clock.starts.push_back(time);
    // Run indexes `starts` by frame number, so a table whose pictures do not match the frame count
    // is refused here.
    return clock.starts.size() == static_cast<size_t>(frames) + 1;
}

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

// One export in progress: the muxer over the sink, the encoders, and the engine feeding them.
class MediaWriting {
  public:
    MediaWriting(HeadlessPlayer& headless, const MediaExportOptions& options, AviSink& sink,
                 bool seekable)
        : m_headless(headless), m_options(options), m_sink(sink), m_io(sink, seekable) {}

    // Plays the movie once from within this call. The checks that need no output come first, so
    // that a movie which cannot be exported is refused before a byte is written.
    ExportResult Run(ExportProgress* progress) {
        Player& player = m_headless.m_player;
        Movie& movie = player.m_movie;
        PictureClock clock;
        // MovieOpen is asked first because ClockOf goes straight to the movie's reader.
        if (!player.MovieOpen() || !ClockOf(movie, clock)) {
            return ExportResult{ExportFailure::NotConvertible, 0, "the movie has no timing"};
        }
        const BitmapInfo* format = player.m_screen.m_pBitmapInfo.get();
        // Start tells the picture encoder that a pixel takes 4 bytes; rows of another depth would
        // be misread.
        if (!format || format->bmiHeader.biBitCount != kExportScreenBits) {
            return ExportResult{ExportFailure::NotConvertible, 0, "the screen is not 32-bit"};
        }
        if (!Start(movie, clock)) return MediaFailure(m_error, m_sink);

        if (progress) progress->Started(movie.FrameCount());
        int32_t lastFrame = -1;
        bool ok = true;
        // The callback returns nothing and so cannot stop the playing: after a failure `ok` stays
        // false and the remaining frames are passed by without work. Requiring a higher number
        // than the last also keeps the start times rising when a frame is reported again.
        m_headless.PlayToEnd([&](int32_t frame) {
            // A frame passed over leaves the picture before it on the screen: the timestamps
            // say so, with nothing repeated.
            if (!ok || frame <= lastFrame) return;
            lastFrame = frame;
            const uint8_t* picture = player.m_window.m_movieWnds[0].m_pBits;
            ok = picture && m_pictures.Encode(picture, movie.m_stride, clock.starts[frame],
                                              clock.Duration(frame), m_error);
            // Sound goes in right behind its picture, which keeps the two streams interleaved and
            // the recording short.
            ok = ok && WriteSound();
            if (progress) progress->Advanced(frame + 1, movie.FrameCount());
        });
        // Playing may end without one usable callback; this is told apart from an encoder's
        // failure, which has left its reason in m_error.
        if (ok && lastFrame < 0) {
            return ExportResult{ExportFailure::NotConvertible, 0, "no picture was shown"};
        }
        // Sound may have been queued after the last picture's callback, so it is fetched once more
        // before the encoders are flushed.
        if (!ok || !WriteSound() || !Finish()) return MediaFailure(m_error, m_sink);
        return {};
    }

  private:
    // The order is fixed by libavformat: the muxer has to exist before streams are added to it,
    // and its streams have to be there when the header is written.
    bool Start(Movie& movie, const PictureClock& clock) {
        if (!m_io.Context()) return Fail(AVERROR(ENOMEM), "no memory");
        const int made = OpenMuxer(MuxerName(m_options.container), m_io, m_muxer);
        if (made < 0) return Fail(made, "the container cannot be written");
        AVFormatContext* muxer = m_muxer.get();
        const std::string comment = CommentToUtf8(movie.Comment());
        // The movie's comment becomes the title of the file; av_dict_set makes its own copies, so
        // the local string may go.
        if (!comment.empty()) av_dict_set(&muxer->metadata, "title", comment.c_str(), 0);

        const std::string kind = movie.Reader().Traits().kindName;
        if (!m_pictures.Open(m_options.video, *muxer, movie.m_displayWidth, movie.m_displayHeight,
                             kExportScreenBits / 8, clock.timeBase, clock.frameRate,
                             m_options.quality, kind + " video", m_error)) {
            return false;
        }
        WaveOutput& wave = m_headless.m_player.m_waveOut;
        // An open wave output is what decides whether the file gets a sound stream; WriteSound and
        // Finish go by this flag from here on.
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
        m_headless.m_device.TakeRecording(m_pendingSound);
        return m_sound.Encode(m_pendingSound, m_error);
    }

    // Both encoders give up the packets they still hold before the trailer, after which the muxer
    // takes no more.
    bool Finish() {
        if (!m_pictures.Finish(m_error)) return false;
        if (m_hasSound && !m_sound.Finish(m_error)) return false;
        const int trailer = av_write_trailer(m_muxer.get());
        if (trailer < 0) return Fail(trailer, "cannot be written");
        avio_flush(m_io.Context());
        // avio_flush returns nothing; a write that failed is remembered in the context's `error`,
        // so without this look a full disk at the very end would pass for success.
        if (m_io.Context()->error < 0) return Fail(m_io.Context()->error, "cannot be written");
        return true;
    }

    // Returns false in every case, so that a caller can record the reason and leave in one
    // statement.
    bool Fail(int averror, const char* what) {
        m_error = MediaError{averror, what};
        return false;
    }

    HeadlessPlayer& m_headless;
    // Held by reference, like the sink and the player: all three have to outlive this object.
    const MediaExportOptions& m_options;
    AviSink& m_sink;
    // Declared ahead of the muxer, whose `pb` points at its context, and therefore destroyed after
    // it.
    SinkIo m_io;
    // The encoders go before the muxer they write into.
    MuxerPtr m_muxer;
    PictureEncoder m_pictures;
    SoundEncoder m_sound;
    bool m_hasSound = false;
    std::vector<uint8_t> m_pendingSound;  // its room kept from picture to picture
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

// Containers not named here keep the struct's own defaults, FFV1 and FLAC.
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

// The match is exact and in lower case: "H264" gives nullopt.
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

// The container is judged before the quality, so the first thing wrong is the one reported. A
// quality of -1 stands for the default and passes with every codec.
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
    // Codecs other than H.264 get the VP9 limit, which does no harm: with a quality of 0 or more
    // they were refused just above. H.264 thus accepts 51 and refuses 52.
    const int largest =
        options.video == VideoCodec::H264 ? kLargestH264Quality : kLargestVp9Quality;
    if (options.quality > largest) {
        return "--quality goes up to " + std::to_string(largest) + " for this codec";
    }
    return {};
}

bool OpenForMediaExport(HeadlessPlayer& headless, const std::string& path) {
    Player& player = headless.m_player;
    // The window and sound settings are in place before the open.
    player.m_window.m_movieWnds[0].m_nMode = 0;
    player.m_window.m_movieWnds[0].m_nZoom = 1;
    player.m_options.m_pcm.systemRateConversion = true;
    return headless.Open(path, DisplayFormatForBits(kExportScreenBits));
}

ExportResult ExportMovieMedia(HeadlessPlayer& headless, const std::string& target,
                              const MediaExportOptions& given, ExportProgress* progress) {
    // The libraries' own notes would go to stderr around the one line a failure gets.
    static std::once_flag quiet;
    // The log level belongs to the whole process, so it is set once however many movies are
    // exported.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    MediaExportOptions options = given;
    // Makes the default explicit: -1 becomes 18 for H.264 and 24 for VP9, and stays -1 for the
    // other codecs.
    if (options.quality < 0) {
        if (options.video == VideoCodec::H264) options.quality = kDefaultH264Quality;
        if (options.video == VideoCodec::Vp9) options.quality = kDefaultVp9Quality;
    }
    // Shared by both kinds of target, which differ only in the sink and in whether the muxer may
    // go back to patch what it wrote.
    const auto write = [&](AviSink& sink, bool seekable) {
        // Copying takes the stored pictures from the film's table, so nothing is played on this
        // path.
        if (options.video == VideoCodec::Copy) {
            return WriteFilmMedia(FilmExportSourceOf(headless.m_player.m_movie), options, sink,
                                  seekable, progress);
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
