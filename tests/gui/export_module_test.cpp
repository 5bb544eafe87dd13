// The export module as the program loads it: a missing, foreign or damaged one is refused with a
// reason instead of being called. The exports of convert_test load the build's own.

#include "app/export_module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/temp_dir.h"

namespace pelmora::gui {
namespace {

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
