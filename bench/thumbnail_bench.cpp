// A thumbnail of a movie of about 100 MB, per kind: the picture a tenth of the way in, scaled
// to 256 pixels and written as PNG. Seekable kinds read one picture; VPK and XVD play from the
// start up to it, so their time grows with the movie while the others' stays flat. File managers
// wait for it, so it should stay well within a second.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "tool/png_file.h"
#include "tool/thumbnail.h"

namespace pelmora {
namespace {

using namespace fixtures;

struct BigMovie {
    const char* name;
    std::vector<uint8_t> (*write)();
};

// About 100 MB each.
const BigMovie kMovies[] = {
    {"SiV_pcm",
     [] {
         return WriteSivFamilyMovie({.frameCount = 3300, .soundFormat = kSiv22050Stereo}).bytes;
     }},
    {"SiV_adpcm",
     [] { return WriteSivFamilyMovie({.frameCount = 3300, .soundFormat = kSiv15600Adpcm}).bytes; }},
    {"VPK",
     [] {
         return WriteSivFamilyMovie(
                    {.kind = MovieKind::VPK, .frameCount = 6300, .soundFormat = kSiv22050Stereo})
             .bytes;
     }},
    {"XVD_perpixel",
     [] {
         return WriteXvdMovie({.width = 320,
                               .height = 240,
                               .frameCount = 1200,
                               .coding = XvdPictureCoding::PerPixel,
                               .channels = 2})
             .bytes;
     }},
    {"AVI_dib",
     [] {
         return BuildAviMovie(
                    WithSound({.width = 320, .height = 240, .frames = 440, .rawBits = 24}))
             .bytes;
     }},
};

// The movies are written once, on first use: google benchmark calls a benchmark several times.
std::string MoviePath(const BigMovie& movie) {
    static TempDir dir;
    static std::map<const BigMovie*, std::string> paths;
    std::string& path = paths[&movie];
    if (path.empty()) path = dir.Write(movie.name, movie.write());
    return path;
}

void Thumbnail(benchmark::State& state, const BigMovie* movie) {
    const std::string path = MoviePath(*movie);
    const std::string out = path + ".png";
    for (auto _ : state) {
        RgbImage picture;
        if (!CaptureTenthFrame(path, picture) || !WritePngFile(out, ScaleToFit(picture, 256))) {
            state.SkipWithError("no thumbnail");
            break;
        }
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const BigMovie& movie : kMovies) {
        benchmark::RegisterBenchmark((std::string("Thumbnail/") + movie.name).c_str(), Thumbnail,
                                     &movie)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace pelmora
