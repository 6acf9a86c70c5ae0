#pragma once

#include "history/history_compute.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QToolButton;
class QTimer;
class QTreeView;

namespace tolvane {

// The timeline of the chosen span: the colours of the state icons, unwatched time hatched.
class TTimelineChart : public QWidget {
    Q_OBJECT
public:
    explicit TTimelineChart(QWidget* parent = nullptr);
    void SetSpans(std::vector<TSpan> spans, std::int64_t fromMs, std::int64_t toMs);
    QSize sizeHint() const override { return {300, 28}; }
    QSize minimumSizeHint() const override { return {60, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TSpan> Spans;
    std::int64_t FromMs = 0;
    std::int64_t ToMs = 0;
};

// An incident's kind in the page's words, with its detail: the state, the status, why.
QString IncidentText(const TIncident& incident);

// The page 履歴: the three availability figures, the timeline of the chosen span and its
// incidents, newest first. Reads the file on a worker thread through a connection of its own,
// so the window never waits for it; Refresh() reads again (the window calls it when something
// was recorded, and a timer moves "now" on while the page is shown).
class THistoryPage : public QWidget {
    Q_OBJECT
public:
    THistoryPage(std::string path, std::int64_t mergeMs, QWidget* parent = nullptr,
                 std::function<std::int64_t()> nowMs = {});
    ~THistoryPage() override;

    void Refresh();
    // What the recorder has not written yet; each reading adds it to what it reads.
    void SetPending(std::function<std::vector<THistoryEvent>()> pending) { Pending = std::move(pending); }
    int SpanIndex() const; // 0: 24 hours, 1: 7 days, 2: 30 days
    void SetSpanIndex(int index);
    const THistoryReport& Report() const { return Shown.Report; }
    QString AvailabilityText() const;
    QTreeView* IncidentList() const { return List; }
    TTimelineChart* Chart() const { return Timeline; }
    bool Export(const QString& file, bool json); // what the export buttons write

signals:
    void Loaded(); // a reading came back and is shown

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

public:
    struct TReading {
        std::vector<TSpan> Spans;
        THistoryReport Report; // since the start of the chosen span
        std::int64_t FromMs = 0;
        QString Error;
    };

private:
    void Show(TReading reading);
    void ExportClicked(bool json);

    std::string Path;
    std::int64_t MergeMs;
    std::function<std::int64_t()> NowMs;
    std::function<std::vector<THistoryEvent>()> Pending;
    QComboBox* SpanBox = nullptr;
    QToolButton* ExportButton = nullptr;
    TTimelineChart* Timeline = nullptr;
    QLabel* Figures = nullptr;
    QTreeView* List = nullptr;
    class TIncidentModel* Incidents = nullptr;
    QTimer* Clock = nullptr;
    bool Reading = false;
    bool ReadAgain = false;
    TReading Shown;
};

} // namespace tolvane
