#include "history/history_recorder.h"
#include "history/history_store.h"
#include "ui/form1.h"
#include "ui/history_link.h"
#include "ui/history_page.h"
#include "ui_fixture.h"

#include "history/history_sheet.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <sys/stat.h>

#include <ctime>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;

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

// Local midnight (the test runs in Japan's time) of a day in 2026/2027.
std::int64_t Midnight(int year, int month, int day) {
    return DayStartMs({year, month}, day);
}

int FileMode(const QString& file) {
    struct stat info {};
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777)
                                                                   : -1;
}

// Runs a poppler tool on the PDF; its output, or a failure naming what is missing.
QByteArray Poppler(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30'000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// The report's first page as an image at the resolution given, through a PNG named name.
QImage FirstPage(const QString& pdf, int dpi, const QString& name) {
    Poppler(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, name});
    return QImage(name + QStringLiteral(".png"));
}

// The runs of one colour along a row of an image: how many separate stretches.
int Runs(const QImage& image, int y, const QColor& colour) {
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        const bool near = qAbs(pixel.red() - colour.red()) < 40 &&
                          qAbs(pixel.green() - colour.green()) < 40 &&
                          qAbs(pixel.blue() - colour.blue()) < 40;
        if (near && !inside)
            ++runs;
        inside = near;
    }
    return runs;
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
    // Local time is Japan's, whatever the machine says, so that days and labels are known.
    void initTestCase() {
        qputenv("TZ", "JST-9");
        tzset();
    }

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
        QCOMPARE(ongoing[2], QStringLiteral("5分"));
        QCOMPARE(ongoing[3], QStringLiteral("回線切断（未通信）"));
        QCOMPARE(Row(list, 1)[2], QStringLiteral("10分"));
        // Beside each figure the line's downtime and outages: the router not reached three days
        // ago is neither, and its minute and a half is not counted in the 7 and 30 days.
        QCOMPARE(page.FigureTexts(),
                 QStringList({QStringLiteral("過去24時間 98.96%（停止 15分・2回）監視 100%"),
                              QStringLiteral("過去7日 99.74%（停止 15分・2回）監視 57%"),
                              QStringLiteral("過去30日 99.74%（停止 15分・2回）監視 13%")}));

        page.SetSpanIndex(1); // 7 days: the unreachable router three days ago comes in, last
        QSignalSpy loaded(&page, &THistoryPage::Loaded);
        QVERIFY(loaded.wait(10'000));
        QCOMPARE(Rows(list), 3);
        // The link's English message in the window's words.
        QCOMPARE(Row(list, 2)[3],
                 QStringLiteral("ルーター（192.168.0.1）に接続できません：接続を拒否されました"));
        QCOMPARE(Row(list, 2)[2], QStringLiteral("1分30秒"));

        // The export writes what the command line gives for the span.
        const QString file = Dir.filePath(QStringLiteral("out.json"));
        QVERIFY(page.Export(file, THistoryPage::TExport::Json));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u); // the WAN addresses are the owner's alone
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray::fromStdString(ReportJson(page.Report()) + '\n'));
        QCOMPARE(page.Report().Incidents.size(), std::size_t(3));
        QVERIFY(!page.Export(Dir.filePath(QStringLiteral("no/such/folder/out.csv")),
                             THistoryPage::TExport::Sheet));
    }

    // The chart: a time axis for each span, a tooltip naming what a column shows, a click that
    // chooses the incident in the list; the list sorts by each column.
    void ChartTipsClicksAndSorting() {
        Write({Mark(THistoryKind::Start, kNow - 20 * 3'600'000), State(kNow - 20 * 3'600'000, 2, "通信中"),
               State(kNow - 600 * kMinute, 0, "未通信"), State(kNow - 590 * kMinute, 2, "通信中"),
               State(kNow - 300 * kMinute, 0, "未通信"), State(kNow - 298 * kMinute, 2, "通信中")},
              kNow);
        THistoryPage page(Db(), 60'000, nullptr, [] { return kNow; });
        page.resize(490, 200);
        QSignalSpy loaded(&page, &THistoryPage::Loaded);
        page.show();
        QVERIFY(loaded.wait(10'000));
        TTimelineChart* chart = page.Chart();
        const auto xAt = [&](std::int64_t at) {
            return static_cast<int>(static_cast<double>(at - (kNow - 86'400'000)) * chart->Bars().width() /
                                    86'400'000);
        };
        QVERIFY(chart->TickCount() >= 4);
        const QString tip = chart->TipAt(xAt(kNow - 595 * kMinute));
        QVERIFY2(tip.contains(QStringLiteral("停止（未通信）")) && tip.contains(QStringLiteral("（10分）")),
                 qPrintable(tip));
        QVERIFY(chart->TipAt(xAt(kNow - 22 * 3'600'000)).contains(QStringLiteral("監視なし")));
        QVERIFY(chart->TipAt(xAt(kNow - 3 * 3'600'000)).contains(QStringLiteral("稼働（通信中）")));

        // A click on the older outage (its two columns, or a little beside) chooses its row.
        QTreeView* list = page.IncidentList();
        QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(xAt(kNow - 595 * kMinute) + 2, 5));
        QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(list->currentIndex().siblingAtColumn(2).data().toString(), QStringLiteral("10分"));
        QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(xAt(kNow - 299 * kMinute), 5));
        QCOMPARE(list->currentIndex().siblingAtColumn(2).data().toString(), QStringLiteral("2分"));

        // Sorted by length, shortest first; by start, newest first as it opened.
        list->sortByColumn(2, Qt::AscendingOrder);
        QCOMPARE(Row(list, 0)[2], QStringLiteral("2分"));
        QCOMPARE(Row(list, 1)[2], QStringLiteral("10分"));
        list->sortByColumn(0, Qt::DescendingOrder);
        QCOMPARE(Row(list, 0)[2], QStringLiteral("2分"));
        QCOMPARE(list->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("長さ"));

        for (int span : {1, 2}) {
            page.SetSpanIndex(span);
            QVERIFY(loaded.wait(10'000));
            QVERIFY2(chart->TickCount() >= 3, qPrintable(QString::number(span)));
        }
    }

    // A month at a time, back to the month that holds the oldest kept day; each day is a bar
    // that chooses its incidents.
    void MonthsOfDays() {
        const std::int64_t dec1 = Midnight(2026, 12, 1);
        const std::int64_t jan10 = Midnight(2027, 1, 10);
        Write({Mark(THistoryKind::Start, dec1), State(dec1, 2, "通信中"),
               State(Midnight(2026, 12, 20) + 3'600'000, 0, "未通信"),
               State(Midnight(2026, 12, 20) + 3'600'000 + 90'000, 2, "通信中"), //
               State(jan10 + 3'600'000, 0, "未通信"), State(jan10 + 3'600'000 + 30 * kMinute, 2, "通信中"),
               State(jan10 + 5 * 3'600'000, 0, "未通信"), State(jan10 + 5 * 3'600'000 + kMinute, 2, "通信中"),
               State(Midnight(2027, 1, 12) + 9 * 3'600'000, 0, "未通信"),
               State(Midnight(2027, 1, 12) + 9 * 3'600'000 + 5 * kMinute, 2, "通信中")},
              kNow);
        THistoryPage page(Db(), 60'000, nullptr, [] { return kNow; }); // 2027/01/15 17:00 in Japan
        page.SetDetails(QStringLiteral("192.0.2.1"), 40);
        page.resize(490, 200);
        page.show();
        QSignalSpy loaded(&page, &THistoryPage::Loaded);
        QVERIFY(loaded.wait(10'000));
        page.SetSpanIndex(THistoryPage::kMonthly);
        QVERIFY(loaded.wait(10'000));
        QVERIFY(page.Chart()->ShowsDays());
        QCOMPARE(page.Month(), (TMonth{2027, 1}));
        QCOMPARE(page.FigureTexts(),
                 QStringList(QStringLiteral("2027年1月 99.83%（停止 36分・3回）監視 100%")));
        QCOMPARE(Rows(page.IncidentList()), 3);
        QVERIFY(page.PreviousButton()->isVisible() && page.PreviousButton()->isEnabled());
        QVERIFY(!page.NextButton()->isEnabled()); // nothing after this month

        // The 10th: its two incidents chosen, its figure under the month's.
        QTest::mouseClick(page.Chart(), Qt::LeftButton, {},
                          page.Chart()->Bars().topLeft() +
                              QPoint(page.Chart()->Bars().width() * 9 / 31 + 2, 5));
        QCOMPARE(page.FigureTexts().value(1),
                 QStringLiteral("1月10日（日） 97.85%（停止 31分・2回）監視 100%"));
        QCOMPARE(page.IncidentList()->selectionModel()->selectedRows().size(), 2);
        QVERIFY(page.Chart()
                    ->TipAt(page.Chart()->Bars().width() * 11 / 31 + 2)
                    .startsWith(QStringLiteral("1月12日（火） 99.65%（停止 5分・1回）")));
        page.ChooseDay(0);
        QCOMPARE(page.IncidentList()->selectionModel()->selectedRows().size(), 0);
        QCOMPARE(page.FigureTexts().value(1), QStringLiteral("1月1日（金） 100.00%（停止なし）監視 100%"));
        page.ChooseDay(19); // still to come: only the month's figure
        QCOMPARE(page.FigureTexts().size(), 1);

        page.PreviousButton()->click();
        QVERIFY(loaded.wait(10'000));
        QCOMPARE(page.Month(), (TMonth{2026, 12}));
        QCOMPARE(page.FigureTexts(),
                 QStringList(QStringLiteral("2026年12月 99.99%（停止 1分30秒・1回）監視 100%")));
        QVERIFY(!page.PreviousButton()->isEnabled()); // 40 days back is in December
        page.SetMonth({2025, 1});
        QCOMPARE(page.Month(), (TMonth{2026, 12}));
        page.NextButton()->click();
        QVERIFY(loaded.wait(10'000));
        QCOMPARE(page.Month(), (TMonth{2027, 1}));
    }

    // The exports: a CSV that a spreadsheet opens, JSON as the command line gives it, and the
    // monthly report as PDF; each readable by the owner only.
    void ExportsForPeopleAndPaper() {
        const std::int64_t jan1 = Midnight(2027, 1, 1);
        const std::int64_t jan10 = Midnight(2027, 1, 10);
        Write({Mark(THistoryKind::Start, jan1), State(jan1, 2, "通信中"),
               State(jan10 + 3'600'000, 0, "未通信"), State(jan10 + 3'600'000 + 30 * kMinute, 2, "通信中"),
               State(Midnight(2027, 1, 12) + 9 * 3'600'000, 0, "未通信"),
               State(Midnight(2027, 1, 12) + 9 * 3'600'000 + 5 * kMinute, 2, "通信中"),
               Mark(THistoryKind::Stop, Midnight(2027, 1, 13)),
               Mark(THistoryKind::Start, Midnight(2027, 1, 14)), State(Midnight(2027, 1, 14), 2, "通信中")},
              kNow);
        THistoryPage page(Db(), 60'000, nullptr, [] { return kNow; });
        page.SetDetails(QStringLiteral("192.0.2.1"), 400);
        QVERIFY(Load(page));
        page.SetSpanIndex(2);
        QSignalSpy loaded(&page, &THistoryPage::Loaded);
        QVERIFY(loaded.wait(10'000));
        const mode_t umaskWas = ::umask(022);
        const QString sheet = Dir.filePath(QStringLiteral("history.csv"));
        QFile open(sheet);
        QVERIFY(open.open(QIODevice::WriteOnly));
        open.close();
        QVERIFY(open.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const QString json = Dir.filePath(QStringLiteral("history.json"));
        const QString pdf = Dir.filePath(QStringLiteral("report.pdf"));
        const bool written = page.Export(sheet, THistoryPage::TExport::Sheet) &&
                             page.Export(json, THistoryPage::TExport::Json) &&
                             page.Export(pdf, THistoryPage::TExport::Pdf);
        ::umask(umaskWas);
        QVERIFY(written);
        for (const QString& file : {sheet, json, pdf})
            QCOMPARE(FileMode(file), 0600);
        QFile csv(sheet);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QCOMPARE(bytes, QByteArray::fromStdString(SheetCsv(page.Report().Incidents)));
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF開始,終了,長さ,長さ（秒）,内容,回数\r\n"));
        QVERIFY(bytes.contains("2027/01/10 01:00:00,2027/01/10 01:30:00,30分,1800,回線切断（未通信）,1\r\n"));

        // The report, as a reader sees it: its texts, and on the first page one bar per day,
        // the 10th major, the 12th minor, the 13th not watched, the rest of the days to the
        // 15th fully up and the days after it empty.
        // The embedded face maps some glyphs to their compatibility forms (月 as the radical ⽉):
        // both sides are compared in NFKC.
        const QString text = QString::fromUtf8(
            Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
        QVERIFY2(!text.isEmpty(), "pdftotext (poppler-utils) could not read the report");
        for (const QString& expected :
             {QStringLiteral("回線稼働レポート 2027年1月"), QStringLiteral("ルーター：192.0.2.1"),
              QStringLiteral("Tolvane 0.0.2"), QStringLiteral("2027年1月 99.82%（停止 35分"),
              QStringLiteral("監視した時間：329時間（93%）"), QStringLiteral("障害の一覧（2件）"),
              QStringLiteral("2027/01/12 09:00:00"), QStringLiteral("回線切断（未通信）")})
            QVERIFY2(text.normalized(QString::NormalizationForm_KC)
                         .contains(expected.normalized(QString::NormalizationForm_KC)),
                     qPrintable(expected + QStringLiteral(" not in:\n") + text));
        // Without minutes of quality, no latency chart.
        QVERIFY2(!text.contains(QStringLiteral("回線の先の遅延").normalized(QString::NormalizationForm_KC)),
                 qPrintable(text));
        // The page's number of all at its foot, alone on its line (the extraction drops the blanks).
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\n\\s*1\\s*/\\s*1\\s*\\n"))),
                 qPrintable(text));
        const QImage image = FirstPage(pdf, 72, Dir.filePath(QStringLiteral("report")));
        QVERIFY2(!image.isNull(), "pdftoppm (poppler-utils) could not render the report");
        const QColor major = TChartLook::Fill(TChartMark::DayMajor);
        // From the top of the first bar drawn in it (the legend below has one too) to its foot.
        int bottom = 0;
        while (bottom < image.height() && Runs(image, bottom, major) == 0)
            ++bottom;
        while (bottom + 1 < image.height() && Runs(image, bottom + 1, major) > 0)
            ++bottom;
        QVERIFY(bottom + 1 < image.height());
        const int y = bottom - 2; // in the band every bar fills
        QCOMPARE(Runs(image, y, major), 1);
        QCOMPARE(Runs(image, y, TChartLook::Fill(TChartMark::DayMinor)), 1);
        QCOMPARE(Runs(image, y, TChartLook::Fill(TChartMark::DayFull)), 12);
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
            QCOMPARE(IncidentWords(made), text);
    }

    // Probed: the incidents past the line in the list with their kinds, the internet's figure
    // apart from the line's, a latency chart whose median line takes the colour of the minutes'
    // loss, and the minutes in the people's CSV; a span without minutes shows no chart.
    void ThePastTheLineAndItsLatency() {
        const auto internet = [](std::int64_t at, int state) {
            THistoryEvent event = Mark(THistoryKind::Internet, at);
            event.Detail = state;
            return event;
        };
        Write({Mark(THistoryKind::Start, kNow - 4 * kHour), State(kNow - 4 * kHour, 2, "通信中"),
               internet(kNow - 4 * kHour, kInternetReached),
               internet(kNow - 50 * kMinute, kInternetNotReached),
               internet(kNow - 48 * kMinute, kInternetReached),
               internet(kNow - 20 * kMinute, kInternetDegraded),
               internet(kNow - 10 * kMinute, kInternetReached)},
              kNow);
        {
            THistoryStore store;
            store.Open(Db(), THistoryStore::TMode::ReadWrite);
            const THistoryQuality calm{0, 3, 3, 19'000, 20'000, 21'000, 21'000, 1'500};
            const THistoryQuality lossy{0, 10, 9, 40'000, 42'000, 44'000, 44'000, 4'000};
            const auto at = [](THistoryQuality row, std::int64_t ms) {
                row.MinuteMs = MinuteStartMs(ms);
                return row;
            };
            // Three hours of calm minutes, then an hour losing a probe in ten.
            for (std::int64_t ms = kNow - 4 * kHour; ms < kNow - kHour; ms += kMinute)
                store.AppendQuality(at(calm, ms));
            for (std::int64_t ms = kNow - kHour; ms < kNow; ms += kMinute)
                store.AppendQuality(at(lossy, ms));
        }
        THistoryPage page(Db(), 60'000, nullptr, [] { return kNow; });
        page.resize(640, 520);
        QSignalSpy loaded(&page, &THistoryPage::Loaded);
        page.show();
        QVERIFY(loaded.wait(10'000));
        const QTreeView* list = page.IncidentList();
        QCOMPARE(Rows(list), 2);
        QCOMPARE(Row(list, 0)[3], QStringLiteral("品質（品質低下）"));
        QCOMPARE(Row(list, 1)[3], QStringLiteral("回線の先（不通）"));
        QCOMPARE(Row(list, 1)[2], QStringLiteral("2分"));
        // The line's figures stay the line's: up all along, no outage.
        const QStringList figures = page.FigureTexts();
        QCOMPARE(figures.size(), 4);
        QCOMPARE(figures[0], QStringLiteral("過去24時間 100.00%（停止なし）監視 16%"));
        QCOMPARE(figures[3], QStringLiteral("回線の先 99.17%（不通 1回・品質低下 1回）"));

        // The internet's figure and chart in place of the line's figures and the list, when chosen.
        TLatencyChart* chart = page.Latency();
        QVERIFY(page.BeyondButton()->isVisibleTo(&page));
        QVERIFY(list->isVisibleTo(&page) && !chart->isVisibleTo(&page));
        page.BeyondButton()->click();
        QVERIFY(!list->isVisibleTo(&page) && chart->isVisibleTo(&page));
        QCoreApplication::processEvents();
        const QRect plot = chart->Plot();
        const QImage image = chart->grab().toImage();
        const auto columnAt = [&](std::int64_t at) {
            return static_cast<int>(static_cast<double>(at - (kNow - 86'400'000)) * plot.width() /
                                    86'400'000);
        };
        const struct {
            std::int64_t At;
            std::int64_t MedianUs;
            int LossClass;
        } probes[] = {{kNow - 2 * kHour, 20'000, 0}, {kNow - 30 * kMinute, 42'000, 2}};
        for (const auto& probe : probes) {
            const int column = columnAt(probe.At);
            const TLatencyChart::TColumn counted = chart->Columns()[static_cast<std::size_t>(column)];
            QVERIFY(counted.Minutes > 0);
            QCOMPARE(counted.MedianUs, probe.MedianUs);
            QCOMPARE(TLatencyChart::LossClass(counted.Loss), probe.LossClass);
            QCOMPARE(image.pixelColor(plot.left() + column, chart->YOf(probe.MedianUs)),
                     TLatencyChart::LossColour(probe.LossClass));
            const QString tip = chart->TipAt(plot.left() + column);
            QVERIFY2(tip.contains(QStringLiteral("中央値 %1 ms").arg(probe.MedianUs / 1000)),
                     qPrintable(tip));
        }
        // Before watching began the plot is hatched, as the timeline is; no median there.
        const int unwatched = plot.left() + columnAt(kNow - 12 * kHour);
        QCOMPARE(chart->Columns()[static_cast<std::size_t>(unwatched - plot.left())].Minutes, 0);
        QVERIFY(Runs(image, plot.center().y(), TChartLook::Fill(TChartMark::Unwatched)) >= 1);

        const QString sheet = Dir.filePath(QStringLiteral("quality.csv"));
        QVERIFY(page.Export(sheet, THistoryPage::TExport::Sheet));
        QFile csv(sheet);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(bytes.contains("\r\n\r\n分,送信,受信,損失率（%）,最小（ms）,中央値（ms）,95%値（ms）,"
                               "最大（ms）,ジッター（ms）\r\n"));
        QCOMPARE(bytes.count("\r\n"), 1 + 2 + 1 + 1 + 4 * 60);
        QVERIFY(bytes.contains(",10,9,10.0,40.0,42.0,44.0,44.0,4.0\r\n"));
        // The month's report on paper: the internet's figure and what its round trips were.
        const QString pdf = Dir.filePath(QStringLiteral("quality.pdf"));
        QVERIFY(page.Export(pdf, THistoryPage::TExport::Pdf));
        const QString text = QString::fromUtf8(Poppler(QStringLiteral("pdftotext"),
                                                       {QStringLiteral("-layout"), pdf, QStringLiteral("-")}))
                                 .normalized(QString::NormalizationForm_KC);
        QVERIFY2(!text.isEmpty(), "pdftotext (poppler-utils) could not read the report");
        for (const QString& expected :
             {// (The extraction gives the middle dot as another one: the parts beside it are compared.)
              QStringLiteral("回線の先 99.17%（不通 1回"), QStringLiteral("品質低下 1回）"),
              QStringLiteral("回線の先の遅延：中央値 20.0 ms"), QStringLiteral("95%値 42.0 ms"),
              QStringLiteral("損失 5.26%"), QStringLiteral("回線の先（不通）")})
            QVERIFY2(text.contains(expected.normalized(QString::NormalizationForm_KC)),
                     qPrintable(expected + QStringLiteral(" not in:\n") + text));
        // With the month's latency chart under its heading: the lossy hour's median in the colour of
        // its loss, a band of its own beside the two legends' swatches of that colour.
        QVERIFY(text.contains(QStringLiteral("回線の先の遅延\n").normalized(QString::NormalizationForm_KC)));
        const QImage paper = FirstPage(pdf, 100, Dir.filePath(QStringLiteral("quality")));
        QVERIFY2(!paper.isNull(), "pdftoppm (poppler-utils) could not render the report");
        int bands = 0;
        for (int y = 0, was = 0; y < paper.height(); ++y) {
            const int runs = Runs(paper, y, TLatencyChart::LossColour(2));
            bands += runs > 0 && was == 0 ? 1 : 0;
            was = runs;
        }
        QCOMPARE(bands, 3);

        // A minute that waits to be written is drawn too, in its place.
        page.SetPendingQuality([] {
            return std::vector<THistoryQuality>{
                {MinuteStartMs(kNow - 5 * kMinute), 1, 1, 90'000, 90'000, 90'000, 90'000, 0}};
        });
        QVERIFY(Load(page));
        QCOMPARE(page.Report().Quality.size(), std::size_t(240));
        QCOMPARE(page.Report().Quality[235].MedianUs, 90'000);
        QCOMPARE(page.Report().Quality[236].MedianUs, 42'000);
        page.SetPendingQuality({});

        // Without minutes of quality in the span: no chart, and the line's three figures only
        // while nothing was probed.
        QFile::remove(QString::fromStdString(Db()));
        Write({Mark(THistoryKind::Start, kNow - 4 * kHour), State(kNow - 4 * kHour, 2, "通信中")}, kNow);
        QVERIFY(Load(page));
        QVERIFY(!chart->isVisibleTo(&page) && !page.BeyondButton()->isVisibleTo(&page));
        QVERIFY(list->isVisibleTo(&page));
        QCOMPARE(page.FigureTexts().size(), 3);

        // Probed, but no minute kept: the internet's figure behind the button, no chart.
        QFile::remove(QString::fromStdString(Db()));
        Write({Mark(THistoryKind::Start, kNow - 4 * kHour), State(kNow - 4 * kHour, 2, "通信中"),
               internet(kNow - 4 * kHour, kInternetReached)},
              kNow);
        QVERIFY(Load(page));
        page.BeyondButton()->click();
        QVERIFY(!list->isVisibleTo(&page) && !chart->isVisibleTo(&page));
        QCOMPARE(page.FigureTexts().value(3), QStringLiteral("回線の先 100.00%（不通 0回・品質低下 0回）"));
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
        QCOMPARE(Row(list, 0)[2], QStringLiteral("2分")); // waiting to be written
        QCOMPARE(Row(list, 1)[1], QDateTime::fromMSecsSinceEpoch(kNow - 45 * kMinute)
                                      .toString(QStringLiteral("HH:mm:ss 以降 監視なし")));
        // The month that reaches now has it too.
        QSignalSpy loaded(&page, &THistoryPage::Loaded);
        page.SetSpanIndex(THistoryPage::kMonthly);
        QVERIFY(loaded.wait(10'000));
        QCOMPARE(Rows(list), 2);
        QCOMPARE(Row(list, 0)[2], QStringLiteral("2分"));
        page.SetSpanIndex(0);
        QVERIFY(loaded.wait(10'000));

        QFile::remove(QString::fromStdString(Db()));
        Write({Mark(THistoryKind::Start, kNow - 60 * kMinute), Unreachable(kNow - 60 * kMinute)}, kNow);
        page.SetPending({});
        QVERIFY(Load(page));
        QCOMPARE(page.FigureTexts(), QStringList({QStringLiteral("過去24時間 —（状態不明）監視 4%"),
                                                  QStringLiteral("過去7日 —（状態不明）監視 <1%"),
                                                  QStringLiteral("過去30日 —（状態不明）監視 <1%")}));
    }

    // Every kind on the chart, in the legend, in the list and in the report, each its own: the
    // user's disconnect, the router not reached or refusing (the state unknown), outages, one cut
    // off by the program's end, and unwatched time. The figure counts only the line's outages.
    void EveryKindShowsAsItsOwn() {
        const auto command = [](std::int64_t at, int detail) {
            THistoryEvent event = Mark(THistoryKind::Command, at);
            event.Detail = detail;
            return event;
        };
        THistoryEvent refused = Mark(THistoryKind::Check, kNow - 11 * kHour);
        refused.Outcome = THistoryOutcome::Refused;
        refused.Status = 401;
        Write({Mark(THistoryKind::Start, kNow - 20 * kHour), State(kNow - 20 * kHour, 2, "通信中"),
               command(kNow - 18 * kHour, kCommandDisconnect), State(kNow - 18 * kHour + 5'000, 0, "未通信"),
               command(kNow - 17 * kHour, kCommandConnect), State(kNow - 17 * kHour + 10'000, 2, "通信中"),
               Unreachable(kNow - 14 * kHour), State(kNow - 13 * kHour, 2, "通信中"), refused,
               State(kNow - 10 * kHour, 2, "通信中"), State(kNow - 8 * kHour, 0, "未通信"),
               State(kNow - 8 * kHour + 10 * kMinute, 2, "通信中"), State(kNow - 6 * kHour, 0, "未通信"),
               Mark(THistoryKind::Stop, kNow - 6 * kHour + 5 * kMinute),
               Mark(THistoryKind::Start, kNow - 5 * kHour), State(kNow - 5 * kHour, 2, "通信中")},
              kNow);
        THistoryPage page(Db(), 60'000, nullptr, [] { return kNow; });
        page.SetDetails(QStringLiteral("192.0.2.1"), 400);
        page.resize(490, 260);
        QSignalSpy loaded(&page, &THistoryPage::Loaded);
        page.show();
        QVERIFY(loaded.wait(10'000));
        // Known: 19 h 5 min watched, less the disconnect (1 h 5 s) and the router's 2 hours.
        QCOMPARE(page.FigureTexts().value(0), QStringLiteral("過去24時間 98.45%（停止 15分・2回）監視 79%"));
        const QTreeView* list = page.IncidentList();
        QCOMPARE(Rows(list), 5);
        const QStringList contents[] = {
            {QStringLiteral("11:00:00"), QStringLiteral("11:05:00 以降 監視なし"), QStringLiteral("5分"),
             QStringLiteral("回線切断（未通信）"), QStringLiteral("1")},
            {QStringLiteral("09:00:00"), QStringLiteral("09:10:00"), QStringLiteral("10分"),
             QStringLiteral("回線切断（未通信）"), QStringLiteral("1")},
            {QStringLiteral("06:00:00"), QStringLiteral("07:00:00"), QStringLiteral("1時間"),
             QStringLiteral("認証エラー（HTTP 401）"), QStringLiteral("1")},
            {QStringLiteral("03:00:00"), QStringLiteral("04:00:00"), QStringLiteral("1時間"),
             QStringLiteral("ルーター（192.168.0.1）に接続できません：接続を拒否されました"),
             QStringLiteral("1")},
            {QStringLiteral("2027/01/14 23:00:05"), QStringLiteral("01/15 00:00:10"),
             QStringLiteral("1時間0分5秒"), QStringLiteral("手動切断（未通信）"), QStringLiteral("1")},
        };
        for (int row = 0; row < Rows(list); ++row) {
            QStringList shown = Row(list, row);
            shown[0] = shown[0].remove(QStringLiteral("2027/01/15 "));
            QCOMPARE(shown, contents[row]);
        }

        // The chart: each kind in its own look, named in its tooltip and in the legend.
        TTimelineChart* chart = page.Chart();
        const QImage image = chart->grab().toImage();
        const auto xAt = [&](std::int64_t at) {
            return static_cast<int>(static_cast<double>(at - (kNow - 86'400'000)) * chart->Bars().width() /
                                    86'400'000);
        };
        const int top = chart->Bars().top() + 1, bottom = chart->Bars().bottom() - 1;
        const QColor unwatched = TChartLook::Fill(TChartMark::Unwatched);
        const struct {
            std::int64_t At;
            TChartMark Mark;
            bool FullHeight;
            QString Tip;
        } looks[] = {
            {kNow - 17 * kHour - 30 * kMinute, TChartMark::Manual, false,
             QStringLiteral("手動切断（未通信）")},
            {kNow - 10 * kHour - 30 * kMinute, TChartMark::Unknown, true,
             QStringLiteral("状態不明：認証エラー（HTTP 401）")},
            {kNow - 13 * kHour - 30 * kMinute, TChartMark::Unknown, true,
             QStringLiteral("状態不明：ルーター（192.168.0.1）に接続できません：接続を拒否されました")},
            {kNow - 8 * kHour + 5 * kMinute, TChartMark::Down, true, QStringLiteral("停止（未通信）")},
            {kNow - 15 * kHour, TChartMark::Up, false, QStringLiteral("稼働（通信中）")},
            {kNow - 5 * kHour - 30 * kMinute, TChartMark::Unwatched, false, QStringLiteral("監視なし")},
        };
        for (const auto& look : looks) {
            const int x = xAt(look.At);
            const QString tip = chart->TipAt(x);
            QVERIFY2(tip.endsWith(look.Tip), qPrintable(tip));
            // The band's colour at the foot (the crossing and the hatching leave most pixels be).
            int matching = 0;
            for (int dx = -2; dx <= 2; ++dx)
                matching += image.pixelColor(x + dx, bottom) == TChartLook::Fill(look.Mark) ? 1 : 0;
            QVERIFY2(matching >= 2, qPrintable(tip));
            const bool tall =
                image.pixelColor(x, top) != unwatched || image.pixelColor(x + 1, top) != unwatched;
            QVERIFY2(tall == look.FullHeight, qPrintable(tip));
        }
        QStringList legend;
        for (int i = 1; i <= 6; ++i)
            legend << page.findChild<QLabel*>(QStringLiteral("lblHistoryLegend%1").arg(i))->text();
        QCOMPARE(legend, QStringList({QStringLiteral("稼働"), QStringLiteral("切替中"),
                                      QStringLiteral("停止"), QStringLiteral("手動切断"),
                                      QStringLiteral("状態不明"), QStringLiteral("監視なし")}));

        // The month: the day of it all, by the same rule; the report says the same.
        page.SetSpanIndex(THistoryPage::kMonthly);
        QVERIFY(loaded.wait(10'000));
        page.ChooseDay(14);
        QCOMPARE(page.FigureTexts().value(1),
                 QStringLiteral("1月15日（金） 98.22%（停止 15分・2回）監視 94%"));
        const QString pdf = Dir.filePath(QStringLiteral("kinds.pdf"));
        QVERIFY(page.Export(pdf, THistoryPage::TExport::Pdf));
        // A cell may wrap: compared without the blanks and line ends (and in NFKC, as above).
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        const QString text =
            QString::fromUtf8(Poppler(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}))
                .normalized(QString::NormalizationForm_KC)
                .remove(blanks);
        QVERIFY2(!text.isEmpty(), "pdftotext (poppler-utils) could not read the report");
        for (const QString& expected :
             {QStringLiteral("2027/01/1511:05:00"), QStringLiteral("以降監視なし"),
              QStringLiteral("認証エラー（HTTP401）"), QStringLiteral("手動切断（未通信）"),
              QStringLiteral("98.45%（停止15分"),
              QStringLiteral("ルーター（192.168.0.1）に接続できません：接続を拒否されました")})
            QVERIFY2(text.contains(expected.normalized(QString::NormalizationForm_KC)),
                     qPrintable(expected + QStringLiteral(" not in: ") + text));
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
