#include "app/tolvaned_options.h"

namespace tolvane {

TTolvanedArgs ParseTolvanedArguments(const QStringList& arguments) {
    TTolvanedArgs result;
    bool settingsGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            result.Help = true;
            return result;
        }
        if (argument == QLatin1String("--version")) {
            result.Version = true;
            return result;
        }
        QString value;
        if (argument == QLatin1String("--settings")) {
            if (++i >= arguments.size()) {
                result.Error = QStringLiteral("--settings needs a file");
                return result;
            }
            value = arguments[i];
        } else if (argument.startsWith(QLatin1String("--settings="))) {
            value = argument.mid(11);
        } else {
            result.Error = argument.startsWith(u'-')
                               ? QStringLiteral("unknown option '%1'").arg(argument)
                               : QStringLiteral("unexpected argument '%1'").arg(argument);
            return result;
        }
        if (settingsGiven) {
            result.Error = QStringLiteral("--settings given twice");
            return result;
        }
        if (value.isEmpty()) {
            result.Error = QStringLiteral("--settings needs a file");
            return result;
        }
        settingsGiven = true;
        result.SettingsFile = value;
    }
    return result;
}

QString TolvanedUsage() {
    return QStringLiteral(
        "Usage: tolvaned [--settings FILE]\n"
        "       tolvaned --help | --version\n"
        "Watches the router's internet line as an always-on service: the checks at the interval,\n"
        "the outage history, the reconnect watchdog, the hook, and the exports to Prometheus and\n"
        "MQTT. Meant to run under systemd (Type=notify); see tolvaned(8).\n"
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
