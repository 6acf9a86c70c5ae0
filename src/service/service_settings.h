#pragma once

#include "settings/feature_settings.h"
#include "settings/settings.h"

#include <QString>
#include <QStringList>

namespace tolvane {

// What the always-on service reads from its settings file: the same file, sections and keys
// as the window's, read by the same loader; the window's own keys (its place, the toolbars)
// are read and left unused.
struct TServiceSettings {
    TSettingsFileState FileState = TSettingsFileState::Missing;
    QString UserId;
    QString Password; // the settings' own, opened from its protected form
    QString Ip;
    QString TimerText;
    TFeatureSettings Features;
    TExportSettings Exports;
    QString PasswordFile; // [Settings] PasswordFile
    QString HistoryFile;  // the history's path (beside the settings unless [History] File names one)
    QStringList Messages; // what the loader had to say (a password that does not open ...)
};

// keyDir: the folder of the per-user password key; empty means the user's default.
TServiceSettings ReadServiceSettings(const QString& iniPath, const QString& keyDir = {});

} // namespace tolvane
