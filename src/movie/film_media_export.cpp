// A FILM movie into Matroska with its Cinepak pictures as they are stored: fixed up into
// standard frames as the AVI export stores them, in Matroska's VfW mode, each at its own time,
// read from the file in table order; its sound turned into PCM as for the AVI, then encoded.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/heap_block.h"
#include "movie/media_output.h"

namespace pelmora {
namespace {

// The pool goes once the muxer has given back the last of its buffers.
struct BufferPoolFree {
    // av_buffer_pool_uninit wants the address of a pointer so it can clear it; the parameter is a
    // local copy, so that address serves.
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};

// One run of the copy over a sink.
class FilmMediaWriting {
  public:
    // The source, options and sink are kept by reference, so all three must outlive the run.
    FilmMediaWriting(const FilmExportSource& source, const MediaExportOptions& options,
                     AviSink& sink, bool seekable)
        : m_source(source), m_options(options), m_sink(sink), m_io(sink, seekable) {}

    // Everything that can be refused is checked before the file is read. The chunks then go to the
    // muxer in table order, and the sound encoder is finished before the trailer closes the
    // container.
    ExportResult Run(ExportProgress* progress) {
        // The time base becomes the denominator of the video stream's time unit, so zero or less
        // cannot be used.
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
        // One chunk buffer receives both kinds of entry, so it is sized for the longer of the two.
        const int64_t largest = std::max<int64_t>(plan.largestPicture, plan.largestSound);
        ByteBlock chunk;
        ByteBlock converted;
        // Turned into PCM, a sound chunk never grows; pictures are never converted.
        if (!AllocateBlock(chunk, largest + AV_INPUT_BUFFER_PADDING_SIZE + 2) ||
            !AllocateBlock(converted, plan.largestSound + 1)) {
            return ExportResult{ExportFailure::Memory, 0, {}};
        }
        m_packet.reset(av_packet_alloc());
        // The muxer holds on to the pictures it has not interleaved yet, so each is handed over
        // in a buffer of its own; the buffers it is done with come back for the next pictures.
        m_pictureRoom = plan.largestPicture;
        m_pictureBuffers.reset(av_buffer_pool_init(
            static_cast<size_t>(m_pictureRoom) + AV_INPUT_BUFFER_PADDING_SIZE, nullptr));
        if (!m_packet || !m_pictureBuffers) return ExportResult{ExportFailure::Memory, 0, {}};
        if (!Start(plan)) return MediaFailure(m_error, m_sink);

        int64_t pictures = 0;
        // Progress counts pictures alone; sound entries move it neither here nor in the loop.
        const auto total = static_cast<int64_t>(
            std::count_if(m_source.table.begin(), m_source.table.end(),
                          [](const SampleEntry& entry) { return !entry.IsSound(); }));
        if (progress) progress->Started(total);
        MovieFile& file = *m_source.file;
        // The open movie reads through this same file object, so its position is put back after
        // the loop. Failures inside the loop therefore break instead of returning.
        const int64_t position = file.Position();
        ExportResult result;
        for (const SampleEntry& entry : m_source.table) {
            // A chunk that starts where the last one ended is read without a seek. A short read
            // counts as a failure, so no partly filled chunk is written.
            if (entry.length < 0 || (entry.offset != file.Position() && !file.Seek(entry.offset)) ||
                file.Read(chunk.data(), entry.length) != entry.length) {
                result = ExportResult{ExportFailure::Read, EIO, {}};
                break;
            }
            // WritePicture copies from byte 2 on, so it reads two bytes past the chunk: for a
            // length of 100 it takes bytes 2 to 101, and 100 and 101 are these zeros, not
            // leftovers of a longer chunk.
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
        // Sound still in the encoder has to reach the muxer before the trailer, after which no
        // packet can be added.
        if (m_hasSound && !m_sound.Finish(m_error)) return MediaFailure(m_error, m_sink);
        const int trailer = av_write_trailer(m_muxer.get());
        avio_flush(m_io.Context());
        // Output is buffered, so a failed write may only show in the context's error after the
        // flush, even when the trailer itself reports success.
        if (trailer < 0 || m_io.Context()->error < 0) {
            m_error =
                MediaError{trailer < 0 ? trailer : m_io.Context()->error, "cannot be written"};
            return MediaFailure(m_error, m_sink);
        }
        return result;
    }

  private:
    // Both streams must exist before the header is written, since it fixes the set of streams. On
    // failure m_error says why.
    bool Start(const FilmExportPlan& plan) {
        if (!m_io.Context()) return Fail(AVERROR(ENOMEM), "no memory");
        const int made = OpenMuxer("matroska", m_io, m_muxer);
        if (made < 0) return Fail(made, "the container cannot be written");
        AVFormatContext* muxer = m_muxer.get();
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
        // Writing the header may replace the stream's time base with the container's own, so the
        // source's unit is kept here for rescaling each packet.
        m_timeBase = m_video->time_base;
        const int header = avformat_write_header(muxer, nullptr);
        if (header < 0) return Fail(header, "the container cannot be written");
        return true;
    }

    // With no sound stream open, a sound entry is skipped and counts as written, so the pictures
    // go on.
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
        // At least one unit per picture keeps the times rising even where an entry gives zero or
        // less.
        const int64_t duration = std::max(entry.info2, 1);
        AVPacket& packet = *m_packet;
        av_packet_unref(&packet);
        // Pool buffers have one fixed size, so a longer picture must be turned away before the
        // copy.
        if (length > m_pictureRoom) return Fail(AVERROR_INVALIDDATA, "a picture is too large");
        packet.buf = av_buffer_pool_get(m_pictureBuffers.get());
        if (!packet.buf) return Fail(AVERROR(ENOMEM), "no memory");
        packet.data = packet.buf->data;
        packet.size = static_cast<int>(length);
        std::memcpy(packet.data, chunk + 2, static_cast<size_t>(length));
        // Pool buffers are reused, so the padding may still hold bytes of an earlier picture.
        std::memset(packet.data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        packet.pts = packet.dts = m_time;
        packet.duration = duration;
        packet.flags = key ? AV_PKT_FLAG_KEY : 0;
        packet.stream_index = m_video->index;
        // m_time stays in source units and only the packet is rescaled, so rounding never adds up.
        // With a time base of 600 and a container unit of 1 ms, a picture at 40 goes out at 67 and
        // one at 60 at exactly 100.
        av_packet_rescale_ts(&packet, m_timeBase, m_video->time_base);
        m_time += duration;
        // The muxer takes over the packet's buffer reference here, whether or not the write
        // succeeds.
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
    // Members are destroyed in reverse order: the encoder and the muxer go before the I/O context
    // that the muxer writes through.
    SinkIo m_io;
    MuxerPtr m_muxer;
    SoundEncoder m_sound;
    PacketPtr m_packet;
    std::unique_ptr<AVBufferPool, BufferPoolFree> m_pictureBuffers;
    int64_t m_pictureRoom = 0;
    AVStream* m_video = nullptr;
    AVRational m_timeBase{1, 1};
    // Start of the next picture: the sum of the durations written so far, not the table's time
    // stamps.
    int64_t m_time = 0;
    bool m_hasSound = false;
    MediaError m_error;
};

}  // namespace

ExportResult WriteFilmMedia(const FilmExportSource& source, const MediaExportOptions& options,
                            AviSink& sink, bool seekable, ExportProgress* progress) {
    FilmMediaWriting writing(source, options, sink, seekable);
    return writing.Run(progress);
}

}  // namespace pelmora
