// Writes one small movie of every kind and picture coding the fixture writers make into a
// folder, for runs of pelmora-tool that compare two builds (scripts/compare-tool-frames.sh).
//
//   pelmora-fixture-movies OUTDIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"

namespace {

using namespace pelmora;
using namespace pelmora::fixtures;

bool Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

AviMovieSpec Avi(int width, int height, const std::string& codec, uint16_t rawBits,
                 bool topDown = false) {
    AviMovieSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = 8;
    spec.codec = codec;
    spec.rawBits = rawBits;
    spec.topDown = topDown;
    return WithSound(spec);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmora-fixture-movies OUTDIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);

    struct Named {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Named> movies;
    movies.push_back({"siv_pcm.vdt",
                      WriteSivFamilyMovie(
                          {.kind = MovieKind::SiV, .frameCount = 8, .soundFormat = kSiv22050Stereo})
                          .bytes});
    movies.push_back({"sjv_adpcm.vdt",
                      WriteSivFamilyMovie(
                          {.kind = MovieKind::SjV, .frameCount = 8, .soundFormat = kSiv15600Adpcm})
                          .bytes});
    movies.push_back(
        {"sjv_320x240.vdt",
         WriteSivFamilyMovie({.kind = MovieKind::SjV, .width = 320, .height = 240, .frameCount = 4})
             .bytes});
    movies.push_back({"vpk_adpcm.vdt", WriteSivFamilyMovie({.kind = MovieKind::VPK,
                                                            .frameCount = 8,
                                                            .soundFormat = kSiv22050Mono,
                                                            .vpkAdpcm69 = true,
                                                            .vpkAudioChunkBytes = 368})
                                           .bytes});
    const XvdPictureCoding codings[] = {XvdPictureCoding::Uncoded, XvdPictureCoding::PerPixel,
                                        XvdPictureCoding::Run};
    const char* codingNames[] = {"uncoded", "perpixel", "run"};
    for (int c = 0; c < 3; ++c) {
        for (int widen = 0; widen < 2; ++widen) {
            movies.push_back(
                {std::string("xvd_") + codingNames[c] + (widen ? "_widened" : "") + ".xvd",
                 WriteXvdMovie({.width = 68,
                                .height = 40,
                                .widen = widen,
                                .frameCount = 6,
                                .coding = codings[c]})
                     .bytes});
        }
    }
    FilmParams film;
    film.width = 96;
    film.height = 64;
    film.frameCount = 8;
    movies.push_back({"film_cinepak.cpk", WriteFilmMovie(film).bytes});
    // Pictures lasting one to three shortest frames, and pictures of 3 and 2 units by turns,
    // which the AVI export cannot give whole shortest frames each.
    movies.push_back(
        {"film_repeats.cpk",
         WriteFilmMovie(
             {.frameCount = 6, .durations = {80, 40, 120, 40, 80, 40}, .channels = 2, .bits = 8})
             .bytes});
    FilmParams uneven{.frameCount = 100, .timeBase = 30, .channels = 2};
    for (int k = 0; k < uneven.frameCount; ++k) uneven.durations.push_back(k % 2 == 0 ? 3 : 2);
    movies.push_back({"film_uneven.cpk", WriteFilmMovie(uneven).bytes});
    movies.push_back({"avi_cinepak.avi", BuildAviMovie(Avi(64, 48, "cinepak", 24)).bytes});
    movies.push_back({"avi_msvideo1.avi", BuildAviMovie(Avi(64, 48, "msvideo1", 16)).bytes});
    for (const int bits : {8, 16, 24, 32}) {
        movies.push_back({"avi_raw" + std::to_string(bits) + ".avi",
                          BuildAviMovie(Avi(37, 21, "", static_cast<uint16_t>(bits))).bytes});
    }
    movies.push_back({"avi_raw24_topdown.avi", BuildAviMovie(Avi(37, 21, "", 24, true)).bytes});

    int failures = 0;
    for (const Named& movie : movies) {
        if (!Save(dir / movie.name, movie.bytes)) {
            std::fprintf(stderr, "pelmora-fixture-movies: %s could not be written\n",
                         movie.name.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
