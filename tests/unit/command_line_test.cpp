#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora {
namespace {

using Strings = std::vector<std::string>;

struct CommandLineCase {
    const char* name;
    Strings arguments;
    Strings files;
    bool play;
    bool close;
};

class CommandLineParse : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineParse, QueuesFilesInOrderAndSetsTheSwitches) {
    const CommandLine result = ParseCommandLine(GetParam().arguments);
    EXPECT_EQ(result.files, GetParam().files);
    EXPECT_EQ(result.play, GetParam().play);
    EXPECT_EQ(result.close, GetParam().close);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParse,
    ::testing::Values(
        CommandLineCase{"Nothing", {}, {}, false, false},
        CommandLineCase{"PlayLower", {"-play"}, {}, true, false},
        CommandLineCase{"PlayUpperSlash", {"/PLAY"}, {}, true, false},
        CommandLineCase{"PlayMixedDash", {"-PlAy"}, {}, true, false},
        CommandLineCase{"CloseSlash", {"/Close"}, {}, false, true},
        CommandLineCase{"CloseWithoutFiles", {"-close"}, {}, false, true},
        CommandLineCase{"FilePlayFile",
                        {"a.vdt", "/play", "movies/b.vpk"},
                        {"a.vdt", "movies/b.vpk"},
                        true,
                        false},
        CommandLineCase{
            "BothSwitchesAnyOrder", {"-CLOSE", "x.cpk", "-play"}, {"x.cpk"}, true, true},
        CommandLineCase{
            "UnknownSwitchesIgnored", {"-q", "-playx", "-", "-/play"}, {}, false, false},
        CommandLineCase{"SwitchWordWithoutLeadIsAFile", {"play"}, {"play"}, false, false},
        // Paths begin with "/", so only the two switch names are switches after a slash.
        CommandLineCase{"AbsolutePaths",
                        {"/home/me/動画/第1話.vdt", "/unknown", "//play"},
                        {"/home/me/動画/第1話.vdt", "/unknown", "//play"},
                        false,
                        false},
        CommandLineCase{"PathsKeptExactlyAsWritten",
                        {"./a b.avi", "../c.xvd", "", "C:\\x.svd"},
                        {"./a b.avi", "../c.xvd", "", "C:\\x.svd"},
                        false,
                        false},
        CommandLineCase{"SameFileTwice", {"a.vdt", "a.vdt"}, {"a.vdt", "a.vdt"}, false, false}),
    [](const ::testing::TestParamInfo<CommandLineCase>& paramInfo) {
        return paramInfo.param.name;
    });

TEST(CommandLine, ArgvSkipsTheProgramName) {
    const char* argv[] = {"/usr/bin/pelmora", "-play", "one.vdt", nullptr};
    const CommandLine result = ParseCommandLine(3, argv);
    EXPECT_EQ(result.files, Strings{"one.vdt"});
    EXPECT_TRUE(result.play);
}

TEST(CommandLine, SwitchesOverrideOnlyTheWorkingValuesTheyName) {
    PlayerSettings settings{};
    SetDefaultSettings(settings);
    settings.loop = 1;
    WorkingValues values = MakeWorkingValues(settings);
    ApplyCommandLine(ParseCommandLine(Strings{"-play"}), values);
    EXPECT_EQ(values.m_autoPlay, 1);
    EXPECT_EQ(values.m_quitAtEnd, 0);
    EXPECT_EQ(values.m_loop, 1);

    // No switch never clears a flag the settings set.
    settings.quitAtEnd = 1;
    settings.autoPlay = 1;
    values = MakeWorkingValues(settings);
    ApplyCommandLine(ParseCommandLine(Strings{"a.vdt"}), values);
    EXPECT_EQ(values.m_autoPlay, 1);
    EXPECT_EQ(values.m_quitAtEnd, 1);
    // The stored record is not touched by the switches.
    EXPECT_EQ(settings.autoPlay, 1);
}

TEST(CommandLine, StartsMinimizedOnlyWithQueuedFilesAndTheSetting) {
    PlayerSettings settings{};
    SetDefaultSettings(settings);
    const CommandLine withFile = ParseCommandLine(Strings{"a.vdt"});
    const CommandLine switchesOnly = ParseCommandLine(Strings{"-play", "-close"});
    EXPECT_FALSE(StartsMinimized(withFile, settings));
    settings.startMinimized = 1;
    EXPECT_TRUE(StartsMinimized(withFile, settings));
    EXPECT_FALSE(StartsMinimized(switchesOnly, settings));
    EXPECT_TRUE(withFile.QueuedFiles());
    EXPECT_FALSE(switchesOnly.QueuedFiles());
}

}  // namespace
}  // namespace pelmora
