// AVI movies: not read yet.
#include "movie/movie.h"

namespace pelmora {

bool Movie::OpenAvi() {
    m_file.Close();
    return false;
}
int Movie::ReadAviVideo() { return 0; }
int Movie::ReadAviAudio() { return 0; }
int32_t Movie::PositionAviAt(int32_t) { return 0; }
void Movie::DecompressAviFrame(int) {}
void Movie::ShowAviFrameAt(int32_t&) {}
void Movie::ReleaseAviStage(int) {}
void Movie::ReleaseAviFile() {}

}  // namespace pelmora
