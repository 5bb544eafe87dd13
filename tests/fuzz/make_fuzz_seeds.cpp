// Writes the seed corpus of every fuzz target from the fixture writers, each seed laid out as
// its target reads its input (tests/fuzz/harness). The checked-in corpus is its output:
//
//   build/tests/pelmora-fuzz-seeds tests/fuzz/corpus

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/avi_fixtures.h"
#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vpk_encoder.h"
#include "fixtures/xvd_encoder.h"
#include "shell/player_settings.h"

namespace pelmora::fixtures {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Seeds larger than this make every mutation slower; the fixtures are chosen to stay below.
constexpr size_t kMaxSeedBytes = 12 * 1024;

class SeedWriter {
  public:
    explicit SeedWriter(fs::path root) : m_root(std::move(root)) {}

    void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
        if (bytes.empty() || bytes.size() > kMaxSeedBytes) {
            std::fprintf(stderr, "seed %s/%s has %zu bytes\n", target.c_str(), name.c_str(),
                         bytes.size());
            m_failed = true;
            return;
        }
        const fs::path folder = m_root / target;
        fs::create_directories(folder);
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) m_failed = true;
    }
    bool failed() const { return m_failed; }

  private:
    fs::path m_root;
    bool m_failed = false;
};

void PutLe16(Bytes& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}
void PutLe32(Bytes& bytes, uint32_t value) {
    PutLe16(bytes, value & 0xFFFF);
    PutLe16(bytes, value >> 16);
}
Bytes Joined(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

void PictureSeeds(SeedWriter& out) {
    // VPK rows are always 128 pixels; a few rows keep the seed small.
    constexpr int32_t kVpkWidth = 128, kVpkHeight = 6;
    const std::vector<Picture> vpk = MakeTestPictures(kVpkWidth, kVpkHeight, 2, true);
    const Picture blank(vpk[0].size(), 0);
    const auto first = EncodeVpkPicture(blank, vpk[0], VpkNeighbourOffsets());
    const auto second = EncodeVpkPicture(vpk[0], vpk[1], VpkNeighbourOffsets());
    const Bytes vpkHead = {kVpkWidth - 1, kVpkHeight - 1, 0, 0, 0, 0, 0, 0};
    if (first && second) {
        out.Put("vpk_picture", "first_picture", Joined(vpkHead, *first));
        out.Put("vpk_picture", "next_picture", Joined(vpkHead, *second));
    }

    struct XvdSeed {
        const char* name;
        int32_t width, height;
        bool runCoding;
    };
    for (const XvdSeed& seed :
         {XvdSeed{"runs", 24, 10, true}, XvdSeed{"per_pixel", 17, 7, false}}) {
        const std::vector<Picture> pictures = MakeTestPictures(seed.width, seed.height, 2);
        const Picture zero(pictures[0].size(), 0);
        const auto offsets = XvdNeighbourOffsets(seed.width);
        const auto a =
            EncodeXvdPicture(zero, pictures[0], seed.width, seed.height, offsets, seed.runCoding);
        const auto b = EncodeXvdPicture(pictures[0], pictures[1], seed.width, seed.height, offsets,
                                        seed.runCoding);
        if (!a || !b) continue;
        Bytes head = {static_cast<uint8_t>(seed.width - 1), static_cast<uint8_t>(seed.height - 1),
                      0};
        PutLe16(head, static_cast<uint32_t>(a->size()));
        out.Put("xvd_picture", seed.name, Joined(Joined(head, *a), *b));
    }
}

void SoundSeeds(SeedWriter& out) {
    struct Rates {
        const char* name;
        int32_t srcRate, outRate;
        uint8_t channels;
    };
    const Rates rates[] = {{"same_rate_mono", 22050, 22050, 1},
                           {"up_stereo", 15600, 44100, 2},
                           {"down_mono", 44100, 11025, 1}};
    const auto head = [](const Rates& r, uint8_t first) {
        Bytes bytes = {first};
        PutLe32(bytes, static_cast<uint32_t>(r.srcRate));
        PutLe32(bytes, static_cast<uint32_t>(r.outRate));
        bytes.push_back(r.channels);
        return bytes;
    };
    const Bytes sound = MakeArbitraryBytes(300, 7);
    int coding = 0;
    for (const Rates& r : rates) {
        // Both codings and both output widths across the three.
        const uint8_t flags = static_cast<uint8_t>(coding % 2 | (coding == 1 ? 0 : 2));
        Bytes bytes = head(r, flags);
        PutLe16(bytes, 2400);  // destination
        PutLe16(bytes, 1200);  // scratch
        PutLe16(bytes, 500);   // output frames
        PutLe32(bytes, 0);     // predictors
        PutLe16(bytes, 0);     // rows
        out.Put("adpcm", r.name, Joined(bytes, sound));
        ++coding;
    }

    const Bytes tone = MakeToneBe16(22050, 2, 0, 200);
    for (uint8_t converter = 0; converter < 9; ++converter) {
        const Rates& r = rates[converter % 3];
        Bytes bytes = head(r, converter);
        PutLe16(bytes, 1600);
        PutLe16(bytes, 300);
        out.Put("sample_convert", "converter_" + std::to_string(converter) + "_" + r.name,
                Joined(bytes, tone));
    }
}

void AviSeeds(SeedWriter& out) {
    TempDir dir;
    AviFixtureSpec spec;
    spec.video.frames = 5;
    spec.video.frameBytes = 7;
    spec.video.keyInterval = 2;
    spec.video.name = "video";
    spec.hasSound = true;
    spec.sound.blocksPerChunk = 3;
    const std::string path = (dir.path() / "seed.avi").string();
    if (WriteFixtureAvi(path, spec)) out.Put("avi_file", "written", ReadFileBytes(path));
    OpenDmlFixture openDml;
    openDml.withSound = true;
    out.Put("avi_file", "opendml", BuildOpenDmlAvi(openDml));
    openDml.withSound = false;
    openDml.withIdx1 = false;
    openDml.framesPerRiff = {2, 1, 3};
    out.Put("avi_file", "opendml_without_idx1", BuildOpenDmlAvi(openDml));
}

void SettingsSeeds(SeedWriter& out) {
    PlayerSettings settings;
    SetDefaultSettings(settings);
    settings.layoutWindowCount[3] = 5;
    settings.layouts[3][4] = LayoutEntry{100, 200, 3, 6, 1, {}};
    const auto record = EncodeSettings(settings);
    const Bytes current(record.begin(), record.end());
    const Bytes older(record.begin(), record.begin() + kOlderSettingsFileSize);
    out.Put("settings", "current", Joined({0}, current));
    out.Put("settings", "older", Joined({1}, older));
    out.Put("settings", "current_from_file", Joined({2}, current));
    out.Put("settings", "older_from_file", Joined({3}, older));
}

void MovieSeeds(SeedWriter& out) {
    // Leading bytes: the depth and display mode, then the sound settings (see movie_target.cpp).
    const auto put = [&](const std::string& name, uint8_t look, uint8_t sound, const Bytes& movie) {
        out.Put("movie", name, Joined({look, sound}, movie));
    };
    put("sjv_adpcm", 0 + 5 * 1, 0,
        WriteSivFamilyMovie({.kind = MovieKind::SjV,
                             .width = 16,
                             .height = 8,
                             .frameCount = 4,
                             .soundFormat = kSiv15600Adpcm})
            .bytes);
    put("sjv_stereo", 2 + 5 * 3, 4,
        WriteSivFamilyMovie({.kind = MovieKind::SjV,
                             .width = 14,
                             .height = 6,
                             .frameCount = 3,
                             .vsyncsPerFrame = 1,
                             .soundFormat = kSiv32000Stereo,
                             .skipLength = 40})
            .bytes);
    // Longer than the frames the target presents from the start, so that it also seeks to the
    // end.
    put("sjv_long_silent", 1 + 5 * 4, 0,
        WriteSivFamilyMovie({.kind = MovieKind::SjV,
                             .width = 4,
                             .height = 2,
                             .frameCount = 60,
                             .vsyncsPerFrame = 2})
            .bytes);
    put("xvd_runs_adpcm", 4 + 5 * 2, 1,
        WriteXvdMovie({.width = 16,
                       .height = 8,
                       .frameCount = 4,
                       .soundCode = 1,
                       .channels = 2,
                       .rate = 8000})
            .bytes);
    put("xvd_per_pixel_8bit", 1 + 5 * 5, 5,
        WriteXvdMovie({.width = 12,
                       .height = 4,
                       .frameCount = 4,
                       .timeBase = 15,
                       .frameDuration = 1,
                       .coding = XvdPictureCoding::PerPixel,
                       .soundCode = 4,
                       .rate = 8000})
            .bytes);
    put("xvd_uncoded_widened", 3 + 5 * 7, 8,
        WriteXvdMovie({.width = 10,
                       .height = 4,
                       .widen = 1,
                       .frameCount = 3,
                       .coding = XvdPictureCoding::Uncoded,
                       .soundCode = 7,
                       .channels = 2,
                       .rate = 5000})
            .bytes);
    put("xvd_tables_last", 2 + 5 * 4, 2,
        WriteXvdMovie({.width = 8,
                       .height = 8,
                       .frameCount = 3,
                       .soundCode = 3,
                       .soundSizes = {10, 400, 0},
                       .tablesAfterChunks = true})
            .bytes);

    FilmParams film;
    film.width = 16;
    film.height = 8;
    film.frameCount = 4;
    film.rate = 4000;
    film.timeBase = 10;
    film.frameDuration = 1;
    put("film_mono", 4 + 5 * 0, 0, WriteFilmMovie(film).bytes);
    film.channels = 2;
    film.bits = 8;
    film.interleave = FilmInterleave::PictureFirst;
    film.soundChunkFrames = 300;
    put("film_stereo_8bit", 0 + 5 * 6, 7, WriteFilmMovie(film).bytes);

    AviMovieSpec avi;
    avi.width = 8;
    avi.height = 6;
    avi.frames = 4;
    avi.rawBits = 16;
    put("avi_raw16_sound", 3 + 5 * 1, 3,
        BuildAviMovie(WithSound(avi, PcmSound(11025, 8, 1, true, 200))).bytes);
    avi.codec = "cinepak";
    avi.width = 16;
    avi.height = 8;
    avi.rawBits = 24;
    put("avi_cinepak", 1 + 5 * 2, 0, BuildAviMovie(avi).bytes);
    avi.codec.clear();
    avi.rawBits = 8;
    avi.topDown = true;
    put("avi_raw8_top_down", 0 + 5 * 3, 2, BuildAviMovie(avi).bytes);
    avi.width = 4;
    avi.height = 2;
    avi.frames = 60;
    avi.rawBits = 32;
    avi.topDown = false;
    put("avi_long_raw32", 4 + 5 * 5, 1, BuildAviMovie(avi).bytes);
}

}  // namespace
}  // namespace pelmora::fixtures

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmora-fuzz-seeds CORPUS_FOLDER\n");
        return 2;
    }
    pelmora::fixtures::SeedWriter out{std::filesystem::path(argv[1])};
    pelmora::fixtures::PictureSeeds(out);
    pelmora::fixtures::SoundSeeds(out);
    pelmora::fixtures::AviSeeds(out);
    pelmora::fixtures::SettingsSeeds(out);
    pelmora::fixtures::MovieSeeds(out);
    return out.failed() ? 1 : 0;
}
