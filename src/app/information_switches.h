#pragma once
// --help and --version of the desktop program, answered before the window toolkit starts, so
// that they work without a display. Only these two exact words count: every other switch keeps
// the command line's rule and is ignored.

#include <cstdio>
#include <optional>
#include <string>

namespace pelmora {

// What --help prints; `helpPage` and `exportModule` are where the help page and the export
// module were found (empty: nowhere).
std::string ProgramHelp(const std::string& helpPage, const std::string& exportModule);
// What --version prints.
std::string ProgramVersion();

// When an argument is exactly --help or --version (the first one found wins): prints its text
// to `out` and gives the exit code. Nothing for any other command line.
std::optional<int> AnswerInformationSwitch(int argc, const char* const* argv, std::FILE* out);

}  // namespace pelmora
