#pragma once

#include <QString>
#include <QStringList>

namespace tolvane {

// What tolvaned's command line asks for, read before anything else happens.
struct TTolvanedArgs {
    bool Help = false;
    bool Version = false;
    QString SettingsFile; // empty: the default place
    QString Error;        // a usage error: nothing may start
};

// arguments without the program's name.
TTolvanedArgs ParseTolvanedArguments(const QStringList& arguments);
QString TolvanedUsage();
QString TolvanedUsageError(const QString& error);

} // namespace tolvane
