#pragma once

#include "history/history_calendar.h"
#include "history/history_compute.h"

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

} // namespace tolvane
