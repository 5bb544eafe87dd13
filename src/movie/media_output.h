#pragma once
// Where the exports into Matroska, MP4 and WebM write: libavformat's output over one of our
// sinks (the file replacement's temporary file, or standard output), and how a failure of the
// libraries becomes an export result.

#include <memory>

#include "movie/avi_export.h"
#include "movie/film_export.h"
#include "movie/media_encoders.h"
#include "movie/media_export.h"

namespace pelmora {

// Standard output as a sink: written front to back, never sought.
class StandardOutputSink final : public AviSink {
  public:
    [[nodiscard]] bool Write(std::span<const uint8_t> bytes) override;
    [[nodiscard]] bool WriteAt(int64_t, std::span<const uint8_t>) override;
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
    SinkIo(AviSink& sink, bool seekable);
    ~SinkIo();
    SinkIo(const SinkIo&) = delete;
    SinkIo& operator=(const SinkIo&) = delete;

    // nullptr when its buffer could not be had.
    AVIOContext* Context() const { return m_context; }

  private:
    static int Write(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    AviSink& m_sink;
    AVIOContext* m_context = nullptr;
    int64_t m_position = 0;
};

struct MuxerFree {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
using MuxerPtr = std::unique_ptr<AVFormatContext, MuxerFree>;

// The muxer `name` writing into `io`; 0, or the library's error. It runs bit-exact: no random
// track and segment ids and no date, so the same movie gives the same file.
int OpenMuxer(const char* name, SinkIo& io, MuxerPtr& muxer);

// A failure of an encoder or the muxer: the sink's own failure when it refused the bytes, or
// the library's words for anything else.
ExportResult MediaFailure(const MediaError& error, const AviSink& sink);

// A FILM movie's Cinepak pictures as they are stored, in Matroska, with its sound encoded.
ExportResult WriteFilmMedia(const FilmExportSource& source, const MediaExportOptions& options,
                            AviSink& sink, bool seekable, ExportProgress* progress);

}  // namespace pelmora
