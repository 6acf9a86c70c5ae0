#pragma once

#include "export/export_interface.h"
#include "export/export_snapshot.h"
#include "export/metrics_text.h"
#include "history/history_event.h"
#include "history/history_store.h"
#include "settings/settings_keys.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

class THistoryRecorder;
class TInternetLink;
class TLineMonitor;
struct TInternetReading;

// What the exports show of the internet: nothing while probing is off.
std::optional<TInternetFigures> InternetFiguresOf(const TInternetReading& reading);

// The history's part of the figures: outages by kind, availability and reconnects by origin,
// computed from the events alone (those written and those waiting), up to nowMs.
void PutHistoryFigures(TExportSnapshot& snapshot, const std::vector<THistoryEvent>& events,
                       std::int64_t nowMs, std::int64_t mergeMs);

struct TExportLinkOptions {
    std::function<std::int64_t()> Clock; // UTC milliseconds; default: the system's
    QString ModuleDir;                   // where the exports' module is; empty: the program's folders
    std::function<void(TExportLogLevel, const QString&)> Log;
};

// The exports beside a program: follows the line monitor (and the history for the counters),
// builds the snapshot after each check and hands it to the exporter. The exports' module is
// loaded only while a [Metrics] or [Mqtt] setting turns an export on; with all of them off
// nothing is loaded and nothing is computed. A command from the command topic (which the
// publisher takes only with [Mqtt] AllowCommands=1) goes to the monitor as the user's own.
class TExportLink : public QObject {
    Q_OBJECT
public:
    // history may be null (no counters then); it must outlive the link.
    TExportLink(TLineMonitor& monitor, THistoryRecorder* history, TBuildInfo build,
                TExportLinkOptions options = {}, QObject* parent = nullptr);
    ~TExportLink() override;

    // Starts the exports for the settings, or restarts them when the settings changed since,
    // or stops them when all are off. mergeMs: outages closer than this are one.
    void Apply(const TExportSettings& settings, std::int64_t mergeMs);
    bool Running() const { return Exporter != nullptr; }
    int ListeningPort() const;
    const TExportSnapshot& Snapshot() const { return Figures; }
    // A check is starting: its request's time is taken from here.
    void CheckStarting();
    // The internet's figures from the link that probes it, published again whenever they change.
    // The link must outlive this one.
    void FollowInternet(TInternetLink& internet);
    void SetInternet(const std::optional<TInternetFigures>& figures);

private:
    void OnCheckEnded(const TCheckOutcome& outcome);
    void QueuePublish();
    void OnCommandSent();
    void RefreshHistory();
    void Publish();
    void Log(TExportLogLevel level, const QString& text) const;
    void Command(TExportCommand command);

    TLineMonitor& Monitor;
    THistoryRecorder* History;
    TBuildInfo Build;
    TExportLinkOptions Options;
    TExportSettings Settings;
    std::int64_t MergeMs = 0;
    std::unique_ptr<TExporter> Exporter;
    TExportSnapshot Figures;
    THistoryStore Reader;
    // The history's figures are read again at a change of the line's condition, after a
    // command, and otherwise at most once a minute: a long history never slows each check.
    bool HistoryStale = true;
    std::int64_t HistoryReadAt = 0;
    QElapsedTimer RequestClock;
    bool PublishQueued = false;
};

} // namespace tolvane
