#pragma once

#include "settings/settings_keys.h"

#include <QString>

namespace tolvane {

// Reads [Metrics] and [Mqtt] (missing file or key: the defaults). keyDir is the folder of the
// per-user password key; empty means the user's default.
TExportSettings ReadExportSettings(const QString& iniPath, const QString& keyDir = {});

// A node id as Home Assistant and the topics take it: every character outside
// [a-zA-Z0-9_-] becomes '_'; empty stays empty.
QString SanitisedNodeId(const QString& text);

// [Settings] PasswordFile, empty when not set.
QString ReadPasswordFileSetting(const QString& iniPath);

} // namespace tolvane
