#include "test_paths.h"

#include "app/meskudo_options.h"
#include "app/tolvanectl/ctl_options.h"
#include "app/tolvanectl/ctl_output.h"
#include "app/tolvanectl/ctl_probe.h"
#include "app/tolvanectl/ctl_run.h"
#include "app/tolvanectl/ctl_watch.h"
#include "core/cp932.h"
#include "history/history_compute.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace tolvane::test {
namespace {

using namespace tolvane::ctl;

QString Source(const char* path) {
    QFile file(QStringLiteral(TOLVANE_SOURCE_DIR "/") + QString::fromLatin1(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

// A man page as its words read, roff's escapes for the minus taken away.
QString ManText(const char* path) {
    return Source(path).replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// The part of a man page from the section's heading to the next.
QString ManSection(const QString& man, const QString& heading) {
    const qsizetype start = man.indexOf(QStringLiteral(".SH ") + heading);
    EXPECT_GE(start, 0) << heading.toStdString();
    const qsizetype end = man.indexOf(QStringLiteral("\n.SH "), start + 1);
    return man.mid(start, end < 0 ? -1 : end - start);
}

QSet<QString> Matches(const QString& text, const QString& pattern, int group = 0) {
    QSet<QString> found;
    const QRegularExpression expression(pattern);
    for (auto it = expression.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured(group));
    return found;
}

QSet<QString> LongOptions(const QString& text) {
    return Matches(text, QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
}

// The statuses a usage text's last paragraph names ("Exit status: 0 ..., 1 ...; 64 ...").
QSet<QString> ExitStatuses(const QString& usage) {
    return Matches(usage.mid(usage.indexOf(QStringLiteral("Exit status"))),
                   QStringLiteral("(?:: |, |; |\n)(\\d+) "), 1);
}

void CollectKeys(const QJsonValue& value, QSet<QString>& keys) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            keys.insert(it.key());
            CollectKeys(it.value(), keys);
        }
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            CollectKeys(item, keys);
    }
}

// Every JSON key tolvanectl prints: status (with an address), an error, a watch line, history.
QSet<QString> JsonKeys() {
    QSet<QString> keys;
    const std::string page =
        Utf8ToCp932("<td>回線状態</td><td>通信中</td><td>割当IPアドレス</td><td>203.0.113.7</td>");
    for (const TCtlOutcome& outcome : {TCtlOutcome{TCtlOutcome::TKind::Success, page, {}},
                                       TCtlOutcome{TCtlOutcome::TKind::Error, {}, "refused"}})
        CollectKeys(QJsonDocument::fromJson(FormatOutcome(TCtlCommand::Status, outcome, true).Out).object(),
                    keys);
    CollectKeys(QJsonDocument::fromJson(
                    LineForState(4, QStringLiteral("通信中"), {}).Render(QDateTime::currentDateTime(), true))
                    .object(),
                keys);
    // status --probe: the internet's object, of a round made.
    TCtlReport probed = FormatOutcome(TCtlCommand::Status, {TCtlOutcome::TKind::Success, page, {}}, true);
    TRoundResult round;
    round.Verdict = TRoundVerdict::Up;
    round.Attempts.push_back({0, 0, {TAnswerKind::Answered, 12'000, {}}});
    AddInternet(probed, InternetStatusObject(TLineCondition::Up, round, TProbeMethod::Tcp), true);
    CollectKeys(QJsonDocument::fromJson(probed.Out).object(), keys);
    THistoryReport report;
    for (int kind = 0; IncidentKindName(static_cast<TIncidentKind>(kind))[0] != '\0'; ++kind) {
        TIncident incident;
        incident.Kind = static_cast<TIncidentKind>(kind);
        report.Incidents.push_back(incident);
    }
    // Probed: the internet's figures and a minute of quality come in too.
    report.Internet.back().WatchedMs = 60'000;
    report.Quality = {{0, 1, 1, 12'000, 12'000, 12'000, 12'000, 0}};
    CollectKeys(QJsonDocument::fromJson(QByteArray::fromStdString(ReportJson(report))).object(), keys);
    return keys;
}

// The usage text, the man page and the bash completion name the same commands, options and
// exit statuses; the man page names every JSON key, incident kind and CSV column.
TEST(CtlDocuments, UsageManPageAndCompletionAgree) {
    const QString usage = CtlUsage();
    const QString man = ManText("data/man/tolvanectl.1.in");
    const QString completion = Source("data/completion/tolvanectl");

    const QSet<QString> options = LongOptions(usage);
    EXPECT_TRUE(options.contains(QStringLiteral("--since")) && options.contains(QStringLiteral("--csv")));
    EXPECT_EQ(LongOptions(ManSection(man, QStringLiteral("OPTIONS"))), options);
    EXPECT_EQ(LongOptions(completion), options);
    EXPECT_TRUE(usage.contains(QStringLiteral("-h, --help")));
    EXPECT_TRUE(man.contains(QStringLiteral(".BR -h \", \" --help")));

    const QSet<QString> commands{QStringLiteral("status"),     QStringLiteral("connect"),
                                 QStringLiteral("disconnect"), QStringLiteral("history"),
                                 QStringLiteral("watch"),      QStringLiteral("probe")};
    for (const QString& command : commands) {
        EXPECT_TRUE(usage.contains(command)) << command.toStdString();
        EXPECT_TRUE(ManSection(man, QStringLiteral("COMMANDS"))
                        .contains(QStringLiteral(".TP\n.B ") + command + u'\n'))
            << command.toStdString();
        EXPECT_TRUE(ParseCtlArguments({command}).Options) << command.toStdString();
    }
    EXPECT_EQ(Matches(completion, QStringLiteral("compgen -W \"(status[^\"]*)\""), 1),
              QSet<QString>{QStringLiteral("status connect disconnect history watch probe")});

    const QSet<QString> statuses = ExitStatuses(usage);
    EXPECT_EQ(statuses, (QSet<QString>{"0", "1", "2", "64"}));
    EXPECT_EQ(Matches(ManSection(man, QStringLiteral("EXIT STATUS")), QStringLiteral("\\.B (\\d+)\n"), 1),
              statuses);

    const QString keysPart = ManSection(man, QStringLiteral("JSON KEYS"));
    for (const QString& key : JsonKeys())
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.B[R]? %1\\b").arg(QRegularExpression::escape(key)))
                        .match(keysPart)
                        .hasMatch())
            << "JSON key " << key.toStdString();
    for (int kind = 0; IncidentKindName(static_cast<TIncidentKind>(kind))[0] != '\0'; ++kind)
        EXPECT_TRUE(
            keysPart.contains(QString::fromLatin1(IncidentKindName(static_cast<TIncidentKind>(kind)))))
            << IncidentKindName(static_cast<TIncidentKind>(kind));
    for (const std::string& csv : {ReportCsv({}), QualityCsv({})}) {
        const QString header = QString::fromStdString(csv).trimmed();
        EXPECT_TRUE(ManSection(man, QStringLiteral("OPTIONS"))
                        .contains(header.split(u',').join(QStringLiteral(", "))))
            << header.toStdString();
    }

    for (const char* variable : {"TOLVANE_LOOPBACK_ONLY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME"})
        EXPECT_TRUE(ManSection(man, QStringLiteral("ENVIRONMENT")).contains(QLatin1String(variable)))
            << variable;
    for (const char* file : {"meskudo.ini", "meskudo.history.sqlite", "password.key"})
        EXPECT_TRUE(ManSection(man, QStringLiteral("FILES")).contains(QLatin1String(file))) << file;
}

TEST(MeskudoDocuments, UsageAndManPageAgree) {
    const QString usage = MeskudoUsage();
    const QString man = ManText("data/man/meskudo.1.in");
    EXPECT_EQ(LongOptions(ManSection(man, QStringLiteral("OPTIONS"))), LongOptions(usage));
    EXPECT_EQ(Matches(ManSection(man, QStringLiteral("EXIT STATUS")), QStringLiteral("\\.B (\\d+)\n"), 1),
              ExitStatuses(usage));
    for (const char* file :
         {"meskudo.ini", "meskudo.history.sqlite", "meskudo.lock", "header.txt", "password.key"})
        EXPECT_TRUE(ManSection(man, QStringLiteral("FILES")).contains(QLatin1String(file))) << file;
}

// What bash offers, with bash-completion's own helpers, as a user presses Tab.
TEST(CtlDocuments, CompletionOffers) {
    const struct {
        const char* Line;
        const char* Offered;
    } cases[] = {
        {"tolvanectl ", "status connect disconnect history watch probe"},
        {"tolvanectl probe --m", "--method"},
        {"tolvanectl probe --method ", "auto icmp tcp http"},
        {"tolvanectl h", "history"},
        {"tolvanectl history --since ", "24h 7d 30d 90d 12h"},
        {"tolvanectl --since 3", "30d"},
        {"tolvanectl history --c", "--csv"},
        {"tolvanectl history --csv --q", "--quality"},
        {"tolvanectl watch --i", "--interval"},
        {"tolvanectl status --i", ""},
        {"tolvanectl watch ", ""},
    };
    const QString script = QStringLiteral(
        "source /usr/share/bash-completion/bash_completion || exit 3\n"
        "source \"$1\" || exit 4\n"
        "COMP_LINE=$2; COMP_POINT=${#COMP_LINE}\n"
        "read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
        "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_tolvanectl tolvanectl \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "echo \"${COMPREPLY[*]}\"\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        QProcess bash;
        bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("bash"),
                                            QStringLiteral(TOLVANE_SOURCE_DIR "/data/completion/tolvanectl"),
                                            QString::fromUtf8(c.Line)});
        ASSERT_TRUE(bash.waitForFinished(30000));
        EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
        EXPECT_EQ(bash.readAllStandardOutput().trimmed(), QByteArray(c.Offered));
    }
}

} // namespace
} // namespace tolvane::test
