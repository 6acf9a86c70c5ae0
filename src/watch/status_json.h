#pragma once

#include "core/check_outcome.h"

#include <QByteArray>

namespace tolvane {

// A check's outcome as the one-line JSON object `tolvanectl --json status` prints (without
// its line end), so that a script reads both the same way.
QByteArray StatusJson(const TCheckOutcome& check);

} // namespace tolvane
