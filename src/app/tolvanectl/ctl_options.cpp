#include "ctl_options.h"
#include "ctl_probe.h"
#include "ctl_watch.h"

#include "core/cp932.h"
#include "settings/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace tolvane::ctl {

QString CtlUsage() {
    return QStringLiteral(
        "Usage: tolvanectl [options] status|connect|disconnect\n"
        "       tolvanectl [--settings FILE] history [--since SPAN] [--json|--csv]\n"
        "       tolvanectl [options] watch [--json] [--interval SECONDS]\n"
        "       tolvanectl [--settings FILE] probe [--json] [--method M] [--targets LIST] [--count N]\n"
        "       tolvanectl --version | --help\n"
        "Checks, connects or disconnects the router's line through diag/line.cgi; history shows\n"
        "the recorded outages; watch prints the state and then each change (from the running\n"
        "meskudo when there is one); probe asks the internet beyond the router.\n"
        "\n"
        "  --settings FILE     read UserID, Password and IP from FILE, and the history beside it\n"
        "                      (default: meskudo's, beside this program or in ~/.config/tolvane\n"
        "                      as meskudo finds it, when it exists)\n"
        "  --address HOST[:PORT]  router address (default from the settings, else 192.168.0.1);\n"
        "                      an IPv6 address in brackets: [::1]:8080\n"
        "  --user NAME         administrator user ID (default from the settings, else root)\n"
        "  --password-stdin    read the password from the first line of standard input\n"
        "                      (at most 4096 bytes, UTF-8)\n"
        "  --json              print one JSON object (watch: one a line)\n"
        "  --since SPAN        history: the incidents since then: 24h, 7d, 30d, DAYSd, HOURSh or\n"
        "                      an ISO-8601 time (default 24h)\n"
        "  --csv               history: print the incidents as CSV\n"
        "  --interval SECONDS  watch: seconds between its own checks (default 10, 1 to 86400)\n"
        "  --method M          probe: auto, icmp, tcp or http (default from the settings)\n"
        "  --targets LIST      probe: addresses or names, comma-separated, host:port for tcp;\n"
        "                      for http the URL (default from the settings)\n"
        "  --count N           probe: rounds, a second apart (default 1)\n"
        "  --version           show the version\n"
        "  -h, --help          show this text\n"
        "\n"
        "Exit status: 0 success, 1 the router refused the request (status 400 or above),\n"
        "2 the request could not be made (or the history file could not be read), 64 wrong usage;\n"
        "for probe: 0 every round succeeded, 1 one did not, 2 one could not probe at all.\n");
}

QString CtlUsageError(const QString& error) {
    return QStringLiteral("tolvanectl: %1\nSee 'tolvanectl --help'.\n").arg(error);
}

namespace {

// Why the stored password in iniPath does not open, and how to mend it. The window says the
// same in Japanese; tolvanectl speaks English.
QString StoredPasswordProblem(const TRouterSettings& settings, const QString& iniPath) {
    using TKeyState = TDataProtection::TKeyState;
    const QString& key = settings.KeyFile;
    QString why;
    switch (settings.PasswordKey) {
    case TKeyState::OpenToOthers:
        why = QStringLiteral("the key file %1 can be read by group or others; make it readable by its "
                             "owner only: chmod 600 %1")
                  .arg(key);
        break;
    case TKeyState::SymbolicLink:
        why = QStringLiteral("the key file %1 is a symbolic link; put the real file in its place").arg(key);
        break;
    case TKeyState::Damaged:
        why = QStringLiteral("the key file %1 is not a regular file of 32 bytes; restore it from a backup")
                  .arg(key);
        break;
    case TKeyState::OtherOwner:
        why = QStringLiteral("the key file %1 belongs to another user; make it yours again: chown %2 %1")
                  .arg(key, qEnvironmentVariable("USER", QStringLiteral("USER")));
        break;
    case TKeyState::Unreadable:
    case TKeyState::CannotCreate:
        why =
            QStringLiteral("the key file %1 cannot be read; make it and its folder readable by you").arg(key);
        break;
    case TKeyState::NoKeyDir:
        why = QStringLiteral("neither HOME nor XDG_CONFIG_HOME is set, so there is no key file; set HOME");
        break;
    case TKeyState::Ok:
    case TKeyState::Missing:
        why = QStringLiteral("it was stored with another key (another user or machine, or a lost key "
                             "file %1); type the password again in meskudo")
                  .arg(key);
        break;
    }
    return QStringLiteral("the stored password in %1 cannot be opened: %2. Nothing was sent; give the "
                          "password with --password-stdin meanwhile")
        .arg(iniPath, why);
}

} // namespace

const char* CommandName(TCtlCommand command) {
    switch (command) {
    case TCtlCommand::Status:
        return "status";
    case TCtlCommand::Connect:
        return "connect";
    case TCtlCommand::Disconnect:
        return "disconnect";
    case TCtlCommand::History:
        return "history";
    case TCtlCommand::Watch:
        return "watch";
    case TCtlCommand::Probe:
        return "probe";
    }
    return "";
}

TCtlParse ParseCtlArguments(const QStringList& arguments) {
    TCtlParse result;
    TCtlOptions options;
    std::optional<TCtlCommand> command;
    bool intervalGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> value;
        if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        const auto takeValue = [&]() -> std::optional<QString> {
            if (value)
                return value;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            result.Help = true;
            return result;
        }
        if (name == QLatin1String("--version")) {
            result.Version = true;
            return result;
        }
        if (name == QLatin1String("--interval")) {
            if (const QString error = ReadInterval(takeValue(), options.IntervalSeconds); !error.isEmpty()) {
                result.Error = error;
                return result;
            }
            intervalGiven = true;
            continue;
        }
        if (QString error; ReadProbeOption(name, takeValue, options, error)) {
            if (!error.isEmpty()) {
                result.Error = error;
                return result;
            }
            continue;
        }
        if (name == QLatin1String("--json") || name == QLatin1String("--password-stdin") ||
            name == QLatin1String("--csv")) {
            if (value) {
                result.Error = QStringLiteral("%1 takes no value").arg(name);
                return result;
            }
            (name == QLatin1String("--json")  ? options.Json
             : name == QLatin1String("--csv") ? options.Csv
                                              : options.PasswordStdin) = true;
        } else if (name == QLatin1String("--since")) {
            if (const auto text = takeValue(); text && !text->isEmpty())
                options.Since = *text;
            else {
                result.Error = QStringLiteral("--since needs a value");
                return result;
            }
        } else if (name == QLatin1String("--settings") || name == QLatin1String("--address") ||
                   name == QLatin1String("--user")) {
            const auto text = takeValue();
            if (!text || (name != QLatin1String("--user") && text->isEmpty())) {
                result.Error = QStringLiteral("%1 needs a value").arg(name);
                return result;
            }
            if (name == QLatin1String("--settings"))
                options.SettingsFile = *text;
            else if (name == QLatin1String("--address"))
                options.Address = *text;
            else
                options.User = *text;
        } else if (name == QLatin1String("--password") || name.startsWith(QLatin1String("--password="))) {
            // Never echo what follows: it may be the password itself.
            result.Error =
                QStringLiteral("a password is not taken from the command line; use --password-stdin");
            return result;
        } else if (name.startsWith(u'-')) {
            result.Error = QStringLiteral("unknown option '%1'").arg(name);
            return result;
        } else {
            if (command) {
                result.Error = QStringLiteral("only one command may be given");
                return result;
            }
            if (name == QLatin1String("status"))
                command = TCtlCommand::Status;
            else if (name == QLatin1String("connect"))
                command = TCtlCommand::Connect;
            else if (name == QLatin1String("disconnect"))
                command = TCtlCommand::Disconnect;
            else if (name == QLatin1String("history"))
                command = TCtlCommand::History;
            else if (name == QLatin1String("watch"))
                command = TCtlCommand::Watch;
            else if (name == QLatin1String("probe"))
                command = TCtlCommand::Probe;
            else {
                result.Error = QStringLiteral("unknown command '%1'").arg(name);
                return result;
            }
        }
    }
    if (!command) {
        result.Error = QStringLiteral("no command given");
        return result;
    }
    if ((options.Csv || options.Since) && *command != TCtlCommand::History) {
        result.Error = QStringLiteral("--since and --csv belong to the history command");
        return result;
    }
    if (options.Csv && options.Json) {
        result.Error = QStringLiteral("--json and --csv exclude each other");
        return result;
    }
    options.Command = *command;
    if (intervalGiven && options.Command != TCtlCommand::Watch) {
        result.Error = QStringLiteral("--interval goes with watch only");
        return result;
    }
    if (const QString error = CheckProbeOptions(options); !error.isEmpty()) {
        result.Error = error;
        return result;
    }
    result.Options = options;
    return result;
}

std::optional<TRouterTarget> ResolveTarget(const TCtlOptions& options, const QString& defaultIni,
                                           const std::optional<QString>& stdinPassword, QString& error) {
    TRouterTarget target{QStringLiteral("192.168.0.1"), QStringLiteral("root"), QString(), QString()};
    QString iniPath = options.SettingsFile;
    if (!iniPath.isEmpty() && !QFileInfo(iniPath).isFile()) {
        error = QStringLiteral("settings file %1 does not exist").arg(iniPath);
        return std::nullopt;
    }
    if (iniPath.isEmpty() && QFileInfo(defaultIni).isFile())
        iniPath = defaultIni;
    if (!iniPath.isEmpty()) {
        // Read as if empty, it would send the built-in address and user instead.
        if (QFile file(iniPath); !file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("settings file %1 cannot be read: %2").arg(iniPath, file.errorString());
            return std::nullopt;
        }
        const TRouterSettings settings = ReadRouterSettings(iniPath);
        target.User = settings.UserId;
        target.Password = settings.Password;
        target.Address = settings.Ip;
        if (settings.PasswordUnreadable)
            target.PasswordProblem = StoredPasswordProblem(settings, iniPath);
    }
    if (options.Address)
        target.Address = *options.Address;
    if (options.User)
        target.User = *options.User;
    if (stdinPassword) {
        target.Password = *stdinPassword;
        target.PasswordProblem.clear();
    }
    return target;
}

QString FirstLine(const QByteArray& input) {
    const qsizetype end = input.indexOf('\n');
    QByteArray line = end < 0 ? input : input.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

TLineRead ReadFirstLine(std::FILE* in, qsizetype maxBytes) {
    TLineRead read;
    for (int c; (c = std::getc(in)) != EOF && c != '\n';) {
        // Room for a CR before the LF; anything beyond is a line too long.
        if (read.Line.size() > maxBytes) {
            read.TooLong = true;
            return read;
        }
        read.Line.append(static_cast<char>(c));
    }
    read.Failed = std::ferror(in) != 0;
    if (read.Line.endsWith('\r'))
        read.Line.chop(1);
    read.TooLong = read.Line.size() > maxBytes;
    return read;
}

std::optional<QString> PasswordFromLine(const QByteArray& line, QString& error) {
    if (line.contains('\0')) {
        error = QStringLiteral("the password on standard input holds a NUL byte; it cannot be sent as given");
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString password = decoder.decode(line);
    if (decoder.hasError()) {
        error =
            QStringLiteral("the password on standard input is not UTF-8 text; it cannot be sent as given");
        return std::nullopt;
    }
    if (!Utf8ToCp932Exact(line.toStdString())) {
        error = QStringLiteral("the password on standard input holds characters that the router's "
                               "character set (CP932) cannot hold; it cannot be sent as given");
        return std::nullopt;
    }
    return password;
}

QString UnsendableText(const TRouterTarget& target) {
    const auto sendable = [](const QString& text) {
        return Utf8ToCp932Exact(text.toStdString()).has_value();
    };
    const QString holds =
        QStringLiteral(" holds characters that the router's character set (CP932) cannot hold");
    if (!sendable(target.Address))
        return QStringLiteral("the router address \"%1\"").arg(target.Address) + holds;
    if (!sendable(target.User))
        return QStringLiteral("the user ID \"%1\"").arg(target.User) + holds;
    if (!sendable(target.Password))
        return QStringLiteral("the password") + holds;
    return {};
}

} // namespace tolvane::ctl
