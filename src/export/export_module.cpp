// The entry of the exports' module: the programs load it only when an export is turned on,
// so that Qt Network, Qt HttpServer and libmosquitto cost nothing otherwise.
#include "export/export_module.h"
#include "export/export_hub.h"

extern "C" Q_DECL_EXPORT tolvane::TExporter*
tolvane_create_exporter(int interfaceVersion, const tolvane::TExportSettings* settings,
                        const tolvane::TBuildInfo* build, const tolvane::TExportCallbacks* callbacks) {
    if (interfaceVersion != tolvane::kExportInterfaceVersion)
        return nullptr;
    return new tolvane::TExportHub(*settings, *build, *callbacks);
}
