#pragma once

#include "history/history_calendar.h"
#include "history/history_compute.h"
#include "history/history_quality.h"

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace tolvane {

// What the chart draws in one place, in the order of how bad it is. Unknown: watched, but the
// router did not tell the line's state; Manual: the user's own disconnect.
enum class TChartMark { Unwatched, Up, Manual, Unknown, Changing, Down, DayFull, DayMinor, DayMajor };

// The looks of the chart, shared with its legend and the monthly report: colours that keep
// apart for colour-blind eyes (blue good, orange and vermilion bad, reddish purple the user's
// own disconnect, grey crossed not known, light grey hatched not watched), and a shape besides:
// the bad and the unknown stand the whole height, the rest is a lower band.
struct TChartLook {
    static QColor Fill(TChartMark mark);
    static bool FullHeight(TChartMark mark);
    static TChartMark Mark(TDayClass dayClass);
    // Draws a mark over the rectangle (its full height; a band is inset from it).
    static void Paint(QPainter& painter, const QRect& rect, TChartMark mark);
    static QPixmap Swatch(TChartMark mark, int size);
};

// The timeline of a span (its states, unwatched time hatched) or the days of a month (one bar
// each, coloured by the day's share up), with a time axis below, a tooltip on hover, and a
// click that names the incident or the day.
class TTimelineChart : public QWidget {
    Q_OBJECT
public:
    explicit TTimelineChart(QWidget* parent = nullptr);
    void SetSpans(std::vector<TSpan> spans, std::vector<TIncident> incidents, std::int64_t fromMs,
                  std::int64_t toMs);
    void SetDays(std::vector<TDayFigure> days);
    void SetChosenDay(int day); // -1: none
    bool ShowsDays() const { return DaysMode; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What the chart shows at x (in its coordinates): the text of its tooltip, the incident
    // there (its index in the incidents given, -1 for none), the day there (-1 for none).
    QString TipAt(int x) const;
    int IncidentAt(int x) const;
    int DayAt(int x) const;
    QRect Bars() const;
    int TickCount() const; // labels drawn on the axis

signals:
    void IncidentClicked(int index);
    void DayClicked(int day);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct TLabel {
        int X;
        QString Text;
    };
    std::vector<TLabel> Labels() const;
    std::int64_t TimeAt(int x) const;
    QRect DayRect(int day) const;

    bool DaysMode = false;
    std::vector<TSpan> Spans;
    std::vector<TIncident> Incidents;
    std::vector<TDayFigure> Days;
    int ChosenDay = -1;
    std::int64_t FromMs = 0;
    std::int64_t ToMs = 0;
};

// The internet's round trips over a span in the manner of SmokePing: per column of pixels the
// median of the minutes' medians as a line coloured by the share of probes lost, the spread from
// the least round trip to the highest 95th percentile as shading around it, and unwatched time
// hatched as the timeline hatches it; a time axis below, the scale on the left.
class TLatencyChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLossClasses = 4; // none, under 5 %, under 20 %, 20 % and more
    static int LossClass(double loss);
    static QColor LossColour(int lossClass);
    static QPixmap LossSwatch(int lossClass, int size);

    explicit TLatencyChart(QWidget* parent = nullptr);
    void SetRows(std::vector<THistoryQuality> rows, std::vector<TSpan> spans, std::int64_t fromMs,
                 std::int64_t toMs);
    bool HasRows() const { return !Rows.empty(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What one column of the plot shows: nothing, or the minutes in it taken together.
    struct TColumn {
        int Minutes = 0; // rows in the column
        bool Answered = false;
        std::int64_t LowUs = 0, MedianUs = 0, HighUs = 0;
        double Loss = 0.0;
    };
    QRect Plot() const;
    std::vector<TColumn> Columns() const; // one per pixel of the plot's width
    std::int64_t ScaleUs() const;         // the round trip at the top of the plot
    int YOf(std::int64_t us) const;
    QString TipAt(int x) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int LeftMargin() const;
    void Recount() const; // the columns, when the plot's width changed since

    std::vector<THistoryQuality> Rows;
    std::vector<TSpan> Spans;
    std::int64_t FromMs = 0;
    std::int64_t ToMs = 0;
    mutable std::vector<TColumn> Cached; // for the width they were counted for; empty: to count
    std::int64_t Scale = 0;
};

} // namespace tolvane
