/*
 * Switches the program's texts from Japanese to English when the environment asks for it.
 * InstallTranslations looks for a catalog file, hands it to wx through a loader tied to that one
 * path, and installs the result as the global wxTranslations object. That global is the only
 * state: CurrentUiLanguage reads the language from whether it exists, so it answers Japanese until
 * an install has succeeded.
 */
#include "frame/translations.h"

#include <wx/arrstr.h>
#include <wx/translation.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "shell/ui_language.h"
#include "wx/wx_text.h"

namespace pelmora {
namespace {

constexpr const char* kEnglish = "en";

// wx's own loader looks where wx was installed, not beside the program nor in its build tree,
// and goes by a locale wx never set: this one reads exactly the file found.
class CatalogFileLoader final : public wxTranslationsLoader {
  public:
    explicit CatalogFileLoader(std::string path) : m_path(std::move(path)) {}

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& language) override {
        if (domain != kCatalogDomain || language != kEnglish) return nullptr;
        return wxMsgCatalog::CreateFromFile(PathToWx(m_path), domain);
    }
    wxArrayString GetAvailableTranslations(const wxString& domain) const override {
        wxArrayString languages;
        if (domain == kCatalogDomain) languages.Add(kEnglish);
        return languages;
    }

  private:
    std::string m_path;
};

std::string FindCatalog(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        // The error_code overload does not throw, so a path that is missing or cannot be examined
        // just passes the search on to the next candidate.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return {};
}

}  // namespace

UiLanguage CurrentUiLanguage() {
    return wxTranslations::Get() ? UiLanguage::English : UiLanguage::Japanese;
}

bool InstallTranslations(const std::string& executablePath) {
    if (UiLanguageFromEnvironment(SystemEnvironment) != UiLanguage::English) return false;
    const std::vector<std::string> candidates = CatalogCandidates(executablePath, kEnglish);
    const std::string catalog = FindCatalog(candidates);
    if (catalog.empty()) {
        std::fprintf(stderr,
                     "pelmora: no English message catalog, the texts stay Japanese "
                     "(looked for %s)\n",
                     candidates.front().c_str());
        return false;
    }
    auto* translations = new wxTranslations;
    translations->SetLoader(new CatalogFileLoader(catalog));
    translations->SetLanguage(kEnglish);
    // wx owns the object from here on, and the object owns its loader, so neither is deleted here.
    wxTranslations::Set(translations);
    // The message ids are Japanese. Without this argument wx takes them for English and would see
    // no need of a catalog for "en".
    if (translations->AddCatalog(kCatalogDomain, wxLANGUAGE_JAPANESE)) return true;
    std::fprintf(stderr,
                 "pelmora: the message catalog %s cannot be read, the texts stay "
                 "Japanese\n",
                 catalog.c_str());
    // Deletes the object installed above, so that CurrentUiLanguage goes back to Japanese,
    // matching the texts shown.
    wxTranslations::Set(nullptr);
    return false;
}

}  // namespace pelmora
