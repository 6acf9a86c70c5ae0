#include "settings/settings_place.h"

#include "settings/data_protection.h"
#include "settings/profile_file.h"
#include "settings/settings.h"
#include "settings/settings_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

bool CanWrite(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool OwnedBy(const QString& path, uint user) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid == user;
}

bool SameFolder(const QString& a, const QString& b) {
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

TSettingsPlace DefaultSettingsPlace() {
    return {QString::fromUtf8(TOLVANE_PACKAGED_PROGRAM_DIR), DefaultKeyDir(), ::geteuid()};
}

QString SettingsFileBeside(const QString& executablePath) {
    const QFileInfo info(executablePath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".ini"));
}

QString SettingsFilePathFor(const QString& executablePath, const TSettingsPlace& place) {
    const QString beside = SettingsFileBeside(executablePath);
    const QString folder = QFileInfo(beside).absolutePath();
    const bool packaged = !place.PackagedProgramDir.isEmpty() && SameFolder(folder, place.PackagedProgramDir);
    if (!packaged) {
        if (OwnedBy(folder, place.User) && CanWrite(folder))
            return beside;
        // A file set up beside a program in a folder that is not the user's (written in place).
        if (QFileInfo(beside).isFile() && CanWrite(beside))
            return beside;
    }
    if (place.ConfigDir.isEmpty())
        return beside;
    return QDir(place.ConfigDir).filePath(QFileInfo(beside).fileName());
}

QString SettingsFilePathFor(const QString& executablePath) {
    return SettingsFilePathFor(executablePath, DefaultSettingsPlace());
}

bool MakeSettingsFolder(const QString& settingsFile) {
    const QString folder = QFileInfo(settingsFile).absolutePath();
    return QFileInfo(folder).isDir() || MakePrivateFolder(folder);
}

QString ReadHistoryFileSetting(const QString& iniPath) {
    const settings_keys::TKey& key = settings_keys::Key(settings_keys::TKeyId::HistoryFile);
    const QString value = TProfileFile::Load(iniPath)
                              .ReadString(key.Section, key.Name,
                                          QString::fromUtf8(key.TextDefault().data(),
                                                            static_cast<qsizetype>(key.TextDefault().size())))
                              .trimmed();
    if (value.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(iniPath).absoluteDir().filePath(value));
}

QString HelpDocumentFor(const QString& executablePath) {
    const QFileInfo program(executablePath);
    const QString name = program.completeBaseName() + QStringLiteral(".html");
    const QString beside = program.absoluteDir().filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    const QString packaged = QDir::cleanPath(
        program.absoluteDir().filePath(QStringLiteral(TOLVANE_PACKAGED_DATA_FROM_PROGRAM "/") + name));
    return QFileInfo::exists(packaged) ? packaged : beside;
}

QStringList ModuleFolders(const QString& programDir) {
    const QDir program(programDir);
    return {QDir::cleanPath(programDir),
            QDir::cleanPath(program.filePath(QStringLiteral(TOLVANE_PACKAGED_MODULES_FROM_PROGRAM))),
            QDir::cleanPath(program.filePath(QStringLiteral("../lib/tolvane")))};
}

QString FindModule(const QString& fileName, const QStringList& folders) {
    for (const QString& folder : folders) {
        const QString candidate = QDir(folder).filePath(fileName);
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

TModuleEntry LoadModuleEntry(const char* fileName, const char* symbol, const QString& what,
                             const QString& moduleDir, QString* error) {
    const QStringList folders =
        moduleDir.isEmpty() ? ModuleFolders(QCoreApplication::applicationDirPath()) : QStringList{moduleDir};
    TModuleEntry found;
    found.Path = FindModule(QLatin1String(fileName), folders);
    if (found.Path.isEmpty()) {
        *error = QStringLiteral("%1 %2 is not in %3")
                     .arg(what, QLatin1String(fileName), folders.join(QStringLiteral(" nor ")));
        return found;
    }
    // QLibrary leaves the module loaded when it goes.
    QLibrary library(found.Path);
    if (!library.load()) {
        *error = QStringLiteral("cannot load %1: %2").arg(found.Path, library.errorString());
        return found;
    }
    found.Entry = library.resolve(symbol);
    if (!found.Entry)
        *error = QStringLiteral("%1 has no %2").arg(found.Path, QLatin1String(symbol));
    return found;
}

} // namespace tolvane
