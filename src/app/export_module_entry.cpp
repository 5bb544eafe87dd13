// The entry point of the export module, pelmora-export.so: the real exports, as this build
// compiled them.

#include "app/export_module.h"

extern "C" __attribute__((visibility("default"))) const pelmora::ExportModule*
pelmora_export_module() {
    static const pelmora::ExportModule module{PELMORA_VERSION,
                                              sizeof(pelmora::HeadlessPlayer),
                                              sizeof(pelmora::MediaExportOptions),
                                              sizeof(pelmora::ExportResult),
                                              &pelmora::ContainerForTarget,
                                              &pelmora::DefaultMediaOptions,
                                              &pelmora::OpenForMediaExport,
                                              &pelmora::ExportMovieMedia};
    return &module;
}
