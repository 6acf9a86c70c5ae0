#pragma once

#include "export/export_interface.h"
#include "export/metrics_text.h"
#include "settings/export_settings.h"

#include <QString>

#include <memory>

namespace tolvane {

// The module's file name, found beside the program or in a library folder (ModuleFolders).
inline constexpr char kExportModuleName[] = "tolvane-export.so";
inline constexpr char kExportFactoryName[] = "tolvane_create_exporter";

using TCreateExporter = TExporter* (*)(int interfaceVersion, const TExportSettings* settings,
                                       const TBuildInfo* build, const TExportCallbacks* callbacks);

// Loads the exports' module and makes the exporter for the settings; nothing, with the reason
// in *error, when the module is missing, cannot be loaded or was built for another interface.
// moduleDir: where to look; empty means ModuleFolders of the running program. The module
// stays loaded for the rest of the run. Call it only when settings.AnyOn().
std::unique_ptr<TExporter> LoadExporter(const TExportSettings& settings, const TBuildInfo& build,
                                        const TExportCallbacks& callbacks, QString* error,
                                        const QString& moduleDir = {});

} // namespace tolvane
