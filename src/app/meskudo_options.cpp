#include "app/meskudo_options.h"

#include <algorithm>
#include <array>

namespace tolvane {
namespace {

// The options QGuiApplication and QApplication read themselves (with one dash or two); a
// session manager restarts the program with -session, a user may choose -platform or -style.
constexpr std::array kQtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "name",          "title",
};
constexpr std::array kQtFlags = {"reverse", "widgetcount", "sync", "nograb", "dograb", "testability"};

// The option's name without its leading dashes, when it is one of Qt's; empty otherwise.
QString QtOptionName(const QString& argument) {
    if (!argument.startsWith(u'-'))
        return {};
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    if (const qsizetype eq = name.indexOf(u'='); eq > 0) // "-style=fusion": the value comes with it
        return name.left(eq) == QLatin1String("qmljsdebugger") || name.left(eq) == QLatin1String("style")
                   ? name
                   : QString();
    const auto is = [&name](const char* known) { return name == QLatin1String(known); };
    if (std::any_of(kQtOptionsWithValue.begin(), kQtOptionsWithValue.end(), is) ||
        std::any_of(kQtFlags.begin(), kQtFlags.end(), is))
        return name;
    return {};
}

bool TakesValue(const QString& qtOption) {
    return std::any_of(kQtOptionsWithValue.begin(), kQtOptionsWithValue.end(),
                       [&qtOption](const char* known) { return qtOption == QLatin1String(known); });
}

} // namespace

TMeskudoArgs ParseMeskudoArguments(const QStringList& arguments) {
    TMeskudoArgs result;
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
        if (const QString qt = QtOptionName(argument); !qt.isEmpty()) {
            if (TakesValue(qt) && ++i >= arguments.size()) {
                result.Error = QStringLiteral("%1 needs a value").arg(argument);
                return result;
            }
            continue;
        }
        result.Error = argument.startsWith(u'-') ? QStringLiteral("unknown option '%1'").arg(argument)
                                                 : QStringLiteral("unexpected argument '%1'").arg(argument);
        return result;
    }
    return result;
}

QString MeskudoUsage() {
    return QStringLiteral(
        "Usage: meskudo [--help | --version]\n"
        "Watches and switches the router's internet line from the desktop: the line state in its\n"
        "window, title and tray icon, connect and disconnect on command, a log of every answer.\n"
        "Its settings are meskudo.ini beside the program, or in ~/.config/tolvane when the\n"
        "program's folder is not the user's own (as /usr/bin); one meskudo runs per user.\n"
        "\n"
        "  --version           show the version\n"
        "  -h, --help          show this text\n"
        "\n"
        "Qt's own options (-platform NAME, -display DISPLAY, -style NAME, -session ID ...) are\n"
        "passed to Qt.\n"
        "Exit status: 0 ended, or handed over to the meskudo already running; 1 another one runs\n"
        "and could not be asked; 64 wrong usage.\n");
}

QString MeskudoUsageError(const QString& error) {
    return QStringLiteral("meskudo: %1\nSee 'meskudo --help'.\n").arg(error);
}

} // namespace tolvane
