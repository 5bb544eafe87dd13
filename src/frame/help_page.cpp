#include "frame/help_page.h"

#include <filesystem>
#include <system_error>

#include "app/shell/settings_location.h"

namespace pelmora {

std::string FindHelpPage() {
    return FindHelpPage(CurrentExecutablePath());
}

std::string FindHelpPage(const std::string& executablePath) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(executablePath).parent_path();
    const fs::path candidates[] = {
        folder / ".." / "share" / "pelmora" / "help" / "index.html",
        fs::path(PELMORA_SOURCE_DIR) / "res" / "help" / "index.html",
    };
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error))
            return fs::weakly_canonical(candidate, error).string();
    }
    return {};
}

}  // namespace pelmora
