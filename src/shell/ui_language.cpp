#include "shell/ui_language.h"

#include <filesystem>
#include <string_view>

namespace pelmora {
namespace {

// "en", "en_GB.UTF-8", "en@quot": the language part before territory, code set and modifier.
std::string_view LanguagePart(std::string_view name) {
    return name.substr(0, name.find_first_of("_.@"));
}

bool IsCLocale(std::string_view name) {
    const std::string_view language = LanguagePart(name);
    return language.empty() || language == "C" || language == "POSIX";
}

}  // namespace

UiLanguage UiLanguageFromEnvironment(const EnvironmentLookup& environment) {
    auto value = [&](const char* variable) { return environment(variable).value_or(""); };
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = value(variable);
        if (!locale.empty()) break;
    }
    if (IsCLocale(locale)) return UiLanguage::Japanese;

    const std::string languages = value("LANGUAGE");
    std::string_view preferences = languages.empty() ? locale : languages;
    while (!preferences.empty()) {
        const size_t colon = preferences.find(':');
        const std::string_view language = LanguagePart(preferences.substr(0, colon));
        if (language == "en") return UiLanguage::English;
        if (language == "ja") return UiLanguage::Japanese;
        if (colon == std::string_view::npos) break;
        preferences.remove_prefix(colon + 1);
    }
    return UiLanguage::Japanese;
}

std::vector<std::string> CatalogCandidates(const std::string& executablePath,
                                           const std::string& language) {
    namespace fs = std::filesystem;
    const fs::path prefix = fs::path(executablePath).parent_path().parent_path();
    const fs::path file =
        fs::path(language) / "LC_MESSAGES" / (std::string(kCatalogDomain) + ".mo");
    return {
        (prefix / "share" / "locale" / file).string(),
        (fs::path(PELMORA_BINARY_DIR) / "locale" / file).string(),
    };
}

}  // namespace pelmora
