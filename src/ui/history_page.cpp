#include "history_page.h"

#include "history/history_store.h"
#include "ui/qt_text.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {
namespace {

constexpr int kFollowMs = 60'000;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString LocalTime(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString Duration(std::int64_t ms) {
    const std::int64_t seconds = (ms + 500) / 1000;
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString Share(std::int64_t part, std::int64_t whole) {
    return QString::number(100.0 * static_cast<double>(part) /
                               static_cast<double>(std::max<std::int64_t>(whole, 1)),
                           'f', 2) +
           u'%';
}

THistoryPage::TReading Read(const std::string& path, std::int64_t nowMs, std::int64_t spanMs,
                            std::int64_t mergeMs) {
    THistoryPage::TReading reading;
    try {
        THistoryStore store;
        store.Open(path, THistoryStore::TMode::ReadOnly);
        const auto events = store.LoadSince(nowMs - kAvailabilitySpansMs.back());
        const std::int64_t heartbeat = store.Heartbeat();
        reading.FromMs = nowMs - spanMs;
        reading.Report = MakeHistoryReport(events, heartbeat, nowMs, reading.FromMs, mergeMs);
        reading.Spans = BuildSpans(events, FindRecordEnd(events, heartbeat, nowMs).At);
    } catch (const std::exception& error) {
        reading.Error = FromUtf8(Utf8With(TText::HistoryReadError, error.what()));
    }
    return reading;
}

} // namespace

TTimelineChart::TTimelineChart(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TTimelineChart::SetSpans(std::vector<TSpan> spans, std::int64_t fromMs, std::int64_t toMs) {
    Spans = std::move(spans);
    FromMs = fromMs;
    ToMs = toMs;
    update();
}

void TTimelineChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect().adjusted(0, 0, -1, -1);
    const QRect bars = area.adjusted(1, 1, 0, 0);
    painter.fillRect(bars, QColor(0xe8, 0xe8, 0xe8));
    painter.fillRect(bars, QBrush(QColor(0xa0, 0xa0, 0xa0), Qt::BDiagPattern));
    const auto columns = TimelineColumns(Spans, FromMs, ToMs, bars.width());
    // The colours of the state icons: up yellow, changing tan, down white with its dark ring.
    const QColor up(0xff, 0xd8, 0x00), changing(0xd2, 0xb4, 0x8c), down(0xff, 0xff, 0xff),
        ring(0x3a, 0x3a, 0x3a);
    int x = 0;
    while (x < static_cast<int>(columns.size())) {
        const TColumnKind kind = columns[static_cast<std::size_t>(x)];
        int end = x;
        while (end < static_cast<int>(columns.size()) && columns[static_cast<std::size_t>(end)] == kind)
            ++end;
        const QRect run(bars.left() + x, bars.top(), end - x, bars.height());
        if (kind == TColumnKind::Up)
            painter.fillRect(run, up);
        else if (kind == TColumnKind::Changing)
            painter.fillRect(run, changing);
        else if (kind == TColumnKind::Down) {
            painter.fillRect(run, down);
            painter.fillRect(QRect(run.left(), run.top(), run.width(), 3), ring);
            painter.fillRect(QRect(run.left(), run.bottom() - 2, run.width(), 3), ring);
        }
        x = end;
    }
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(area);
}

THistoryPage::THistoryPage(std::string path, std::int64_t mergeMs, QWidget* parent,
                           std::function<std::int64_t()> nowMs)
    : QWidget(parent), Path(std::move(path)), MergeMs(mergeMs), NowMs(std::move(nowMs)) {
    if (!NowMs)
        NowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    auto* top = new QHBoxLayout;
    SpanBox = new QComboBox(this);
    SpanBox->addItems({Text(TText::History24h), Text(TText::History7d), Text(TText::History30d)});
    top->addWidget(SpanBox);
    Timeline = new TTimelineChart(this);
    top->addWidget(Timeline, 1);
    ExportButton = new QToolButton(this);
    ExportButton->setText(Text(TText::HistoryExport));
    ExportButton->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(ExportButton);
    QAction* csv = exportMenu->addAction(Text(TText::HistoryExportCsv));
    QAction* json = exportMenu->addAction(Text(TText::HistoryExportJson));
    ExportButton->setMenu(exportMenu);
    top->addWidget(ExportButton);
    layout->addLayout(top);
    Figures = new QLabel(Text(TText::HistoryLoading), this);
    // The figures never widen the window: at its default size they are cut, not pushed out.
    Figures->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(Figures);
    List = new QTreeWidget(this);
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    List->setHeaderLabels(Text(TText::HistoryColumns).split(u'|'));
    List->header()->setStretchLastSection(false);
    List->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    List->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    layout->addWidget(List, 1);

    Clock = new QTimer(this);
    Clock->setInterval(kFollowMs);
    connect(Clock, &QTimer::timeout, this, &THistoryPage::Refresh);
    connect(SpanBox, &QComboBox::currentIndexChanged, this, &THistoryPage::Refresh);
    connect(csv, &QAction::triggered, this, [this] { ExportClicked(false); });
    connect(json, &QAction::triggered, this, [this] { ExportClicked(true); });
}

THistoryPage::~THistoryPage() = default;

int THistoryPage::SpanIndex() const {
    return SpanBox->currentIndex();
}

void THistoryPage::SetSpanIndex(int index) {
    SpanBox->setCurrentIndex(index);
}

void THistoryPage::Refresh() {
    if (Reading) {
        ReadAgain = true;
        return;
    }
    Reading = true;
    const std::int64_t span = kAvailabilitySpansMs[static_cast<std::size_t>(std::clamp(SpanIndex(), 0, 2))];
    QPointer<THistoryPage> self(this);
    QThreadPool::globalInstance()->start([self, path = Path, now = NowMs(), span, merge = MergeMs] {
        TReading reading = Read(path, now, span, merge);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, reading = std::move(reading)]() mutable {
                if (self)
                    self->Show(std::move(reading));
            },
            Qt::QueuedConnection);
    });
}

void THistoryPage::Show(TReading reading) {
    Reading = false;
    if (!reading.Error.isEmpty()) {
        Figures->setText(reading.Error);
        Timeline->SetSpans({}, 0, 1);
        List->clear();
        Shown = {};
    } else {
        Shown = std::move(reading);
        Figures->setText(AvailabilityText());
        Timeline->SetSpans(Shown.Spans, Shown.FromMs, Shown.Report.Until);
        List->clear();
        QList<QTreeWidgetItem*> rows;
        for (auto it = Shown.Report.Incidents.rbegin(); it != Shown.Report.Incidents.rend(); ++it) {
            QString what;
            switch (it->Kind) {
            case TIncidentKind::LineDown:
                what = Text(TText::HistoryLineDown) +
                       (it->State.empty() ? QString() : QStringLiteral("（%1）").arg(FromUtf8(it->State)));
                break;
            case TIncidentKind::RouterRefused:
                what = Text(TText::HistoryRefused) + QStringLiteral("（%1）").arg(it->Status);
                break;
            case TIncidentKind::RouterUnreachable:
                what =
                    Text(TText::HistoryUnreachable) +
                    (it->Message.empty() ? QString() : QStringLiteral("（%1）").arg(FromUtf8(it->Message)));
                break;
            }
            rows.append(new QTreeWidgetItem(QStringList{
                LocalTime(it->Start), it->Ongoing ? Text(TText::HistoryOngoing) : LocalTime(it->End),
                Duration(it->End - it->Start), what, QString::number(it->Drops)}));
        }
        List->addTopLevelItems(rows);
    }
    emit Loaded();
    if (std::exchange(ReadAgain, false))
        Refresh();
}

QString THistoryPage::AvailabilityText() const {
    static constexpr std::array<TText, 3> kNames = {TText::History24h, TText::History7d, TText::History30d};
    QString text = Text(TText::HistoryAvailability);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const TAvailability& figure = Shown.Report.Availability[i];
        text += QStringLiteral("  ") + Text(kNames[i]) + QLatin1Char(' ');
        if (figure.Ratio())
            text += Share(figure.UpMs, figure.WatchedMs) + QStringLiteral("（") +
                    FromUtf8(Utf8With(TText::HistoryWatched,
                                      Share(figure.WatchedMs, figure.SpanMs).toStdString())) +
                    QStringLiteral("）");
        else
            text += Text(TText::HistoryNoFigure);
    }
    return text;
}

bool THistoryPage::Export(const QString& file, bool json) {
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const std::string text = json ? ReportJson(Shown.Report) + '\n' : ReportCsv(Shown.Report);
    out.write(text.data(), static_cast<qint64>(text.size()));
    return out.commit();
}

void THistoryPage::ExportClicked(bool json) {
    const QString file = QFileDialog::getSaveFileName(
        this, json ? Text(TText::HistoryExportJson) : Text(TText::HistoryExportCsv),
        json ? QStringLiteral("history.json") : QStringLiteral("history.csv"),
        json ? QStringLiteral("JSON (*.json)") : QStringLiteral("CSV (*.csv)"));
    if (file.isEmpty())
        return;
    if (!Export(file, json))
        Figures->setText(FromUtf8(Utf8With(TText::HistoryExportError, file.toStdString())));
}

void THistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Clock->start();
    Refresh();
}

void THistoryPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Clock->stop();
}

} // namespace tolvane
