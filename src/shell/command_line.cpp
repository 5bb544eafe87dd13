#include "shell/command_line.h"

#include <algorithm>
#include <string_view>

namespace pelmora {

namespace {

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view name) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(text, name, [&](char a, char b) { return lower(a) == lower(b); });
}

enum class Switch { kPath, kPlay, kClose, kOther };

Switch SwitchNamed(std::string_view name) {
    if (EqualsIgnoringAsciiCase(name, "play")) return Switch::kPlay;
    if (EqualsIgnoringAsciiCase(name, "close")) return Switch::kClose;
    return Switch::kOther;
}

// A slash argument that names no switch is an absolute path.
Switch SwitchOf(const std::string& argument) {
    if (argument.empty()) return Switch::kPath;
    const char lead = argument.front();
    if (lead != '-' && lead != '/') return Switch::kPath;
    const Switch named = SwitchNamed(std::string_view(argument).substr(1));
    if (lead == '/' && named == Switch::kOther) return Switch::kPath;
    return named;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
    CommandLine result;
    for (const std::string& argument : arguments) {
        switch (SwitchOf(argument)) {
            case Switch::kPath:
                result.files.push_back(argument);
                break;
            case Switch::kPlay:
                result.play = true;
                break;
            case Switch::kClose:
                result.close = true;
                break;
            case Switch::kOther:
                break;
        }
    }
    return result;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    return ParseCommandLine(arguments);
}

void ApplyCommandLine(const CommandLine& commandLine, WorkingValues& values) {
    if (commandLine.play) values.m_autoPlay = 1;
    if (commandLine.close) values.m_quitAtEnd = 1;
}

bool StartsMinimized(const CommandLine& commandLine, const PlayerSettings& settings) {
    return commandLine.QueuedFiles() && settings.startMinimized != 0;
}

}  // namespace pelmora
