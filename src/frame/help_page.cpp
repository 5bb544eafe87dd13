#include "frame/help_page.h"

#include <filesystem>
#include <system_error>

#include "shell/settings_location.h"

namespace pelmora {

std::string FindHelpPage() {
    return FindHelpPage(CurrentExecutablePath());
}

std::string FindHelpPage(const std::string& executablePath) {
    namespace fs = std::filesystem;
    const fs::path prefix = fs::path(executablePath).parent_path().parent_path();
    const fs::path candidates[] = {
        prefix / "share" / "pelmora" / "help" / "index.html",
        fs::path(PELMORA_SOURCE_DIR) / "res" / "help" / "index.html",
    };
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return candidate.string();
    }
    return {};
}

}  // namespace pelmora
