#include "shell/settings_location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "fixtures/temp_dir.h"
#include "shell/player_settings.h"

namespace pelmora {
namespace {

using fixtures::TempDir;
namespace fs = std::filesystem;

PlayerSettings Defaults() {
    PlayerSettings settings{};
    SetDefaultSettings(settings);
    return settings;
}

// Where the files live, with a made-up environment.
struct Environment {
    std::map<std::string, std::string> values;
    EnvironmentLookup Lookup() const {
        return [values = values](std::string_view name) -> std::optional<std::string> {
            auto found = values.find(std::string(name));
            if (found == values.end()) return std::nullopt;
            return found->second;
        };
    }
};

struct LocationCase {
    const char* name;
    bool executableFolderExists;
    std::map<std::string, std::string> environment;  // "<tmp>" stands for the test's folder
    const char* expectedFolder;                      // relative to the test's folder
    const char* expectedProfileFolder;               // "" when there is none
};

std::string Expand(const std::string& text, const fs::path& root) {
    const std::string mark = "<tmp>";
    size_t at = text.find(mark);
    return at == std::string::npos
               ? text
               : text.substr(0, at) + root.string() + text.substr(at + mark.size());
}

class SettingsLocationCases : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SettingsLocationCases, FindsTheFolderAndNamesTheFilesAfterTheExecutable) {
    TempDir dir;
    const fs::path bin = dir.path() / "bin";
    if (GetParam().executableFolderExists) fs::create_directory(bin);
    Environment environment;
    for (const auto& [key, value] : GetParam().environment) {
        environment.values[key] = Expand(value, dir.path());
    }

    const SettingsLocation location =
        LocateSettings((bin / "pelmora").string(), environment.Lookup());
    const fs::path folder = dir.path() / GetParam().expectedFolder;
    EXPECT_EQ(location.folder, folder.string());
    EXPECT_EQ(location.settingsFile, (folder / "pelmora.CNF").string());
    EXPECT_EQ(location.olderFile, (folder / "pelmora.GID").string());
    const std::string profileFolder = GetParam().expectedProfileFolder;
    EXPECT_EQ(ProfilePath(environment.Lookup()),
              profileFolder.empty() ? "" : (dir.path() / profileFolder / "pelmora.ini").string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLocationCases,
    ::testing::Values(LocationCase{"BesideAWritableExecutable",
                                   true,
                                   {{"HOME", "<tmp>/home"}},
                                   "bin",
                                   "home/.config/pelmora"},
                      LocationCase{"ConfigDirWinsOverTheExecutableFolder",
                                   true,
                                   {{"PELMORA_CONFIG_DIR", "<tmp>/chosen"},
                                    {"XDG_CONFIG_HOME", "<tmp>/xdg"}},
                                   "chosen",
                                   "chosen"},
                      LocationCase{"UnwritableExecutableFolderUsesXdg",
                                   false,
                                   {{"XDG_CONFIG_HOME", "<tmp>/xdg"}, {"HOME", "<tmp>/home"}},
                                   "xdg/pelmora",
                                   "xdg/pelmora"},
                      LocationCase{"WithoutXdgUsesHomeConfig",
                                   false,
                                   {{"HOME", "<tmp>/home"}},
                                   "home/.config/pelmora",
                                   "home/.config/pelmora"},
                      LocationCase{"RelativeOrEmptyXdgIsIgnored",
                                   false,
                                   {{"XDG_CONFIG_HOME", "relative/xdg"},
                                    {"HOME", "<tmp>/home"},
                                    {"PELMORA_CONFIG_DIR", ""}},
                                   "home/.config/pelmora",
                                   "home/.config/pelmora"}),
    [](const ::testing::TestParamInfo<LocationCase>& paramInfo) { return paramInfo.param.name; });

// wxFileConfig would take a relative profile path from $HOME while the settings file went to
// the current folder: a relative folder is made absolute here, so both land in the same one.
TEST(SettingsLocation, RelativeFoldersFromTheEnvironmentAreMadeAbsolute) {
    const fs::path here = fs::current_path();
    const struct {
        std::map<std::string, std::string> environment;
        fs::path folder;
    } kCases[] = {
        {{{"PELMORA_CONFIG_DIR", "cfg"}, {"HOME", "/home/u"}}, here / "cfg"},
        {{{"PELMORA_CONFIG_DIR", "./a/../cfg/"}}, here / "cfg/"},
        {{{"HOME", "home"}}, here / "home/.config/pelmora"},
    };
    for (const auto& c : kCases) {
        Environment environment{c.environment};
        const std::string folder = ConfigFolder(environment.Lookup());
        EXPECT_EQ(folder, c.folder.string());
        EXPECT_TRUE(fs::path(folder).is_absolute()) << folder;
        EXPECT_EQ(ProfilePath(environment.Lookup()), (fs::path(folder) / "pelmora.ini").string());
        if (c.environment.contains("PELMORA_CONFIG_DIR")) {
            EXPECT_EQ(LocateSettings("/usr/bin/pelmora", environment.Lookup()).folder, folder);
        }
    }
}

TEST(SettingsLocation, BaseNameDropsTheExtensionAndNothingIsFoundWithoutAnyHome) {
    TempDir dir;
    const Environment none;
    SettingsLocation location = LocateSettings((dir.path() / "Player.exe").string(), none.Lookup());
    EXPECT_EQ(location.settingsFile, (dir.path() / "Player.CNF").string());
    EXPECT_EQ(location.olderFile, (dir.path() / "Player.GID").string());

    location = LocateSettings((dir.path() / "absent" / "pelmora").string(), none.Lookup());
    EXPECT_EQ(location.folder, "");
    EXPECT_EQ(location.settingsFile, "");
    EXPECT_EQ(ProfilePath(none.Lookup()), "");

    // An unknown executable is named like the program, in the config folder.
    const Environment chosen{{{"PELMORA_CONFIG_DIR", dir.path().string()}}};
    location = LocateSettings("", chosen.Lookup());
    EXPECT_EQ(location.settingsFile, (dir.path() / "pelmora.CNF").string());
}

TEST(SettingsLocation, SystemProgramFoldersAreTold) {
    const struct {
        const char* folder;
        bool system;
    } cases[] = {
        {"/usr/bin", true},
        {"/usr/local/bin", true},
        {"/bin", true},
        {"/usr/sbin", true},
        {"/usr/bin/", true},
        {"/usr/lib/../bin", true},
        {"/opt/pelmora/bin", true},
        {"/opt", true},
        {"/usr", false},
        {"/usr/local/games", false},
        {"/home/me/usr/bin", false},
        {"usr/bin", false},
        {"/optional/bin", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSystemProgramFolder(c.folder), c.system) << c.folder;
}

// Run as root from /usr/bin the folder is writable; the settings must still not land there.
TEST(SettingsLocation, AnInstalledProgramKeepsItsSettingsInTheConfigFolder) {
    TempDir dir;
    const Environment environment{{{"XDG_CONFIG_HOME", (dir.path() / "xdg").string()}}};
    for (const char* executable : {"/usr/bin/pelmora", "/usr/local/bin/pelmora", "/opt/p/bin/p"}) {
        const SettingsLocation location = LocateSettings(executable, environment.Lookup());
        EXPECT_EQ(location.folder, (dir.path() / "xdg" / "pelmora").string()) << executable;
    }
}

TEST(SettingsLocation, ReadOnlyExecutableFolderUsesTheConfigFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    TempDir dir;
    const fs::path bin = dir.path() / "bin";
    fs::create_directory(bin);
    fs::permissions(bin, fs::perms::owner_read | fs::perms::owner_exec);
    const Environment environment{{{"XDG_CONFIG_HOME", (dir.path() / "xdg").string()}}};
    const SettingsLocation location =
        LocateSettings((bin / "pelmora").string(), environment.Lookup());
    fs::permissions(bin, fs::perms::owner_all);
    EXPECT_EQ(location.folder, (dir.path() / "xdg" / "pelmora").string());
}

TEST(SettingsLocation, TheConfigFolderIsCreatedOnDemandAndTakesTheFiles) {
    TempDir dir;
    const Environment environment{{{"XDG_CONFIG_HOME", (dir.path() / "xdg").string()}}};
    const SettingsLocation location =
        LocateSettings((dir.path() / "absent" / "pelmora").string(), environment.Lookup());
    EXPECT_FALSE(fs::exists(location.folder));
    ASSERT_TRUE(CreateFolder(location.folder));
    EXPECT_EQ(fs::status(location.folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(CreateFolder(location.folder));  // already there
    ASSERT_TRUE(SaveSettings(location.settingsFile, Defaults()));
    PlayerSettings settings{};
    EXPECT_EQ(LoadSettings(location.settingsFile, location.olderFile, settings),
              SettingsOrigin::kSettingsFile);

    const std::string file = dir.Write("plain", {1});
    EXPECT_FALSE(CreateFolder(file));
    EXPECT_FALSE(CreateFolder(file + "/below"));
    EXPECT_FALSE(CreateFolder(""));
}

TEST(SettingsLocation, SystemLookupsAnswer) {
    EXPECT_FALSE(CurrentExecutablePath().empty());
    EXPECT_TRUE(SystemEnvironment("HOME").has_value());
    EXPECT_FALSE(SystemEnvironment("PELMORA_SURELY_NOT_SET_ANYWHERE").has_value());
}

}  // namespace
}  // namespace pelmora
