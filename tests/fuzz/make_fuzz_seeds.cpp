// Writes the seed corpus of every fuzz target from the fixture writers, each seed laid out as
// its target reads its input (tests/fuzz/harness). The checked-in corpus is its output:
//
//   build/tests/pelmora-fuzz-seeds tests/fuzz/corpus

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/avi_fixtures.h"
#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "fixtures/vpk_encoder.h"
#include "fixtures/xvd_encoder.h"
#include "fuzz_targets.h"
#include "shell/player_settings.h"

namespace pelmora::fixtures {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Seeds larger than this make every mutation slower; the fixtures are chosen to stay below.
constexpr size_t kMaxSeedBytes = 12 * 1024;
// SiV and VPK movies hold two raw 128 x 120 pictures before the first frame's sound ends (the
// header's and the frame's), so even one frame of them takes this much.
constexpr size_t kMaxWholeFrameSeedBytes = 64 * 1024;

class SeedWriter {
  public:
    explicit SeedWriter(fs::path root) : m_root(std::move(root)) {}

    void Put(const std::string& target, const std::string& name, const Bytes& bytes,
             size_t maxBytes = kMaxSeedBytes) {
        if (bytes.empty() || bytes.size() > maxBytes) {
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

// The one-kind movie target whose signature `movie` starts with, and the byte that picks it
// (the SiV family's), or nothing.
struct KindTarget {
    const char* target;
    std::string_view signature;
    int picker = -1;
};

std::optional<KindTarget> KindTargetOf(const Bytes& movie) {
    const auto startsWith = [&](std::string_view signature) {
        return movie.size() >= signature.size() &&
               std::equal(signature.begin(), signature.end(), movie.begin());
    };
    for (size_t k = 0; k < fuzz::kSivFamilySignatures.size(); ++k) {
        if (startsWith(fuzz::kSivFamilySignatures[k])) {
            return KindTarget{"movie_siv", fuzz::kSivFamilySignatures[k], static_cast<int>(k)};
        }
    }
    const KindTarget others[] = {{"movie_xvd", fuzz::kXvdSignature},
                                 {"movie_film", fuzz::kFilmSignature},
                                 {"movie_avi", fuzz::kAviSignature}};
    for (const KindTarget& kind : others) {
        if (startsWith(kind.signature)) return kind;
    }
    return std::nullopt;
}

// A seed of the generic movie target and of its kind's target. Leading bytes: the depth and
// display mode, then the sound settings (see movie_target.cpp).
void PutMovie(SeedWriter& out, const std::string& name, uint8_t look, uint8_t sound,
              const Bytes& movie, bool kindTargetOnly = false, size_t maxBytes = kMaxSeedBytes) {
    if (!kindTargetOnly) out.Put("movie", name, Joined({look, sound}, movie));
    const std::optional<KindTarget> kind = KindTargetOf(movie);
    if (!kind) {
        std::fprintf(stderr, "seed %s is of no kind\n", name.c_str());
        out.Put(name, name, {});  // fails the run
        return;
    }
    Bytes head;
    if (kind->picker >= 0) head.push_back(static_cast<uint8_t>(kind->picker));
    head.push_back(look);
    head.push_back(sound);
    const auto rest = movie.begin() + static_cast<std::ptrdiff_t>(kind->signature.size());
    head.insert(head.end(), rest, movie.end());
    out.Put(kind->target, name, head, maxBytes);
}

// The SiV and VPK pictures are always 128 x 120, so their movies are cut after `frames` whole
// frames: the reader plays those.
Bytes CutSivFamilyMovie(const WrittenMovie& written, size_t frames) {
    const ExpectedMovie& e = written.expected;
    const size_t last = std::min(frames, e.chunkOffsets.size()) - 1;
    const auto end =
        static_cast<size_t>(e.chunkOffsets[last] + e.pictureSizes[last] + e.audioChunkBytes);
    return Bytes(written.bytes.begin(), written.bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

void MovieSeeds(SeedWriter& out) {
    const auto put = [&](const std::string& name, uint8_t look, uint8_t sound, const Bytes& movie) {
        PutMovie(out, name, look, sound, movie);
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

    // Kinds and codings the generic target's seeds leave out, for their own targets only.
    const auto putOwn = [&](const std::string& name, uint8_t look, uint8_t sound,
                            const Bytes& movie, size_t maxBytes = kMaxSeedBytes) {
        PutMovie(out, name, look, sound, movie, true, maxBytes);
    };
    putOwn("siv_pcm_cut", 2 + 5 * 1, 1,
           CutSivFamilyMovie(
               WriteSivFamilyMovie({.kind = MovieKind::SiV, .soundFormat = kSiv22050Mono}), 1),
           kMaxWholeFrameSeedBytes);
    putOwn("vpk_adpcm_cut", 4 + 5 * 6, 0,
           CutSivFamilyMovie(
               WriteSivFamilyMovie(
                   {.kind = MovieKind::VPK, .frameCount = 4, .soundFormat = kSiv15600Adpcm}),
               2),
           kMaxWholeFrameSeedBytes);
    film.channels = 1;
    film.bits = 16;
    film.rate = 0;
    film.width = 12;
    film.height = 8;
    film.frameCount = 6;
    film.keyFrameInterval = 3;
    film.interleave = FilmInterleave::SoundFirst;
    film.soundChunkFrames = 0;
    putOwn("film_silent_inter_frames", 3 + 5 * 2, 0, WriteFilmMovie(film).bytes);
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
