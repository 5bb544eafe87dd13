#pragma once
// Where the help page lies: beside an installed program in share/pelmora/help, or in the
// source tree's res/help when the program runs from its build folder. The Japanese page is
// index.html, the English one index.en.html.

#include <string>
#include <vector>

#include "shell/ui_language.h"

namespace pelmora {

// The file name of the page in `language`.
std::string HelpPageFile(UiLanguage language);

// The full path of the Japanese page; empty when there is none.
std::string FindHelpPage();
// The same search from a given executable path, for tests.
std::string FindHelpPage(const std::string& executablePath,
                         const std::string& file = HelpPageFile(UiLanguage::Japanese));
// Where the search looks, in its order.
std::vector<std::string> HelpPageCandidates(
    const std::string& executablePath,
    const std::string& file = HelpPageFile(UiLanguage::Japanese));

}  // namespace pelmora
