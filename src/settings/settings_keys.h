#pragma once

#include <QString>

#include <array>
#include <climits>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

namespace tolvane {

// What the keys of the features and of the exports are read into. A field's default and
// range are in its key's row of kKeys below; the constructors take them from there.

// Probing the internet beyond the router, as the settings file holds it; src/probe reads the
// texts (method, targets, URL) and says what it cannot use.
struct TReachabilitySettings {
    TReachabilitySettings();

    bool Enabled;
    QString Method; // auto, icmp, tcp, http
    QString Targets;
    QString HttpUrl;
    QString HttpResponse;
    int Reliability; // targets that must answer for a round to succeed
    int IntervalSeconds;
    int TimeoutMs;  // for each target's answer
    int DownRounds; // failed rounds in a row before the internet counts as down
    int UpRounds;   // successful rounds in a row before it counts as up again
    int QualityMinutes;
    int DegradedLossPercent;
    int RecoveredLossPercent;
    int DegradedRttMs;
    int RecoveredRttMs;

    bool operator==(const TReachabilitySettings&) const = default;
};

// The settings of what grew beside the window: the history, the alerts, the reconnect
// watchdog and the hooks. Each is off (or as it always was) at its default, and a file that
// does not name a key keeps it so.
struct TFeatureSettings {
    TFeatureSettings();

    // [Settings]
    int NotifyAfterChecks;    // checks a change must hold before it is announced
    bool NotifyAddressChange; // announce a changed WAN address
    // [History]
    int HistoryKeepDays;
    int HistoryMergeSeconds; // outages closer than this are one incident
    // [Watchdog]
    bool WatchdogEnabled;
    int WatchdogDownSeconds;
    int WatchdogMaxPerHour;
    QString WatchdogDailyAt;     // "HH:MM", empty: no daily reconnect
    bool WatchdogOnInternetDown; // reconnect a line that is up while the internet is not reached
    // [Hooks]
    QString HookOnChange; // absolute path of a program, empty: none
    // [Reachability]
    TReachabilitySettings Reachability;

    bool operator==(const TFeatureSettings&) const = default;
};

// What the exports are told to do: the Prometheus endpoint and text file, and the MQTT
// link. Everything is off at its default.
struct TExportSettings {
    TExportSettings();

    // [Metrics]
    QString MetricsListen;   // "ADDRESS:PORT" (IPv6 in brackets), empty: no HTTP endpoint
    QString MetricsTextFile; // path written after each check, empty: none
    // [Mqtt]
    bool MqttEnabled;
    QString MqttHost;
    int MqttPort;
    QString MqttUser;
    QString MqttPassword;                // opened from its protected form
    bool MqttPasswordUnreadable = false; // stored protected, but it does not open here
    QString MqttCaFile;                  // a CA file turns TLS on
    QString MqttBaseTopic;
    QString MqttDiscoveryPrefix;
    QString MqttNodeId; // sanitised; the host name's when the file gives none
    bool MqttAllowCommands;

    bool AnyOn() const { return !MetricsListen.isEmpty() || !MetricsTextFile.isEmpty() || MqttEnabled; }

    bool operator==(const TExportSettings&) const = default;
};

// Every key of the settings file, with its section, type, default and the place its value
// goes, in the order in which the keys are read. LoadSettings and SaveSettings walk this table,
// ReadFeatureSettings and ReadExportSettings too.
namespace settings_keys {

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

// The keys that code asks for by name: the window's, each given to it by a call of its own,
// and those read in a way of their own.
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
    // A toolbar's five keys in this order: ToolBarField counts on it.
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
    PasswordFile,
    HistoryFile,
    MqttPassword,
    Count
};

// Where a key's value goes: a key of its own, or the field of one of the structs above
// (the type of the field is the key's).
using TWhere = std::variant<TKeyId, int TFeatureSettings::*, bool TFeatureSettings::*,
                            QString TFeatureSettings::*, int TReachabilitySettings::*,
                            bool TReachabilitySettings::*, QString TReachabilitySettings::*,
                            int TExportSettings::*, bool TExportSettings::*, QString TExportSettings::*>;

struct TKey {
    std::string_view Section;
    std::string_view Name;
    TType Type;
    std::variant<int, std::string_view> Default; // int for Integer and Boolean
    TUse Use;
    TWhere Where;
    int Min = INT_MIN; // an Integer read outside [Min, Max] is held within it
    int Max = INT_MAX;

    constexpr int IntDefault() const { return std::get<int>(Default); }
    constexpr std::string_view TextDefault() const { return std::get<std::string_view>(Default); }
    constexpr bool Is(TKeyId id) const {
        // holds_alternative and get rather than get_if: comparing an address with null is not
        // a constant expression under GCC's sanitizers.
        return std::holds_alternative<TKeyId>(Where) && std::get<TKeyId>(Where) == id;
    }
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

inline constexpr auto kKeys = [] {
    using enum TKeyId;
    using enum TType;
    using enum TUse;
    using F = TFeatureSettings;
    using R = TReachabilitySettings;
    using E = TExportSettings;
    return std::to_array<TKey>({
        {kSettings, "Top", Integer, 100, Always, Top},
        {kSettings, "Left", Integer, 100, Always, Left},
        {kSettings, "Height", Integer, 342, Always, Height},
        {kSettings, "Width", Integer, 506, Always, Width},
        {kSettings, "UserID", Text, "root", Always, UserId},
        {kSettings, "Password", ProtectedText, "", Always, Password},
        {kSettings, "IP", Text, "192.168.0.1", Always, Ip},
        {kSettings, "Timer", Text, "100", Always, Timer},
        {kSettings, "Screen", Integer, 1, Always, Screen},
        // The file has always spelled it this way.
        {kSettings, "NomalScreenSize", Boolean, 1, Always, NomalScreenSize},
        // Added later than the ones above, so they come after them: older files lack them.
        {kSettings, "NotifyStateChange", Boolean, 0, Always, NotifyStateChange},
        {kSettings, "NotifyAfterChecks", Integer, 2, Feature, &F::NotifyAfterChecks, 1, 100},
        {kSettings, "NotifyAddressChange", Boolean, 0, Feature, &F::NotifyAddressChange},
        // The toolbars' defaults are their places when the file is read; Floating comes last
        // because the toolbar is placed once its five keys are known.
        {kToolBar1, "Left", Integer, 0, Place, ToolBar1Left},
        {kToolBar1, "Top", Integer, 0, Place, ToolBar1Top},
        {kToolBar1, "Width", Integer, 0, Place, ToolBar1Width},
        {kToolBar1, "Height", Integer, 0, Place, ToolBar1Height},
        {kToolBar1, "Floating", Boolean, 0, Place, ToolBar1Floating},
        {kToolBar2, "Left", Integer, 0, Place, ToolBar2Left},
        {kToolBar2, "Top", Integer, 0, Place, ToolBar2Top},
        {kToolBar2, "Width", Integer, 0, Place, ToolBar2Width},
        {kToolBar2, "Height", Integer, 0, Place, ToolBar2Height},
        {kToolBar2, "Floating", Boolean, 0, Place, ToolBar2Floating},
        {kHistory, "KeepDays", Integer, 400, Feature, &F::HistoryKeepDays, 1, 3650},
        {kHistory, "MergeSeconds", Integer, 60, Feature, &F::HistoryMergeSeconds, 0, 86400},
        {kWatchdog, "Enabled", Boolean, 0, Feature, &F::WatchdogEnabled},
        {kWatchdog, "DownSeconds", Integer, 120, Feature, &F::WatchdogDownSeconds, 5, 86400},
        {kWatchdog, "MaxPerHour", Integer, 4, Feature, &F::WatchdogMaxPerHour, 1, 60},
        {kWatchdog, "DailyAt", TimeOfDay, "", Feature, &F::WatchdogDailyAt},
        {kWatchdog, "OnInternetDown", Boolean, 0, Feature, &F::WatchdogOnInternetDown},
        {kHooks, "OnChange", Text, "", Feature, &F::HookOnChange},
        {kReachability, "Enabled", Boolean, 0, Feature, &R::Enabled},
        {kReachability, "Method", Text, "auto", Feature, &R::Method},
        {kReachability, "Targets", Text, "1.1.1.1, 8.8.8.8, 9.9.9.9, 208.67.222.222", Feature, &R::Targets},
        {kReachability, "HttpUrl", Text, "http://network-test.debian.org/nm", Feature, &R::HttpUrl},
        {kReachability, "HttpResponse", Text, "NetworkManager is online", Feature, &R::HttpResponse},
        {kReachability, "Reliability", Integer, 2, Feature, &R::Reliability, 1, 16},
        {kReachability, "IntervalSeconds", Integer, 10, Feature, &R::IntervalSeconds, 5, 3600},
        {kReachability, "TimeoutMs", Integer, 2000, Feature, &R::TimeoutMs, 100, 30000},
        {kReachability, "DownRounds", Integer, 3, Feature, &R::DownRounds, 1, 100},
        {kReachability, "UpRounds", Integer, 3, Feature, &R::UpRounds, 1, 100},
        {kReachability, "QualityMinutes", Integer, 5, Feature, &R::QualityMinutes, 1, 60},
        {kReachability, "DegradedLossPercent", Integer, 5, Feature, &R::DegradedLossPercent, 1, 100},
        {kReachability, "RecoveredLossPercent", Integer, 2, Feature, &R::RecoveredLossPercent, 0, 100},
        {kReachability, "DegradedRttMs", Integer, 250, Feature, &R::DegradedRttMs, 1, 60000},
        {kReachability, "RecoveredRttMs", Integer, 150, Feature, &R::RecoveredRttMs, 1, 60000},
        // Read by the always-on service and the exports only.
        {kSettings, "PasswordFile", Text, "", Service, PasswordFile},
        // Where the history goes when not beside the settings file (a service's settings in
        // /etc are read-only); every program that opens the history reads it.
        {kHistory, "File", Text, "", Service, HistoryFile},
        {kMetrics, "Listen", Text, "", Service, &E::MetricsListen},
        {kMetrics, "TextFile", Text, "", Service, &E::MetricsTextFile},
        {kMqtt, "Enabled", Boolean, 0, Service, &E::MqttEnabled},
        {kMqtt, "Host", Text, "127.0.0.1", Service, &E::MqttHost},
        {kMqtt, "Port", Integer, 1883, Service, &E::MqttPort, 1, 65535},
        {kMqtt, "User", Text, "", Service, &E::MqttUser},
        {kMqtt, "Password", ProtectedText, "", Service, MqttPassword},
        {kMqtt, "CaFile", Text, "", Service, &E::MqttCaFile},
        {kMqtt, "BaseTopic", Text, "tolvane", Service, &E::MqttBaseTopic},
        {kMqtt, "DiscoveryPrefix", Text, "homeassistant", Service, &E::MqttDiscoveryPrefix},
        {kMqtt, "NodeId", Text, "", Service, &E::MqttNodeId},
        {kMqtt, "AllowCommands", Boolean, 0, Service, &E::MqttAllowCommands},
    });
}();

constexpr std::size_t IndexOf(TKeyId id) {
    std::size_t i = 0;
    while (i < kKeys.size() && !kKeys[i].Is(id))
        ++i;
    return i;
}

constexpr const TKey& Key(TKeyId id) {
    return kKeys[IndexOf(id)];
}

// The toolbar (1 or 2) of a toolbar key, and which of its five keys it is (0 Left, 1 Top,
// 2 Width, 3 Height, 4 Floating).
constexpr int ToolBarOf(TKeyId id) {
    return id >= TKeyId::ToolBar2Left ? 2 : 1;
}
constexpr int ToolBarField(TKeyId id) {
    const TKeyId first = ToolBarOf(id) == 2 ? TKeyId::ToolBar2Left : TKeyId::ToolBar1Left;
    return static_cast<int>(id) - static_cast<int>(first);
}

// The order of writing (indexes into kKeys) differs from the order of reading in the toolbar
// sections only: Floating, Width, Height, Left, Top. A key that is new to the file is added at
// the end of its section in this order.
inline constexpr auto kWriteOrder = [] {
    std::array<std::size_t, kKeys.size()> order{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i].Use != TUse::Place) {
            order[n++] = i;
            continue;
        }
        const TKeyId id = std::get<TKeyId>(kKeys[i].Where);
        if (ToolBarField(id) != 0)
            continue;
        for (const int field : {4, 2, 3, 0, 1})
            order[n++] = IndexOf(static_cast<TKeyId>(static_cast<int>(id) + field));
    }
    return order;
}();

// The field a key goes to in `s` (T is the field's type), or nullptr when it goes elsewhere.
template <class T, class S> auto* Field(S& s, const TWhere& where) {
    using TMember = T std::remove_const_t<S>::*;
    const TMember* member = std::get_if<TMember>(&where);
    return member ? &(s.**member) : nullptr;
}

// A key's value: Number for Integer and Boolean (0 or 1), Text for the text types.
struct TValue {
    int Number = 0;
    QString Text;
};

inline TValue DefaultValue(const TKey& key) {
    if (const int* number = std::get_if<int>(&key.Default))
        return {*number, {}};
    const std::string_view text = key.TextDefault();
    return {0, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))};
}

// Puts the value into the field of `s` the key goes to; false when it goes elsewhere.
template <class S> bool Put(S& s, const TKey& key, const TValue& value) {
    if (int* number = Field<int>(s, key.Where))
        *number = value.Number;
    else if (bool* flag = Field<bool>(s, key.Where))
        *flag = value.Number != 0;
    else if (QString* text = Field<QString>(s, key.Where))
        *text = value.Text;
    else
        return false;
    return true;
}

// The value of the field of `s` the key goes to; nothing when it goes elsewhere.
template <class S> std::optional<TValue> Get(const S& s, const TKey& key) {
    if (const int* number = Field<int>(s, key.Where))
        return TValue{*number, {}};
    if (const bool* flag = Field<bool>(s, key.Where))
        return TValue{*flag ? 1 : 0, {}};
    if (const QString* text = Field<QString>(s, key.Where))
        return TValue{0, *text};
    return std::nullopt;
}

namespace detail {
template <class S> constexpr bool GoesInto(const TWhere& where) {
    return std::holds_alternative<int S::*>(where) || std::holds_alternative<bool S::*>(where) ||
           std::holds_alternative<QString S::*>(where);
}
template <class T> constexpr bool GoesToA(const TWhere& where) {
    return std::holds_alternative<T TFeatureSettings::*>(where) ||
           std::holds_alternative<T TReachabilitySettings::*>(where) ||
           std::holds_alternative<T TExportSettings::*>(where);
}
// Each key's default and field fit its type, and its field its use.
constexpr bool KeysAreSound() {
    for (const TKey& key : kKeys) {
        const bool number = key.Type == TType::Integer || key.Type == TType::Boolean;
        if (number != std::holds_alternative<int>(key.Default))
            return false;
        const bool own = std::holds_alternative<TKeyId>(key.Where);
        const bool fieldFits = key.Type == TType::Integer         ? GoesToA<int>(key.Where)
                               : key.Type == TType::Boolean       ? GoesToA<bool>(key.Where)
                               : key.Type == TType::ProtectedText ? false // opened by code of its own
                                                                  : GoesToA<QString>(key.Where);
        if (!own && !fieldFits)
            return false;
        // The window is given its keys one by one.
        const bool useFits = key.Use == TUse::Feature ? GoesInto<TFeatureSettings>(key.Where) ||
                                                            GoesInto<TReachabilitySettings>(key.Where)
                             : key.Use == TUse::Service ? own || GoesInto<TExportSettings>(key.Where)
                                                        : own;
        if (!useFits)
            return false;
    }
    return true;
}
constexpr bool EveryKeyIdOnce() {
    for (int id = 0; id < static_cast<int>(TKeyId::Count); ++id) {
        int seen = 0;
        for (const TKey& key : kKeys)
            seen += key.Is(static_cast<TKeyId>(id)) ? 1 : 0;
        if (seen != 1)
            return false;
    }
    return true;
}
constexpr bool WriteOrderHasEveryKeyOnce() {
    std::array<int, kKeys.size()> seen{};
    for (std::size_t index : kWriteOrder)
        ++seen[index];
    for (int count : seen) {
        if (count != 1)
            return false;
    }
    return true;
}
} // namespace detail
static_assert(detail::KeysAreSound(), "a key's default, field or use does not fit its type");
static_assert(detail::EveryKeyIdOnce(), "every TKeyId must name one row of kKeys");
static_assert(detail::WriteOrderHasEveryKeyOnce(), "kWriteOrder must name every key once");

} // namespace settings_keys

// Every field a key goes to starts at the key's default.
inline TReachabilitySettings::TReachabilitySettings() {
    for (const settings_keys::TKey& key : settings_keys::kKeys)
        settings_keys::Put(*this, key, settings_keys::DefaultValue(key));
}
inline TFeatureSettings::TFeatureSettings() {
    for (const settings_keys::TKey& key : settings_keys::kKeys)
        settings_keys::Put(*this, key, settings_keys::DefaultValue(key));
}
inline TExportSettings::TExportSettings() {
    for (const settings_keys::TKey& key : settings_keys::kKeys)
        settings_keys::Put(*this, key, settings_keys::DefaultValue(key));
}

} // namespace tolvane
