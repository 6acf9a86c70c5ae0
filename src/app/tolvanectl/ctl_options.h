#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane::ctl {

enum class TCtlCommand { Status, Connect, Disconnect, Watch };

struct TCtlOptions {
    QString SettingsFile; // empty: meskudo.ini beside the executable, when it exists
    std::optional<QString> Address;
    std::optional<QString> User;
    bool PasswordStdin = false;
    bool Json = false;
    TCtlCommand Command = TCtlCommand::Status;
    int IntervalSeconds = 10; // watch: seconds between the checks it makes itself
};

struct TCtlParse {
    std::optional<TCtlOptions> Options; // empty on error or help
    bool Help = false;
    bool Version = false;
    QString Error;
};

TCtlParse ParseCtlArguments(const QStringList& arguments);
QString CtlUsage();
const char* CommandName(TCtlCommand command);

// Address, user and password as UTF-8 texts, ready to convert for the router.
struct TRouterTarget {
    QString Address;
    QString User;
    QString Password;
    QString Notice; // something the user should know (a stored password that did not open)
};

// Settings file first (the one given, else defaultIni when it exists), options over it,
// built-in defaults where neither says anything. stdinPassword is the first line of
// standard input when --password-stdin was given. Empty with error when the named
// settings file does not exist.
std::optional<TRouterTarget> ResolveTarget(const TCtlOptions& options, const QString& defaultIni,
                                           const std::optional<QString>& stdinPassword, QString& error);

// The first line of text without its line end (LF or CR LF).
QString FirstLine(const QByteArray& input);

} // namespace tolvane::ctl
