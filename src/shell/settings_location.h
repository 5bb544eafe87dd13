#pragma once
// Where the settings file and the profile live. The settings file keeps its place beside the
// executable (named after it, with the extension CNF; the older file with GID) wherever that
// folder is writable and is not a system's program folder; an installed program's settings go
// to the user's config folder instead, even when the program runs as root and could write
// beside itself. The profile always lives in the config folder. The functions take the
// executable's path and an environment lookup, so that nothing here depends on the real
// process environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The value of an environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment; HOME falls back to the user's entry in the password database.
std::optional<std::string> SystemEnvironment(std::string_view name);

// The running program's full path; empty when the system cannot tell.
std::string CurrentExecutablePath();

struct SettingsLocation {
    std::string folder;        // empty when no folder can be found
    std::string settingsFile;  // <folder>/<executable base name>.CNF
    std::string olderFile;     // <folder>/<executable base name>.GID
};

// PELMORA_CONFIG_DIR when it is set and not empty (a relative one made absolute from the current
// folder); otherwise $XDG_CONFIG_HOME/pelmora when that is an absolute path, otherwise
// $HOME/.config/pelmora; empty without a home folder. Always an absolute path when not empty.
std::string ConfigFolder(const EnvironmentLookup& environment);

// The bin (or sbin) folder of the prefixes /, /usr and /usr/local, and every folder under
// /opt: where packages install programs. The path is compared as written, without following
// links.
bool IsSystemProgramFolder(const std::string& folder);

// PELMORA_CONFIG_DIR when set; otherwise the executable's folder when it is writable and no
// system program folder; otherwise the config folder. The base name is the executable's file name
// without its extension ("pelmora" when the path is empty).
SettingsLocation LocateSettings(const std::string& executablePath,
                                const EnvironmentLookup& environment);

// pelmora.ini in the config folder; empty when there is no config folder.
std::string ProfilePath(const EnvironmentLookup& environment);

// Makes `folder` and its missing parents (new ones readable by the user alone) before the
// settings file or the profile is written there; true when the folder exists afterwards.
[[nodiscard]] bool CreateFolder(const std::string& folder);

}  // namespace pelmora
