#pragma once
// Where the help page lies: beside an installed program in share/pelmora/help, or in the
// source tree's res/help when the program runs from its build folder.

#include <string>
#include <vector>

namespace pelmora {

// The full path of index.html; empty when there is none.
std::string FindHelpPage();
// The same search from a given executable path, for tests.
std::string FindHelpPage(const std::string& executablePath);
// Where the search looks, in its order.
std::vector<std::string> HelpPageCandidates(const std::string& executablePath);

}  // namespace pelmora
