// FILM movies: not read yet.
#include "movie/movie.h"

namespace pelmora {

bool Movie::OpenFilm() {
    m_file.Close();
    return false;
}
int Movie::ReadFilmChunks() { return 0; }
bool Movie::IsFilmKeyFrame(const uint8_t*, int64_t) { return false; }
void Movie::FixFilmFrameHeader(uint8_t*, int64_t) {}
int Movie::PositionFilmAt(int32_t, bool) { return 0; }
int Movie::FeedFilmAudio() { return -1; }
void Movie::DecompressFilmFrame(int) {}
void Movie::ShowFilmFrameAt(int32_t&) {}
void Movie::ReleaseFilmStage(int) {}

}  // namespace pelmora
