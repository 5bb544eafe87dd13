#include "movie/played_export.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/byte_order.h"
#include "movie/movie_reader.h"

namespace pelmora {
namespace {

constexpr uint32_t kDibHandler = AviFourCC("DIB ");
constexpr int kConvertScreenBits = 24;

// What the file needs to know of the open movie.
struct PlayedMovie {
    std::string kindName;
    int32_t width = 0, height = 0;  // the display size
    int64_t pictureBytes = 0;       // rows of the frame slots, padded to 4 bytes
    uint32_t scale = 0, rate = 0;
    int64_t frameCount = 0;
};

bool DescribePlayedMovie(const Movie& movie, PlayedMovie& played) {
    const MovieReader& reader = movie.Reader();
    const FrameTiming timing = reader.Traits().playedTiming;
    played.kindName = reader.Traits().kindName;
    played.scale = timing.scale;
    played.rate = timing.rate;
    played.width = movie.m_displayWidth;
    played.height = movie.m_displayHeight;
    played.pictureBytes = int64_t{movie.m_stride} * movie.m_displayHeight;
    played.frameCount = movie.FrameCount();
    return played.scale > 0 && played.rate > 0 && played.width > 0 && played.height > 0;
}

std::vector<uint8_t> PictureFormat(const PlayedMovie& played) {
    std::vector<uint8_t> format;
    AppendLittleEndian32(format, 40);
    AppendLittleEndian32(format, static_cast<uint32_t>(played.width));
    AppendLittleEndian32(format, static_cast<uint32_t>(played.height));  // positive: bottom-up
    AppendLittleEndian16(format, 1);
    AppendLittleEndian16(format, 24);
    AppendLittleEndian32(format, 0);  // BI_RGB
    AppendLittleEndian32(format, static_cast<uint32_t>(played.pictureBytes));
    for (int i = 0; i < 4; ++i) AppendLittleEndian32(format, 0);
    return format;
}

// a × b, or nothing when it passes 64 bits: a header may claim any rate, any length.
std::optional<int64_t> Product(int64_t a, int64_t b) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return {};
    return product;
}

std::vector<uint8_t> SoundFormat(const WaveFormat& wave, int32_t blockAlign,
                                 uint32_t bytesPerSecond) {
    std::vector<uint8_t> format;
    AppendLittleEndian16(format, 1);
    AppendLittleEndian16(format, static_cast<uint32_t>(wave.channels));
    AppendLittleEndian32(format, static_cast<uint32_t>(wave.samplesPerSec));
    AppendLittleEndian32(format, bytesPerSecond);
    AppendLittleEndian16(format, static_cast<uint32_t>(blockAlign));
    AppendLittleEndian16(format, static_cast<uint32_t>(wave.bitsPerSample));
    AppendLittleEndian16(format, 0);
    return format;
}

}  // namespace

bool OpenForConversion(HeadlessPlayer& headless, const std::string& path) {
    Player& player = headless.m_player;
    player.m_window.m_movieWnds[0].m_nMode = 0;
    player.m_window.m_movieWnds[0].m_nZoom = 1;
    player.m_options.m_pcm.systemRateConversion = true;
    return headless.Open(path, DisplayFormatForBits(kConvertScreenBits));
}

namespace {

// The picture stream: one uncompressed picture per frame the player shows.
ExportResult AddPlayedVideoStream(AviWriter& writer, const PlayedMovie& played,
                                  std::vector<AviStreamPlan>& plans, int& stream) {
    AviStreamInfo video;
    video.fccType = kAviTypeVideo;
    video.fccHandler = kDibHandler;
    video.dwScale = played.scale;
    video.dwRate = played.rate;
    video.dwSuggestedBufferSize = static_cast<uint32_t>(played.pictureBytes);
    video.rcFrame = AviRect{0, 0, played.width, played.height};
    video.name = played.kindName + " video";
    stream = writer.AddStream(video, PictureFormat(played));
    if (stream < 0) return WriterFailure(writer, ExportFailure::Create);
    const std::optional<int64_t> videoBytes = Product(played.frameCount, played.pictureBytes);
    if (!videoBytes) return ExportResult{ExportFailure::TooLarge, 0, {}};
    plans.push_back(
        AviStreamPlan{played.frameCount, played.frameCount, *videoBytes, played.pictureBytes});
    return {};
}

// The sound stream: the bytes the wave output queued, at the movie's own rate.
ExportResult AddPlayedSoundStream(AviWriter& writer, Player& player, const PlayedMovie& played,
                                  std::vector<AviStreamPlan>& plans, int& stream) {
    const WaveFormat wave = player.m_waveOut.m_format;
    const int32_t blockAlign = wave.channels * wave.bitsPerSample / 8;
    // The movie's own rate is played as it is, and a header may claim hundreds of MHz: the
    // byte rate must still fit its 32-bit field.
    const std::optional<int64_t> bytesPerSecond = Product(wave.samplesPerSec, blockAlign);
    if (blockAlign <= 0 || !bytesPerSecond || *bytesPerSecond <= 0 ||
        *bytesPerSecond > int64_t{UINT32_MAX})
        return ExportResult{ExportFailure::TooLarge, 0, {}};
    AviStreamInfo sound;
    sound.fccType = kAviTypeAudio;
    sound.dwScale = static_cast<uint32_t>(blockAlign);
    sound.dwRate = static_cast<uint32_t>(*bytesPerSecond);
    sound.dwSampleSize = static_cast<uint32_t>(blockAlign);
    sound.name = played.kindName + " sound";
    stream = writer.AddStream(
        sound, SoundFormat(wave, blockAlign, static_cast<uint32_t>(*bytesPerSecond)));
    if (stream < 0) return WriterFailure(writer, ExportFailure::Create);
    // The sound lasts as long as the pictures, and a little more is queued ahead. The sound
    // written after one picture is at most what the whole ring of wave buffers holds.
    const std::optional<int64_t> ticks = Product(played.frameCount, played.scale);
    const std::optional<int64_t> bytes =
        ticks ? Product(*ticks / played.rate + 2, *bytesPerSecond) : std::nullopt;
    if (!bytes) return ExportResult{ExportFailure::TooLarge, 0, {}};
    const int64_t largest = std::min<int64_t>(
        *bytes, int64_t{player.m_movie.RingSize()} * player.m_waveOut.Sink().Capacity());
    plans.push_back(
        AviStreamPlan{*bytes / blockAlign, played.frameCount + kMaxRing, *bytes, largest});
    return {};
}

// Plays the movie to its end, writing each picture shown and the sound queued after it.
ExportResult WritePlayedSamples(HeadlessPlayer& headless, AviWriter& writer,
                                const PlayedMovie& played, int videoStream, int soundStream,
                                ExportProgress* progress) {
    Player& player = headless.m_player;
    ExportResult result;
    int64_t written = 0;
    int32_t lastFrame = -1;
    // The sound queued since the last picture goes right after it, so the file interleaves.
    std::vector<uint8_t> bytes;  // kept from picture to picture
    const auto writeSound = [&] {
        if (soundStream < 0) return;
        headless.m_device.TakeRecording(bytes);
        if (!result.Ok() || bytes.empty()) return;
        if (!writer.WriteSample(soundStream, bytes.data(), static_cast<int64_t>(bytes.size()),
                                false)) {
            result = WriterFailure(writer, ExportFailure::Write);
        }
    };
    if (progress) progress->Started(played.frameCount);
    headless.PlayToEnd([&](int32_t frame) {
        if (!result.Ok()) return;
        // A frame the engine passed over keeps the one before on the screen for its time.
        const int32_t repeats = lastFrame >= 0 && frame > lastFrame ? frame - lastFrame : 1;
        lastFrame = frame;
        const uint8_t* picture = player.m_window.m_movieWnds[0].m_pBits;
        for (int32_t k = 0; k < repeats && result.Ok(); ++k) {
            if (!picture || !writer.WriteSample(videoStream, picture, played.pictureBytes, true)) {
                result = picture ? WriterFailure(writer, ExportFailure::Write)
                                 : ExportResult{ExportFailure::NotConvertible, 0,
                                                "a frame was not shown"};
            }
            ++written;
        }
        writeSound();
        if (progress) progress->Advanced(written, played.frameCount);
        // Pausing ends the run: after a failed write the rest of the movie is not worth playing.
        if (!result.Ok()) player.OnPlay();
    });
    writeSound();
    return result;
}

}  // namespace

ExportResult WritePlayedAvi(HeadlessPlayer& headless, AviSink& sink, ExportProgress* progress,
                            AviWriterLimits limits) {
    Player& player = headless.m_player;
    PlayedMovie played;
    if (!player.MovieOpen() || !DescribePlayedMovie(player.m_movie, played)) {
        return ExportResult{ExportFailure::NotConvertible, 0, "only SiV, SjV, VPK and XVD play"};
    }
    if (!player.m_screen.m_pBitmapInfo ||
        player.m_screen.m_pBitmapInfo->bmiHeader.biBitCount != 24) {
        return ExportResult{ExportFailure::NotConvertible, 0, "the screen is not 24-bit"};
    }

    AviWriter writer(limits);
    if (!writer.Create(sink)) return ExportResult{ExportFailure::Create, sink.Error(), {}};
    std::vector<AviStreamPlan> plans;
    int videoStream = -1;
    int soundStream = -1;
    ExportResult result = AddPlayedVideoStream(writer, played, plans, videoStream);
    if (result.Ok() && player.m_waveOut.IsOpen()) {
        result = AddPlayedSoundStream(writer, player, played, plans, soundStream);
    }
    if (!result.Ok()) return result;
    if (!writer.CanHold(plans)) return WriterFailure(writer, ExportFailure::TooLarge);

    result = WritePlayedSamples(headless, writer, played, videoStream, soundStream, progress);
    if (!result.Ok()) return result;
    if (!writer.Close()) return WriterFailure(writer, ExportFailure::Write);
    return result;
}

ExportResult ConvertPlayedMovieToAviFile(HeadlessPlayer& headless, const std::string& target,
                                         ExportProgress* progress) {
    return ExportIntoFile(
        headless.m_player.m_movie.File().GetFilePath(), target,
        [&](AviSink& sink) { return WritePlayedAvi(headless, sink, progress); }, progress);
}

}  // namespace pelmora
