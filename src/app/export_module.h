#pragma once
// The exports into Matroska, MP4 and WebM live in a module of their own, loaded at the first
// export: only the module maps libavformat, libswresample and the network and container
// libraries that come with them, so a program that only plays movies never loads them. The
// module takes the program's own engine (HeadlessPlayer and the rest) from the program itself.

#include <string>
#include <vector>

#include "movie/media_export.h"

namespace pelmora {

inline constexpr const char* kExportModuleFile = "pelmora-export.so";
inline constexpr const char* kExportModuleEntry = "pelmora_export_module";

// What the module hands the program. The two share these types only when they come from the
// same build: the version and the sizes tell a module of another build.
struct ExportModule {
    const char* version;
    size_t playerSize;
    size_t optionsSize;
    size_t resultSize;
    MediaContainer (*containerForTarget)(const std::string& target);
    MediaExportOptions (*defaultMediaOptions)(MediaContainer container);
    bool (*openForMediaExport)(HeadlessPlayer& headless, const std::string& path);
    ExportResult (*exportMovieMedia)(HeadlessPlayer& headless, const std::string& target,
                                     const MediaExportOptions& options, ExportProgress* progress);
};

// Where the program at `executablePath` looks for the module, in order: beside itself, where
// the installation puts it (relative to the program), and, for a program of the build tree
// only, the build tree's.
std::vector<std::string> ExportModuleCandidates(const std::string& executablePath);

// The first of the candidates that exists; empty when none does.
std::string FindExportModule();

struct LoadedExportModule {
    const ExportModule* module = nullptr;
    std::string failure;  // why no candidate could be used
};

// The first candidate that loads and comes from this build. A module that cannot be used is
// never called.
LoadedExportModule LoadExportModule(const std::vector<std::string>& candidates);

}  // namespace pelmora
