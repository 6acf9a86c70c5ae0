#include "export/metrics_text.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace tolvane {
namespace {

// The router's seven states by index, then the state of a check that found none of them.
constexpr std::string_view kStateKeys[] = {"unset",         "dialing",      "authenticating", "connected",
                                           "disconnecting", "disconnected", "charge-limited", "unknown"};
constexpr int kKnownStates = 7;

constexpr std::string_view kAvailabilityWindows[] = {"24h", "7d", "30d"};

// The internet's states as label values: the stable names without their "internet-".
constexpr std::pair<TInternetState, std::string_view> kInternetStateKeys[] = {
    {TInternetState::Unknown, "unknown"},
    {TInternetState::Normal, "up"},
    {TInternetState::Degraded, "degraded"},
    {TInternetState::Down, "down"},
    {TInternetState::LoginPage, "login-page"}};

std::string Number(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : "NaN";
}

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

// A label value between double quotes: backslash, quote and line feed escaped.
std::string Quoted(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    out += '"';
    return out;
}

class TWriter {
public:
    void Family(std::string_view name, std::string_view type, std::string_view help) {
        Text += "# HELP ";
        Text += name;
        Text += ' ';
        Text += help;
        Text += "\n# TYPE ";
        Text += name;
        Text += ' ';
        Text += type;
        Text += '\n';
    }
    void Sample(std::string_view name, const std::string& value, std::string_view labels = {}) {
        Text += name;
        if (!labels.empty()) {
            Text += '{';
            Text += labels;
            Text += '}';
        }
        Text += ' ';
        Text += value;
        Text += '\n';
    }
    std::string Text;
};

std::string Label(std::string_view name, std::string_view value) {
    std::string out(name);
    out += '=';
    out += Quoted(value);
    return out;
}

double Seconds(std::int64_t ms) {
    return static_cast<double>(ms) / 1000.0;
}

} // namespace

std::string_view LineStateKey(int stateIndex) {
    if (stateIndex >= 1 && stateIndex <= kKnownStates)
        return kStateKeys[stateIndex - 1];
    return kStateKeys[kKnownStates];
}

std::string MetricsText(const TExportSnapshot& s, const TBuildInfo& build) {
    TWriter w;
    w.Family("tolvane_build_info", "gauge", "The program that exports these figures, and its version.");
    w.Sample("tolvane_build_info", "1",
             Label("program", build.Program) + "," + Label("version", build.Version));

    w.Family("tolvane_router_up", "gauge", "1 when the router answered the last check with its status page.");
    w.Sample("tolvane_router_up", RouterUp(s) ? "1" : "0");

    if (s.Checked) {
        w.Family("tolvane_check_duration_seconds", "gauge", "How long the last check's request took.");
        w.Sample("tolvane_check_duration_seconds", Number(s.RequestSeconds));
        w.Family("tolvane_last_check_timestamp_seconds", "gauge", "When the last check ended.");
        w.Sample("tolvane_last_check_timestamp_seconds", Number(Seconds(s.LastCheck.TimeMs)));
    }

    w.Family("tolvane_line_up", "gauge",
             "1 when the last check found the line up; 0 when down, changing or not known.");
    w.Sample("tolvane_line_up", LineUp(s) ? "1" : "0");

    w.Family("tolvane_line_state", "gauge",
             "The line state the last check found (1), one series per state; unknown when the router's "
             "page was not read or named no state.");
    const std::string_view current = RouterUp(s) ? LineStateKey(s.LastCheck.StateIndex) : LineStateKey(-1);
    for (const std::string_view key : kStateKeys)
        w.Sample("tolvane_line_state", key == current ? "1" : "0", Label("state", key));

    if (s.LastChangeMs > 0) {
        w.Family("tolvane_line_last_change_timestamp_seconds", "gauge", "When the line state last changed.");
        w.Sample("tolvane_line_last_change_timestamp_seconds", Number(Seconds(s.LastChangeMs)));
    }

    if (RouterUp(s) && !s.LastCheck.Address.empty()) {
        w.Family("tolvane_wan_address_info", "gauge", "The WAN address on the router's status page.");
        w.Sample("tolvane_wan_address_info", "1", Label("address", s.LastCheck.Address));
    }

    w.Family("tolvane_outages_total", "counter", "Outages begun, by kind, over the kept history.");
    for (std::size_t k = 0; k < kOutageKinds; ++k)
        w.Sample("tolvane_outages_total", Number(s.Outages[k].Count),
                 Label("kind", IncidentKindName(static_cast<TIncidentKind>(k))));
    w.Family("tolvane_outage_seconds_total", "counter",
             "Time spent in outages, by kind, over the kept history.");
    for (std::size_t k = 0; k < kOutageKinds; ++k)
        w.Sample("tolvane_outage_seconds_total", Number(s.Outages[k].Seconds),
                 Label("kind", IncidentKindName(static_cast<TIncidentKind>(k))));

    bool availabilityKnown = false;
    for (const auto& a : s.Availability)
        availabilityKnown = availabilityKnown || a.has_value();
    if (availabilityKnown) {
        w.Family("tolvane_availability_ratio", "gauge",
                 "Share of the watched time of the window that the line was up.");
        for (std::size_t i = 0; i < s.Availability.size(); ++i) {
            if (s.Availability[i])
                w.Sample("tolvane_availability_ratio", Number(*s.Availability[i]),
                         Label("window", kAvailabilityWindows[i]));
        }
    }

    w.Family("tolvane_reconnects_total", "counter",
             "Connect requests sent, by who asked, over the kept history.");
    w.Sample("tolvane_reconnects_total", Number(s.ReconnectsByUser), Label("origin", "user"));
    w.Sample("tolvane_reconnects_total", Number(s.ReconnectsByWatchdog), Label("origin", "watchdog"));

    if (s.Internet) {
        w.Family("tolvane_internet_up", "gauge",
                 "1 when probing finds the internet reached, well or poorly.");
        w.Sample("tolvane_internet_up", InternetReached(*s.Internet) ? "1" : "0");
        w.Family("tolvane_internet_state", "gauge",
                 "The internet's state as probing finds it (1), one series per state; unknown while "
                 "probing waits for the line or has not decided yet.");
        for (const auto& [state, key] : kInternetStateKeys)
            w.Sample("tolvane_internet_state", state == s.Internet->State ? "1" : "0", Label("state", key));
        if (s.Internet->RoundTripSeconds) {
            w.Family("tolvane_internet_round_trip_seconds", "gauge", "Round trip of the last probing round.");
            w.Sample("tolvane_internet_round_trip_seconds", Number(*s.Internet->RoundTripSeconds));
        }
        if (s.Internet->LossRatio) {
            w.Family("tolvane_internet_loss_ratio", "gauge", "Share of probes lost over the quality window.");
            w.Sample("tolvane_internet_loss_ratio", Number(*s.Internet->LossRatio));
        }
    }
    return w.Text;
}

} // namespace tolvane
