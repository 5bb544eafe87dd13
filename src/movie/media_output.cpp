/*
 * Carries libavformat's output into an AviSink and turns failures into export results. OpenMuxer
 * ties a muxer to a SinkIo, whose static callbacks keep a position of their own beside the sink's
 * end, so that going back patches written bytes and going on appends. When something fails,
 * MediaFailure looks at the sink's error before the library's.
 */
#include "movie/media_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace pelmora {
namespace {

constexpr int kIoBufferBytes = 1 << 16;

std::string AvErrorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

}  // namespace

// A pipe may take only part of the bytes, so the loop goes on with the rest, and a signal merely
// repeats the call. A write of 0 bytes sets no errno and is reported as EIO.
bool StandardOutputSink::Write(std::span<const uint8_t> bytes) {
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

bool StandardOutputSink::WriteAt(int64_t, std::span<const uint8_t>) {
    m_error = ESPIPE;
    return false;
}

SinkIo::SinkIo(AviSink& sink, bool seekable) : m_sink(sink) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer) return;
    // The context keeps `this` for its callbacks, so the object must stay where it is.
    m_context = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &SinkIo::Write,
                                   seekable ? &SinkIo::Seek : nullptr);
    if (!m_context) {
        av_free(buffer);
        return;
    }
    m_context->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
}

SinkIo::~SinkIo() {
    if (!m_context) return;
    // Freed through the context, because libavformat may have replaced the buffer it was given,
    // and avio_context_free leaves it alone.
    av_freep(&m_context->buffer);
    avio_context_free(&m_context);
}

// Splits a write that straddles the sink's end: with the end at 1000, 30 bytes at position 990
// become 10 patched by WriteAt and 20 appended.
int SinkIo::Write(void* opaque, uint8_t* buffer, int size) {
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

int64_t SinkIo::Seek(void* opaque, int64_t offset, int whence) {
    auto& io = *static_cast<SinkIo*>(opaque);
    const int64_t end = io.m_sink.Position();
    // A query for the size, which must not move the position.
    if (whence & AVSEEK_SIZE) return end;
    int64_t target = offset;
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) target += io.m_position;
    if ((whence & ~AVSEEK_FORCE) == SEEK_END) target += end;
    // Seeking to the end itself is allowed; beyond it there would be a gap that Write cannot fill.
    if (target < 0 || target > end) return AVERROR(EINVAL);
    io.m_position = target;
    return target;
}

int OpenMuxer(const char* name, SinkIo& io, MuxerPtr& muxer) {
    AVFormatContext* context = nullptr;
    const int made = avformat_alloc_output_context2(&context, nullptr, name, nullptr);
    // Owned before the result is checked, so no return leaks it.
    muxer.reset(context);
    if (made < 0) return made;
    if (!context) return AVERROR(ENOMEM);
    context->pb = io.Context();
    context->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    return 0;
}

ExportResult MediaFailure(const MediaError& error, const AviSink& sink) {
    if (sink.Error() != 0) return ExportResult{ExportFailure::Write, sink.Error(), {}};
    std::string detail = error.what;
    if (error.averror < 0) detail += " (" + AvErrorText(error.averror) + ")";
    return ExportResult{ExportFailure::NotConvertible, 0, detail};
}

}  // namespace pelmora
