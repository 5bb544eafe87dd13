#pragma once
// The window's message catalog: installed at start when the user's locale asks for English.

#include <string>

#include "shell/ui_language.h"

namespace pelmora {

// Makes Tr() answer in the user's language. With a Japanese (or C) locale nothing is loaded and
// every text stays as the sources give it; so it does when the catalog cannot be found, which
// is said on stderr. Returns whether a catalog is in use.
bool InstallTranslations(const std::string& executablePath);

// English once a catalog is installed, Japanese otherwise.
UiLanguage CurrentUiLanguage();

}  // namespace pelmora
