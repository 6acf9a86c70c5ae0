#include "ctl_options.h"
#include "ctl_probe.h"

#include "core/cp932.h"
#include "probe/probe_types.h"
#include "settings/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>

namespace tolvane::ctl {

namespace {

// What the command line has said so far.
struct TReading {
    TCtlOptions Options;
    bool Help = false;
    bool Version = false;
};

enum class TValue {
    None,    // a flag: "--json=yes" is wrong
    Needed,  // after '=' or the next word, whatever that looks like
    Ignored, // after '=' left alone, the next word not taken
};

// Reads an option's value (empty for the others) into the reading; the error, else empty.
using TReader = QString (*)(TReading& reading, const QString& name, const QString& value);

struct TOption {
    const char* Name;
    const char* Short;    // another name, or nullptr
    const char* Argument; // what the value is called in the usage, or nullptr
    const char* Help;     // its lines in the usage; nullptr: not shown there
    TValue Value;
    TReader Read;
};

QString NeedsValue(const QString& name) {
    return QStringLiteral("%1 needs a value").arg(name);
}

template <auto Flag> QString SetFlag(TReading& reading, const QString&, const QString&) {
    reading.Options.*Flag = true;
    return {};
}

template <auto Text> QString ReadText(TReading& reading, const QString&, const QString& value) {
    reading.Options.*Text = value;
    return {};
}

template <auto Text> QString ReadNonEmpty(TReading& reading, const QString& name, const QString& value) {
    if (value.isEmpty())
        return NeedsValue(name);
    reading.Options.*Text = value;
    return {};
}

// The probe's values: blanks alone are no value.
template <auto Text> QString ReadNonBlank(TReading& reading, const QString& name, const QString& value) {
    if (value.trimmed().isEmpty())
        return NeedsValue(name);
    reading.Options.*Text = value;
    return {};
}

QString ReadInterval(TReading& reading, const QString&, const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // An hour and more between checks is no watch; 86400 keeps the milliseconds in an int.
    if (!ok || value < 1 || value > 86400)
        return QStringLiteral("--interval takes whole seconds from 1 to 86400, not '%1'").arg(text);
    reading.Options.IntervalSeconds = value;
    return {};
}

QString ReadMethod(TReading& reading, const QString& name, const QString& text) {
    if (text.trimmed().isEmpty())
        return NeedsValue(name);
    if (!ParseProbeMethod(text.toStdString()))
        return QStringLiteral("--method takes auto, icmp, tcp or http, not '%1'").arg(text);
    reading.Options.ProbeMethod = text;
    return {};
}

QString ReadCount(TReading& reading, const QString& name, const QString& text) {
    if (text.trimmed().isEmpty())
        return NeedsValue(name);
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > kMaxProbeCount)
        return QStringLiteral("--count takes a whole number from 1 to %1, not '%2'")
            .arg(kMaxProbeCount)
            .arg(text);
    reading.Options.ProbeCount = value;
    return {};
}

// In the order the usage shows them.
const TOption kOptions[] = {
    {"--settings", nullptr, "FILE",
     "read UserID, Password and IP from FILE, and the history beside it\n"
     "(default: meskudo's, beside this program or in ~/.config/tolvane\n"
     "as meskudo finds it, when it exists)",
     TValue::Needed, ReadNonEmpty<&TCtlOptions::SettingsFile>},
    {"--address", nullptr, "HOST[:PORT]",
     "router address (default from the settings, else 192.168.0.1);\n"
     "an IPv6 address in brackets: [::1]:8080",
     TValue::Needed, ReadNonEmpty<&TCtlOptions::Address>},
    {"--user", nullptr, "NAME", "administrator user ID (default from the settings, else root)",
     TValue::Needed, ReadText<&TCtlOptions::User>},
    {"--password-stdin", nullptr, nullptr,
     "read the password from the first line of standard input\n"
     "(at most 4096 bytes, UTF-8)",
     TValue::None, SetFlag<&TCtlOptions::PasswordStdin>},
    {"--json", nullptr, nullptr, "print one JSON object (watch: one a line)", TValue::None,
     SetFlag<&TCtlOptions::Json>},
    {"--since", nullptr, "SPAN",
     "history: the incidents since then: 24h, 7d, 30d, DAYSd, HOURSh or\n"
     "an ISO-8601 time (default 24h)",
     TValue::Needed, ReadNonEmpty<&TCtlOptions::Since>},
    {"--csv", nullptr, nullptr, "history: print the incidents as CSV", TValue::None,
     SetFlag<&TCtlOptions::Csv>},
    {"--quality", nullptr, nullptr, "history --csv: print the minutes of probing's quality instead",
     TValue::None, SetFlag<&TCtlOptions::Quality>},
    {"--interval", nullptr, "SECONDS", "watch: seconds between its own checks (default 10, 1 to 86400)",
     TValue::Needed, ReadInterval},
    {"--method", nullptr, "M", "probe: auto, icmp, tcp or http (default from the settings)", TValue::Needed,
     ReadMethod},
    {"--targets", nullptr, "LIST",
     "probe: addresses or names, comma-separated, host:port for tcp;\n"
     "for http the URL (default from the settings)",
     TValue::Needed, ReadNonBlank<&TCtlOptions::ProbeTargets>},
    {"--count", nullptr, "N", "probe: rounds, a second apart (default 1)", TValue::Needed, ReadCount},
    {"--probe", nullptr, nullptr,
     "status: also probe the internet past the router once, with the\n"
     "settings' [Reachability], when the line reads up",
     TValue::None, SetFlag<&TCtlOptions::Probe>},
    {"--version", nullptr, nullptr, "show the version", TValue::Ignored,
     [](TReading& reading, const QString&, const QString&) {
         reading.Version = true;
         return QString();
     }},
    {"--help", "-h", nullptr, "show this text", TValue::Ignored,
     [](TReading& reading, const QString&, const QString&) {
         reading.Help = true;
         return QString();
     }},
    // Never echo what follows: it may be the password itself.
    {"--password", nullptr, nullptr, nullptr, TValue::Ignored,
     [](TReading&, const QString&, const QString&) {
         return QStringLiteral("a password is not taken from the command line; use --password-stdin");
     }},
};

const TOption* FindOption(const QString& name) {
    for (const TOption& option : kOptions) {
        if (name == QLatin1String(option.Name) || (option.Short && name == QLatin1String(option.Short)))
            return &option;
    }
    return nullptr;
}

struct TCommandName {
    TCtlCommand Command;
    const char* Name;
    // The usage's line for it: what comes before the name and after it. Commands whose lines
    // would be the same share one.
    const char* Before;
    const char* After;
};

const TCommandName kCommands[] = {
    {TCtlCommand::Status, "status", "[options]", "[--probe]"},
    {TCtlCommand::Connect, "connect", "[options]", ""},
    {TCtlCommand::Disconnect, "disconnect", "[options]", ""},
    {TCtlCommand::History, "history", "[--settings FILE]", "[--since SPAN] [--json|--csv [--quality]]"},
    {TCtlCommand::Watch, "watch", "[options]", "[--json] [--interval SECONDS]"},
    {TCtlCommand::Probe, "probe", "[--settings FILE]", "[--json] [--method M] [--targets LIST] [--count N]"},
};

// Needs: the first option only with the second.
enum class TRuleKind { OnlyWith, NotWith, NotTogether, Needs };

// Options that go with some commands only, weighed in this order: the first rule broken is
// the error.
struct TCommandRule {
    TRuleKind Kind;
    TCtlCommand Command; // not for NotTogether
    std::array<const char*, 3> Options;
    const char* Error;
};

const auto kCommandRules = [] {
    using enum TRuleKind;
    using enum TCtlCommand;
    return std::to_array<TCommandRule>({
        {OnlyWith, History, {"--since", "--csv"}, "--since and --csv belong to the history command"},
        {NotTogether, {}, {"--json", "--csv"}, "--json and --csv exclude each other"},
        {OnlyWith, History, {"--quality"}, "--quality belongs to the history command"},
        {Needs, {}, {"--quality", "--csv"}, "--quality goes with --csv"},
        {OnlyWith, Watch, {"--interval"}, "--interval goes with watch only"},
        {OnlyWith, Status, {"--probe"}, "--probe goes with status only"},
        {OnlyWith,
         Probe,
         {"--method", "--targets", "--count"},
         "--method, --targets and --count belong to the probe command"},
        {NotWith,
         Probe,
         {"--address", "--user", "--password-stdin"},
         "--address, --user and --password-stdin do not go with probe"},
    });
}();

bool Broken(const TCommandRule& rule, TCtlCommand command, const QSet<QString>& given) {
    const auto isGiven = [&](const char* option) { return option && given.contains(QLatin1String(option)); };
    const auto named = std::ranges::count_if(rule.Options, isGiven);
    switch (rule.Kind) {
    case TRuleKind::OnlyWith:
        return named > 0 && command != rule.Command;
    case TRuleKind::NotWith:
        return named > 0 && command == rule.Command;
    case TRuleKind::NotTogether:
        return named ==
               std::ranges::count_if(rule.Options, [](const char* option) { return option != nullptr; });
    case TRuleKind::Needs:
        return isGiven(rule.Options[0]) && !isGiven(rule.Options[1]);
    }
    return false;
}

} // namespace

QString CtlUsage() {
    QString usage = QStringLiteral("Usage: ");
    for (std::size_t i = 0; i < std::size(kCommands);) {
        const TCommandName& first = kCommands[i];
        QStringList names;
        for (; i < std::size(kCommands) && !std::strcmp(kCommands[i].Before, first.Before) &&
               !std::strcmp(kCommands[i].After, first.After);
             ++i)
            names << QLatin1String(kCommands[i].Name);
        usage += QStringLiteral("tolvanectl %1 %2").arg(QLatin1String(first.Before), names.join(u'|'));
        if (*first.After)
            usage += u' ' + QString::fromLatin1(first.After);
        usage += QStringLiteral("\n       ");
    }
    usage += QStringLiteral(
        "tolvanectl --version | --help\n"
        "Checks, connects or disconnects the router's line through diag/line.cgi; history shows\n"
        "the recorded outages; watch prints the state and then each change (from the running\n"
        "meskudo when there is one); probe asks the internet beyond the router.\n"
        "\n");
    // The help lines start in one column, or two blanks after a longer name.
    constexpr qsizetype kHelpColumn = 22;
    for (const TOption& option : kOptions) {
        if (!option.Help)
            continue;
        QString shown = QStringLiteral("  ");
        if (option.Short)
            shown += QLatin1String(option.Short) + QStringLiteral(", ");
        shown += QLatin1String(option.Name);
        if (option.Argument)
            shown += u' ' + QLatin1String(option.Argument);
        shown = shown.leftJustified(kHelpColumn - 2) + QStringLiteral("  ");
        usage +=
            shown + QString::fromUtf8(option.Help).replace(u'\n', u'\n' + QString(kHelpColumn, u' ')) + u'\n';
    }
    usage += QStringLiteral(
        "\n"
        "Exit status: 0 success, 1 the router refused the request (status 400 or above),\n"
        "2 the request could not be made (or the history file could not be read), 64 wrong usage;\n"
        "for probe: 0 every round succeeded, 1 one did not, 2 one could not probe at all.\n");
    return usage;
}

const char* CommandName(TCtlCommand command) {
    for (const TCommandName& name : kCommands) {
        if (name.Command == command)
            return name.Name;
    }
    return "";
}

TCtlParse ParseCtlArguments(const QStringList& arguments) {
    TCtlParse result;
    TReading reading;
    QSet<QString> given;
    std::optional<TCtlCommand> command;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        if (!name.startsWith(u'-')) {
            if (command) {
                result.Error = QStringLiteral("only one command may be given");
                return result;
            }
            const auto known =
                std::find_if(std::begin(kCommands), std::end(kCommands),
                             [&](const TCommandName& c) { return name == QLatin1String(c.Name); });
            if (known == std::end(kCommands)) {
                result.Error = QStringLiteral("unknown command '%1'").arg(name);
                return result;
            }
            command = known->Command;
            continue;
        }
        std::optional<QString> value;
        if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        const TOption* option = FindOption(name);
        if (!option) {
            result.Error = QStringLiteral("unknown option '%1'").arg(name);
            return result;
        }
        if (option->Value == TValue::None && value) {
            result.Error = QStringLiteral("%1 takes no value").arg(name);
            return result;
        }
        if (option->Value == TValue::Needed && !value) {
            if (i + 1 == arguments.size()) {
                result.Error = NeedsValue(name);
                return result;
            }
            value = arguments[++i];
        }
        result.Error = option->Read(reading, name, option->Value == TValue::Needed ? *value : QString());
        if (!result.Error.isEmpty())
            return result;
        if (reading.Help || reading.Version) {
            result.Help = reading.Help;
            result.Version = reading.Version;
            return result;
        }
        given.insert(QLatin1String(option->Name));
    }
    if (!command) {
        result.Error = QStringLiteral("no command given");
        return result;
    }
    reading.Options.Command = *command;
    for (const TCommandRule& rule : kCommandRules) {
        if (Broken(rule, *command, given)) {
            result.Error = QLatin1String(rule.Error);
            return result;
        }
    }
    result.Options = reading.Options;
    return result;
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
