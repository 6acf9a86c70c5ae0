#include "history/history_recorder.h"
#include "history/history_store.h"
#include "ui/form1.h"
#include "ui/history_link.h"
#include "ui/history_page.h"
#include "ui_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kMinute = 60'000;

THistoryEvent Mark(THistoryKind kind, std::int64_t at) {
    THistoryEvent event;
    event.Kind = kind;
    event.TimeMs = at;
    return event;
}

THistoryEvent State(std::int64_t at, int category, const char* name) {
    THistoryEvent event = Mark(THistoryKind::Check, at);
    event.StateIndex = category == 2 ? 4 : 6;
    event.Category = category;
    event.State = name;
    event.Status = 200;
    return event;
}

THistoryEvent Unreachable(std::int64_t at) {
    THistoryEvent event = Mark(THistoryKind::Check, at);
    event.Outcome = THistoryOutcome::Unreachable;
    event.Message = "No connection to the router at 192.168.0.1: Connection refused";
    return event;
}

} // namespace

class THistoryPageTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir Dir;
    std::string Db() const { return Dir.filePath(QStringLiteral("meskudo.history.sqlite")).toStdString(); }
    void Write(const std::vector<THistoryEvent>& events, std::int64_t heartbeat) {
        THistoryStore store;
        store.Open(Db(), THistoryStore::TMode::ReadWrite);
        for (const auto& event : events)
            store.Append(event);
        store.SetHeartbeat(heartbeat);
        store.SetWriter(OwnProcessMark()); // as the running program does
    }
    static bool Load(THistoryPage& page) {
        QSignalSpy loaded(&page, &THistoryPage::Loaded);
        page.Refresh();
        return loaded.wait(10'000);
    }
    static QStringList Row(const QTreeView* list, int row) {
        QStringList texts;
        for (int column = 0; column < list->model()->columnCount(); ++column)
            texts << list->model()->index(row, column).data().toString();
        return texts;
    }
    static int Rows(const QTreeView* list) { return list->model()->rowCount(); }

private slots:
    void init() {
        QVERIFY(Dir.isValid());
        QFile::remove(QString::fromStdString(Db()));
    }

    void ShowsIncidentsNewestFirstForTheChosenSpan() {
        Write({Mark(THistoryKind::Start, kNow - 4 * 86'400'000), State(kNow - 4 * 86'400'000, 2, "通信中"),
               Unreachable(kNow - 3 * 86'400'000), State(kNow - 3 * 86'400'000 + 90'000, 2, "通信中"),
               State(kNow - 120 * kMinute, 0, "未通信"), State(kNow - 110 * kMinute, 2, "通信中"),
               State(kNow - 5 * kMinute, 0, "未通信")},
              kNow - kMinute);
        THistoryPage page(Db(), 60'000, nullptr, [] { return kNow; });
        QVERIFY(Load(page));
        const QTreeView* list = page.IncidentList();
        QCOMPARE(Rows(list), 2); // the last 24 hours
        const QStringList ongoing = Row(list, 0);
        QCOMPARE(ongoing[1], QStringLiteral("継続中"));
        QCOMPARE(ongoing[2], QStringLiteral("5:00"));
        QCOMPARE(ongoing[3], QStringLiteral("回線切断（未通信）"));
        QCOMPARE(Row(list, 1)[2], QStringLiteral("10:00"));
        QVERIFY(page.AvailabilityText().startsWith(QStringLiteral("稼働率 24時間 98.95%(監視 100%)")));

        page.SetSpanIndex(1); // 7 days: the unreachable router three days ago comes in, last
        QSignalSpy loaded(&page, &THistoryPage::Loaded);
        QVERIFY(loaded.wait(10'000));
        QCOMPARE(Rows(list), 3);
        // The link's English message in the window's words.
        QCOMPARE(Row(list, 2)[3],
                 QStringLiteral("ルーター（192.168.0.1）に接続できません：接続を拒否されました"));
        QCOMPARE(Row(list, 2)[2], QStringLiteral("1:30"));

        // The export writes what the command line gives for the span.
        const QString file = Dir.filePath(QStringLiteral("out.json"));
        QVERIFY(page.Export(file, true));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u); // the WAN addresses are the owner's alone
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray::fromStdString(ReportJson(page.Report()) + '\n'));
        QCOMPARE(page.Report().Incidents.size(), std::size_t(3));
        QVERIFY(!page.Export(Dir.filePath(QStringLiteral("no/such/folder/out.csv")), false));
    }

    // Each kind of incident in the page's words.
    void IncidentKindsInThePagesWords() {
        const auto incident = [](TIncidentKind kind, const char* state, int status, const char* message) {
            TIncident made;
            made.Kind = kind;
            made.State = state;
            made.Status = status;
            made.Message = message;
            return made;
        };
        const std::pair<TIncident, QString> cases[] = {
            {incident(TIncidentKind::LineDown, "未通信", 200, ""), QStringLiteral("回線切断（未通信）")},
            {incident(TIncidentKind::ManualDisconnect, "未通信", 200, ""),
             QStringLiteral("手動切断（未通信）")},
            {incident(TIncidentKind::RouterRefused, "", 401, ""), QStringLiteral("認証エラー（HTTP 401）")},
            {incident(TIncidentKind::RouterRefused, "", 500, ""),
             QStringLiteral("ルーターが拒否（HTTP 500）")},
            {incident(TIncidentKind::RouterUnreachable, "", 0, "timeout"),
             QStringLiteral("ルーターに届かない（timeout）")},
        };
        for (const auto& [made, text] : cases)
            QCOMPARE(IncidentText(made), text);
    }

    // What the recorder has not written yet shows; an outage that the program's end cut off
    // says so instead of an end it never had; a span without a known line state has no figure.
    void ShowsWhatWaitsAndWhatWasNotWatched() {
        Write({Mark(THistoryKind::Start, kNow - 60 * kMinute), State(kNow - 60 * kMinute, 2, "通信中"),
               State(kNow - 50 * kMinute, 0, "未通信"), Mark(THistoryKind::Stop, kNow - 45 * kMinute),
               Mark(THistoryKind::Start, kNow - 40 * kMinute), State(kNow - 40 * kMinute, 2, "通信中")},
              kNow);
        THistoryPage page(Db(), 60'000, nullptr, [] { return kNow; });
        page.SetPending([] {
            return std::vector<THistoryEvent>{State(kNow - 10 * kMinute, 0, "未通信"),
                                              State(kNow - 8 * kMinute, 2, "通信中")};
        });
        QVERIFY(Load(page));
        const QTreeView* list = page.IncidentList();
        QCOMPARE(Rows(list), 2);
        QCOMPARE(Row(list, 0)[2], QStringLiteral("2:00")); // waiting to be written
        QCOMPARE(Row(list, 1)[1], QDateTime::fromMSecsSinceEpoch(kNow - 45 * kMinute)
                                      .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss 以降 監視なし")));

        QFile::remove(QString::fromStdString(Db()));
        Write({Mark(THistoryKind::Start, kNow - 60 * kMinute), Unreachable(kNow - 60 * kMinute)}, kNow);
        page.SetPending({});
        QVERIFY(Load(page));
        QVERIFY(
            page.AvailabilityText().startsWith(QStringLiteral("稼働率 24時間 —(監視 4%) 7日 —(監視 <1%)")));
    }

    void FollowsWhatIsWritten() {
        Write({Mark(THistoryKind::Start, kNow - 60 * kMinute), State(kNow - 60 * kMinute, 2, "通信中")},
              kNow);
        THistoryPage page(Db(), 60'000, nullptr, [] { return kNow; });
        QVERIFY(Load(page));
        QCOMPARE(Rows(page.IncidentList()), 0);
        Write({State(kNow - 30 * kMinute, 0, "未通信"), State(kNow - 20 * kMinute, 2, "通信中")}, kNow);
        QVERIFY(Load(page));
        QCOMPARE(Rows(page.IncidentList()), 1);
    }

    void AMissingFileIsSaidOnThePage() {
        THistoryPage page(Db(), 60'000);
        QVERIFY(Load(page));
        QVERIFY(page.findChild<QLabel*>()->text().contains(QString::fromStdString(Db())));
        QCOMPARE(Rows(page.IncidentList()), 0);
        QVERIFY(!QFile::exists(QString::fromStdString(Db())));
    }

    // A file that cannot be used: said once on the message line and in the log; the window goes on.
    void AnUnusableFileIsSaidOnce() {
        TFormFixture fixture;
        QVERIFY(QDir().mkpath(fixture.Path(QStringLiteral("meskudo.history.sqlite"))));
        TForm1& form = fixture.Create();
        THistoryLink link(form.Monitor(), form, fixture.SettingsFile(), *form.Features());
        fixture.Http.Succeed(StatusPage("通信中"));
        QTRY_VERIFY(form.LogText().contains(QStringLiteral("履歴を記録できません")));
        QCOMPARE(form.LogText().count(QStringLiteral("履歴を記録できません")), 1);
        QVERIFY(form.WarningText().contains(QStringLiteral("meskudo.history.sqlite")));
        QVERIFY(!link.Recorder().Active());
        form.CheckStatus();
        fixture.Http.Succeed(StatusPage("未通信"));
        QTest::qWait(50);
        QCOMPARE(form.LogText().count(QStringLiteral("履歴を記録できません")), 1);
        QVERIFY(fixture.Errors.isEmpty());
    }

    // The window records its checks and opens the page after ログ only when it is chosen.
    void TheWindowRecordsAndBuildsThePageWhenChosen() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        auto link =
            std::make_unique<THistoryLink>(form.Monitor(), form, fixture.SettingsFile(), *form.Features());
        QVERIFY(link->Recorder().Active());
        fixture.Http.Succeed(StatusPage("未通信"));
        form.MakeControls();
        const int logTab = form.Controls().PageControl1->indexOf(form.Controls().TabSheet3);
        QCOMPARE(form.Controls().PageControl1->tabText(logTab + 1), QStringLiteral("履歴"));
        QVERIFY(!link->Page());
        form.Controls().PageControl1->setCurrentIndex(logTab + 1);
        QVERIFY(link->Page());
        QSignalSpy loaded(link->Page(), &THistoryPage::Loaded);
        QVERIFY(loaded.wait(10'000));
        form.actExitExecute();
        THistoryStore reader;
        reader.Open(HistoryPathFor(fixture.SettingsFile().toStdString()), THistoryStore::TMode::ReadOnly);
        std::vector<THistoryKind> kinds;
        for (const auto& event : reader.LoadSince(-1))
            kinds.push_back(event.Kind);
        QCOMPARE(kinds, (std::vector<THistoryKind>{THistoryKind::Start, THistoryKind::Check,
                                                   THistoryKind::Address, THistoryKind::Stop}));
        QCOMPARE(reader.LoadSince(-1)[1].State, std::string("未通信"));
        QCOMPARE(reader.LoadSince(-1)[2].Address, std::string("192.0.2.7"));
    }
};

QTEST_MAIN(THistoryPageTest)
#include "history_page_test.moc"
