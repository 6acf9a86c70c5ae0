#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <string_view>

// Every key of the settings file, with its section, type and default, in the order in
// which the keys are read. LoadSettings and SaveSettings walk this table.
namespace tolvane::settings_keys {

enum class TType {
    Integer,
    Text,
    ProtectedText, // text stored in protected form (see TDataProtection)
    Boolean,       // written "1" / "0", read as an integer
    TimeOfDay,     // text "HH:MM"; anything else reads as empty
};

enum class TUse {
    Always,  // written at every save
    Place,   // a toolbar's place: the default is where the toolbar is when the file is read
    Feature, // written only when it differs from its default or is in the file already, so
             // that a save leaves the file of a user who never set it as it was
    Service, // read from the file where it is used (the exports, the service, the history's
             // place); the window's load and save leave it as it stands (a plain protected value
             // is protected at save)
};

// What the key holds, one per key, in the table's order.
enum class TKeyId {
    Top,
    Left,
    Height,
    Width,
    UserId,
    Password,
    Ip,
    Timer,
    Screen,
    NomalScreenSize,
    NotifyStateChange,
    NotifyAfterChecks,
    NotifyAddressChange,
    ToolBar1Left,
    ToolBar1Top,
    ToolBar1Width,
    ToolBar1Height,
    ToolBar1Floating,
    ToolBar2Left,
    ToolBar2Top,
    ToolBar2Width,
    ToolBar2Height,
    ToolBar2Floating,
    HistoryKeepDays,
    HistoryMergeSeconds,
    WatchdogEnabled,
    WatchdogDownSeconds,
    WatchdogMaxPerHour,
    WatchdogDailyAt,
    HookOnChange,
    ReachabilityEnabled,
    ReachabilityMethod,
    ReachabilityTargets,
    ReachabilityHttpUrl,
    ReachabilityHttpResponse,
    ReachabilityReliability,
    ReachabilityIntervalSeconds,
    ReachabilityTimeoutMs,
    ReachabilityDownRounds,
    ReachabilityUpRounds,
    ReachabilityQualityMinutes,
    ReachabilityDegradedLossPercent,
    ReachabilityRecoveredLossPercent,
    ReachabilityDegradedRttMs,
    ReachabilityRecoveredRttMs,
    PasswordFile,
    HistoryFile,
    MetricsListen,
    MetricsTextFile,
    MqttEnabled,
    MqttHost,
    MqttPort,
    MqttUser,
    MqttPassword,
    MqttCaFile,
    MqttBaseTopic,
    MqttDiscoveryPrefix,
    MqttNodeId,
    MqttAllowCommands,
    Count
};

struct TKey {
    TKeyId Id;
    std::string_view Section;
    std::string_view Name;
    TType Type;
    int IntDefault;               // Integer and Boolean
    std::string_view TextDefault; // Text, ProtectedText and TimeOfDay
    TUse Use = TUse::Always;
    int Min = INT_MIN; // an Integer read outside [Min, Max] is held within it
    int Max = INT_MAX;
};

inline constexpr std::string_view kSettings = "Settings";
inline constexpr std::string_view kToolBar1 = "ToolBar1";
inline constexpr std::string_view kToolBar2 = "ToolBar2";
inline constexpr std::string_view kHistory = "History";
inline constexpr std::string_view kWatchdog = "Watchdog";
inline constexpr std::string_view kHooks = "Hooks";
inline constexpr std::string_view kReachability = "Reachability";
inline constexpr std::string_view kMetrics = "Metrics";
inline constexpr std::string_view kMqtt = "Mqtt";

inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(TKeyId::Count);

inline constexpr std::array<TKey, kKeyCount> kKeys = [] {
    using enum TKeyId;
    using enum TType;
    using enum TUse;
    return std::array<TKey, kKeyCount>{{
        {Top, kSettings, "Top", Integer, 100, {}},
        {Left, kSettings, "Left", Integer, 100, {}},
        {Height, kSettings, "Height", Integer, 342, {}},
        {Width, kSettings, "Width", Integer, 506, {}},
        {UserId, kSettings, "UserID", Text, 0, "root"},
        {Password, kSettings, "Password", ProtectedText, 0, ""},
        {Ip, kSettings, "IP", Text, 0, "192.168.0.1"},
        {Timer, kSettings, "Timer", Text, 0, "100"},
        {Screen, kSettings, "Screen", Integer, 1, {}},
        // The file has always spelled it this way.
        {NomalScreenSize, kSettings, "NomalScreenSize", Boolean, 1, {}},
        // Added later than the ones above, so they come after them: older files lack them.
        {NotifyStateChange, kSettings, "NotifyStateChange", Boolean, 0, {}},
        {NotifyAfterChecks, kSettings, "NotifyAfterChecks", Integer, 2, {}, Feature, 1, 100},
        {NotifyAddressChange, kSettings, "NotifyAddressChange", Boolean, 0, {}, Feature},
        // The toolbars' defaults are their places when the file is read; Floating comes last
        // because the toolbar is placed once its five keys are known.
        {ToolBar1Left, kToolBar1, "Left", Integer, 0, {}, Place},
        {ToolBar1Top, kToolBar1, "Top", Integer, 0, {}, Place},
        {ToolBar1Width, kToolBar1, "Width", Integer, 0, {}, Place},
        {ToolBar1Height, kToolBar1, "Height", Integer, 0, {}, Place},
        {ToolBar1Floating, kToolBar1, "Floating", Boolean, 0, {}, Place},
        {ToolBar2Left, kToolBar2, "Left", Integer, 0, {}, Place},
        {ToolBar2Top, kToolBar2, "Top", Integer, 0, {}, Place},
        {ToolBar2Width, kToolBar2, "Width", Integer, 0, {}, Place},
        {ToolBar2Height, kToolBar2, "Height", Integer, 0, {}, Place},
        {ToolBar2Floating, kToolBar2, "Floating", Boolean, 0, {}, Place},
        {HistoryKeepDays, kHistory, "KeepDays", Integer, 400, {}, Feature, 1, 3650},
        {HistoryMergeSeconds, kHistory, "MergeSeconds", Integer, 60, {}, Feature, 0, 86400},
        {WatchdogEnabled, kWatchdog, "Enabled", Boolean, 0, {}, Feature},
        {WatchdogDownSeconds, kWatchdog, "DownSeconds", Integer, 120, {}, Feature, 5, 86400},
        {WatchdogMaxPerHour, kWatchdog, "MaxPerHour", Integer, 4, {}, Feature, 1, 60},
        {WatchdogDailyAt, kWatchdog, "DailyAt", TimeOfDay, 0, "", Feature},
        {HookOnChange, kHooks, "OnChange", Text, 0, "", Feature},
        {ReachabilityEnabled, kReachability, "Enabled", Boolean, 0, {}, Feature},
        {ReachabilityMethod, kReachability, "Method", Text, 0, "auto", Feature},
        {ReachabilityTargets, kReachability, "Targets", Text, 0, "1.1.1.1, 8.8.8.8, 9.9.9.9, 208.67.222.222",
         Feature},
        {ReachabilityHttpUrl, kReachability, "HttpUrl", Text, 0, "http://network-test.debian.org/nm",
         Feature},
        {ReachabilityHttpResponse, kReachability, "HttpResponse", Text, 0, "NetworkManager is online",
         Feature},
        {ReachabilityReliability, kReachability, "Reliability", Integer, 2, {}, Feature, 1, 16},
        {ReachabilityIntervalSeconds, kReachability, "IntervalSeconds", Integer, 10, {}, Feature, 5, 3600},
        {ReachabilityTimeoutMs, kReachability, "TimeoutMs", Integer, 2000, {}, Feature, 100, 30000},
        {ReachabilityDownRounds, kReachability, "DownRounds", Integer, 3, {}, Feature, 1, 100},
        {ReachabilityUpRounds, kReachability, "UpRounds", Integer, 3, {}, Feature, 1, 100},
        {ReachabilityQualityMinutes, kReachability, "QualityMinutes", Integer, 5, {}, Feature, 1, 60},
        {ReachabilityDegradedLossPercent,
         kReachability,
         "DegradedLossPercent",
         Integer,
         5,
         {},
         Feature,
         1,
         100},
        {ReachabilityRecoveredLossPercent,
         kReachability,
         "RecoveredLossPercent",
         Integer,
         2,
         {},
         Feature,
         0,
         100},
        {ReachabilityDegradedRttMs, kReachability, "DegradedRttMs", Integer, 250, {}, Feature, 1, 60000},
        {ReachabilityRecoveredRttMs, kReachability, "RecoveredRttMs", Integer, 150, {}, Feature, 1, 60000},
        // Read by the always-on service and the exports only.
        {PasswordFile, kSettings, "PasswordFile", Text, 0, "", Service},
        // Where the history goes when not beside the settings file (a service's settings in
        // /etc are read-only); every program that opens the history reads it.
        {HistoryFile, kHistory, "File", Text, 0, "", Service},
        {MetricsListen, kMetrics, "Listen", Text, 0, "", Service},
        {MetricsTextFile, kMetrics, "TextFile", Text, 0, "", Service},
        {MqttEnabled, kMqtt, "Enabled", Boolean, 0, {}, Service},
        {MqttHost, kMqtt, "Host", Text, 0, "127.0.0.1", Service},
        {MqttPort, kMqtt, "Port", Integer, 1883, {}, Service, 1, 65535},
        {MqttUser, kMqtt, "User", Text, 0, "", Service},
        {MqttPassword, kMqtt, "Password", ProtectedText, 0, "", Service},
        {MqttCaFile, kMqtt, "CaFile", Text, 0, "", Service},
        {MqttBaseTopic, kMqtt, "BaseTopic", Text, 0, "tolvane", Service},
        {MqttDiscoveryPrefix, kMqtt, "DiscoveryPrefix", Text, 0, "homeassistant", Service},
        {MqttNodeId, kMqtt, "NodeId", Text, 0, "", Service},
        {MqttAllowCommands, kMqtt, "AllowCommands", Boolean, 0, {}, Service},
    }};
}();

constexpr const TKey& Key(TKeyId id) {
    return kKeys[static_cast<std::size_t>(id)];
}

// The order of writing differs from the order of reading in the toolbar sections only
// (a key that is new to the file is added at the end of its section in this order).
inline constexpr std::array<TKeyId, kKeyCount> kWriteOrder = [] {
    using enum TKeyId;
    return std::array<TKeyId, kKeyCount>{
        Top,
        Left,
        Height,
        Width,
        UserId,
        Password,
        Ip,
        Timer,
        Screen,
        NomalScreenSize,
        NotifyStateChange,
        NotifyAfterChecks,
        NotifyAddressChange,
        ToolBar1Floating,
        ToolBar1Width,
        ToolBar1Height,
        ToolBar1Left,
        ToolBar1Top,
        ToolBar2Floating,
        ToolBar2Width,
        ToolBar2Height,
        ToolBar2Left,
        ToolBar2Top,
        HistoryKeepDays,
        HistoryMergeSeconds,
        WatchdogEnabled,
        WatchdogDownSeconds,
        WatchdogMaxPerHour,
        WatchdogDailyAt,
        HookOnChange,
        ReachabilityEnabled,
        ReachabilityMethod,
        ReachabilityTargets,
        ReachabilityHttpUrl,
        ReachabilityHttpResponse,
        ReachabilityReliability,
        ReachabilityIntervalSeconds,
        ReachabilityTimeoutMs,
        ReachabilityDownRounds,
        ReachabilityUpRounds,
        ReachabilityQualityMinutes,
        ReachabilityDegradedLossPercent,
        ReachabilityRecoveredLossPercent,
        ReachabilityDegradedRttMs,
        ReachabilityRecoveredRttMs,
        PasswordFile,
        HistoryFile,
        MetricsListen,
        MetricsTextFile,
        MqttEnabled,
        MqttHost,
        MqttPort,
        MqttUser,
        MqttPassword,
        MqttCaFile,
        MqttBaseTopic,
        MqttDiscoveryPrefix,
        MqttNodeId,
        MqttAllowCommands,
    };
}();

namespace detail {
constexpr bool TableIsInIdOrder() {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (static_cast<std::size_t>(kKeys[i].Id) != i)
            return false;
    }
    return true;
}
constexpr bool WriteOrderHasEveryKeyOnce() {
    std::array<int, kKeys.size()> seen{};
    for (TKeyId id : kWriteOrder)
        ++seen[static_cast<std::size_t>(id)];
    for (int count : seen) {
        if (count != 1)
            return false;
    }
    return true;
}
} // namespace detail
static_assert(detail::TableIsInIdOrder(), "kKeys must list the keys in TKeyId order");
static_assert(detail::WriteOrderHasEveryKeyOnce(), "kWriteOrder must name every key once");

} // namespace tolvane::settings_keys
