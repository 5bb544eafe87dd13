// The program's side of the export module: the media export functions that the main window
// calls, each handing over to the module, which is loaded at the first call. Without a usable
// module every export ends in a failure that names the module and why it could not be used.

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include "app/export_module.h"
#include "shell/settings_location.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

std::string DynamicLoaderError() {
    const char* error = dlerror();
    return error ? error : "unknown error";
}

bool FromThisBuild(const ExportModule& module) {
    return std::strcmp(module.version, PELMORA_VERSION) == 0 &&
           module.playerSize == sizeof(HeadlessPlayer) &&
           module.optionsSize == sizeof(MediaExportOptions) &&
           module.resultSize == sizeof(ExportResult);
}

const LoadedExportModule& Loaded() {
    static const LoadedExportModule loaded =
        LoadExportModule(ExportModuleCandidates(CurrentExecutablePath()));
    return loaded;
}

const ExportModule* Module() {
    return Loaded().module;
}

}  // namespace

std::vector<std::string> ExportModuleCandidates(const std::string& executablePath) {
    const fs::path folder = fs::path(executablePath).parent_path();
    std::vector<std::string> candidates = {
        (folder / kExportModuleFile).string(),
        (folder / PELMORA_EXPORT_MODULE_INSTALLED_DIR / kExportModuleFile)
            .lexically_normal()
            .string(),
    };
    // The build tree's module serves only the build tree's programs (the tests): an installed
    // program never loads code from a folder that may not even be the system's.
    const std::string buildTree = fs::path(PELMORA_BINARY_DIR).lexically_normal().string() + "/";
    if (executablePath.compare(0, buildTree.size(), buildTree) == 0) {
        candidates.push_back(
            (fs::path(PELMORA_EXPORT_MODULE_BUILD_DIR) / kExportModuleFile).string());
    }
    return candidates;
}

std::string FindExportModule() {
    for (const std::string& path : ExportModuleCandidates(CurrentExecutablePath())) {
        std::error_code error;
        if (fs::exists(path, error)) return path;
    }
    return {};
}

LoadedExportModule LoadExportModule(const std::vector<std::string>& candidates) {
    LoadedExportModule loaded;
    for (const std::string& path : candidates) {
        std::error_code error;
        if (!fs::exists(path, error)) continue;
        // Kept loaded for the rest of the run; its own names stay out of the program's.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            loaded.failure = "the export module cannot be loaded: " + DynamicLoaderError();
            return loaded;
        }
        using Entry = const ExportModule* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(handle, kExportModuleEntry));
        const ExportModule* module = entry ? entry() : nullptr;
        if (!module || !FromThisBuild(*module)) {
            dlclose(handle);
            loaded.failure = "the export module " + path + " belongs to another build of Pelmora";
            return loaded;
        }
        loaded.module = module;
        return loaded;
    }
    loaded.failure =
        std::string("the export module ") + kExportModuleFile + " is missing (looked for";
    for (const std::string& path : candidates) loaded.failure += " " + path;
    loaded.failure += ")";
    return loaded;
}

// Without the module, every export goes the way of a media export, whose failure says what is
// missing: the AVI paths would need the module's ContainerForTarget to be told apart.
MediaContainer ContainerForTarget(const std::string& target) {
    return Module() ? Module()->containerForTarget(target) : MediaContainer::Matroska;
}

MediaExportOptions DefaultMediaOptions(MediaContainer container) {
    if (Module()) return Module()->defaultMediaOptions(container);
    MediaExportOptions options;
    options.container = container;
    return options;
}

bool OpenForMediaExport(HeadlessPlayer& headless, const std::string& path) {
    return Module() ? Module()->openForMediaExport(headless, path) : true;
}

ExportResult ExportMovieMedia(HeadlessPlayer& headless, const std::string& target,
                              const MediaExportOptions& options, ExportProgress* progress) {
    if (!Module()) return ExportResult{ExportFailure::NotConvertible, 0, Loaded().failure};
    return Module()->exportMovieMedia(headless, target, options, progress);
}

}  // namespace pelmora
