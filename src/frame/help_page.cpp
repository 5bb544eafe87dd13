#include "frame/help_page.h"

#include <filesystem>
#include <system_error>

#include "shell/settings_location.h"

namespace pelmora {

std::string HelpPageFile(UiLanguage language) {
    return language == UiLanguage::English ? "index.en.html" : "index.html";
}

std::string FindHelpPage() {
    return FindHelpPage(CurrentExecutablePath());
}

std::vector<std::string> HelpPageCandidates(const std::string& executablePath,
                                            const std::string& file) {
    namespace fs = std::filesystem;
    const fs::path prefix = fs::path(executablePath).parent_path().parent_path();
    return {
        (prefix / "share" / "pelmora" / "help" / file).string(),
        (fs::path(PELMORA_SOURCE_DIR) / "res" / "help" / file).string(),
    };
}

std::string FindHelpPage(const std::string& executablePath, const std::string& file) {
    for (const std::string& candidate : HelpPageCandidates(executablePath, file)) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return {};
}

}  // namespace pelmora
