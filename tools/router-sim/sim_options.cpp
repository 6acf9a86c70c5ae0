/*
 * Turns command line arguments into TSimOptions and holds the usage text. The parser keeps two
 * tables that map option names to setters and to flags, all of them writing into one local options
 * object, and a loop splits each argument and looks it up. The first problem ends parsing with an
 * error text, and the options are handed over only after every argument and the final combination
 * check have passed. State names come from the program's shared texts, so the command line and the
 * control request accept the same spelling.
 */
#include "sim_options.h"

#include "core/texts.h"

#include <QStringList>

#include <cmath>
#include <functional>
#include <map>

namespace tolvane::sim {
namespace {

// Position plus one is the state number, so the order matters.
constexpr TText kStateTexts[] = {TText::State1, TText::State2, TText::State3, TText::State4,
                                 TText::State5, TText::State6, TText::State7};

// Both limits are included. Text that is not wholly a decimal number, or does not fit an int,
// gives nullopt just like a value out of range.
std::optional<int> ParseInt(const QString& text, int min, int max) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

// Tries the number first, then compares with each name exactly, case and spaces included. "4" and
// the fourth name both give 4; "8" is out of range, matches no name and gives 0.
int ParseStateArgument(const QString& text) {
    if (const auto index = ParseInt(text, 1, 7))
        return *index;
    for (int i = 0; i < 7; ++i) {
        const std::string_view name = Utf8(kStateTexts[i]);
        if (text == QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
            return i + 1;
    }
    return 0;
}

// The defaults and ranges are written out by hand here, so a change in TSimOptions or in the
// setter tables needs the same change in this text.
QString SimUsage() {
    return QStringLiteral(
        "Usage: tolvane-router-sim [options]\n"
        "A router on 127.0.0.1 that answers GET/POST /diag/line.cgi (HTTP/1.0, Basic credentials,\n"
        "Shift_JIS status page). Connecting walks ダイヤル中 -> 認証中 -> 通信中, disconnecting\n"
        "walks 切断処理中 -> 未通信, one step every --step-seconds.\n"
        "\n"
        "  --port N                 port on 127.0.0.1 (default 0: any free port)\n"
        "  --port-file FILE         write the port number to FILE once listening\n"
        "  --user NAME              expected user ID (default root)\n"
        "  --password TEXT          expected password (default password)\n"
        "  --state NAME|INDEX       start state, name or 1-7 (default 6, 未通信)\n"
        "  --step-seconds S         seconds between walk steps, fractions allowed (default 1)\n"
        "  --record FILE            append one line per request handled\n"
        "  --never-up               accept connects, but the line falls back to 未通信 after 認証中\n"
        "Misbehaviour (router requests only; /sim/ control requests always answer):\n"
        "  --delay MS               wait MS milliseconds before answering\n"
        "  --status CODE            answer every request with CODE (100-999) and change nothing\n"
        "  --close-without-reply    read the request, act on it, close without a byte\n"
        "  --wrong-content-length   announce a Content-Length shorter than the body\n"
        "  --never-close            send the reply, never close the connection\n"
        "  --no-reply               read the request, never answer, never close\n"
        "  --trickle[=RATE]         send the reply at RATE bytes per second (default 1)\n"
        "  --huge-body MB           add MB mebibytes of filler after the status page\n"
        "  --garbage-status         send a status line that is not HTTP\n"
        "  -h, --help               show this text\n"
        "\n"
        "Control (no credentials): GET /sim/state answers the state index;\n"
        "GET /sim/state?set=N sets state N (1-7) at once and stops a walk.\n"
        "Record lines (tab-separated): TIME METHOD TARGET auth=yes|no|- state=N status=CODE\n"
        "Prints \"listening on 127.0.0.1:PORT\" when ready; SIGINT/SIGTERM end it.\n");
}

// Returns in one of three ways: Help set, Error filled with Options empty, or Options filled.
// Callers should test Help first, since Options is empty then too.
TParseResult ParseSimOptions(const QStringList& arguments) {
    TParseResult result;
    TSimOptions options;

    using TSetter = std::function<bool(const QString&)>;
    // The setter keeps a reference to a field of the local options object, so it may be used only
    // within this call. A refused value leaves the field as it was.
    const auto intSetter = [](int& target, int min, int max) {
        return TSetter([&target, min, max](const QString& value) {
            const auto parsed = ParseInt(value, min, max);
            if (parsed)
                target = *parsed;
            return parsed.has_value();
        });
    };
    // Empty file names are refused because an empty PortFile or RecordFile means the feature is
    // off. User and password may be empty, which lets a request without an Authorization header be
    // accepted.
    const auto textSetter = [](QString& target, bool allowEmpty) {
        return TSetter([&target, allowEmpty](const QString& value) {
            if (!allowEmpty && value.isEmpty())
                return false;
            target = value;
            return true;
        });
    };
    const std::map<QString, TSetter> valued = {
        {QStringLiteral("--port"), intSetter(options.Port, 0, 65535)},
        {QStringLiteral("--port-file"), textSetter(options.PortFile, false)},
        {QStringLiteral("--user"), textSetter(options.User, true)},
        {QStringLiteral("--password"), textSetter(options.Password, true)},
        {QStringLiteral("--state"),
         [&options](const QString& value) {
             // A bad name stores 0 here, but the caller never sees it, because the false result
             // ends parsing before options is copied out.
             options.State = ParseStateArgument(value);
             return options.State != 0;
         }},
        {QStringLiteral("--step-seconds"),
         [&options](const QString& value) {
             bool ok = false;
             const double seconds = value.toDouble(&ok);
             if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400)
                 return false;
             options.StepSeconds = seconds;
             return true;
         }},
        {QStringLiteral("--record"), textSetter(options.RecordFile, false)},
        {QStringLiteral("--delay"), intSetter(options.DelayMs, 0, 3600 * 1000)},
        {QStringLiteral("--status"), intSetter(options.Status, 100, 999)},
        {QStringLiteral("--huge-body"), intSetter(options.HugeBodyMb, 1, 4096)},
    };
    const std::map<QString, bool*> flags = {
        {QStringLiteral("--close-without-reply"), &options.CloseWithoutReply},
        {QStringLiteral("--wrong-content-length"), &options.WrongContentLength},
        {QStringLiteral("--never-close"), &options.NeverClose},
        {QStringLiteral("--no-reply"), &options.NoReply},
        {QStringLiteral("--garbage-status"), &options.GarbageStatus},
        {QStringLiteral("--never-up"), &options.NeverUp},
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> inlineValue;
        // Splits at the first equals sign, so "--password=a=b" gives the value "a=b". Only names
        // with two dashes are split.
        if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
            inlineValue = name.mid(eq + 1);
            name.truncate(eq);
        }
        // Help wins over whatever follows it, but an error in an earlier argument has already
        // returned.
        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            result.Help = true;
            return result;
        }
        // Handled outside the tables because its value is optional and must be joined with an
        // equals sign. In "--trickle 50" the rate stays 1 and "50" is then reported as an unknown
        // option.
        if (name == QLatin1String("--trickle")) {
            options.TrickleBytesPerSecond = 1;
            if (inlineValue) {
                const auto rate = ParseInt(*inlineValue, 1, 100 * 1000 * 1000);
                if (!rate) {
                    result.Error =
                        QStringLiteral("bad value for --trickle: '%1' (a rate in bytes per second)")
                            .arg(*inlineValue);
                    return result;
                }
                options.TrickleBytesPerSecond = *rate;
            }
            continue;
        }
        if (const auto flag = flags.find(name); flag != flags.end()) {
            // Refusing "--never-close=0" keeps it from being read as switching the flag on.
            if (inlineValue) {
                result.Error = QStringLiteral("%1 takes no value").arg(name);
                return result;
            }
            *flag->second = true;
            continue;
        }
        const auto setter = valued.find(name);
        if (setter == valued.end()) {
            result.Error = QStringLiteral("unknown option '%1'").arg(name);
            return result;
        }
        if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                result.Error = QStringLiteral("%1 needs a value").arg(name);
                return result;
            }
            // Takes the next argument whatever it looks like, even with leading dashes, and moves
            // the index so the loop does not read it again as an option.
            inlineValue = arguments[++i];
        }
        if (!setter->second(*inlineValue)) {
            result.Error = QStringLiteral("bad value for %1: '%2'").arg(name, *inlineValue);
            return result;
        }
    }
    // Checked after the loop, so the order of the options does not matter. Answer returns early
    // for NoReply, so the other two would have no effect.
    if (options.NoReply && (options.CloseWithoutReply || options.NeverClose)) {
        result.Error =
            QStringLiteral("--no-reply cannot be combined with --close-without-reply or --never-close");
        return result;
    }
    result.Options = options;
    return result;
}

} // namespace tolvane::sim
