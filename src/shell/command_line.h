#pragma once
// The command line: movie paths to queue and the switches play and close. A switch begins with
// "-" or "/" and is compared without regard to case; unknown switches do nothing. Every path
// here begins with "/", so a slash argument is a switch only when it names play or close and
// is a path otherwise ("//play" reaches a file called play in the root folder).

#include <span>
#include <string>
#include <vector>

#include "shell/player_settings.h"

namespace pelmora {

struct CommandLine {
    std::vector<std::string> files;  // appended to m_fileQueue in this order, exactly as written
    bool play = false;               // m_autoPlay := 1
    bool close = false;              // m_quitAtEnd := 1

    bool QueuedFiles() const { return !files.empty(); }
};

// `arguments` are UTF-8 and exclude the program's own name.
CommandLine ParseCommandLine(std::span<const std::string> arguments);
// argv as main receives it: argv[0], the program's name, is skipped.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The switches override the working values taken from the settings; they are never saved.
void ApplyCommandLine(const CommandLine& commandLine, WorkingValues& values);

// The main window starts minimised only when files were queued and the setting asks for it.
bool StartsMinimized(const CommandLine& commandLine, const PlayerSettings& settings);

}  // namespace pelmora
