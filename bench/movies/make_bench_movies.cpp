// Writes the SjV and XVD movies that bench/media_export.sh exports: the fixture writers' moving
// test pictures at 320 x 240 with a 22050 Hz stereo tone, 15 frames a second.
//
//   pelmora-bench-movies OUTDIR SECONDS

#include <cstdio>
#include <fstream>
#include <string>

#include "fixtures/movie_writers.h"

namespace {

// Builds an SjV and an XVD movie in memory and saves them as bench.vdt and bench.xvd in the given
// directory, which must already exist. WriteFile reports failure for an empty movie as well as for
// a stream that did not open or write, and main turns either into exit code 1.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return !bytes.empty() && static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pelmora;
    using namespace pelmora::fixtures;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTDIR SECONDS\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // 10 seconds make 150 frames. std::stoi throws on text that does not start with a number,
    // which ends the program.
    const int frames = std::stoi(argv[2]) * 15;
    const WrittenMovie sjv = WriteSivFamilyMovie({.kind = MovieKind::SjV,
                                                  .width = 320,
                                                  .height = 240,
                                                  .frameCount = frames,
                                                  .vsyncsPerFrame = 4,
                                                  .soundFormat = kSiv22050Stereo});
    // 2 units of 1/30 s a frame give the same 15 frames a second.
    const WrittenMovie xvd = WriteXvdMovie({.width = 320,
                                            .height = 240,
                                            .frameCount = frames,
                                            .timeBase = 30,
                                            .frameDuration = 2,
                                            .soundCode = 2,
                                            .channels = 2});
    // The XVD file is written only if the SjV one succeeded.
    return WriteFile(dir + "/bench.vdt", sjv.bytes) && WriteFile(dir + "/bench.xvd", xvd.bytes) ? 0
                                                                                                : 1;
}
