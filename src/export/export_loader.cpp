#include "export/export_module.h"
#include "settings/settings_place.h"

namespace tolvane {

std::unique_ptr<TExporter> LoadExporter(const TExportSettings& settings, const TBuildInfo& build,
                                        const TExportCallbacks& callbacks, QString* error,
                                        const QString& moduleDir) {
    const TModuleEntry module = LoadModuleEntry(kExportModuleName, kExportFactoryName,
                                                QStringLiteral("the exports' module"), moduleDir, error);
    const auto create = reinterpret_cast<TCreateExporter>(module.Entry);
    if (!create)
        return nullptr;
    std::unique_ptr<TExporter> exporter(create(kExportInterfaceVersion, &settings, &build, &callbacks));
    if (!exporter)
        *error = QStringLiteral("%1 was built for another version of the program").arg(module.Path);
    return exporter;
}

} // namespace tolvane
