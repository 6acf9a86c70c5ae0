#include "export/export_link.h"

#include "core/error.h"
#include "export/export_module.h"
#include "history/history_compute.h"
#include "history/history_recorder.h"
#include "internet/internet_link.h"
#include "monitor/line_monitor.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace tolvane {
namespace {

constexpr std::int64_t kHistoryRefreshMs = 60'000;

bool SameCondition(const TCheckOutcome& a, const TCheckOutcome& b) {
    return a.Kind == b.Kind && a.StateIndex == b.StateIndex && a.Category == b.Category;
}

} // namespace

void PutHistoryFigures(TExportSnapshot& snapshot, const std::vector<THistoryEvent>& events,
                       std::int64_t nowMs, std::int64_t mergeMs) {
    const THistoryReport report = MakeHistoryReport(events, kHeartbeatMs, true, nowMs, 0, mergeMs);
    snapshot.Outages = {};
    for (const TIncident& incident : report.Incidents) {
        const auto kind = static_cast<std::size_t>(incident.Kind);
        if (kind >= kOutageKinds)
            continue;
        snapshot.Outages[kind].Count += incident.Drops;
        snapshot.Outages[kind].Seconds += static_cast<double>(incident.End - incident.Start) / 1000.0;
    }
    for (std::size_t i = 0; i < snapshot.Availability.size(); ++i)
        snapshot.Availability[i] = report.Availability[i].Ratio();
    snapshot.ReconnectsByUser = 0;
    snapshot.ReconnectsByWatchdog = 0;
    for (const THistoryEvent& event : events) {
        if (event.Kind != THistoryKind::Command || !(event.Detail & kCommandConnect))
            continue;
        if (event.Detail & kCommandByWatchdog)
            ++snapshot.ReconnectsByWatchdog;
        else
            ++snapshot.ReconnectsByUser;
    }
}

std::optional<TInternetFigures> InternetFiguresOf(const TInternetReading& reading) {
    if (!reading.Enabled)
        return std::nullopt;
    TInternetFigures figures;
    figures.State = reading.State;
    if (reading.RoundTripUs)
        figures.RoundTripSeconds = static_cast<double>(*reading.RoundTripUs) / 1e6;
    if (reading.LossPercent)
        figures.LossRatio = *reading.LossPercent / 100.0;
    return figures;
}

TExportLink::TExportLink(TLineMonitor& monitor, THistoryRecorder* history, TBuildInfo build,
                         TExportLinkOptions options, QObject* parent)
    : QObject(parent), Monitor(monitor), History(history), Build(std::move(build)),
      Options(std::move(options)) {
    if (!Options.Clock)
        Options.Clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    connect(&Monitor, &TLineMonitor::CheckEnded, this, &TExportLink::OnCheckEnded);
    connect(&Monitor, &TLineMonitor::CommandSent, this, &TExportLink::OnCommandSent);
    connect(&Monitor.PollTimer(), &QTimer::timeout, this, &TExportLink::CheckStarting);
}

TExportLink::~TExportLink() = default;

void TExportLink::Log(TExportLogLevel level, const QString& text) const {
    if (Options.Log)
        Options.Log(level, text);
}

void TExportLink::Apply(const TExportSettings& settings, std::int64_t mergeMs) {
    const bool mergeChanged = mergeMs != MergeMs;
    MergeMs = mergeMs;
    if (Exporter && settings == Settings) {
        if (mergeChanged) {
            HistoryStale = true;
            Publish();
        }
        return;
    }
    Settings = settings;
    // The old exporter goes first: its endpoint's port and its broker session are the new one's.
    Exporter.reset();
    if (!Settings.AnyOn()) {
        Reader.Close();
        return;
    }
    TExportCallbacks callbacks;
    callbacks.Log = [this](TExportLogLevel level, const QString& text) { Log(level, text); };
    // Queued: the publisher is inside its own network handling when it calls.
    callbacks.Command = [this](TExportCommand command) {
        QTimer::singleShot(0, this, [this, command] { Command(command); });
    };
    QString error;
    Exporter = LoadExporter(Settings, Build, callbacks, &error, Options.ModuleDir);
    if (!Exporter) {
        Log(TExportLogLevel::Error, QStringLiteral("exports: ") + error);
        return;
    }
    Exporter->Start();
    HistoryStale = true;
    Publish();
}

int TExportLink::ListeningPort() const {
    return Exporter ? Exporter->ListeningPort() : 0;
}

void TExportLink::CheckStarting() {
    RequestClock.start();
}

void TExportLink::Command(TExportCommand command) {
    const bool connecting = command == TExportCommand::Connect;
    try {
        const bool sent =
            connecting ? Monitor.Connect(TCommandOrigin::User) : Monitor.Disconnect(TCommandOrigin::User);
        Log(TExportLogLevel::Info,
            QStringLiteral("MQTT: %1 %2")
                .arg(connecting ? QStringLiteral("connect") : QStringLiteral("disconnect"),
                     sent ? QStringLiteral("sent") : QStringLiteral("not sent")));
    } catch (const TError& e) {
        Log(TExportLogLevel::Error,
            QStringLiteral("MQTT: %1 not sent: %2")
                .arg(connecting ? QStringLiteral("connect") : QStringLiteral("disconnect"),
                     QString::fromUtf8(e.what())));
    }
}

void TExportLink::OnCheckEnded(const TCheckOutcome& outcome) {
    if (!Exporter)
        return;
    if (!Figures.Checked || !SameCondition(Figures.LastCheck, outcome)) {
        HistoryStale = true;
        if (outcome.Kind == TOutcomeKind::Success && Figures.Checked &&
            Figures.LastCheck.Kind == TOutcomeKind::Success &&
            Figures.LastCheck.StateIndex != outcome.StateIndex)
            Figures.LastChangeMs = outcome.TimeMs;
    }
    if (RequestClock.isValid()) {
        Figures.RequestSeconds = static_cast<double>(RequestClock.nsecsElapsed()) / 1e9;
        RequestClock.invalidate();
    }
    Figures.LastCheck = outcome;
    Figures.Checked = true;
    QueuePublish();
}

void TExportLink::FollowInternet(TInternetLink& internet) {
    connect(&internet, &TInternetLink::Changed, this,
            [this, &internet] { SetInternet(InternetFiguresOf(internet.Reading())); });
    SetInternet(InternetFiguresOf(internet.Reading()));
}

void TExportLink::SetInternet(const std::optional<TInternetFigures>& figures) {
    if (figures == Figures.Internet)
        return;
    Figures.Internet = figures;
    if (Exporter)
        QueuePublish();
}

void TExportLink::QueuePublish() {
    // After every other follower: the history has written this check by then.
    if (!PublishQueued) {
        PublishQueued = true;
        QTimer::singleShot(0, this, [this] {
            PublishQueued = false;
            if (Exporter)
                Publish();
        });
    }
}

void TExportLink::OnCommandSent() {
    if (!Exporter)
        return;
    HistoryStale = true;
}

void TExportLink::RefreshHistory() {
    const std::int64_t now = Options.Clock();
    if (!History || (!HistoryStale && now - HistoryReadAt < kHistoryRefreshMs && now >= HistoryReadAt))
        return;
    HistoryStale = false;
    HistoryReadAt = now;
    std::vector<THistoryEvent> events;
    try {
        if (!Reader.IsOpen())
            Reader.Open(History->Path(), THistoryStore::TMode::ReadOnly);
        events = Reader.LoadSince(0);
    } catch (const THistoryError&) {
        // Not there yet, or the recorder has said what is wrong with it: what waits still counts.
        Reader.Close();
    }
    const std::vector<THistoryEvent> pending = History->PendingEvents();
    events.insert(events.end(), pending.begin(), pending.end());
    // A change written this very millisecond is an outage begun: the record reaches past it.
    std::int64_t until = now;
    for (const THistoryEvent& event : events)
        until = std::max(until, event.TimeMs + 1);
    PutHistoryFigures(Figures, events, until, MergeMs);
}

void TExportLink::Publish() {
    Figures.IntervalSeconds = Monitor.PollingIntervalMs() / 1000;
    RefreshHistory();
    Exporter->Update(Figures);
}

} // namespace tolvane
