#include "history_page.h"

#include "history/history_sheet.h"
#include "history/history_store.h"
#include "router/router_error_text.h"
#include "text/qt_text.h"
#include "ui/history_report.h"
#include "ui/qt_language.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <future>
#include <limits>
#include <span>

namespace tolvane {
namespace {

constexpr int kFollowMs = 60'000;
constexpr int kSwatch = 12;
constexpr int kSortRole = Qt::UserRole;
constexpr std::array<TText, 3> kSpanNames = {TText::History24h, TText::History7d, TText::History30d};

QString LocalTime(std::int64_t ms) {
    return FromUtf8(LocalStamp(ms));
}

// The end beside its start: the time alone on the same day; an end that unwatched time made
// says so.
QString EndTime(const TIncident& incident) {
    if (incident.Ongoing)
        return Text(TText::HistoryOngoing);
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(incident.Start);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(incident.End);
    const QString end =
        to.toString(from.date() == to.date() ? QStringLiteral("HH:mm:ss") : QStringLiteral("MM/dd HH:mm:ss"));
    return incident.CutOff ? end + u' ' + Text(TText::HistoryUnwatchedAfter) : end;
}

std::string SpanName(int index) {
    return Utf8With(TText::HistoryPast, Utf8(kSpanNames[static_cast<std::size_t>(index)]));
}

// "回線の先 99.90%（不通 1回・品質低下 2回）": the internet's figure over the span or month shown and
// its incidents (their drops) that touch it, apart from the line's.
QString InternetFigure(const TAvailability& figure, const std::vector<TIncident>& incidents,
                       std::int64_t fromMs, std::int64_t toMs) {
    int down = 0, degraded = 0;
    for (const TIncident& incident : incidents) {
        if (incident.End <= fromMs || incident.Start >= toMs)
            continue;
        if (incident.Kind == TIncidentKind::InternetDown)
            down += incident.Drops;
        else if (incident.Kind == TIncidentKind::InternetDegraded)
            degraded += incident.Drops;
    }
    std::string value = AvailabilityText(figure);
    value += Utf8With(TText::HistoryInternetCounts, std::to_string(down), std::to_string(degraded));
    return FromUtf8(Utf8With(TText::HistoryInternetFigure, value));
}

} // namespace

QString IncidentWords(const TIncident& incident) {
    return FromUtf8(IncidentText(incident, RouterErrorJapanese));
}

namespace {

// What waits to be written after what the file has, within [fromMs, toMs), a minute written again
// in its place.
void AddPendingQuality(std::vector<THistoryQuality>& rows, const std::vector<THistoryQuality>& pending,
                       std::int64_t fromMs, std::int64_t toMs) {
    for (const THistoryQuality& row : pending) {
        if (row.MinuteMs < fromMs || row.MinuteMs >= toMs)
            continue;
        const auto at = std::lower_bound(
            rows.begin(), rows.end(), row.MinuteMs,
            [](const THistoryQuality& kept, std::int64_t minute) { return kept.MinuteMs < minute; });
        if (at != rows.end() && at->MinuteMs == row.MinuteMs)
            *at = row;
        else
            rows.insert(at, row);
    }
}

// The watched time alone, as few spans as it takes: the latency chart hatches what is not in them
// and needs no more of a month of spans than that.
std::vector<TSpan> WatchedStretches(const std::vector<TSpan>& spans) {
    std::vector<TSpan> stretches;
    for (const TSpan& span : spans) {
        if (!stretches.empty() && stretches.back().End == span.Start)
            stretches.back().End = span.End;
        else
            stretches.push_back({span.Start, span.End, TLineCondition::Up, {}, 0, {}});
    }
    return stretches;
}

} // namespace

THistoryReading ReadHistory(const std::string& path, std::int64_t nowMs, int spanIndex, TMonth month,
                            std::int64_t mergeMs, const std::vector<THistoryEvent>& pending,
                            const std::vector<THistoryQuality>& pendingQuality) {
    THistoryReading reading;
    reading.Span = spanIndex;
    // The minutes of quality are read beside the events, on a connection of their own: a month
    // of them is as much to read as the events.
    std::future<std::vector<THistoryQuality>> minutes;
    const auto readMinutes = [&](std::int64_t fromMs, std::int64_t toMs) {
        minutes = std::async(std::launch::async, [&path, fromMs, toMs, &pendingQuality] {
            THistoryStore store;
            store.Open(path, THistoryStore::TMode::ReadOnly);
            auto rows = store.LoadQuality(fromMs, toMs);
            AddPendingQuality(rows, pendingQuality, fromMs, toMs);
            return rows;
        });
    };
    try {
        if (spanIndex < THistoryPage::kMonthly)
            readMinutes(nowMs - kAvailabilitySpansMs[static_cast<std::size_t>(spanIndex)], nowMs + 1);
        else
            readMinutes(MonthStartMs(month),
                        std::clamp(nowMs, MonthStartMs(month), MonthStartMs(AddMonths(month, 1))));
        THistoryStore store;
        store.Open(path, THistoryStore::TMode::ReadOnly);
        const std::int64_t heartbeat = store.Heartbeat();
        const bool writing = store.WriterRunning();
        const std::int64_t longest = kAvailabilitySpansMs.back();
        if (spanIndex < THistoryPage::kMonthly) {
            auto events = store.LoadSince(nowMs - longest);
            events.insert(events.end(), pending.begin(), pending.end());
            THistoryReport all = MakeHistoryReport(events, heartbeat, writing, nowMs, nowMs - longest,
                                                   mergeMs, &reading.Spans);
            for (std::size_t i = 0; i < kAvailabilitySpansMs.size(); ++i)
                reading.Downtimes[i] =
                    DowntimeOf(all.Availability[i], all.Incidents, nowMs - kAvailabilitySpansMs[i], nowMs);
            reading.FromMs = nowMs - kAvailabilitySpansMs[static_cast<std::size_t>(spanIndex)];
            reading.Report = std::move(all);
            reading.Report.Since = reading.FromMs;
            std::erase_if(reading.Report.Incidents,
                          [&](const TIncident& incident) { return incident.End <= reading.FromMs; });
            reading.Report.Quality = minutes.get();
            return reading;
        }
        reading.Monthly = true;
        reading.Month = month;
        const std::int64_t from = MonthStartMs(month);
        const std::int64_t to = MonthStartMs(AddMonths(month, 1));
        // A day past the month lets the incidents that cross its end close; the month before
        // gives the figures of the report's spans.
        const std::int64_t cut = to + kDayMs;
        auto events = store.LoadBetween(from - longest, cut);
        // What waits to be written is of now: it belongs to the month that reaches now.
        if (cut >= nowMs)
            events.insert(events.end(), pending.begin(), pending.end());
        TRecordEnd end = FindRecordEnd(events, heartbeat, writing, nowMs);
        if (cut < nowMs)
            end = {std::min(end.At, cut), false};
        reading.Spans = BuildSpans(events, end.At);
        const auto internet = BuildInternetSpans(events, end.At);
        const auto incidents = FindAllIncidents(reading.Spans, internet, mergeMs, end);
        const std::int64_t until = std::clamp(nowMs, from, to);
        reading.FromMs = from;
        reading.Report.Since = from;
        reading.Report.Until = until;
        for (std::size_t i = 0; i < kAvailabilitySpansMs.size(); ++i) {
            reading.Report.Availability[i] =
                ComputeAvailability(reading.Spans, until - kAvailabilitySpansMs[i], until);
            reading.Report.Internet[i] =
                ComputeInternetAvailability(reading.Spans, internet, until - kAvailabilitySpansMs[i], until);
        }
        for (const TIncident& incident : incidents)
            if (incident.End > from && incident.Start < to)
                reading.Report.Incidents.push_back(incident);
        reading.MonthAvailability = ComputeAvailability(reading.Spans, from, until);
        reading.MonthInternet = ComputeInternetAvailability(reading.Spans, internet, from, until);
        reading.Report.Quality = minutes.get();
        reading.MonthDowntime = DowntimeOf(reading.MonthAvailability, reading.Report.Incidents, from, until);
        reading.Days = MonthDays(reading.Spans, reading.Report.Incidents, month, nowMs);
    } catch (const std::exception& error) {
        reading.Error = FromUtf8(Utf8With(TText::HistoryReadError, error.what()));
    }
    // Not left running past the reading: it holds references to what it was given.
    if (minutes.valid())
        minutes.wait();
    return reading;
}

// An end too long for its column loses its date rather than "以降 監視なし" (the tooltip has
// it all).
class TEndDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideLeft;
    }
};

// The incidents; rows are put into words only when the view draws them: 30 days of a
// flapping line are thousands of rows. The sort role gives each column's value to sort by.
class TIncidentModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetIncidents(const std::vector<TIncident>& incidents) {
        beginResetModel();
        Rows = incidents;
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
        if (!index.isValid())
            return {};
        const TIncident& row = Rows[static_cast<std::size_t>(index.row())];
        if (role == kSortRole) {
            switch (index.column()) {
            case 0:
                return QVariant::fromValue<qlonglong>(row.Start);
            case 1:
                return QVariant::fromValue<qlonglong>(row.Ongoing ? std::numeric_limits<qlonglong>::max()
                                                                  : row.End);
            case 2:
                return QVariant::fromValue<qlonglong>(row.End - row.Start);
            case 3:
                return IncidentWords(row);
            default:
                return row.Drops;
            }
        }
        if (role == Qt::ToolTipRole)
            return LocalTime(row.Start) + QStringLiteral(" ～ ") + FromUtf8(EndText(row)) + u'\n' +
                   IncidentWords(row);
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0:
            return LocalTime(row.Start);
        case 1:
            return EndTime(row);
        case 2:
            return FromUtf8(LengthText(row.End - row.Start));
        case 3:
            return IncidentWords(row);
        default:
            return row.Drops;
        }
    }

private:
    std::vector<TIncident> Rows;
};

THistoryPage::THistoryPage(std::string path, std::int64_t mergeMs, QWidget* parent,
                           std::function<std::int64_t()> nowMs)
    : QWidget(parent), Path(std::move(path)), MergeMs(mergeMs), NowMs(std::move(nowMs)) {
    if (!NowMs)
        NowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    ShownMonth = MonthOf(NowMs());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    auto* top = new QHBoxLayout;
    top->setSpacing(3);
    SpanBox = new QComboBox(this);
    SpanBox->setObjectName(QStringLiteral("cmbHistorySpan"));
    SpanBox->addItems({Text(TText::History24h), Text(TText::History7d), Text(TText::History30d),
                       Text(TText::HistoryMonthly)});
    top->addWidget(SpanBox, 0, Qt::AlignTop);
    Previous = new QToolButton(this);
    Previous->setObjectName(QStringLiteral("btnHistoryPrevious"));
    Previous->setText(Text(TText::HistoryPrevMonth));
    Previous->setToolButtonStyle(Qt::ToolButtonTextOnly);
    top->addWidget(Previous, 0, Qt::AlignTop);
    Timeline = new TTimelineChart(this);
    Timeline->setObjectName(QStringLiteral("HistoryChart"));
    top->addWidget(Timeline, 1);
    Next = new QToolButton(this);
    Next->setObjectName(QStringLiteral("btnHistoryNext"));
    Next->setText(Text(TText::HistoryNextMonth));
    Next->setToolButtonStyle(Qt::ToolButtonTextOnly);
    top->addWidget(Next, 0, Qt::AlignTop);
    // Past the line, where probing ran: its figure and latency chart in place of the line's
    // figures and the list, when chosen (the window is small).
    LatencyButton = new QToolButton(this);
    LatencyButton->setObjectName(QStringLiteral("btnHistoryBeyond"));
    LatencyButton->setText(Text(TText::HistoryBeyondLine));
    LatencyButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    LatencyButton->setCheckable(true);
    LatencyButton->hide();
    top->addWidget(LatencyButton, 0, Qt::AlignTop);
    ExportButton = new QToolButton(this);
    ExportButton->setObjectName(QStringLiteral("btnHistoryExport"));
    ExportButton->setText(Text(TText::HistoryExport));
    ExportButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ExportButton->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(ExportButton);
    QAction* sheet = exportMenu->addAction(Text(TText::HistoryExportCsv));
    QAction* json = exportMenu->addAction(Text(TText::HistoryExportJson));
    QAction* pdf = exportMenu->addAction(Text(TText::HistoryExportPdf));
    ExportButton->setMenu(exportMenu);
    top->addWidget(ExportButton, 0, Qt::AlignTop);
    layout->addLayout(top);

    // The figures, one line each, and the legend beside them.
    Middle = new QWidget(this);
    auto* middle = new QHBoxLayout(Middle);
    middle->setContentsMargins(0, 0, 0, 0);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(0);
    for (std::size_t i = 0; i < Figures.size(); ++i) {
        Figures[i] = new QLabel(Middle);
        Figures[i]->setObjectName(QStringLiteral("lblHistoryFigure%1").arg(i + 1));
        Figures[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (i + 1 < Figures.size())
            figures->addWidget(Figures[i]);
    }
    figures->addStretch(); // a month's one or two lines at the top, beside the legend's first
    Figures[0]->setText(Text(TText::HistoryLoading));
    // The figures take the width the legend leaves, whatever they say at the moment.
    middle->addLayout(figures, 1);
    auto* legend = new QGridLayout;
    legend->setHorizontalSpacing(4);
    legend->setVerticalSpacing(2);
    for (std::size_t i = 0; i < Names.size(); ++i) {
        Swatches[i] = new QLabel(this);
        Names[i] = new QLabel(this);
        Names[i]->setObjectName(QStringLiteral("lblHistoryLegend%1").arg(i + 1));
        const int row = static_cast<int>(i / 2);
        const int column = static_cast<int>(i % 2) * 2;
        legend->addWidget(Swatches[i], row, column);
        legend->addWidget(Names[i], row, column + 1);
    }
    legend->setColumnMinimumWidth(2, 0);
    middle->addLayout(legend);
    middle->setAlignment(legend, Qt::AlignTop);
    layout->addWidget(Middle);

    // The internet's figure, the loss colours and what the line and the shading are, and the
    // chart of its round trips.
    LatencyBox = new QWidget(this);
    auto* latency = new QVBoxLayout(LatencyBox);
    latency->setContentsMargins(0, 0, 0, 0);
    latency->setSpacing(2);
    Figures.back()->setParent(LatencyBox);
    latency->addWidget(Figures.back());
    LatencyHead = new QWidget(LatencyBox);
    auto* latencyHead = new QHBoxLayout(LatencyHead);
    latencyHead->setContentsMargins(0, 0, 0, 0);
    latencyHead->setSpacing(4);
    auto* latencyTitle = new QLabel(Text(TText::HistoryLatency), LatencyHead);
    latencyTitle->setObjectName(QStringLiteral("lblHistoryLatency"));
    latencyHead->addWidget(latencyTitle);
    latencyHead->addStretch();
    const QStringList losses = Text(TText::HistoryLossLegend).split(u'|');
    auto* lossTitle = new QLabel(losses.value(0), LatencyHead);
    lossTitle->setObjectName(QStringLiteral("lblHistoryLoss"));
    latencyHead->addWidget(lossTitle);
    for (int i = 0; i < TLatencyChart::kLossClasses; ++i) {
        auto* swatch = new QLabel(LatencyHead);
        swatch->setPixmap(TLatencyChart::LossSwatch(i, kSwatch));
        auto* name = new QLabel(losses.value(i + 1), LatencyHead);
        name->setObjectName(QStringLiteral("lblHistoryLoss%1").arg(i + 1));
        latencyHead->addWidget(swatch);
        latencyHead->addWidget(name);
        latencyHead->addSpacing(4);
    }
    latency->addWidget(LatencyHead);
    LatencyChart = new TLatencyChart(LatencyBox);
    LatencyChart->setObjectName(QStringLiteral("HistoryLatencyChart"));
    latency->addWidget(LatencyChart, 1);
    layout->addWidget(LatencyBox, 1);
    LatencyBox->hide();

    List = new QTreeView(this);
    List->setObjectName(QStringLiteral("lstHistoryIncidents"));
    Incidents = new TIncidentModel(this);
    Sorted = new QSortFilterProxyModel(this);
    Sorted->setSourceModel(Incidents);
    Sorted->setSortRole(kSortRole);
    List->setModel(Sorted);
    List->setRootIsDecorated(false);
    List->setUniformRowHeights(true);
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List->setSortingEnabled(true);
    List->sortByColumn(0, Qt::DescendingOrder); // newest first
    // Widths from sample texts: fitting the columns to their contents would measure every row
    // (thousands over 30 days) on each reading.
    List->header()->setStretchLastSection(false);
    const QFontMetrics metrics(List->font());
    constexpr int kPad = 14;
    List->setColumnWidth(0, metrics.horizontalAdvance(LocalTime(0)) + kPad);
    List->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("00/00 00:00:00")) + kPad);
    List->setItemDelegateForColumn(1, new TEndDelegate(List));
    List->setColumnWidth(2, metrics.horizontalAdvance(QStringLiteral("59分59秒")) + kPad);
    List->setColumnWidth(4,
                         metrics.horizontalAdvance(Text(TText::HistoryColumns).section(u'|', 4)) + kPad + 10);
    List->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    // The header and two rows at least: the window is small, and the tabs over the list take room.
    List->setMinimumHeight(List->header()->sizeHint().height() + 2 * metrics.height() +
                           2 * List->frameWidth());
    layout->addWidget(List, 1);
    ShowLegend();
    Previous->hide();
    Next->hide();

    Clock = new QTimer(this);
    Clock->setInterval(kFollowMs);
    connect(Clock, &QTimer::timeout, this, &THistoryPage::Refresh);
    connect(LatencyButton, &QToolButton::toggled, this, [this](bool beyond) {
        Middle->setVisible(!beyond);
        List->setVisible(!beyond);
        LatencyBox->setVisible(beyond);
    });
    connect(SpanBox, &QComboBox::currentIndexChanged, this, [this] {
        ChosenDay = -1;
        Refresh();
    });
    connect(Previous, &QToolButton::clicked, this, [this] { SetMonth(AddMonths(ShownMonth, -1)); });
    connect(Next, &QToolButton::clicked, this, [this] { SetMonth(AddMonths(ShownMonth, 1)); });
    connect(Timeline, &TTimelineChart::IncidentClicked, this, &THistoryPage::ChooseIncident);
    connect(Timeline, &TTimelineChart::DayClicked, this, &THistoryPage::ChooseDay);
    connect(sheet, &QAction::triggered, this, [this] { ExportClicked(TExport::Sheet); });
    connect(json, &QAction::triggered, this, [this] { ExportClicked(TExport::Json); });
    connect(pdf, &QAction::triggered, this, [this] { ExportClicked(TExport::Pdf); });
}

THistoryPage::~THistoryPage() = default;

void THistoryPage::SetDetails(const QString& routerAddress, int keepDays) {
    RouterAddress = routerAddress;
    KeepDays = keepDays;
}

int THistoryPage::SpanIndex() const {
    return SpanBox->currentIndex();
}

void THistoryPage::SetSpanIndex(int index) {
    SpanBox->setCurrentIndex(index);
}

TMonth THistoryPage::FirstMonth() const {
    return FirstKeptMonth(NowMs(), KeepDays);
}

void THistoryPage::SetMonth(TMonth month) {
    month = std::clamp(month, FirstMonth(), MonthOf(NowMs()));
    if (month == ShownMonth)
        return;
    ShownMonth = month;
    ChosenDay = -1;
    Refresh();
}

void THistoryPage::Refresh() {
    if (Reading) {
        ReadAgain = true;
        return;
    }
    Reading = true;
    const int span = std::clamp(SpanIndex(), 0, kMonthly);
    const bool monthly = span == kMonthly;
    Previous->setVisible(monthly);
    Next->setVisible(monthly);
    Previous->setEnabled(ShownMonth > FirstMonth());
    Next->setEnabled(ShownMonth < MonthOf(NowMs()));
    QPointer<THistoryPage> self(this);
    QThreadPool::globalInstance()->start(
        [self, path = Path, now = NowMs(), span, month = ShownMonth, merge = MergeMs,
         pending = Pending ? Pending() : std::vector<THistoryEvent>(),
         minutes = PendingQuality ? PendingQuality() : std::vector<THistoryQuality>()] {
            THistoryReading reading = ReadHistory(path, now, span, month, merge, pending, minutes);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, reading = std::move(reading)]() mutable {
                    if (self)
                        self->Show(std::move(reading));
                },
                Qt::QueuedConnection);
        });
}

void THistoryPage::Show(THistoryReading reading) {
    Reading = false;
    Shown = std::move(reading);
    const bool latency = Shown.Error.isEmpty() && !Shown.Report.Quality.empty();
    LatencyChart->SetRows(latency ? Shown.Report.Quality : std::vector<THistoryQuality>(),
                          latency ? WatchedStretches(Shown.Spans) : std::vector<TSpan>(), Shown.FromMs,
                          Shown.Report.Until);
    LatencyHead->setVisible(latency);
    LatencyChart->setVisible(latency);
    const bool beyond =
        Shown.Error.isEmpty() &&
        (latency || (Shown.Monthly ? Shown.MonthInternet.WatchedMs > 0 : Shown.Report.Probed()));
    if (!beyond)
        LatencyButton->setChecked(false);
    LatencyButton->setVisible(beyond);
    if (!Shown.Error.isEmpty()) {
        Timeline->SetSpans({}, {}, 0, 1);
        Incidents->SetIncidents({});
    } else if (Shown.Monthly) {
        Timeline->SetDays(Shown.Days);
        Timeline->SetChosenDay(ChosenDay);
        Incidents->SetIncidents(Shown.Report.Incidents);
    } else {
        Timeline->SetSpans(std::move(Shown.Spans), Shown.Report.Incidents, Shown.FromMs, Shown.Report.Until);
        Incidents->SetIncidents(Shown.Report.Incidents);
    }
    ShowFigures();
    ShowLegend();
    if (Shown.Monthly && ChosenDay >= 0)
        ChooseDay(ChosenDay);
    emit Loaded();
    if (std::exchange(ReadAgain, false))
        Refresh();
}

void THistoryPage::ShowFigures() {
    QStringList lines;
    if (!Shown.Error.isEmpty()) {
        lines << Shown.Error;
    } else if (Shown.Monthly) {
        lines << FromUtf8(FigureText(MonthText(Shown.Month), Shown.MonthAvailability, Shown.MonthDowntime));
        if (ChosenDay >= 0 && ChosenDay < static_cast<int>(Shown.Days.size())) {
            const TDayFigure& day = Shown.Days[static_cast<std::size_t>(ChosenDay)];
            lines << FromUtf8(FigureText(DayText(day.From), day.Availability, day.Downtime));
        }
    } else {
        for (std::size_t i = 0; i < kSpanNames.size(); ++i)
            lines << FromUtf8(
                FigureText(SpanName(static_cast<int>(i)), Shown.Report.Availability[i], Shown.Downtimes[i]));
    }
    // The internet's figure for what is shown, in the last line; only where probing ran.
    QString internet;
    if (Shown.Error.isEmpty() && Shown.Monthly && Shown.MonthInternet.WatchedMs > 0)
        internet =
            InternetFigure(Shown.MonthInternet, Shown.Report.Incidents, Shown.FromMs, Shown.Report.Until);
    else if (Shown.Error.isEmpty() && !Shown.Monthly && Shown.Report.Probed()) {
        const int span = std::clamp(Shown.Span, 0, kMonthly - 1);
        internet = InternetFigure(Shown.Report.Internet[static_cast<std::size_t>(span)],
                                  Shown.Report.Incidents, Shown.FromMs, Shown.Report.Until);
    }
    for (std::size_t i = 0; i < Figures.size(); ++i) {
        const QString line = i + 1 == Figures.size() ? internet : lines.value(static_cast<qsizetype>(i));
        Figures[i]->setText(line);
        Figures[i]->setVisible(!line.isEmpty());
    }
}

void THistoryPage::ShowLegend() {
    using TItem = std::pair<TChartMark, TText>;
    static constexpr TItem kSpans[] = {{TChartMark::Up, TText::HistoryLegendUp},
                                       {TChartMark::Changing, TText::HistoryLegendChanging},
                                       {TChartMark::Down, TText::HistoryLegendDown},
                                       {TChartMark::Manual, TText::HistoryManual},
                                       {TChartMark::Unknown, TText::HistoryLegendUnknown},
                                       {TChartMark::Unwatched, TText::HistoryNoFigure}};
    static constexpr TItem kDays[] = {{TChartMark::DayFull, TText::HistoryLegendFull},
                                      {TChartMark::DayMinor, TText::HistoryLegendMinor},
                                      {TChartMark::DayMajor, TText::HistoryLegendMajor},
                                      {TChartMark::Unknown, TText::HistoryLegendUnknown},
                                      {TChartMark::Unwatched, TText::HistoryNoFigure}};
    const std::span<const TItem> items = Timeline->ShowsDays() ? std::span<const TItem>(kDays) : kSpans;
    for (std::size_t i = 0; i < Names.size(); ++i) {
        const bool used = i < items.size();
        Swatches[i]->setVisible(used);
        Names[i]->setVisible(used);
        if (!used)
            continue;
        Swatches[i]->setPixmap(TChartLook::Swatch(items[i].first, kSwatch));
        Names[i]->setText(Text(items[i].second));
    }
}

QStringList THistoryPage::FigureTexts() const {
    QStringList lines;
    for (QLabel* figure : Figures)
        if (!figure->isHidden())
            lines << figure->text();
    return lines;
}

void THistoryPage::ChooseIncident(int index) {
    if (index < 0 || index >= Incidents->rowCount())
        return;
    const QModelIndex row = Sorted->mapFromSource(Incidents->index(index, 0));
    List->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    List->setCurrentIndex(row);
    List->scrollTo(row);
}

void THistoryPage::ChooseDay(int day) {
    // A day still to come has nothing to tell.
    ChosenDay = day >= 0 && day < static_cast<int>(Shown.Days.size()) &&
                        !Shown.Days[static_cast<std::size_t>(day)].Future
                    ? day
                    : -1;
    Timeline->SetChosenDay(ChosenDay);
    ShowFigures();
    QItemSelection selection;
    if (ChosenDay >= 0) {
        const TDayFigure& figure = Shown.Days[static_cast<std::size_t>(ChosenDay)];
        for (std::size_t i = 0; i < Shown.Report.Incidents.size(); ++i) {
            const TIncident& incident = Shown.Report.Incidents[i];
            if (incident.End > figure.From && incident.Start < figure.From + kDayMs) {
                const QModelIndex row = Sorted->mapFromSource(Incidents->index(static_cast<int>(i), 0));
                selection.select(row, row);
            }
        }
    }
    List->selectionModel()->select(selection,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!selection.isEmpty()) {
        const auto rows = List->selectionModel()->selectedRows();
        const auto first =
            std::min_element(rows.begin(), rows.end(),
                             [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        List->scrollTo(*first);
    }
}

bool THistoryPage::Export(const QString& file, TExport kind) {
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Also when it replaces a file that others could read.
    if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (kind == TExport::Pdf) {
        const THistoryReading month =
            Shown.Monthly ? Shown
                          : ReadHistory(Path, NowMs(), kMonthly, MonthOf(NowMs()), MergeMs,
                                        Pending ? Pending() : std::vector<THistoryEvent>(),
                                        PendingQuality ? PendingQuality() : std::vector<THistoryQuality>());
        if (!month.Error.isEmpty())
            return false;
        THistoryMonthReport report;
        report.Month = month.Month;
        report.Availability = month.MonthAvailability;
        report.Downtime = month.MonthDowntime;
        report.Days = month.Days;
        report.Incidents = month.Report.Incidents;
        report.Internet = month.MonthInternet;
        report.Quality = month.Report.Quality;
        report.Watched = WatchedStretches(month.Spans);
        report.UntilMs = month.Report.Until;
        report.RouterAddress = RouterAddress;
        report.MadeMs = NowMs();
        if (!WriteMonthReport(out, report))
            return false;
    } else {
        const std::string text = kind == TExport::Json ? ReportJson(Shown.Report) + '\n'
                                                       : SheetCsv(Shown.Report.Incidents, RouterErrorJapanese,
                                                                  Shown.Report.Quality);
        out.write(text.data(), static_cast<qint64>(text.size()));
    }
    return out.commit();
}

void THistoryPage::ExportClicked(TExport kind) {
    const TMonth month = Shown.Monthly ? Shown.Month : MonthOf(NowMs());
    const QString stamp = QDateTime::fromMSecsSinceEpoch(NowMs()).toString(QStringLiteral("yyyyMMdd"));
    QString caption, name, filter;
    switch (kind) {
    case TExport::Sheet:
        caption = Text(TText::HistoryExportCsv);
        name = QStringLiteral("history-%1.csv").arg(stamp);
        filter = QStringLiteral("CSV (*.csv)");
        break;
    case TExport::Json:
        caption = Text(TText::HistoryExportJson);
        name = QStringLiteral("history-%1.json").arg(stamp);
        filter = QStringLiteral("JSON (*.json)");
        break;
    case TExport::Pdf:
        caption = Text(TText::HistoryExportPdf);
        name =
            QStringLiteral("line-report-%1-%2.pdf").arg(month.Year).arg(month.Month, 2, 10, QLatin1Char('0'));
        filter = QStringLiteral("PDF (*.pdf)");
        break;
    }
    const QString file = QFileDialog::getSaveFileName(this, DialogTitle(caption), name, filter);
    if (file.isEmpty())
        return;
    if (!Export(file, kind))
        Figures[0]->setText(FromUtf8(Utf8With(TText::HistoryExportError, file.toStdString())));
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
