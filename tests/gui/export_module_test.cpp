// The export module as the program loads it: the build's own module is found and used, and a
// missing, foreign or damaged one is refused with a reason instead of being called.

#include "app/export_module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/temp_dir.h"
#include "shell/settings_location.h"

namespace pelmora::gui {
namespace {

// A program that never exports itself still carries every engine part the module asks for.
TEST(ExportModule, TheBuildsModuleIsFoundAndAnswers) {
    const LoadedExportModule loaded =
        LoadExportModule(ExportModuleCandidates(CurrentExecutablePath()));
    ASSERT_NE(loaded.module, nullptr) << loaded.failure;
    EXPECT_EQ(loaded.module->containerForTarget("/tmp/a.MKV"), MediaContainer::Matroska);
    EXPECT_EQ(loaded.module->containerForTarget("/tmp/a.avi"), MediaContainer::Avi);
    EXPECT_EQ(loaded.module->defaultMediaOptions(MediaContainer::WebM).video, VideoCodec::Vp9);
}

// An installed program looks beside itself and in its installation only, never in the build
// tree it was built in.
TEST(ExportModule, AnInstalledProgramLooksOnlyWhereItIsInstalled) {
    const std::vector<std::string> expected = {"/usr/bin/pelmora-export.so",
                                               "/usr/libexec/pelmora/pelmora-export.so"};
    EXPECT_EQ(ExportModuleCandidates("/usr/bin/pelmora"), expected);
    EXPECT_EQ(ExportModuleCandidates(CurrentExecutablePath()).size(), 3u);
}

TEST(ExportModule, AnUnusableModuleIsRefusedWithItsReason) {
    fixtures::TempDir dir;
    const std::string damaged = dir.Write("pelmora-export.so", {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    // A shared object without the entry point stands for a module of another program.
    const std::string foreign = "/lib/x86_64-linux-gnu/libz.so.1";
    const struct {
        std::vector<std::string> candidates;
        const char* reason;
    } cases[] = {
        {{(dir.path() / "missing" / "pelmora-export.so").string()}, "is missing"},
        {{damaged}, "cannot be loaded"},
        {{foreign}, "another build"},
    };
    for (const auto& c : cases) {
        if (c.candidates[0] == foreign && !std::filesystem::exists(foreign)) continue;
        const LoadedExportModule loaded = LoadExportModule(c.candidates);
        EXPECT_EQ(loaded.module, nullptr) << c.candidates[0];
        EXPECT_NE(loaded.failure.find(c.reason), std::string::npos) << loaded.failure;
    }
}

}  // namespace
}  // namespace pelmora::gui
