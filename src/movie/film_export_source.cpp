// The one place where the conversion meets the FILM reader's tables: what it needs of them,
// taken from the open movie.

#include <cstring>

#include "movie/film_export.h"

namespace pelmora {

FilmExportSource FilmExportSourceOf(Movie& movie) {
    FilmExportSource source;
    source.file = &movie.m_file;
    if (movie.m_sampleTable && movie.m_sampleCount > 0) {
        source.table = std::span<const SampleEntry>(movie.m_sampleTable,
                                                    static_cast<size_t>(movie.m_sampleCount));
    }
    source.dataStart = movie.m_dataStart;
    source.frameDuration = movie.m_frameDuration;
    source.timeBase = movie.m_timeBase;
    source.maxPictureBytes = movie.m_maxPictureBytes;
    source.srcChunkBytes = movie.m_srcChunkBytes;
    if (movie.m_codecInput.size() >= source.videoFormat.size()) {
        std::memcpy(source.videoFormat.data(), movie.m_codecInput.data(),
                    source.videoFormat.size());
    }
    source.width = movie.m_width;
    source.height = movie.m_height;
    source.srcRate = movie.m_srcRate;
    source.srcBits = movie.m_srcBits;
    source.channels = movie.m_channels;
    return source;
}

}  // namespace pelmora
