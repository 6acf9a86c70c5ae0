#pragma once

#include <QFile>

namespace tolvane {

// Creates the file named by file.fileName() anew and opens it for writing. Whatever was at
// the path is removed first (a removal that fails is ignored); a symbolic link planted
// there is removed itself, never written through, and the new file is created exclusively,
// so a link planted again in between makes the open fail instead. When it fails, error (if
// given) is the system's error number.
bool OpenFreshFile(QFile& file, int* error = nullptr);

} // namespace tolvane
