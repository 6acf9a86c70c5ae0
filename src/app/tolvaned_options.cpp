#include "app/tolvaned_options.h"

#include "app/option_table.h"

namespace tolvane {

TTolvanedArgs ParseTolvanedArguments(const QStringList& arguments) {
    TTolvanedArgs result;
    bool settingsGiven = false;
    const TOption options[] = {
        HelpOption(result.Help),
        VersionOption(result.Version),
        {{"--settings"},
         TOptionValue::NextOrJoined,
         "needs a file",
         false,
         [&](const QString&, const QString& value) {
             if (settingsGiven)
                 return QStringLiteral("--settings given twice");
             if (value.isEmpty())
                 return QStringLiteral("--settings needs a file");
             settingsGiven = true;
             result.SettingsFile = value;
             return QString();
         }},
    };
    result.Error = ReadOptions(options, arguments);
    return result;
}

QString TolvanedUsage() {
    return QStringLiteral(
        "Usage: tolvaned [--settings FILE]\n"
        "       tolvaned --help | --version\n"
        "Watches the router's internet line as an always-on service: the checks at the interval,\n"
        "the outage history, the reconnect watchdog, the hook, probing the internet beyond the\n"
        "router when [Reachability] says so, and the exports to Prometheus and MQTT. Meant to run\n"
        "under systemd (Type=notify); see tolvaned(8).\n"
        "\n"
        "  --settings FILE     the settings file (meskudo's format); default: tolvaned.ini beside\n"
        "                      the program, or in ~/.config/tolvane when the program's folder is\n"
        "                      not the user's own (as /usr/bin). It must exist.\n"
        "  --version           show the version\n"
        "  -h, --help          show this text\n"
        "\n"
        "Signals: SIGTERM or SIGINT end it; SIGHUP reads the settings again.\n"
        "Exit status: 0 ended by a signal; 1 another tolvaned keeps the history, or it could not go\n"
        "on; 64 wrong usage or bad settings (nothing was sent to the router).\n");
}

QString TolvanedUsageError(const QString& error) {
    return QStringLiteral("tolvaned: %1\nSee 'tolvaned --help'.\n").arg(error);
}

} // namespace tolvane
