#include "app/meskudo_options.h"

#include "app/option_table.h"

#include <array>
#include <vector>

namespace tolvane {
namespace {

// The options QGuiApplication and QApplication read themselves, with one dash or two: left to Qt.
// A session manager restarts the program with -session, a user may choose -platform or -style.
constexpr std::array kQtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "name",          "title",
};
constexpr std::array kQtFlags = {"reverse", "widgetcount", "sync", "nograb", "dograb", "testability"};

QStringList BothDashes(const char* name) {
    return {u'-' + QLatin1String(name), QStringLiteral("--") + QLatin1String(name)};
}

} // namespace

TMeskudoArgs ParseMeskudoArguments(const QStringList& arguments) {
    TMeskudoArgs result;
    std::vector<TOption> options = {
        HelpOption(result.Help),
        VersionOption(result.Version),
        // "-style=fusion" carries its value; so does the QML debugger's only form.
        {BothDashes("style"), TOptionValue::NextOrJoined, "needs a value", false, {}},
        {BothDashes("stylesheet"), TOptionValue::Next, "needs a value", false, {}},
        {BothDashes("qmljsdebugger"), TOptionValue::Joined, "needs a value", false, {}},
    };
    for (const char* name : kQtOptionsWithValue)
        options.push_back({BothDashes(name), TOptionValue::Next, "needs a value", false, {}});
    for (const char* name : kQtFlags)
        options.push_back({BothDashes(name), TOptionValue::None, "", false, {}});
    result.Error = ReadOptions(options, arguments);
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
