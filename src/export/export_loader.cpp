#include "export/export_module.h"
#include "settings/settings_place.h"

#include <QCoreApplication>
#include <QLibrary>

namespace tolvane {

std::unique_ptr<TExporter> LoadExporter(const TExportSettings& settings, const TBuildInfo& build,
                                        const TExportCallbacks& callbacks, QString* error,
                                        const QString& moduleDir) {
    const QStringList folders = moduleDir.isEmpty()
                                    ? ModuleFolders(QCoreApplication::applicationDirPath())
                                    : QStringList{moduleDir};
    const QString path = FindModule(QLatin1String(kExportModuleName), folders);
    if (path.isEmpty()) {
        *error = QStringLiteral("the exports' module %1 is not in %2")
                     .arg(QLatin1String(kExportModuleName), folders.join(QStringLiteral(" nor ")));
        return nullptr;
    }
    // Never unloaded: the exporter's code lives there (QLibrary leaves it loaded when it goes).
    QLibrary library(path);
    if (!library.load()) {
        *error = QStringLiteral("cannot load %1: %2").arg(path, library.errorString());
        return nullptr;
    }
    const auto create = reinterpret_cast<TCreateExporter>(library.resolve(kExportFactoryName));
    if (!create) {
        *error = QStringLiteral("%1 has no %2").arg(path, QLatin1String(kExportFactoryName));
        return nullptr;
    }
    std::unique_ptr<TExporter> exporter(create(kExportInterfaceVersion, &settings, &build, &callbacks));
    if (!exporter)
        *error = QStringLiteral("%1 was built for another version of the program").arg(path);
    return exporter;
}

} // namespace tolvane
