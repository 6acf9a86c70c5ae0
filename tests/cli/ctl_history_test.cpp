#include "support/test_support.h"

#include "app/tolvanectl/ctl_history.h"
#include "app/tolvanectl/ctl_output.h"

#include "core/cp932.h"
#include "history/history_compute.h"
#include "history/history_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvane::ctl {
namespace {

using test::Args;

TEST(CtlHistoryArguments, OptionsOfTheHistoryCommand) {
    const TCtlParse parsed =
        ParseCtlArguments(Args({"--settings", "a.ini", "history", "--since", "7d", "--csv"}));
    ASSERT_TRUE(parsed.Options) << parsed.Error.toStdString();
    EXPECT_EQ(parsed.Options->Command, TCtlCommand::History);
    EXPECT_EQ(parsed.Options->Since, QString("7d"));
    EXPECT_TRUE(parsed.Options->Csv);
    EXPECT_FALSE(parsed.Options->Json);
    EXPECT_FALSE(parsed.Options->Quality);
    EXPECT_EQ(ParseCtlArguments(Args({"history", "--json"})).Options->Json, true);
    EXPECT_EQ(ParseCtlArguments(Args({"history", "--quality", "--csv"})).Options->Quality, true);
    const std::vector<QStringList> wrong = {
        Args({"history", "--json", "--csv"}),
        Args({"status", "--since", "7d"}),
        Args({"status", "--csv"}),
        Args({"history", "--since"}),
        Args({"history", "--since="}),
        Args({"history", "--csv=1"}),
        Args({"history", "--quality"}),
        Args({"history", "--json", "--quality"}),
        Args({"status", "--csv", "--quality"}),
        Args({"history", "--csv", "--quality=1"}),
    };
    for (const QStringList& args : wrong) {
        const TCtlParse bad = ParseCtlArguments(args);
        EXPECT_FALSE(bad.Options) << args.join(' ').toStdString();
        EXPECT_FALSE(bad.Error.isEmpty());
    }
}

TEST(CtlHistoryArguments, Since) {
    const std::int64_t now = 1'800'000'000'000;
    const std::int64_t hour = 3'600'000;
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"24h", now - 24 * hour},
        {"7d", now - 7 * 24 * hour},
        {"30d", now - 30 * 24 * hour},
        {"400d", now - 400 * 24 * hour},
        {"2027-01-15T08:00:00Z", now},
        {"2027-01-15T17:00:00+09:00", now},
        {"2027-01-15T16:00:00.500+08:00", now + 500},
        {"0d", std::nullopt},
        {"7w", std::nullopt},
        {"-7d", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseSince(QString::fromUtf8(text), now), expected) << text;
}

class CtlHistory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    QString Ini() const { return Dir.filePath("meskudo.ini"); }
    std::string Db() const { return Dir.filePath("meskudo.history.sqlite").toStdString(); }
    TCtlReport Run(std::initializer_list<const char*> words) {
        QStringList args = Args(words);
        args.prepend(Ini());
        args.prepend("--settings");
        const TCtlParse parsed = ParseCtlArguments(args);
        EXPECT_TRUE(parsed.Options) << parsed.Error.toStdString();
        return RunHistory(*parsed.Options, QString(), Now);
    }
    static THistoryEvent Check(std::int64_t ms, int category, const char* state) {
        THistoryEvent event;
        event.TimeMs = ms;
        event.StateIndex = category == 2 ? 4 : 6;
        event.Category = category;
        event.State = state;
        event.Status = 200;
        return event;
    }
    QTemporaryDir Dir;
    std::int64_t Now = 1'800'000'000'000;
};

TEST_F(CtlHistory, ReadsTheFileBesideTheSettings) {
    {
        THistoryStore store;
        store.Open(Db(), THistoryStore::TMode::ReadWrite);
        THistoryEvent start;
        start.Kind = THistoryKind::Start;
        start.TimeMs = Now - 2 * 86'400'000;
        store.Append(start);
        store.Append(Check(start.TimeMs, 2, "通信中"));
        store.Append(Check(Now - 30 * 3'600'000, 0, "未通信")); // a day and more ago
        store.Append(Check(Now - 30 * 3'600'000 + 60'000, 2, "通信中"));
        store.Append(Check(Now - 3'600'000, 0, "未通信"));
        store.Append(Check(Now - 3'600'000 + 8'000, 2, "通信中"));
        store.SetHeartbeat(Now - 30'000);
        store.SetWriter(OwnProcessMark()); // a running program writes it
    }
    const TCtlReport json = Run({"history", "--json"});
    ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(json.Out).object();
    const QJsonArray incidents = object["incidents"].toArray();
    ASSERT_EQ(incidents.size(), 1); // the last 24 hours by default
    EXPECT_EQ(incidents[0]["seconds"].toInt(), 8);
    EXPECT_EQ(incidents[0]["kind"].toString(), "line-down");
    EXPECT_EQ(incidents[0]["state"].toString(), "未通信");
    EXPECT_EQ(QDateTime::fromString(incidents[0]["start"].toString(), Qt::ISODate).toMSecsSinceEpoch(),
              Now - 3'600'000);
    const QJsonObject day = object["availability"].toObject()["24h"].toObject();
    EXPECT_EQ(day["watched_seconds"].toInt(), 86'400);
    EXPECT_EQ(day["up_seconds"].toInt(), 86'400 - 8);
    const QJsonObject month = object["availability"].toObject()["30d"].toObject();
    EXPECT_EQ(month["watched_seconds"].toInt(), 2 * 86'400);
    EXPECT_EQ(month["up_seconds"].toInt(), 2 * 86'400 - 68);
    // Never probed: nothing of the internet, as before probing existed.
    EXPECT_EQ(object.keys(), QStringList({"availability", "incidents", "since", "until"}));

    const TCtlReport week = Run({"history", "--since", "7d", "--csv"});
    EXPECT_EQ(week.ExitCode, 0);
    EXPECT_EQ(week.Out.count("\r\n"), 3); // the header and two incidents
    EXPECT_TRUE(week.Out.contains(",60,line-down,未通信,1,"));

    const TCtlReport human = Run({"history"});
    EXPECT_EQ(human.ExitCode, 0);
    EXPECT_TRUE(human.Out.contains("24h 99.99% (watched 100%)")) << human.Out.toStdString();
    EXPECT_TRUE(human.Out.contains("line-down (未通信)"));
    EXPECT_TRUE(human.Out.contains("08s"));

    // As the page 履歴 lists them: newest first, and it says so.
    const QByteArray both = Run({"history", "--since", "7d"}).Out;
    const auto newer = both.indexOf(QByteArray::fromStdString(IsoLocal(Now - 3'600'000)));
    const auto older = both.indexOf(QByteArray::fromStdString(IsoLocal(Now - 30 * 3'600'000)));
    EXPECT_TRUE(both.contains("newest first: 2")) << both.toStdString();
    EXPECT_TRUE(newer >= 0 && older > newer) << both.toStdString();
}

// Probed: the incidents past the line with their kinds, the internet's availability apart, and
// the minutes of quality of the span, oldest first.
TEST_F(CtlHistory, ThePastTheLineAndItsQuality) {
    const auto internet = [](std::int64_t ms, int state) {
        THistoryEvent event;
        event.Kind = THistoryKind::Internet;
        event.TimeMs = ms;
        event.Detail = state;
        return event;
    };
    const std::int64_t hour = 3'600'000;
    {
        THistoryStore store;
        store.Open(Db(), THistoryStore::TMode::ReadWrite);
        THistoryEvent start;
        start.Kind = THistoryKind::Start;
        start.TimeMs = Now - 2 * hour;
        store.Append(start);
        store.Append(Check(start.TimeMs, 2, "通信中"));
        store.Append(internet(start.TimeMs, kInternetReached));
        store.Append(internet(Now - hour, kInternetNotReached));
        store.Append(internet(Now - hour + 90'000, kInternetReached));
        store.Append(internet(Now - 30 * 60'000, kInternetDegraded));
        store.Append(internet(Now - 20 * 60'000, kInternetReached));
        for (const std::int64_t minute : {Now - 3 * hour, Now - 10 * 60'000, Now - 2 * 60'000})
            store.AppendQuality({MinuteStartMs(minute), 3, 2, 20'000, 21'000, 22'000, 22'000, 2'000});
        store.SetHeartbeat(Now - 30'000);
        store.SetWriter(OwnProcessMark());
    }
    const TCtlReport json = Run({"history", "--since", "2h", "--json"});
    ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(json.Out).object();
    const QJsonArray incidents = object["incidents"].toArray();
    ASSERT_EQ(incidents.size(), 2);
    EXPECT_EQ(incidents[0]["kind"].toString(), "internet-down");
    EXPECT_EQ(incidents[0]["seconds"].toInt(), 90);
    EXPECT_EQ(incidents[1]["kind"].toString(), "internet-degraded");
    EXPECT_EQ(incidents[1]["seconds"].toInt(), 600);
    const QJsonObject line = object["availability"].toObject()["24h"].toObject();
    EXPECT_EQ(line["up_seconds"].toInt(), 2 * 3600); // the line was up all along
    const QJsonObject past = object["internet_availability"].toObject()["24h"].toObject();
    EXPECT_EQ(past["counted_seconds"].toInt(), 2 * 3600);
    EXPECT_EQ(past["up_seconds"].toInt(), 2 * 3600 - 90);
    // The minutes since the span began, oldest first; the one three hours ago is before it.
    const QJsonArray quality = object["quality"].toArray();
    ASSERT_EQ(quality.size(), 2);
    EXPECT_LT(quality[0]["minute"].toString(), quality[1]["minute"].toString());
    EXPECT_EQ(quality[0]["sent"].toInt(), 3);
    EXPECT_EQ(quality[0]["median_us"].toInt(), 21'000);
    EXPECT_EQ(quality[0]["jitter_us"].toInt(), 2'000);

    const TCtlReport csv = Run({"history", "--since", "2h", "--csv"});
    EXPECT_TRUE(csv.Out.contains(",90,internet-down,不通,1,")) << csv.Out.toStdString();
    EXPECT_TRUE(csv.Out.contains(",600,internet-degraded,品質低下,1,"));
    EXPECT_FALSE(csv.Out.contains("median_us"));
    // The same minutes as the JSON's, as CSV of their own.
    const TCtlReport minutes = Run({"history", "--since", "2h", "--csv", "--quality"});
    ASSERT_EQ(minutes.ExitCode, 0) << minutes.Err.toStdString();
    const QList<QByteArray> lines = minutes.Out.split('\n');
    ASSERT_EQ(lines.size(), 4) << minutes.Out.toStdString(); // header, two minutes, and after the last
    EXPECT_EQ(lines[0], "minute,sent,received,min_us,median_us,p95_us,max_us,jitter_us\r");
    EXPECT_EQ(lines[1], quality[0]["minute"].toString().toUtf8() + ",3,2,20000,21000,22000,22000,2000\r");
    EXPECT_TRUE(lines[2].startsWith(quality[1]["minute"].toString().toUtf8() + ','));
    const TCtlReport human = Run({"history"});
    EXPECT_TRUE(human.Out.contains("internet-down (不通)")) << human.Out.toStdString();
    EXPECT_TRUE(human.Out.contains("Internet:")) << human.Out.toStdString();
    EXPECT_TRUE(human.Out.contains("24h 98.75% (probed 8%)")) << human.Out.toStdString();
}

TEST_F(CtlHistory, AMissingOrDamagedFileIsExitTwoNamingTheFile) {
    TCtlReport report = Run({"history", "--json"});
    EXPECT_EQ(report.ExitCode, kExitError);
    EXPECT_TRUE(report.Out.isEmpty());
    EXPECT_TRUE(report.Err.contains(QByteArray::fromStdString(Db()))) << report.Err.toStdString();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Db())));

    QFile junk(QString::fromStdString(Db()));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'j'));
    junk.close();
    report = Run({"history"});
    EXPECT_EQ(report.ExitCode, kExitError);
    EXPECT_TRUE(report.Err.contains(QByteArray::fromStdString(Db()))) << report.Err.toStdString();
    EXPECT_EQ(Run({"history", "--since", "soon"}).ExitCode, kExitUsage);
}

TEST_F(CtlHistory, ReadsTheFileTheSettingsName) {
    // A service's settings lie where it cannot write; they name where its history is.
    QFile ini(Ini());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[History]\nFile=state/line.sqlite\n");
    ini.close();
    const std::string named = Dir.filePath("state/line.sqlite").toStdString();
    const TCtlReport missing = Run({"history"});
    EXPECT_EQ(missing.ExitCode, kExitError);
    EXPECT_TRUE(missing.Err.contains(QByteArray::fromStdString(named))) << missing.Err.toStdString();

    ASSERT_TRUE(QDir(Dir.path()).mkdir("state"));
    {
        THistoryStore store;
        store.Open(named, THistoryStore::TMode::ReadWrite);
        THistoryEvent start;
        start.Kind = THistoryKind::Start;
        start.TimeMs = Now - 3'600'000;
        store.Append(start);
        store.Append(Check(start.TimeMs, 0, "未通信"));
        store.SetHeartbeat(Now - 60'000);
    }
    const TCtlReport json = Run({"history", "--json"});
    ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    const QJsonArray incidents = QJsonDocument::fromJson(json.Out).object()["incidents"].toArray();
    ASSERT_EQ(incidents.size(), 1);
    EXPECT_EQ(incidents[0]["state"].toString(), "未通信");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Db())));
}

TEST_F(CtlHistory, ASinceInTheFutureIsAUsageError) {
    {
        THistoryStore store;
        store.Open(Db(), THistoryStore::TMode::ReadWrite);
    }
    const TCtlReport future = Run({"history", "--since", "2027-01-15T09:00:00Z"}); // an hour after now
    EXPECT_EQ(future.ExitCode, kExitUsage);
    EXPECT_TRUE(future.Out.isEmpty());
    EXPECT_TRUE(future.Err.contains("future")) << future.Err.toStdString();
    EXPECT_EQ(Run({"history", "--since", "2027-01-15T08:00:00Z"}).ExitCode, kExitSuccess); // now itself
    const TCtlReport early = Run({"history", "--since", "0001-01-01T00:00:00Z", "--json"});
    ASSERT_EQ(early.ExitCode, kExitSuccess) << early.Err.toStdString();
    const QString since = QJsonDocument::fromJson(early.Out).object()["since"].toString();
    EXPECT_TRUE(QRegularExpression("^[0-9]{4}-[0-9]{2}-[0-9]{2}T").match(since).hasMatch())
        << since.toStdString();
}

TEST(CtlStatusAddress, TheWanAddressOrNull) {
    const std::pair<const char*, QJsonValue> cases[] = {
        {"<td>回線状態</td><td>通信中</td><td>割当IPアドレス</td><td>203.0.113.7</td>",
         QString("203.0.113.7")},
        {"<td>回線状態</td><td>未通信</td><td>割当IPアドレス</td><td>-</td>", QJsonValue()},
    };
    for (const auto& [page, address] : cases) {
        const TCtlOutcome success{TCtlOutcome::TKind::Success, Utf8ToCp932(page), {}};
        const QJsonObject json =
            QJsonDocument::fromJson(FormatOutcome(TCtlCommand::Status, success, true).Out).object();
        ASSERT_TRUE(json.contains("address"));
        EXPECT_EQ(json["address"], address);
    }
}

} // namespace
} // namespace tolvane::ctl
