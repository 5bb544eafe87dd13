// The one place where the conversion meets the FILM reader: what it needs of the open movie's
// tables and formats.

#include <cstring>

#include "movie/film_export.h"

namespace pelmora {

FilmExportSource FilmExportSourceOf(Movie& movie) {
    FilmExportSource source;
    const auto* reader =
        movie.IsOpen() ? dynamic_cast<const FilmReader*>(&movie.Reader()) : nullptr;
    if (!reader) return source;  // no file: nothing to convert
    source.file = &movie.File();
    if (reader->SampleTable() && reader->SampleCount() > 0) {
        source.table = std::span<const SampleEntry>(reader->SampleTable(),
                                                    static_cast<size_t>(reader->SampleCount()));
    }
    source.dataStart = reader->DataStart();
    source.frameDuration = reader->FrameDuration();
    source.timeBase = reader->TimeBase();
    source.maxPictureBytes = reader->MaxPictureBytes();
    source.srcChunkBytes = movie.SrcChunkBytes();
    const ByteBlock& codecInput = reader->CodecInput();
    if (codecInput.size() >= source.videoFormat.size()) {
        std::memcpy(source.videoFormat.data(), codecInput.data(), source.videoFormat.size());
    }
    source.width = movie.m_width;
    source.height = movie.m_height;
    source.srcRate = movie.SrcRate();
    source.srcBits = movie.SrcBits();
    source.channels = movie.Channels();
    return source;
}

}  // namespace pelmora
