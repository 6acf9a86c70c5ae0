#pragma once

#include <QString>
#include <QStringList>

namespace tolvane {

// What meskudo's command line asks for. It is read before anything else happens: --help and
// --version print and end, and a wrong argument ends the run before the program starts.
struct TMeskudoArgs {
    bool Help = false;
    bool Version = false;
    QString Error; // a usage error: nothing may start
};

// arguments without the program's name. Qt's own options (-platform, -display, -session ...)
// are left to Qt.
TMeskudoArgs ParseMeskudoArguments(const QStringList& arguments);
QString MeskudoUsage();
// What a usage error prints: the one error, and where the usage is.
QString MeskudoUsageError(const QString& error);

} // namespace tolvane
