#pragma once

#include <QString>

namespace tolvane {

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

    bool operator==(const TFeatureSettings&) const = default;
};

} // namespace tolvane
