#include "shell/settings_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pelmora {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderName = "pelmora";
constexpr const char* kProfileName = "pelmora.ini";
constexpr const char* kDefaultBaseName = "pelmora";

std::string Variable(const EnvironmentLookup& environment, std::string_view name) {
    if (!environment) return {};
    return environment(name).value_or(std::string());
}

std::string Join(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

std::string Absolute(const std::string& path) {
    std::error_code error;
    const fs::path full = fs::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

bool IsWritableFolder(const std::string& folder) {
    struct stat info {};
    return !folder.empty() && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string HomeFromPasswordDatabase() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
        return {};
    }
    return found->pw_dir;
}

}  // namespace

bool IsSystemProgramFolder(const std::string& folder) {
    const fs::path normal = fs::path(folder).lexically_normal();
    auto part = normal.begin();
    if (normal.empty() || !normal.is_absolute() || ++part == normal.end()) return false;
    if (*part == "opt") return true;
    for (const char* prefix : {"/", "/usr", "/usr/local"}) {
        for (const char* bin : {"bin", "sbin"}) {
            const fs::path candidate = fs::path(prefix) / bin;
            if (normal == candidate || normal == candidate / "") return true;
        }
    }
    return false;
}

std::optional<std::string> SystemEnvironment(std::string_view name) {
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) return std::string(value);
    if (key == "HOME") {
        std::string home = HomeFromPasswordDatabase();
        if (!home.empty()) return home;
    }
    return std::nullopt;
}

std::string CurrentExecutablePath() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string ConfigFolder(const EnvironmentLookup& environment) {
    // A relative folder is taken from the current one, once: wxFileConfig would take the
    // profile's name from $HOME instead, and the settings file would be written elsewhere.
    std::string chosen = Variable(environment, "PELMORA_CONFIG_DIR");
    if (!chosen.empty()) return Absolute(chosen);
    // Relative values are invalid by the base-directory rules and must be ignored.
    std::string configHome = Variable(environment, "XDG_CONFIG_HOME");
    if (!configHome.empty() && configHome.front() == '/') return Join(configHome, kFolderName);
    std::string home = Variable(environment, "HOME");
    if (home.empty()) return {};
    return Join(Join(Absolute(home), ".config"), kFolderName);
}

SettingsLocation LocateSettings(const std::string& executablePath,
                                const EnvironmentLookup& environment) {
    std::string baseName = fs::path(executablePath).stem().string();
    if (baseName.empty()) baseName = kDefaultBaseName;
    std::string besideExecutable = fs::path(executablePath).parent_path().string();

    SettingsLocation location;
    if (Variable(environment, "PELMORA_CONFIG_DIR").empty() &&
        !IsSystemProgramFolder(besideExecutable) && IsWritableFolder(besideExecutable)) {
        location.folder = besideExecutable;
    } else {
        location.folder = ConfigFolder(environment);
    }
    if (location.folder.empty()) return location;
    location.settingsFile = Join(location.folder, baseName + ".CNF");
    location.olderFile = Join(location.folder, baseName + ".GID");
    return location;
}

std::string ProfilePath(const EnvironmentLookup& environment) {
    std::string folder = ConfigFolder(environment);
    return folder.empty() ? std::string() : Join(folder, kProfileName);
}

bool CreateFolder(const std::string& folder) {
    if (folder.empty()) return false;
    fs::path partial;
    for (const fs::path& part : fs::path(folder)) {
        partial /= part;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace pelmora
