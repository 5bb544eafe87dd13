#pragma once
// Which language the window speaks and where its message catalog lies. The texts in the
// sources are the Japanese ones (and a few English labels); an English catalog translates them
// when the user's locale asks for English. Toolkit-free, so the rules are tested without wx.

#include <string>
#include <vector>

#include "shell/settings_location.h"

namespace pelmora {

enum class UiLanguage { Japanese, English };

// As gettext reads the environment: with the C (or POSIX) locale nothing is translated;
// otherwise LANGUAGE, a list of languages in order of preference, goes before the locale
// named by LC_ALL, LC_MESSAGES or LANG (the first one set). English is chosen when the first
// of them that names Japanese or English names English.
UiLanguage UiLanguageFromEnvironment(const EnvironmentLookup& environment);

inline constexpr const char* kCatalogDomain = "pelmora";

// Where the English catalog may lie, in the order searched: share/locale beside an installed
// program, then the build tree's locale folder.
std::vector<std::string> CatalogCandidates(const std::string& executablePath,
                                           const std::string& language);

}  // namespace pelmora
