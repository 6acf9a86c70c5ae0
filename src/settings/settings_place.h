#pragma once

#include <QString>
#include <QStringList>

namespace tolvane {

// What decides where a program keeps its settings file. A program in a folder of the user's
// own keeps it beside itself (the per-user install); one the package put into the system's
// program folder, or one in a folder the user may not write to, keeps it in the user's
// configuration folder.
struct TSettingsPlace {
    QString PackagedProgramDir; // where the package puts the programs (/usr/bin); empty: none
    QString ConfigDir;          // $XDG_CONFIG_HOME/tolvane or ~/.config/tolvane; empty: none
    uint User = 0;              // whose own a program folder must be
};

// The running user's: the package's program folder as built, DefaultKeyDir(), the effective
// user id.
TSettingsPlace DefaultSettingsPlace();

// The executable's directory + its base name + ".ini".
QString SettingsFileBeside(const QString& executablePath);

// SettingsFileBeside when the program's folder is not the packaged one and either belongs to
// place.User and can be written, or already holds a settings file that can be written; else
// the same file name in place.ConfigDir (beside the program when there is no ConfigDir).
QString SettingsFilePathFor(const QString& executablePath, const TSettingsPlace& place);
// Where the settings live: the rule above for the running user.
QString SettingsFilePathFor(const QString& executablePath);

// Makes the settings file's folder (mode 0700, with any missing parents) when it is not there,
// so that the lock, the history and the saved settings have a place from the start; false
// when it cannot be made.
bool MakeSettingsFolder(const QString& settingsFile);

// [History] File: where the outage history is kept instead of beside the settings file (a
// relative path is taken from the settings file's folder). Empty when not set.
QString ReadHistoryFileSetting(const QString& iniPath);

// The help document: the executable's base name + ".html", beside it, or where the package
// puts it (../share/tolvane from the program's folder) when it is not beside it.
QString HelpDocumentFor(const QString& executablePath);

// Where a program's loadable modules are looked for, in order, from the program's folder: the
// folder itself (a per-user install, the build), the package's ../lib/<multiarch>/tolvane, and
// ../lib/tolvane.
QStringList ModuleFolders(const QString& programDir);
// The module's path in the first of the folders that holds it; empty when none does.
QString FindModule(const QString& fileName, const QStringList& folders);

// A module's entry point and the file it came from.
struct TModuleEntry {
    QFunctionPointer Entry = nullptr;
    QString Path;
};
// Loads the module fileName from moduleDir (empty: ModuleFolders of the running program) and
// resolves its entry point symbol. The module stays loaded for the rest of the run (the code of
// what it makes lives there). No entry, with the reason in *error, when the module is missing,
// cannot be loaded or lacks the symbol; what names the module in that reason.
TModuleEntry LoadModuleEntry(const char* fileName, const char* symbol, const QString& what,
                             const QString& moduleDir, QString* error);

} // namespace tolvane
