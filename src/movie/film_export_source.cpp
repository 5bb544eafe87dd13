// The one place where the conversion meets the FILM reader: what it needs of the open movie's
// tables and formats.

#include <cstring>

#include "movie/film_export.h"

namespace pelmora {

bool FilmReader::DescribeFilmExport(FilmExportSource& source) const {
    source.file = &m_file;
    if (m_sampleTable && m_sampleCount > 0) {
        source.table =
            std::span<const SampleEntry>(m_sampleTable, static_cast<size_t>(m_sampleCount));
    }
    source.dataStart = m_dataStart;
    source.frameDuration = m_frameDuration;
    source.timeBase = m_timeBase;
    source.maxPictureBytes = m_maxPictureBytes;
    source.srcChunkBytes = m_movie.SrcChunkBytes();
    if (m_codecInput.size() >= source.videoFormat.size()) {
        std::memcpy(source.videoFormat.data(), m_codecInput.data(), source.videoFormat.size());
    }
    source.width = m_movie.m_width;
    source.height = m_movie.m_height;
    source.srcRate = m_movie.SrcRate();
    source.srcBits = m_movie.SrcBits();
    source.channels = m_movie.Channels();
    return true;
}

FilmExportSource FilmExportSourceOf(Movie& movie) {
    FilmExportSource source;
    // Other kinds (and no movie) leave it without a file: nothing to convert.
    if (movie.IsOpen()) (void)movie.Reader().DescribeFilmExport(source);
    return source;
}

}  // namespace pelmora
