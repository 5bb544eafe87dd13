#include "movie/film_export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "base/byte_order.h"
#include "base/heap_block.h"

namespace pelmora {
namespace {

constexpr uint32_t kCinepakHandler = AviFourCC("cvid");
// The converted sound goes this far behind the largest chunk in the working buffer.
constexpr int64_t kBufferGap = 1024;
// A video sample starts 2 bytes into its chunk and is as long as the chunk, so it ends with the
// 2 bytes behind it.
constexpr int64_t kSampleOffset = 2;

bool HasSound(const FilmExportSource& s) {
    return s.srcRate > 0 && (s.channels == 1 || s.channels == 2) &&
           (s.srcBits == 8 || s.srcBits == 16);
}

// The room a reader needs for the largest picture: its length rounded up to whole 32-bit
// words, and one word more.
uint32_t SuggestedPictureBuffer(int64_t largestPicture) {
    const int64_t bytes = (largestPicture + 3) / 4 * 4 + 4;
    return static_cast<uint32_t>(std::min<int64_t>(bytes, UINT32_MAX));
}

AviStreamInfo VideoStreamInfo(const FilmExportSource& s, const FilmExportPlan& plan) {
    AviStreamInfo info;
    info.fccType = kAviTypeVideo;
    info.fccHandler = kCinepakHandler;
    info.dwScale = static_cast<uint32_t>(s.frameDuration);
    info.dwRate = static_cast<uint32_t>(s.timeBase);
    info.dwSuggestedBufferSize = SuggestedPictureBuffer(plan.largestPicture);
    info.dwQuality = 0;
    info.rcFrame = AviRect{0, 0, s.width, s.height};
    info.name = kFilmVideoStreamName;
    return info;
}

AviStreamInfo SoundStreamInfo(const FilmExportSource& s, int32_t blockAlign) {
    AviStreamInfo info;
    info.fccType = kAviTypeAudio;
    info.dwScale = static_cast<uint32_t>(blockAlign);
    info.dwRate = static_cast<uint32_t>(s.srcRate) * static_cast<uint32_t>(blockAlign);
    info.dwSuggestedBufferSize = static_cast<uint32_t>(std::max(s.srcChunkBytes, 0));
    info.dwQuality = 0;
    info.dwSampleSize = static_cast<uint32_t>(blockAlign);
    info.name = kFilmSoundStreamName;
    return info;
}

// WAVEFORMATEX of linear PCM, 18 bytes.
std::vector<uint8_t> SoundFormat(const FilmExportSource& s, int32_t blockAlign) {
    std::vector<uint8_t> format;
    AppendLittleEndian16(format, 1);
    AppendLittleEndian16(format, static_cast<uint32_t>(s.channels));
    AppendLittleEndian32(format, static_cast<uint32_t>(s.srcRate));
    AppendLittleEndian32(format,
                         static_cast<uint32_t>(s.srcRate) * static_cast<uint32_t>(blockAlign));
    AppendLittleEndian16(format, static_cast<uint32_t>(blockAlign));
    AppendLittleEndian16(format, static_cast<uint32_t>(s.srcBits));
    AppendLittleEndian16(format, 0);
    return format;
}

// Puts the movie file back where the conversion found it, however the conversion ends.
class FilePositionKeeper {
  public:
    explicit FilePositionKeeper(MovieFile& file) : m_file(file), m_position(file.Position()) {}
    ~FilePositionKeeper() { (void)m_file.Seek(m_position); }
    FilePositionKeeper(const FilePositionKeeper&) = delete;
    FilePositionKeeper& operator=(const FilePositionKeeper&) = delete;

  private:
    MovieFile& m_file;
    int64_t m_position;
};

ExportResult Failed(ExportFailure failure, int error = 0) {
    return ExportResult{failure, error, {}};
}

// One run of the conversion over a writer whose streams are in place.
class FilmAviWriting {
  public:
    FilmAviWriting(const FilmExportSource& source, const FilmExportPlan& plan, AviWriter& writer,
                   int videoStream, int soundStream, ExportProgress* progress)
        : m_source(source),
          m_plan(plan),
          m_writer(writer),
          m_videoStream(videoStream),
          m_soundStream(soundStream),
          m_progress(progress) {}

    ExportResult Run(ByteBlock& buffer, int64_t convertedAt) {
        MovieFile& file = *m_source.file;
        FilePositionKeeper keeper(file);
        if (!file.Seek(m_source.dataStart)) return Failed(ExportFailure::Read, EIO);
        if (m_progress) m_progress->Started(m_plan.videoSamples);
        for (const SampleEntry& entry : m_source.table) {
            // The chunks follow each other from the data start; an entry elsewhere (a gap, or
            // a table out of order) is still read where it says it is.
            if (entry.offset != file.Position() && !file.Seek(entry.offset)) {
                return Failed(ExportFailure::Read, EIO);
            }
            const int64_t length = entry.length;
            if (length < 0) return Failed(ExportFailure::Read, EINVAL);
            if (file.Read(buffer.data(), length) != length) return Failed(ExportFailure::Read, EIO);
            buffer[static_cast<size_t>(length)] = 0;
            buffer[static_cast<size_t>(length) + 1] = 0;
            const ExportResult written =
                entry.IsSound() ? WriteSound(buffer.data(), length, buffer.data() + convertedAt)
                                : WritePicture(entry, buffer.data(), length);
            if (!written.Ok()) return written;
        }
        return Ok();
    }

  private:
    static ExportResult Ok() { return {}; }

    ExportResult WriteSound(const uint8_t* chunk, int64_t length, uint8_t* converted) {
        if (m_soundStream < 0) return Ok();
        const int64_t bytes =
            ConvertFilmAudio(chunk, converted, length, m_source.channels, m_source.srcBits);
        if (bytes == 0) return Ok();
        if (!m_writer.WriteSample(m_soundStream, converted, bytes, false)) {
            return WriterFailure(m_writer, ExportFailure::Write);
        }
        return Ok();
    }

    ExportResult WritePicture(const SampleEntry& entry, uint8_t* chunk, int64_t length) {
        const bool key = FilmReader::IsFilmKeyFrame(chunk, length);
        FilmReader::FixFilmFrameHeader(chunk, length);
        const int64_t repeats = m_timeline.Repeats(entry.info2);
        for (int64_t k = 0; k < repeats; ++k) {
            if (!m_writer.WriteSample(m_videoStream, chunk + kSampleOffset, length, key)) {
                return WriterFailure(m_writer, ExportFailure::Write);
            }
            ++m_written;
        }
        if (m_progress) m_progress->Advanced(m_written, m_plan.videoSamples);
        return Ok();
    }

    const FilmExportSource& m_source;
    const FilmExportPlan& m_plan;
    AviWriter& m_writer;
    int m_videoStream;
    int m_soundStream;
    ExportProgress* m_progress;
    int64_t m_written = 0;  // v
    FilmVideoTimeline m_timeline{m_source.frameDuration};
};

}  // namespace

FilmExportPlan PlanFilmExport(const FilmExportSource& source) {
    FilmExportPlan plan;
    FilmVideoTimeline timeline(source.frameDuration);
    if (HasSound(source)) plan.blockAlign = source.srcBits / 8 * source.channels;
    for (const SampleEntry& entry : source.table) {
        const int64_t length = std::max(entry.length, 0);
        if (entry.IsSound()) {
            plan.soundBytes += length;
            ++plan.soundChunks;
            plan.largestSound = std::max(plan.largestSound, length);
            continue;
        }
        plan.largestPicture = std::max(plan.largestPicture, length);
        if (source.frameDuration <= 0) continue;
        const int64_t repeats = timeline.Repeats(entry.info2);
        plan.videoSamples += repeats;
        // A table may repeat a picture of any length for any time: the bytes stop at the most
        // 64 bits hold, which no AVI can take, rather than wrapping round to a size that fits.
        int64_t bytes = 0;
        if (__builtin_mul_overflow(repeats, length, &bytes) ||
            __builtin_add_overflow(plan.videoBytes, bytes, &plan.videoBytes)) {
            plan.videoBytes = std::numeric_limits<int64_t>::max();
        }
    }
    return plan;
}

int64_t FilmVideoTimeline::Repeats(int32_t duration) {
    if (m_frameDuration <= 0) return 0;
    const int64_t before = SamplesThrough(m_elapsed);
    m_elapsed += std::max(duration, 0);
    return SamplesThrough(m_elapsed) - before;
}

int64_t FilmVideoTimeline::SamplesThrough(int64_t units) const {
    // Rounded to the nearest sample, halves up, without a product that could overflow.
    const int64_t whole = units / m_frameDuration;
    return whole + (units % m_frameDuration >= m_frameDuration - units % m_frameDuration ? 1 : 0);
}

int64_t ConvertFilmAudio(const uint8_t* source, uint8_t* destination, int64_t bytes,
                         int32_t channels, int32_t bits) {
    if (!source || !destination || bytes <= 0) return 0;
    const bool stereo = channels == 2;
    if (bits == 16) {
        const int64_t frames = bytes / (stereo ? 4 : 2);
        const uint8_t* right = source + bytes / 2;
        for (int64_t k = 0; k < frames; ++k) {
            uint8_t* out = destination + k * (stereo ? 4 : 2);
            out[0] = source[2 * k + 1];
            out[1] = source[2 * k];
            if (stereo) {
                out[2] = right[2 * k + 1];
                out[3] = right[2 * k];
            }
        }
        return frames * (stereo ? 4 : 2);
    }
    if (bits == 8) {
        const int64_t frames = bytes / (stereo ? 2 : 1);
        const uint8_t* right = source + bytes / 2;
        for (int64_t k = 0; k < frames; ++k) {
            uint8_t* out = destination + k * (stereo ? 2 : 1);
            out[0] = static_cast<uint8_t>(source[k] + 0x80);
            if (stereo) out[1] = static_cast<uint8_t>(right[k] + 0x80);
        }
        return frames * (stereo ? 2 : 1);
    }
    return 0;
}

std::string ProposedAviName(const std::string& moviePath) {
    const size_t slash = moviePath.find_last_of('/');
    std::string name = slash == std::string::npos ? moviePath : moviePath.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".avi";
}

ExportResult WriteFilmAvi(const FilmExportSource& source, AviSink& sink, ExportProgress* progress,
                          AviWriterLimits limits) {
    if (!source.file || !source.file->IsOpen()) {
        return ExportResult{ExportFailure::NotConvertible, 0, "no FILM movie is open"};
    }
    // The open refuses a shortest picture of no duration; without that guard every repeat
    // count would be a division by zero.
    if (source.frameDuration <= 0 || source.timeBase <= 0) {
        return ExportResult{ExportFailure::NotConvertible, 0, "the movie's frame duration is 0"};
    }
    const FilmExportPlan plan = PlanFilmExport(source);

    AviWriter writer(limits);
    if (!writer.Create(sink)) return Failed(ExportFailure::Create, sink.Error());
    const std::vector<uint8_t> videoFormat(source.videoFormat.begin(), source.videoFormat.end());
    const int video = writer.AddStream(VideoStreamInfo(source, plan), videoFormat);
    if (video < 0) return WriterFailure(writer, ExportFailure::Create);
    int sound = -1;
    std::vector<AviStreamPlan> plans{
        AviStreamPlan{plan.videoSamples, plan.videoSamples, plan.videoBytes, plan.largestPicture}};
    if (plan.blockAlign > 0) {
        sound = writer.AddStream(SoundStreamInfo(source, plan.blockAlign),
                                 SoundFormat(source, plan.blockAlign));
        if (sound < 0) return WriterFailure(writer, ExportFailure::Create);
        plans.push_back(AviStreamPlan{plan.soundBytes / plan.blockAlign, plan.soundChunks,
                                      plan.soundBytes, plan.largestSound});
    }
    if (!writer.CanHold(plans)) return WriterFailure(writer, ExportFailure::TooLarge);

    // One buffer for the whole run: each chunk is read to its start (with the 2 bytes a video
    // sample takes past the chunk), the converted sound goes behind the largest chunk.
    const int64_t largest =
        std::max({int64_t{source.srcChunkBytes}, int64_t{source.maxPictureBytes},
                  plan.largestPicture, plan.largestSound});
    ByteBlock buffer;
    if (!AllocateBlock(buffer, 2 * largest + 2 * kBufferGap)) return Failed(ExportFailure::Memory);

    FilmAviWriting writing(source, plan, writer, video, sound, progress);
    const ExportResult result = writing.Run(buffer, largest + kBufferGap);
    if (!result.Ok()) return result;
    if (!writer.Close()) return WriterFailure(writer, ExportFailure::Write);
    return result;
}

ExportResult ConvertFilmToAviFile(const FilmExportSource& source, const std::string& target,
                                  ExportProgress* progress) {
    const std::string moviePath = source.file ? source.file->GetFilePath() : std::string();
    return ExportIntoFile(
        moviePath, target, [&](AviSink& sink) { return WriteFilmAvi(source, sink, progress); },
        progress);
}

}  // namespace pelmora
