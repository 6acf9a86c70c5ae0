#pragma once

#include "settings/feature_settings.h"
#include "watch/calm_alerts.h"
#include "watch/hook_runner.h"
#include "watch/watchdog.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

namespace tolvane {

class TLineMonitor;

struct TLineWatchOptions {
    std::function<QDateTime()> Clock; // default: the local time now
};

// The calm alerts, the reconnect watchdog and the hooks, following the line monitor: each
// check and command goes to the policies, the watchdog's commands go to the monitor, and each
// announced change runs the hook. Qt Core only; what is said (log lines, announcements) is
// for whoever shows it.
class TLineWatch : public QObject {
    Q_OBJECT
public:
    explicit TLineWatch(TLineMonitor& monitor, TLineWatchOptions options = {}, QObject* parent = nullptr);
    ~TLineWatch() override;

    // Takes the settings (again, after they changed); the hook's safety is judged with the
    // settings file it comes from.
    void Configure(const TFeatureSettings& features, const QString& settingsFile);
    const TWatchdog& Watchdog() const { return Dog; }
    // The internet's state after a round of probing, or Unknown once probing stops: to the
    // alerts (by rounds) and the watchdog.
    void InternetObserved(TInternetState state);
    THookRunner& Hooks() { return *HookRunner; }

signals:
    // Each announced change, before its hook runs; and each thing the watchdog did or held back.
    void Announced(const tolvane::TAnnouncement& announcement);
    void WatchdogNoted(const tolvane::TWatchdogNote& note);
    // A line for the log (with its leading space, without the time stamp).
    void Logged(const QString& text);
    // A command of the watchdog could not be made (its request body file could not be written).
    void CommandFailed(const QString& message);

private:
    void OnCheckEnded(const TCheckOutcome& check);
    void OnPostEnded(const TCheckOutcome& post);
    void OnCommandSent(bool connect, TCommandOrigin origin);
    void Tick();
    void Note(const std::vector<TWatchdogNote>& notes);
    // Checks further apart than three polling intervals (or a minute) leave the time between
    // unwatched.
    void FollowInterval();

    TLineMonitor& Monitor;
    TLineWatchOptions Options;
    TCalmAlerts Alerts;
    TWatchdog Dog;
    THookRunner* HookRunner = nullptr;
    QTimer Wake;
};

} // namespace tolvane
