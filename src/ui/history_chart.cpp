#include "history_chart.h"

#include "history/history_sheet.h"
#include "router/router_error_text.h"
#include "text/qt_text.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace tolvane {
namespace {

constexpr int kBarHeight = 18;
constexpr int kBandInset = 6; // a band leaves this much of the bar's height above it
constexpr int kAxisGap = 2;
constexpr int kLabelGap = 10; // at least this between two labels of the axis

TChartMark MarkOf(TLineCondition kind) {
    switch (kind) {
    case TLineCondition::Up:
        return TChartMark::Up;
    case TLineCondition::Changing:
        return TChartMark::Changing;
    case TLineCondition::Down:
        return TChartMark::Down;
    case TLineCondition::Manual:
        return TChartMark::Manual;
    case TLineCondition::Unknown:
    case TLineCondition::Refused:
    case TLineCondition::Unreachable:
        break;
    }
    return TChartMark::Unknown;
}

TChartMark MarkOf(TColumnKind kind) {
    switch (kind) {
    case TColumnKind::Up:
        return TChartMark::Up;
    case TColumnKind::Manual:
        return TChartMark::Manual;
    case TColumnKind::Unknown:
        return TChartMark::Unknown;
    case TColumnKind::Changing:
        return TChartMark::Changing;
    case TColumnKind::Down:
        return TChartMark::Down;
    case TColumnKind::Unwatched:
        break;
    }
    return TChartMark::Unwatched;
}

// The legend's name of what the span was, with its detail: "停止（未通信）", "状態不明：認証エラー（HTTP
// 401）".
QString SpanText(const TSpan& span) {
    const auto with = [&span](TText name) {
        return Text(name) +
               (span.State.empty() ? QString() : QStringLiteral("（%1）").arg(FromUtf8(span.State)));
    };
    TIncident unknown;
    switch (span.Kind) {
    case TLineCondition::Up:
        return with(TText::HistoryLegendUp);
    case TLineCondition::Changing:
        return with(TText::HistoryLegendChanging);
    case TLineCondition::Down:
        return with(TText::HistoryLegendDown);
    case TLineCondition::Manual:
        return with(TText::HistoryManual);
    case TLineCondition::Refused:
        unknown.Kind = TIncidentKind::RouterRefused;
        break;
    case TLineCondition::Unreachable:
        unknown.Kind = TIncidentKind::RouterUnreachable;
        break;
    }
    unknown.Status = span.Status;
    unknown.Message = span.Message;
    return Text(TText::HistoryLegendUnknown) + QStringLiteral("：") +
           FromUtf8(IncidentText(unknown, RouterErrorJapanese));
}

// "2026/12/16 15:13:41 ～ 15:20:21（6分40秒）"; the end's date only when it is another day.
QString StretchText(std::int64_t from, std::int64_t to) {
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(from);
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(to);
    const QString endText = end.toString(start.date() == end.date() ? QStringLiteral("HH:mm:ss")
                                                                    : QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    return start.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral(" ～ ") + endText +
           QStringLiteral("（%1）").arg(FromUtf8(LengthText(to - from)));
}

// A chart's tooltip: what it shows under the pointer, none where it shows nothing.
void ShowTip(QWidget* chart, const QPoint& at, const QString& tip) {
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(at, tip, chart);
}

// The columns of a chart drawn over area, each run of columns that one mark draws as one
// rectangle; a column that markOf leaves without a mark is left as it is.
void PaintColumns(QPainter& painter, const QRect& area, const std::vector<TColumnKind>& columns,
                  const std::function<std::optional<TChartMark>(TColumnKind)>& markOf) {
    const int count = std::min(static_cast<int>(columns.size()), area.width());
    for (int x = 0; x < count;) {
        const std::optional<TChartMark> mark = markOf(columns[static_cast<std::size_t>(x)]);
        int end = x + 1;
        while (end < count && markOf(columns[static_cast<std::size_t>(end)]) == mark)
            ++end;
        if (mark)
            TChartLook::Paint(painter, QRect(area.left() + x, area.top(), end - x, area.height()), *mark);
        x = end;
    }
}

} // namespace

QColor TChartLook::Fill(TChartMark mark) {
    switch (mark) {
    case TChartMark::Up:
    case TChartMark::DayFull:
        return {0x00, 0x72, 0xb2};
    case TChartMark::Changing:
    case TChartMark::DayMinor:
        return {0xe6, 0x9f, 0x00};
    case TChartMark::Down:
    case TChartMark::DayMajor:
        return {0xd5, 0x5e, 0x00};
    case TChartMark::Manual:
        return {0xcc, 0x79, 0xa7};
    case TChartMark::Unknown:
        return {0xb4, 0xb4, 0xb4};
    case TChartMark::Unwatched:
        break;
    }
    return {0xe6, 0xe6, 0xe6};
}

bool TChartLook::FullHeight(TChartMark mark) {
    return mark == TChartMark::Changing || mark == TChartMark::Down || mark == TChartMark::Unknown ||
           mark == TChartMark::DayMinor || mark == TChartMark::DayMajor;
}

TChartMark TChartLook::Mark(TDayClass dayClass) {
    switch (dayClass) {
    case TDayClass::Full:
        return TChartMark::DayFull;
    case TDayClass::Minor:
        return TChartMark::DayMinor;
    case TDayClass::Major:
        return TChartMark::DayMajor;
    case TDayClass::Unknown:
        return TChartMark::Unknown;
    case TDayClass::Unwatched:
        break;
    }
    return TChartMark::Unwatched;
}

void TChartLook::Paint(QPainter& painter, const QRect& rect, TChartMark mark) {
    QRect area = rect;
    if (!FullHeight(mark))
        area.setTop(rect.top() + rect.height() * kBandInset / kBarHeight);
    painter.fillRect(area, Fill(mark));
    // Grey twice over, told apart by the lines: hatched not watched, crossed not known.
    if (mark == TChartMark::Unwatched)
        painter.fillRect(area, QBrush(QColor(0x9a, 0x9a, 0x9a), Qt::BDiagPattern));
    else if (mark == TChartMark::Unknown)
        painter.fillRect(area, QBrush(QColor(0x50, 0x50, 0x50), Qt::DiagCrossPattern));
}

QPixmap TChartLook::Swatch(TChartMark mark, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Paint(painter, pixmap.rect(), mark);
    return pixmap;
}

TTimelineChart::TTimelineChart(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(false);
}

QSize TTimelineChart::sizeHint() const {
    return {300, kBarHeight + kAxisGap + fontMetrics().height()};
}

QSize TTimelineChart::minimumSizeHint() const {
    return {60, sizeHint().height()};
}

void TTimelineChart::SetSpans(std::vector<TSpan> spans, std::vector<TIncident> incidents, std::int64_t fromMs,
                              std::int64_t toMs) {
    DaysMode = false;
    Spans = std::move(spans);
    Incidents = std::move(incidents);
    Days.clear();
    ChosenDay = -1;
    FromMs = fromMs;
    ToMs = toMs;
    update();
}

void TTimelineChart::SetDays(std::vector<TDayFigure> days) {
    DaysMode = true;
    Days = std::move(days);
    Spans.clear();
    Incidents.clear();
    ChosenDay = -1;
    FromMs = Days.empty() ? 0 : Days.front().From;
    ToMs = Days.empty() ? 0 : Days.back().To;
    update();
}

void TTimelineChart::SetChosenDay(int day) {
    ChosenDay = day;
    update();
}

QRect TTimelineChart::Bars() const {
    return {0, 0, width(), kBarHeight};
}

std::int64_t TTimelineChart::TimeAt(int x) const {
    const QRect bars = Bars();
    return FromMs + static_cast<std::int64_t>(static_cast<double>(x - bars.left()) *
                                              static_cast<double>(ToMs - FromMs) / std::max(bars.width(), 1));
}

QRect TTimelineChart::DayRect(int day) const {
    const QRect bars = Bars();
    const int count = static_cast<int>(Days.size());
    const int left = bars.left() + day * bars.width() / count;
    const int right = bars.left() + (day + 1) * bars.width() / count - 1;
    return QRect(QPoint(left, bars.top()), QPoint(std::max(left, right - 1), bars.bottom()));
}

int TTimelineChart::DayAt(int x) const {
    if (!DaysMode || Days.empty() || x < 0 || x >= width())
        return -1;
    const int day = static_cast<int>(static_cast<std::int64_t>(x) * static_cast<int>(Days.size()) / width());
    return std::clamp(day, 0, static_cast<int>(Days.size()) - 1);
}

int TTimelineChart::IncidentAt(int x) const {
    if (DaysMode || ToMs <= FromMs)
        return -1;
    // A short outage is a column or two wide: a click a little beside it still finds it.
    constexpr int kSlack = 3;
    const std::int64_t from = TimeAt(x - kSlack);
    const std::int64_t to = TimeAt(x + kSlack + 1);
    const std::int64_t at = TimeAt(x);
    int best = -1;
    std::int64_t bestDistance = 0;
    for (std::size_t i = 0; i < Incidents.size(); ++i) {
        const TIncident& incident = Incidents[i];
        if (incident.End < from || incident.Start >= to)
            continue;
        const std::int64_t distance = at < incident.Start ? incident.Start - at
                                      : at > incident.End ? at - incident.End
                                                          : 0;
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

QString TTimelineChart::TipAt(int x) const {
    if (DaysMode) {
        const int day = DayAt(x);
        if (day < 0)
            return {};
        const TDayFigure& figure = Days[static_cast<std::size_t>(day)];
        const std::string name = DayText(figure.From);
        if (figure.Future)
            return FromUtf8(name);
        return FromUtf8(FigureText(name, figure.Availability, figure.Downtime));
    }
    if (ToMs <= FromMs || x < 0 || x >= width())
        return {};
    // What the column shows: the worst span in it, else the unwatched stretch around it.
    const std::int64_t from = TimeAt(x);
    const std::int64_t to = std::max(TimeAt(x + 1), from + 1);
    const TSpan* worst = nullptr;
    std::int64_t gapFrom = FromMs;
    std::int64_t gapTo = ToMs;
    for (const TSpan& span : Spans) {
        if (span.End <= from) {
            gapFrom = std::max(gapFrom, span.End);
            continue;
        }
        if (span.Start >= to) {
            gapTo = std::min(gapTo, span.Start);
            break;
        }
        if (!worst || MarkOf(span.Kind) > MarkOf(worst->Kind))
            worst = &span;
    }
    if (!worst)
        return StretchText(gapFrom, gapTo) + u'\n' + Text(TText::HistoryNoFigure);
    return StretchText(worst->Start, worst->End) + u'\n' + SpanText(*worst);
}

std::vector<TTimelineChart::TLabel> TTimelineChart::Labels() const {
    std::vector<TLabel> labels;
    const QFontMetrics metrics = fontMetrics();
    const auto place = [&](int x, const QString& text) {
        const int half = metrics.horizontalAdvance(text) / 2;
        if (x - half < 0 || x + half >= width())
            return;
        if (!labels.empty()) {
            const TLabel& last = labels.back();
            if (last.X + metrics.horizontalAdvance(last.Text) / 2 + kLabelGap > x - half)
                return;
        }
        labels.push_back({x, text});
    };
    if (DaysMode) {
        const int count = static_cast<int>(Days.size());
        if (count == 0)
            return labels;
        const double dayWidth = static_cast<double>(Bars().width()) / count;
        const int wanted = metrics.horizontalAdvance(QStringLiteral("31")) + kLabelGap;
        int step = 10;
        for (const int s : {1, 2, 5, 10}) {
            if (s * dayWidth >= wanted) {
                step = s;
                break;
            }
        }
        for (int day = 1; day <= count; ++day) {
            const bool shown = step <= 2 ? (day - 1) % step == 0 : day == 1 || day % step == 0;
            if (shown)
                place(DayRect(day - 1).center().x(), QString::number(day));
        }
        return labels;
    }
    if (ToMs <= FromMs)
        return labels;
    const double msPerPixel = static_cast<double>(ToMs - FromMs) / std::max(Bars().width(), 1);
    const int wanted = metrics.horizontalAdvance(QStringLiteral("12/30")) + kLabelGap;
    for (const TTick& tick : AxisTicks(FromMs, ToMs, static_cast<std::int64_t>(wanted * msPerPixel)))
        place(Bars().left() + static_cast<int>(static_cast<double>(tick.At - FromMs) / msPerPixel),
              FromUtf8(tick.Text));
    return labels;
}

int TTimelineChart::TickCount() const {
    return static_cast<int>(Labels().size());
}

void TTimelineChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect bars = Bars();
    const QColor frame(0x80, 0x80, 0x80);
    if (DaysMode) {
        for (int day = 0; day < static_cast<int>(Days.size()); ++day) {
            const TDayFigure& figure = Days[static_cast<std::size_t>(day)];
            const QRect rect = DayRect(day);
            if (figure.Future) {
                painter.setPen(QColor(0xc8, 0xc8, 0xc8));
                painter.drawRect(rect.adjusted(0, 0, -1, -1));
            } else {
                TChartLook::Paint(painter, rect, TChartLook::Mark(figure.Class));
            }
            if (day == ChosenDay) {
                painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
                painter.drawRect(rect.adjusted(0, 0, -1, -1));
            }
        }
    } else {
        painter.fillRect(bars, TChartLook::Fill(TChartMark::Unwatched));
        TChartLook::Paint(painter, bars, TChartMark::Unwatched);
        // Unwatched time is the hatching under it all.
        PaintColumns(painter, bars, TimelineColumns(Spans, FromMs, ToMs, bars.width()),
                     [](TColumnKind kind) -> std::optional<TChartMark> {
                         if (kind == TColumnKind::Unwatched)
                             return std::nullopt;
                         return MarkOf(kind);
                     });
        painter.setPen(frame);
        painter.drawLine(bars.bottomLeft(), bars.bottomRight());
    }
    // The axis: a short mark above each label.
    painter.setPen(palette().color(QPalette::WindowText));
    const int baseline = bars.bottom() + kAxisGap + fontMetrics().ascent();
    for (const TLabel& label : Labels()) {
        painter.drawLine(label.X, bars.bottom() - 2, label.X, bars.bottom());
        painter.drawText(label.X - fontMetrics().horizontalAdvance(label.Text) / 2, baseline, label.Text);
    }
}

bool TTimelineChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        ShowTip(this, help->globalPos(), TipAt(help->pos().x()));
        return true;
    }
    return QWidget::event(event);
}

void TTimelineChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const int x = event->position().toPoint().x();
    if (DaysMode) {
        if (const int day = DayAt(x); day >= 0)
            emit DayClicked(day);
    } else if (const int incident = IncidentAt(x); incident >= 0) {
        emit IncidentClicked(incident);
    }
}

namespace {

constexpr int kPlotHeight = 72;
constexpr int kMinPlotHeight = 24;
constexpr int kMedianWidth = 2;

// Milliseconds for the scale: "0", "0.5", "20".
QString MsLabel(std::int64_t us) {
    return QString::number(static_cast<double>(us) / 1000.0, 'g', 4);
}

} // namespace

int TLatencyChart::LossClass(double loss) {
    if (loss <= 0.0)
        return 0;
    if (loss < 0.05)
        return 1;
    if (loss < 0.20)
        return 2;
    return 3;
}

// The timeline's colours for good and bad, and a dark purple beyond them, so that a colour-blind
// eye still tells the classes apart by their darkness.
QColor TLatencyChart::LossColour(int lossClass) {
    switch (lossClass) {
    case 0:
        return {0x00, 0x72, 0xb2};
    case 1:
        return {0xe6, 0x9f, 0x00};
    case 2:
        return {0xd5, 0x5e, 0x00};
    default:
        break;
    }
    return {0x5e, 0x1f, 0x6e};
}

QPixmap TLatencyChart::LossSwatch(int lossClass, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(0, size / 2 - 1, size, 3), LossColour(lossClass));
    return pixmap;
}

TLatencyChart::TLatencyChart(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize TLatencyChart::sizeHint() const {
    return {300, kPlotHeight + kAxisGap + fontMetrics().height()};
}

QSize TLatencyChart::minimumSizeHint() const {
    return {60, kMinPlotHeight + kAxisGap + fontMetrics().height()};
}

void TLatencyChart::SetRows(std::vector<THistoryQuality> rows, std::vector<TSpan> spans, std::int64_t fromMs,
                            std::int64_t toMs) {
    Rows = std::move(rows);
    Spans = std::move(spans);
    FromMs = fromMs;
    ToMs = toMs;
    // The scale: a round figure above the highest 95th percentile.
    std::int64_t highest = 0;
    for (const THistoryQuality& row : Rows)
        if (row.Received > 0)
            highest = std::max(highest, row.P95Us);
    Scale = 1'000;
    for (std::int64_t decade = 1'000; Scale < highest + highest / 10; decade *= 10) {
        for (const int step : {1, 2, 5, 10}) {
            Scale = decade * step;
            if (Scale >= highest + highest / 10)
                break;
        }
    }
    Cached.clear(); // counted again when next drawn or asked, for the width it has then
    update();
}

std::int64_t TLatencyChart::ScaleUs() const {
    return Scale;
}

int TLatencyChart::LeftMargin() const {
    return fontMetrics().horizontalAdvance(MsLabel(Scale) + QStringLiteral(" ms")) + 4;
}

QRect TLatencyChart::Plot() const {
    const int left = LeftMargin();
    const int top = fontMetrics().height() / 2;
    return {left, top, std::max(width() - left, 1),
            std::max(height() - kAxisGap - fontMetrics().height() - top, 8)};
}

int TLatencyChart::YOf(std::int64_t us) const {
    const QRect plot = Plot();
    const double share =
        std::clamp(static_cast<double>(us) / static_cast<double>(std::max<std::int64_t>(Scale, 1)), 0.0, 1.0);
    return plot.bottom() - static_cast<int>(std::lround(share * (plot.height() - 1)));
}

void TLatencyChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Cached.clear();
}

// The minutes in each column of the plot, taken together: the least round trip, the median of
// the medians, the highest 95th percentile, and the share lost of all probes sent.
void TLatencyChart::Recount() const {
    const QRect plot = Plot();
    if (Cached.size() == static_cast<std::size_t>(plot.width()))
        return;
    Cached.assign(static_cast<std::size_t>(plot.width()), TColumn{});
    if (Rows.empty() || ToMs <= FromMs)
        return;
    const double perColumn = static_cast<double>(ToMs - FromMs) / plot.width();
    std::vector<std::int64_t> medians;
    std::size_t row = 0;
    while (row < Rows.size() && Rows[row].MinuteMs < FromMs)
        ++row;
    for (int x = 0; x < plot.width() && row < Rows.size(); ++x) {
        const auto end = FromMs + static_cast<std::int64_t>((x + 1) * perColumn);
        TColumn& column = Cached[static_cast<std::size_t>(x)];
        medians.clear();
        std::int64_t sent = 0, lost = 0;
        for (; row < Rows.size() && (Rows[row].MinuteMs < end || x == plot.width() - 1); ++row) {
            const THistoryQuality& minute = Rows[row];
            if (minute.MinuteMs >= ToMs)
                break;
            ++column.Minutes;
            sent += minute.Sent;
            lost += minute.Sent - minute.Received;
            if (minute.Received <= 0)
                continue;
            column.LowUs = column.Answered ? std::min(column.LowUs, minute.MinUs) : minute.MinUs;
            column.HighUs = std::max(column.HighUs, minute.P95Us);
            column.Answered = true;
            medians.push_back(minute.MedianUs);
        }
        column.Loss = sent > 0 ? static_cast<double>(lost) / static_cast<double>(sent) : 0.0;
        if (!medians.empty()) {
            const auto middle = medians.begin() + static_cast<std::ptrdiff_t>(medians.size() / 2);
            std::nth_element(medians.begin(), middle, medians.end());
            column.MedianUs = *middle;
        }
    }
}

std::vector<TLatencyChart::TColumn> TLatencyChart::Columns() const {
    Recount();
    return Cached;
}

QString TLatencyChart::TipAt(int x) const {
    const QRect plot = Plot();
    const int index = x - plot.left();
    if (index < 0 || index >= plot.width() || ToMs <= FromMs)
        return {};
    Recount();
    const TColumn& column = Cached[static_cast<std::size_t>(index)];
    const double perColumn = static_cast<double>(ToMs - FromMs) / plot.width();
    const auto from = FromMs + static_cast<std::int64_t>(index * perColumn);
    const auto to = FromMs + static_cast<std::int64_t>((index + 1) * perColumn);
    QString tip = StretchText(from, to);
    if (column.Minutes == 0)
        return tip + u'\n' + Text(TText::HistoryNoFigure);
    const QString loss = QString::number(100.0 * column.Loss, 'f', 1) + u'%';
    if (!column.Answered)
        return tip + u'\n' + FromUtf8(Utf8With(TText::HistoryLossTip, loss.toStdString()));
    std::string text(Utf8(TText::HistoryLatencyTip));
    std::size_t next = 0;
    for (const QString& value :
         {MsLabel(column.MedianUs), MsLabel(column.LowUs), MsLabel(column.HighUs), loss}) {
        const std::size_t at = text.find("%s", next);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value.toStdString());
        next = at + value.toStdString().size();
    }
    return tip + u'\n' + FromUtf8(text);
}

void TLatencyChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect plot = Plot();
    const QColor text = palette().color(QPalette::WindowText);
    // Unwatched time hatched, as on the timeline.
    PaintColumns(painter, plot, TimelineColumns(Spans, FromMs, ToMs, plot.width()),
                 [](TColumnKind kind) -> std::optional<TChartMark> {
                     if (kind == TColumnKind::Unwatched)
                         return TChartMark::Unwatched;
                     return std::nullopt;
                 });
    // The scale's lines, faint, under the smoke.
    painter.setPen(QColor(0xd8, 0xd8, 0xd8));
    for (const std::int64_t us : {Scale / 2, Scale})
        painter.drawLine(plot.left(), YOf(us), plot.right(), YOf(us));
    Recount();
    const QColor smoke(0x9c, 0x9c, 0x9c, 0x90);
    for (int x = 0; x < static_cast<int>(Cached.size()); ++x) {
        const TColumn& column = Cached[static_cast<std::size_t>(x)];
        if (column.Minutes == 0)
            continue;
        const int px = plot.left() + x;
        const QColor colour = LossColour(LossClass(column.Loss));
        if (!column.Answered) {
            // Nothing came back: a mark along the top in the colour of all lost.
            painter.fillRect(px, plot.top(), 1, 4, colour);
            continue;
        }
        const int high = YOf(column.HighUs);
        const int low = YOf(column.LowUs);
        painter.fillRect(px, high, 1, std::max(low - high + 1, 1), smoke);
        const int median = YOf(column.MedianUs);
        painter.fillRect(px, median - kMedianWidth / 2, 1, kMedianWidth, colour);
    }
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.topLeft() - QPoint(1, 0), plot.bottomLeft() - QPoint(1, 0));
    // The scale on the left, the time axis below.
    painter.setPen(text);
    const QFontMetrics metrics = fontMetrics();
    for (const std::int64_t us : {std::int64_t{0}, Scale / 2, Scale}) {
        const QString label = us == Scale ? MsLabel(us) + QStringLiteral(" ms") : MsLabel(us);
        const int y = std::clamp(YOf(us) + metrics.ascent() / 2 - 1, metrics.ascent(),
                                 plot.bottom() + metrics.ascent() / 2);
        painter.drawText(plot.left() - 4 - metrics.horizontalAdvance(label), y, label);
    }
    if (ToMs > FromMs) {
        const double msPerPixel = static_cast<double>(ToMs - FromMs) / plot.width();
        const int wanted = metrics.horizontalAdvance(QStringLiteral("12/30")) + kLabelGap;
        const int baseline = plot.bottom() + kAxisGap + metrics.ascent();
        int lastRight = plot.left();
        for (const TTick& tick : AxisTicks(FromMs, ToMs, static_cast<std::int64_t>(wanted * msPerPixel))) {
            const QString label = FromUtf8(tick.Text);
            const int x = plot.left() + static_cast<int>(static_cast<double>(tick.At - FromMs) / msPerPixel);
            const int half = metrics.horizontalAdvance(label) / 2;
            if (x - half < lastRight || x + half >= width())
                continue;
            painter.drawLine(x, plot.bottom() - 2, x, plot.bottom());
            painter.drawText(x - half, baseline, label);
            lastRight = x + half + kLabelGap;
        }
    }
}

bool TLatencyChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        ShowTip(this, help->globalPos(), TipAt(help->pos().x()));
        return true;
    }
    return QWidget::event(event);
}

} // namespace tolvane
