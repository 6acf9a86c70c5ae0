#pragma once

#include <QString>

namespace tolvane {

// Probing the internet beyond the router, as the settings file holds it; src/probe reads the
// texts (method, targets, URL) and says what it cannot use.
struct TReachabilitySettings {
    bool Enabled = false;
    QString Method = QStringLiteral("auto"); // auto, icmp, tcp, http
    QString Targets = QStringLiteral("1.1.1.1, 8.8.8.8, 9.9.9.9, 208.67.222.222");
    QString HttpUrl = QStringLiteral("http://network-test.debian.org/nm");
    QString HttpResponse = QStringLiteral("NetworkManager is online");
    int Reliability = 2; // targets that must answer for a round to succeed
    int IntervalSeconds = 10;
    int TimeoutMs = 2000; // for each target's answer
    int DownRounds = 3;   // failed rounds in a row before the internet counts as down
    int UpRounds = 3;     // successful rounds in a row before it counts as up again
    int QualityMinutes = 5;
    int DegradedLossPercent = 5;
    int RecoveredLossPercent = 2;
    int DegradedRttMs = 250;
    int RecoveredRttMs = 150;

    bool operator==(const TReachabilitySettings&) const = default;
};

// The settings of what grew beside the window: the history, the alerts, the reconnect
// watchdog and the hooks. Each is off (or as it always was) at its default, and a file that
// does not name a key keeps it so.
struct TFeatureSettings {
    // [Settings]
    int NotifyAfterChecks = 2;        // checks a change must hold before it is announced
    bool NotifyAddressChange = false; // announce a changed WAN address
    // [History]
    int HistoryKeepDays = 400;
    int HistoryMergeSeconds = 60; // outages closer than this are one incident
    // [Watchdog]
    bool WatchdogEnabled = false;
    int WatchdogDownSeconds = 120;
    int WatchdogMaxPerHour = 4;
    QString WatchdogDailyAt; // "HH:MM", empty: no daily reconnect
    // [Hooks]
    QString HookOnChange; // absolute path of a program, empty: none
    // [Reachability]
    TReachabilitySettings Reachability;

    bool operator==(const TFeatureSettings&) const = default;
};

} // namespace tolvane
