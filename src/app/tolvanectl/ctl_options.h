#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace tolvane::ctl {

enum class TCtlCommand { Status, Connect, Disconnect, History, Watch, Probe };

struct TCtlOptions {
    QString SettingsFile; // empty: meskudo.ini beside the executable, when it exists
    std::optional<QString> Address;
    std::optional<QString> User;
    bool PasswordStdin = false;
    bool Json = false;
    bool Csv = false;             // history
    bool Quality = false;         // history --csv: the minutes of quality instead of the incidents
    std::optional<QString> Since; // history
    TCtlCommand Command = TCtlCommand::Status;
    int IntervalSeconds = 10;            // watch: seconds between the checks it makes itself
    std::optional<QString> ProbeMethod;  // probe: instead of [Reachability] Method
    std::optional<QString> ProbeTargets; // probe: instead of Targets (HttpUrl for http)
    std::optional<int> ProbeCount;       // probe: rounds (1 when not given)
    bool Probe = false;                  // status: one round of probing the internet too
};

struct TCtlParse {
    std::optional<TCtlOptions> Options; // empty on error or help
    bool Help = false;
    bool Version = false;
    QString Error;
};

TCtlParse ParseCtlArguments(const QStringList& arguments);
QString CtlUsage();
// What a usage error prints: the one error, and where the usage is.
QString CtlUsageError(const QString& error);
const char* CommandName(TCtlCommand command);

// Address, user and password as UTF-8 texts, ready to convert for the router.
struct TRouterTarget {
    QString Address;
    QString User;
    QString Password;
    // Why the stored password cannot be used (its key file refused, or another key): the
    // request must not go out without it. Empty when there is none to open or it opened.
    QString PasswordProblem;
};

// Settings file first (the one given, else defaultIni when it exists), options over it,
// built-in defaults where neither says anything. stdinPassword is the first line of
// standard input when --password-stdin was given; it stands in for a stored password that
// does not open. Empty with error when the named
// settings file does not exist, or a settings file that exists cannot be read.
std::optional<TRouterTarget> ResolveTarget(const TCtlOptions& options, const QString& defaultIni,
                                           const std::optional<QString>& stdinPassword, QString& error);

// The first line of text without its line end (LF or CR LF).
QString FirstLine(const QByteArray& input);

// The longest password line --password-stdin takes, in bytes without its line end.
inline constexpr qsizetype kMaxPasswordLine = 4096;

struct TLineRead {
    QByteArray Line; // without its line end (LF or CR LF)
    bool TooLong = false;
    bool Failed = false;
};
// Reads the first line of the stream, never more than maxBytes of it and its line end.
TLineRead ReadFirstLine(std::FILE* in, qsizetype maxBytes);

// The password in a line from standard input, or empty with error when it cannot be sent as
// given: a NUL, bytes that are not UTF-8, characters that CP932 cannot hold.
std::optional<QString> PasswordFromLine(const QByteArray& line, QString& error);

// Empty when the address, user and password can go to the router as they are (CP932);
// otherwise what is wrong. Never names the password itself.
QString UnsendableText(const TRouterTarget& target);

} // namespace tolvane::ctl
