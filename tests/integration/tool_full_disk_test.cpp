// pelmora-tool where the disk runs out: a small tmpfs that really fills (skipped where it cannot
// be mounted) and a file-size limit that makes a write fail the same way anywhere. What is left
// is only whole files, and each failure is one line of the tool's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tool_runs.h"

namespace pelmora {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The tool under a file-size limit of `kilobytes` KiB: a write past it fails with EFBIG.
ProgramRun ToolWithFileLimit(int kilobytes, const std::vector<std::string>& arguments) {
    std::string script = "trap '' XFSZ; ulimit -f " + std::to_string(kilobytes) + "; exec \"$0\"";
    for (size_t k = 1; k <= arguments.size(); ++k) script += " \"$" + std::to_string(k) + "\"";
    std::vector<std::string> all{"-c", script, ToolPath()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram("bash", all);
}

// A 16-bit SiV movie: every BMP of it is 30,786 bytes, eight pages of a tmpfs.
constexpr int64_t kBmpBytes = 14 + 40 + 12 + 256 * 120;

TEST(ToolFullDisk, FramesOnAFullDiskLeaveOnlyWholePicturesAndSayHowMany) {
    TempDir dir;
    const std::string movie = dir.Write("m.vdt", WriteSivFamilyMovie({.frameCount = 12}).bytes);
    const fs::path roomy = dir.path() / "all";
    ASSERT_EQ(
        RunProgram(ToolPath(), {"frames", movie, roomy.string(), "--screen-bits", "16"}).exitCode,
        0);

    SmallTmpfs disk(100 * 1024);  // room for two or three of them
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const ProgramRun run =
        RunProgram(ToolPath(), {"frames", movie, disk.path().string(), "--screen-bits", "16"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    const std::vector<std::string> left = FilesIn(disk.path());
    ASSERT_FALSE(left.empty());
    EXPECT_LT(left.size(), FilesIn(roomy).size());
    EXPECT_NE(run.err.find("(" + std::to_string(left.size()) + " pictures written)"),
              std::string::npos)
        << run.err;
    for (const std::string& name : left) {
        EXPECT_EQ(ReadFileBytes((disk.path() / name).string()),
                  ReadFileBytes((roomy / name).string()))
            << name;
    }
}

TEST(ToolFullDisk, AFailedWriteOfAPictureLeavesNoneOfIt) {
    TempDir dir;
    const std::string movie = dir.Write("m.vdt", WriteSivFamilyMovie({.frameCount = 4}).bytes);
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    const std::string png = (out / "t.png").string();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string says;
    } kCases[] = {
        {"frames",
         {"frames", movie, out.string(), "--screen-bits", "16"},
         "pelmora-tool: " + (out / "header.bmp").string() +
             ": cannot be written: File too large (0 pictures written)\n"},
        // libpng's own "Write Error" line no longer comes first.
        {"thumbnail",
         {"thumbnail", movie, png},
         "pelmora-tool: " + png + ": cannot be written: File too large\n"},
    };
    ASSERT_LT(16 * 1024, kBmpBytes);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run =
            ToolWithFileLimit(c.name == std::string("frames") ? 16 : 1, c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.says);
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// A convert whose file would not fit is refused with the figures before anything is written;
// one that fits goes ahead on the same disk.
TEST(ToolFullDisk, AConversionLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
    TempDir dir;
    // Pictures that last long are repeated: 13 KB of FILM can plan a gigabyte of AVI.
    const WrittenFilm longFilm = WriteFilmMovie(
        FilmParams{.frameCount = 2, .timeBase = 100, .durations = {1, 30000}, .rate = 0});
    const WrittenFilm shortFilm = WriteFilmMovie(FilmParams{.frameCount = 3, .rate = 0});
    ASSERT_FALSE(longFilm.bytes.empty());
    ASSERT_FALSE(shortFilm.bytes.empty());
    const struct {
        const char* name;
        std::string movie;
        bool fits;
    } kCases[] = {
        {"long FILM", dir.Write("long.cpk", longFilm.bytes), false},
        {"SiV played", dir.Write("m.vdt", WriteSivFamilyMovie({.frameCount = 60}).bytes), false},
        {"short FILM", dir.Write("short.cpk", shortFilm.bytes), true},
    };
    SmallTmpfs disk(1 << 20);
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string target = (disk.path() / "out.avi").string();
    const std::regex refusal("needs ([0-9]+) MB, ([0-9]+) MB free\n$");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = RunProgram(ToolPath(), {"convert", c.movie, target});
        if (c.fits) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(FilesIn(disk.path()), std::vector<std::string>{"out.avi"});
            fs::remove(target);
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Lines(run.err), 1) << run.err;
        EXPECT_EQ(run.err.rfind("pelmora-tool: " + target + ": needs ", 0), 0u) << run.err;
        std::smatch figures;
        ASSERT_TRUE(std::regex_search(run.err, figures, refusal)) << run.err;
        EXPECT_GT(std::stoll(figures[1]), 1);
        EXPECT_LE(std::stoll(figures[2]), 1);
        EXPECT_TRUE(fs::is_empty(disk.path()));
    }
}

// The movie's own rate is written as it is; a byte rate that its 32-bit field cannot hold is
// refused instead of being written wrapped.
TEST(ToolFullDisk, SoundRatesAreCheckedAgainstTheAviFields) {
    TempDir dir;
    const struct {
        int32_t rate;
        bool converts;
    } kCases[] = {{570000000, true}, {1200000000, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rate);
        const WrittenMovie movie = WriteXvdMovie(XvdParams{
            .width = 8, .height = 4, .channels = 2, .rate = c.rate, .audioChunkBytes = 64});
        const std::string path = dir.Write("m.xvd", movie.bytes);
        const std::string target = (dir.path() / "out.avi").string();
        const ProgramRun run = RunProgram(ToolPath(), {"convert", path, target});
        EXPECT_EQ(run.exitCode, c.converts ? 0 : 1) << run.err;
        EXPECT_EQ(fs::exists(target), c.converts);
        if (!c.converts) {
            EXPECT_EQ(run.err,
                      "pelmora-tool: " + target + ": the movie is too large for an AVI file\n");
        }
        fs::remove(target);
    }
}

}  // namespace
}  // namespace pelmora
