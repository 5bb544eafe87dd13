// Writes the FILM movie that the playback benchmarks play in the desktop program and in other
// players: Cinepak pictures of a moving gradient at 15 frames a second, with a mono tone.
//
//   pelmora-bench-film OUT.cpk WIDTH HEIGHT SECONDS [LOOP_SECONDS]
//
// The encoder takes about a second a picture at 640 x 480, so a long movie (the 100 MB one that
// `convert` is timed on) encodes only its first LOOP_SECONDS and repeats them.

#include <cstdio>
#include <fstream>
#include <string>

#include "fixtures/film_writer.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s OUT.cpk WIDTH HEIGHT SECONDS [LOOP_SECONDS]\n", argv[0]);
        return 2;
    }
    pelmora::fixtures::FilmParams params;
    params.width = std::stoi(argv[2]);
    params.height = std::stoi(argv[3]);
    params.frameCount = std::stoi(argv[4]) * 15;
    params.timeBase = 600;
    params.frameDuration = 40;
    params.keyFrameInterval = 15;
    if (argc == 6) params.loopPictures = std::stoi(argv[5]) * 15;
    params.rate = 22050;
    params.channels = 1;
    params.bits = 16;
    const std::vector<uint8_t> bytes = pelmora::fixtures::WriteFilmMovie(params).bytes;
    if (bytes.empty()) {
        std::fprintf(stderr, "%s: the Cinepak encoder is not available\n", argv[0]);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
