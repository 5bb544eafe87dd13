#include "fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelmora::fuzz {

std::span<const FuzzTarget> AllFuzzTargets() {
    static constexpr FuzzTarget kTargets[] = {
        {"vpk_picture", FuzzVpkPicture},
        {"xvd_picture", FuzzXvdPicture},
        {"adpcm", FuzzAdpcm},
        {"sample_convert", FuzzSampleConvert},
        {"avi_file", FuzzAviFile},
        {"settings", FuzzSettings},
        {"movie", FuzzMovie},
        {"movie_siv", FuzzMovieSiv},
        {"movie_xvd", FuzzMovieXvd},
        {"movie_film", FuzzMovieFilm},
        {"movie_avi", FuzzMovieAvi},
    };
    return kTargets;
}

FuzzFunction FindFuzzTarget(const char* name) {
    for (const FuzzTarget& target : AllFuzzTargets()) {
        if (std::strcmp(target.name, name) == 0) return target.run;
    }
    std::fprintf(stderr, "no fuzz target named %s\n", name);
    std::abort();
}

void FuzzFailure(const char* what) {
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

}  // namespace pelmora::fuzz
