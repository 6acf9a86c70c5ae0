#pragma once

#include "history/history_calendar.h"
#include "history/history_compute.h"
#include "ui/history_chart.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QSortFilterProxyModel;
class QToolButton;
class QTimer;
class QTreeView;

namespace tolvane {

// What the page reads for one span or month, on a worker thread.
struct THistoryReading {
    std::vector<TSpan> Spans;
    THistoryReport Report; // the chosen span or month, with its incidents
    std::int64_t FromMs = 0;
    std::array<TDowntime, 3> Downtimes; // beside the three figures (24 hours, 7 days, 30 days)
    int Span = 0;                       // the span index it was read for
    bool Monthly = false;
    TMonth Month;
    TAvailability MonthAvailability;
    TAvailability MonthInternet; // the internet past the line over the month
    TDowntime MonthDowntime;
    std::vector<TDayFigure> Days;
    QString Error;
};
// spanIndex 0-2: the last 24 hours, 7 days, 30 days up to now; 3: the month. pending: what the
// recorder holds and has not written yet, after what the file has.
THistoryReading ReadHistory(const std::string& path, std::int64_t nowMs, int spanIndex, TMonth month,
                            std::int64_t mergeMs, const std::vector<THistoryEvent>& pending = {});

// An incident in the page's words, the router link's messages in Japanese.
QString IncidentWords(const TIncident& incident);

// The page 履歴: the three availability figures with their downtime, the timeline of the
// chosen span (or the days of a month) with its legend, and the incidents, sortable. Reads the
// file on a worker thread through a connection of its own, so the window never waits for it;
// Refresh() reads again (the window calls it when something was recorded, and a timer moves
// "now" on while the page is shown).
class THistoryPage : public QWidget {
    Q_OBJECT
public:
    enum class TExport { Sheet, Json, Pdf };
    static constexpr int kMonthly = 3;

    THistoryPage(std::string path, std::int64_t mergeMs, QWidget* parent = nullptr,
                 std::function<std::int64_t()> nowMs = {});
    ~THistoryPage() override;

    // The router's address (named in the monthly report) and how far back the months go.
    void SetDetails(const QString& routerAddress, int keepDays);
    void Refresh();
    // What the recorder has not written yet; each reading adds it to what it reads.
    void SetPending(std::function<std::vector<THistoryEvent>()> pending) { Pending = std::move(pending); }
    int SpanIndex() const; // 0: 24 hours, 1: 7 days, 2: 30 days, 3: a month
    void SetSpanIndex(int index);
    TMonth Month() const { return ShownMonth; }
    void SetMonth(TMonth month); // within the kept months
    TMonth FirstMonth() const;
    const THistoryReport& Report() const { return Shown.Report; }
    QStringList FigureTexts() const; // the figure lines as shown
    QTreeView* IncidentList() const { return List; }
    TTimelineChart* Chart() const { return Timeline; }
    TLatencyChart* Latency() const { return LatencyChart; }
    // Shown where probing ran: the internet's figure and latency chart in place of the line's
    // figures and the list while it is down.
    QToolButton* BeyondButton() const { return LatencyButton; }
    QToolButton* PreviousButton() const { return Previous; }
    QToolButton* NextButton() const { return Next; }
    void ChooseIncident(int index); // by its place in Report().Incidents
    void ChooseDay(int day);        // 0 = the first of the month; -1: none
    // Writes what the export menu offers, readable by the owner only (it holds the WAN line's
    // story); the PDF is the month shown (or this month).
    bool Export(const QString& file, TExport kind);

signals:
    void Loaded(); // a reading came back and is shown

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Show(THistoryReading reading);
    void ShowFigures();
    void ShowLegend();
    void ExportClicked(TExport kind);

    std::string Path;
    std::int64_t MergeMs;
    std::function<std::int64_t()> NowMs;
    std::function<std::vector<THistoryEvent>()> Pending;
    QString RouterAddress;
    int KeepDays = 400;
    TMonth ShownMonth;
    int ChosenDay = -1;
    QComboBox* SpanBox = nullptr;
    QToolButton* Previous = nullptr;
    QToolButton* Next = nullptr;
    QToolButton* ExportButton = nullptr;
    TTimelineChart* Timeline = nullptr;
    QToolButton* LatencyButton = nullptr;
    QWidget* Middle = nullptr; // the line's figures and the legend
    QWidget* LatencyBox = nullptr;
    TLatencyChart* LatencyChart = nullptr;
    std::array<QLabel*, 4> Figures{}; // the three spans (or the month and a day), and the internet's
    std::array<QLabel*, 6> Swatches{};
    std::array<QLabel*, 6> Names{};
    QTreeView* List = nullptr;
    class TIncidentModel* Incidents = nullptr;
    QSortFilterProxyModel* Sorted = nullptr;
    QTimer* Clock = nullptr;
    bool Reading = false;
    bool ReadAgain = false;
    THistoryReading Shown;
};

} // namespace tolvane
