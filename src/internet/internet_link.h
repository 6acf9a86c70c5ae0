#pragma once

#include "core/internet_state.h"
#include "internet/bus_followers.h"
#include "probe/reachability.h"
#include "settings/feature_settings.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tolvane {

class THistoryRecorder;
class TLineMonitor;
class TLineWatch;

struct TInternetLinkOptions {
    TReachability::TDeps Probe; // tests and benchmarks: a simulated clock and prober
    // logind's sleep signal and NetworkManager's opinion, asked for once probing is enabled;
    // without them nothing pauses probing for a sleep (tests call SetSleeping) and there is
    // no second opinion.
    TBusFollowers Bus;
};

// What the window, the bus and the exports show of the internet.
struct TInternetReading {
    bool Enabled = false; // [Reachability] Enabled: nothing is shown without it
    TInternetState State = TInternetState::Unknown;
    std::optional<std::int64_t> RoundTripUs; // the median of the last round's answers
    std::optional<double> LossPercent;       // over the quality window, once it holds a probe
    TNmConnectivity Nm = TNmConnectivity::Absent;
    bool operator==(const TInternetReading&) const = default;
};

// The internet's reachability beside the line monitor. Probing may run only while the last
// check read the line up, no connect or disconnect is in flight, the machine is awake and the
// program has not stopped; the internet's state and each minute's quality go to the history,
// each round's state to the calm alerts and the watchdog (TLineWatch), NetworkManager's
// Connectivity beside it as a second opinion, and the probing's notices to the log.
class TInternetLink : public QObject {
    Q_OBJECT
public:
    // watch and recorder may be null (a program without them).
    TInternetLink(TLineMonitor& monitor, TLineWatch* watch, THistoryRecorder* recorder,
                  const TReachabilitySettings& settings, TInternetLinkOptions options = {},
                  QObject* parent = nullptr);
    ~TInternetLink() override;

    // New settings (the same ones change nothing).
    void Configure(const TReachabilitySettings& settings);
    void SetSleeping(bool sleeping);

    bool Enabled() const { return Settings.Enabled; }
    TInternetReading Reading() const;
    // Where the fault lies, from the last check of the router and the internet's state.
    TFaultLocation Fault() const;
    TReachability& Reachability() { return *Reach; }

signals:
    void Changed(); // the reading may have changed (after a round, a change of state or opinion)
    void StateChanged(tolvane::TInternetState state, tolvane::TInternetState previous);
    void Logged(const QString& text); // a log line's text, with its leading blank, without the time

private:
    void Follow();
    void Apply();
    void OnRoundDone(const TRoundReport& report);
    void OnStateChanged(TInternetState state, TInternetState previous);
    void OnQualityRow(const TQualityRow& row);
    void UpdateMayProbe();

    TLineMonitor& Monitor;
    TLineWatch* Watch = nullptr;
    THistoryRecorder* Recorder = nullptr;
    TInternetLinkOptions Options;
    TReachabilitySettings Settings;
    TReachability* Reach = nullptr;
    std::unique_ptr<TBusFollower> SleepFollower;
    std::unique_ptr<TBusFollower> NmFollower;
    bool BusAsked = false;
    bool LineUp = false;
    bool InFlight = false;
    bool Asleep = false;
    bool Ended = false;
    std::optional<std::int64_t> RoundTripUs;
    std::optional<double> LossPercent;
};

} // namespace tolvane
