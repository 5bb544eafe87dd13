#pragma once
// The tool's command line: options of the form "--name value" and plain flags, the usage text,
// --help and --version.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

inline constexpr int kExitUsage = 2;

// "--name value" where the value is a whole number that `accepts` takes.
struct ValueOption {
    std::string name;
    std::function<bool(int)> accepts;
};

// A value option that takes only the numbers listed.
ValueOption OneOf(std::string name, std::vector<int> allowed);
// A value option that takes first..last.
ValueOption InRange(std::string name, int first, int last);

struct ParsedOptions {
    std::vector<std::optional<int>> values;  // per value option, in the order given
    std::vector<bool> flags;                 // per flag, in the order given
};

// A decimal number of at most nine digits; nothing for anything else.
std::optional<int> ParseInt(const std::string& text);

// Parses args[first..] into `parsed`. False, with `error` set, on an unknown option, a missing
// value or a value the option does not take.
[[nodiscard]] bool ParseOptions(const std::vector<std::string>& args, size_t first,
                                const std::vector<ValueOption>& options,
                                const std::vector<std::string>& flags, ParsedOptions& parsed,
                                std::string& error);

// The usage lines, as --help and the usage errors print them.
const char* ToolUsage();
// What --help prints.
std::string ToolHelp();
// What --version prints.
std::string ToolVersion();

// Prints "pelmora-tool: <why>" and the usage lines to stderr; the usage exit code.
int UsageError(const std::string& why);

}  // namespace pelmora
