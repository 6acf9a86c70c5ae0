#include "history_page.h"

#include "history/history_store.h"
#include "router/router_error_text.h"
#include "text/qt_text.h"
#include "ui/qt_language.h"

#include <QAbstractTableModel>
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
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {
namespace {

constexpr int kFollowMs = 60'000;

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

THistoryPage::TReading Read(const std::string& path, std::int64_t nowMs, std::int64_t spanMs,
                            std::int64_t mergeMs, const std::vector<THistoryEvent>& pending) {
    THistoryPage::TReading reading;
    try {
        THistoryStore store;
        store.Open(path, THistoryStore::TMode::ReadOnly);
        auto events = store.LoadSince(nowMs - kAvailabilitySpansMs.back());
        events.insert(events.end(), pending.begin(), pending.end());
        const std::int64_t heartbeat = store.Heartbeat();
        reading.FromMs = nowMs - spanMs;
        reading.Report = MakeHistoryReport(events, heartbeat, store.WriterRunning(), nowMs, reading.FromMs,
                                           mergeMs, &reading.Spans);
    } catch (const std::exception& error) {
        reading.Error = FromUtf8(Utf8With(TText::HistoryReadError, error.what()));
    }
    return reading;
}

} // namespace

QString IncidentText(const TIncident& incident) {
    const auto detail = [](const std::string& text) {
        return text.empty() ? QString() : QStringLiteral("（%1）").arg(FromUtf8(text));
    };
    switch (incident.Kind) {
    case TIncidentKind::LineDown:
        return Text(TText::HistoryLineDown) + detail(incident.State);
    case TIncidentKind::ManualDisconnect:
        return Text(TText::HistoryManual) + detail(incident.State);
    case TIncidentKind::RouterRefused:
        return Text(incident.Status == 401 ? TText::HistoryAuthError : TText::HistoryRefused) +
               QStringLiteral("（HTTP %1）").arg(incident.Status);
    case TIncidentKind::RouterUnreachable:
        // The record keeps the link's English message; the window says it in Japanese.
        if (const std::string said = RouterErrorJapanese(incident.Message); !said.empty())
            return FromUtf8(said);
        return Text(TText::HistoryUnreachable) + detail(incident.Message);
    }
    return {};
}

// The incidents, newest first. Rows are put into words only when the view draws them: 30 days
// of a flapping line are thousands of rows.
class TIncidentModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetIncidents(const std::vector<TIncident>& incidents) {
        beginResetModel();
        Rows.assign(incidents.rbegin(), incidents.rend());
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(Rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return Text(TText::HistoryColumns).split(u'|').value(section);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const TIncident& row = Rows[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
        case 0:
            return LocalTime(row.Start);
        case 1:
            if (row.Ongoing)
                return Text(TText::HistoryOngoing);
            return row.CutOff ? LocalTime(row.End) + u' ' + Text(TText::HistoryUnwatchedAfter)
                              : LocalTime(row.End);
        case 2:
            return Duration(row.End - row.Start);
        case 3:
            return IncidentText(row);
        default:
            return row.Drops;
        }
    }

private:
    std::vector<TIncident> Rows;
};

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
        ring(0x3a, 0x3a, 0x3a), manual(0xb8, 0xc8, 0xd8), unknown(0xc8, 0xc8, 0xc8);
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
        else if (kind == TColumnKind::Manual)
            painter.fillRect(run, manual);
        else if (kind == TColumnKind::Unknown) {
            // Watched, but the line's state was not known: grey, crossed rather than hatched.
            painter.fillRect(run, unknown);
            painter.fillRect(run, QBrush(QColor(0x90, 0x90, 0x90), Qt::DiagCrossPattern));
        } else if (kind == TColumnKind::Down) {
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
    List = new QTreeView(this);
    Incidents = new TIncidentModel(this);
    List->setModel(Incidents);
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    // Widths from sample texts: fitting the columns to their contents would measure every row
    // (thousands over 30 days) on each reading.
    List->header()->setStretchLastSection(false);
    const QFontMetrics metrics(List->font());
    const int stamp = metrics.horizontalAdvance(LocalTime(0)) + 12;
    List->setColumnWidth(0, stamp);
    List->setColumnWidth(1, stamp);
    List->setColumnWidth(2, metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 12);
    List->setColumnWidth(4, metrics.horizontalAdvance(QStringLiteral("0000")) + 12);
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
    QThreadPool::globalInstance()->start([self, path = Path, now = NowMs(), span, merge = MergeMs,
                                          pending = Pending ? Pending() : std::vector<THistoryEvent>()] {
        TReading reading = Read(path, now, span, merge, pending);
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
        Shown = {};
        Incidents->SetIncidents({});
    } else {
        Shown = std::move(reading);
        Figures->setText(AvailabilityText());
        Timeline->SetSpans(Shown.Spans, Shown.FromMs, Shown.Report.Until);
        Incidents->SetIncidents(Shown.Report.Incidents);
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
        // Half-width signs and a rough watched share keep the three figures within the page
        // at the window's default size.
        text += QLatin1Char(' ') + Text(kNames[i]) + QLatin1Char(' ') +
                FromUtf8(tolvane::AvailabilityText(figure));
        if (figure.WatchedMs > 0)
            text += QLatin1Char('(') + FromUtf8(Utf8With(TText::HistoryWatched, WatchedShareText(figure))) +
                    QLatin1Char(')');
    }
    return text;
}

bool THistoryPage::Export(const QString& file, bool json) {
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // It names every WAN address of the span: for the owner's eyes only.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = json ? ReportJson(Shown.Report) + '\n' : ReportCsv(Shown.Report);
    out.write(text.data(), static_cast<qint64>(text.size()));
    return out.commit();
}

void THistoryPage::ExportClicked(bool json) {
    const QString file = QFileDialog::getSaveFileName(
        this, DialogTitle(json ? Text(TText::HistoryExportJson) : Text(TText::HistoryExportCsv)),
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
