// pelmora-tool's thumbnails and progress bar, end to end: a thumbnail shows what the player
// shows a tenth of the way into the movie, for every kind, and the bar appears only on a
// terminal.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>

#include "base/byte_order.h"
#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tool_runs.h"

namespace pelmora {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// Rows from the top, red, green and blue bytes.
struct Rgb24 {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const Rgb24&) const = default;
};

Rgb24 ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Rgb24 picture;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return picture;
    picture.width = static_cast<int32_t>(image.width);
    picture.height = static_cast<int32_t>(image.height);
    picture.pixels = std::move(pixels);
    return picture;
}

// A 32-bit bottom-up BMP the tool's frames command wrote, as rows from the top.
Rgb24 ReadBmp32(const std::string& path) {
    const auto bytes = ReadFileBytes(path);
    Rgb24 picture;
    if (bytes.size() < 54 || GetLittleEndian16(&bytes[28]) != 32) return picture;
    const uint32_t offset = GetLittleEndian32(&bytes[10]);
    picture.width = static_cast<int32_t>(GetLittleEndian32(&bytes[18]));
    picture.height = static_cast<int32_t>(GetLittleEndian32(&bytes[22]));
    for (int32_t y = picture.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t* pixel = &bytes[offset + 4 * static_cast<size_t>(y * picture.width + x)];
            picture.pixels.insert(picture.pixels.end(), {pixel[2], pixel[1], pixel[0]});
        }
    }
    return picture;
}

// The last key frame at or before `frame`.
int32_t KeyFrameAtOrBefore(const std::vector<bool>& keyFrames, int32_t frame) {
    while (frame > 0 && !keyFrames[static_cast<size_t>(frame)]) --frame;
    return frame;
}

struct ThumbnailCase {
    std::string name;
    std::vector<uint8_t> bytes;
    int32_t displayWidth, displayHeight;
    int32_t shownFrame;  // the frame a tenth of the way in, or its key frame
};

std::vector<ThumbnailCase> MoviesOfEveryKind() {
    std::vector<ThumbnailCase> cases;
    const auto siv = [&](const std::string& name, SivFamilyParams params) {
        const WrittenMovie movie = WriteSivFamilyMovie(params);
        cases.push_back({name, movie.bytes, movie.expected.displayWidth,
                         movie.expected.displayHeight, params.frameCount / 10});
    };
    // Sound of the SiV family that is not ADPCM lets the position bar seek; ADPCM does not,
    // and neither do VPK and XVD, whose pictures build on the one before.
    siv("siv", {.frameCount = 40, .soundFormat = kSiv22050Stereo});
    siv("siv-adpcm", {.frameCount = 40, .soundFormat = kSiv15600Adpcm});
    siv("sjv", {.kind = MovieKind::SjV, .frameCount = 40});
    siv("vpk", {.kind = MovieKind::VPK, .frameCount = 40, .soundFormat = kSiv22050Mono});
    const WrittenMovie xvd = WriteXvdMovie(
        {.width = 40, .height = 24, .widen = 1, .frameCount = 40, .coding = XvdPictureCoding::Run});
    cases.push_back({"xvd", xvd.bytes, xvd.expected.displayWidth, xvd.expected.displayHeight, 4});

    // Seeking shows the key frame at or before the frame asked for.
    const WrittenFilm film = WriteFilmMovie({.frameCount = 40, .keyFrameInterval = 3});
    std::vector<bool> filmKeys;
    for (const FilmEntry& entry : film.expected.entries) {
        if (!entry.sound) filmKeys.push_back(entry.keyFrame);
    }
    cases.push_back({"film", film.bytes, 64, 48, KeyFrameAtOrBefore(filmKeys, 4)});
    const AviMovie cinepak =
        BuildAviMovie(WithSound({.width = 32, .height = 20, .frames = 40, .codec = "cinepak"}));
    cases.push_back(
        {"avi-cinepak", cinepak.bytes, 32, 20, KeyFrameAtOrBefore(cinepak.keyFrames, 4)});
    const AviMovie raw = BuildAviMovie({.width = 30, .height = 20, .frames = 40, .rawBits = 16});
    cases.push_back({"avi-dib", raw.bytes, 30, 20, 4});
    return cases;
}

class ToolThumbnail : public ::testing::Test {
  protected:
    ProgramRun Tool(const std::vector<std::string>& arguments) {
        return RunProgram(ToolPath(), arguments);
    }
    TempDir dir;
};

TEST_F(ToolThumbnail, ShowsThePictureATenthOfTheWayInForEveryKind) {
    for (const ThumbnailCase& c : MoviesOfEveryKind()) {
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        const std::string movie = dir.Write(c.name + ".movie", c.bytes);
        const std::string frames = (dir.path() / (c.name + "-frames")).string();
        ASSERT_EQ(Tool({"frames", movie, frames, "--screen-bits", "32"}).exitCode, 0) << c.name;
        char shown[16];
        std::snprintf(shown, sizeof shown, "%05d.bmp", c.shownFrame);
        const Rgb24 played = ReadBmp32((fs::path(frames) / shown).string());

        // At the display size the thumbnail is the shown picture itself, pixel for pixel.
        const std::string exact = (dir.path() / (c.name + ".png")).string();
        const std::string size = std::to_string(std::max(c.displayWidth, c.displayHeight));
        const ProgramRun run = Tool({"thumbnail", movie, exact, "--size", size});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        EXPECT_TRUE(run.out.empty() && run.err.empty()) << run.out << run.err;
        const Rgb24 thumbnail = ReadPng(exact);
        EXPECT_EQ(thumbnail.width, c.displayWidth) << c.name;
        EXPECT_EQ(thumbnail.height, c.displayHeight) << c.name;
        EXPECT_TRUE(thumbnail == played) << c.name << " differs from frame " << c.shownFrame;

        // By default it fits 256 x 256, keeping the display aspect.
        const std::string fitted = (dir.path() / (c.name + "-256.png")).string();
        ASSERT_EQ(Tool({"thumbnail", movie, fitted}).exitCode, 0) << c.name;
        const Rgb24 large = ReadPng(fitted);
        const bool wide = c.displayWidth >= c.displayHeight;
        EXPECT_EQ(wide ? large.width : large.height, 256) << c.name;
        EXPECT_NEAR(wide ? large.height : large.width,
                    256.0 * std::min(c.displayWidth, c.displayHeight) /
                        std::max(c.displayWidth, c.displayHeight),
                    0.5)
            << c.name;
    }
}

TEST_F(ToolThumbnail, WidenedPicturesKeepTheirDisplayAspect) {
    const std::string movie = dir.Write("a.vdt", WriteSivFamilyMovie({.frameCount = 10}).bytes);
    const struct {
        std::string size;
        int32_t width, height;
    } cases[] = {{"256", 256, 192}, {"128", 128, 96}, {"4", 4, 3}, {"1", 1, 1}};
    for (const auto& c : cases) {
        const std::string out = (dir.path() / ("t" + c.size + ".png")).string();
        ASSERT_EQ(Tool({"thumbnail", movie, out, "--size", c.size}).exitCode, 0) << c.size;
        const Rgb24 thumbnail = ReadPng(out);
        EXPECT_EQ(thumbnail.width, c.width) << c.size;
        EXPECT_EQ(thumbnail.height, c.height) << c.size;
    }
}

// A file manager must never find half a picture, nor one for a file that is not a movie.
TEST_F(ToolThumbnail, DamagedMoviesAndUnwritablePlacesLeaveNoFile) {
    const WrittenMovie good = WriteSivFamilyMovie({.frameCount = 20});
    // A movie cut short plays its whole chunks: only one cut inside its first chunk is damaged.
    const int64_t firstChunkEnd = good.expected.chunkOffsets[0] + good.expected.chunkBytes;
    const std::vector<uint8_t> cut(good.bytes.begin(), good.bytes.begin() + firstChunkEnd - 1);
    const fs::path outputs = dir.path() / "out";
    fs::create_directories(outputs);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } damaged[] = {{"cut.vdt", cut},
                   {"noise.vdt", MakeArbitraryBytes(4000, 5)},
                   {"empty.vdt", {}},
                   {"signature.vdt", {'S', 'i', 'V'}}};
    for (const auto& c : damaged) {
        const std::string movie = dir.Write(c.name, c.bytes);
        const ProgramRun run = Tool({"thumbnail", movie, (outputs / "t.png").string()});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find(movie), std::string::npos) << run.err;
    }
    EXPECT_EQ(
        Tool({"thumbnail", (dir.path() / "absent.vdt").string(), (outputs / "t.png").string()})
            .exitCode,
        1);
    const std::string movie = dir.Write("good.vdt", good.bytes);
    EXPECT_EQ(Tool({"thumbnail", movie, (outputs / "no" / "folder.png").string()}).exitCode, 1);
    EXPECT_TRUE(fs::is_empty(outputs));
}

TEST_F(ToolThumbnail, LongRunsShowProgressOnlyOnATerminal) {
    const std::string movie = dir.Write(
        "a.vdt", WriteSivFamilyMovie({.frameCount = 30, .soundFormat = kSiv22050Mono}).bytes);
    const std::string frames = (dir.path() / "frames").string();
    const std::string wav = (dir.path() / "a.wav").string();
    const struct {
        std::vector<std::string> arguments;
        const char* label;
    } cases[] = {{{"frames", movie, frames}, "frames ["},
                 {{"audio", movie, wav}, "audio ["},
                 // With the planned size of the file it is writing (1.8 MB).
                 {{"convert", movie, (dir.path() / "a.avi").string()}, "convert 2 MB ["}};
    for (const auto& c : cases) {
        const ProgramRun onTerminal = RunProgramOnTerminal(ToolPath(), c.arguments);
        EXPECT_EQ(onTerminal.exitCode, 0);
        EXPECT_NE(onTerminal.out.find(c.label), std::string::npos) << onTerminal.out;
        EXPECT_NE(onTerminal.out.find("100% 30/30"), std::string::npos) << onTerminal.out;
        EXPECT_NE(onTerminal.out.find('\r'), std::string::npos);

        std::vector<std::string> quiet = c.arguments;
        quiet.push_back("--quiet");
        const ProgramRun silenced = RunProgramOnTerminal(ToolPath(), quiet);
        EXPECT_EQ(silenced.exitCode, 0);
        EXPECT_EQ(silenced.out, "") << c.label;

        const ProgramRun piped = Tool(c.arguments);
        EXPECT_EQ(piped.exitCode, 0);
        EXPECT_EQ(piped.out + piped.err, "") << c.label;
    }
}

}  // namespace
}  // namespace pelmora
