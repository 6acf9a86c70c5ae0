#include "router/fresh_file.h"

#include <cerrno>

namespace tolvane {

bool OpenFreshFile(QFile& file, int* error) {
    file.remove();
    errno = 0;
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return true;
    // QFile keeps only a text; the open's own number is still there.
    if (error)
        *error = errno != 0 ? errno : EIO;
    return false;
}

} // namespace tolvane
