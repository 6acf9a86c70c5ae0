#include "router/fresh_file.h"

namespace tolvane {

bool OpenFreshFile(QFile& file) {
    file.remove();
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

} // namespace tolvane
