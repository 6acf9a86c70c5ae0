#pragma once

#include "probe/probe_types.h"
#include "settings/feature_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// The settings of [Reachability] in the form the probes use.
struct TProbeConfig {
    bool Enabled = false;
    TProbeMethod Method = TProbeMethod::Auto;
    std::vector<TProbeTarget> Targets;      // icmp and tcp
    std::optional<TProbeTarget> HttpTarget; // http: the URL
    std::string HttpResponse;               // what the body must begin with; empty: 204 or an empty 200
    int Reliability = 2;
    int IntervalMs = 10'000;
    int TimeoutMs = 2000;
    int DownRounds = 3;
    int UpRounds = 3;
    std::int64_t QualityWindowMs = 5 * 60'000;
    int DegradedLossPercent = 5;
    int RecoveredLossPercent = 2;
    int DegradedRttMs = 250;
    int RecoveredRttMs = 150;
    std::vector<std::string>
        Problems; // English: what in the settings could not be used, and what was used instead
};

TProbeConfig ProbeConfigFrom(const TReachabilitySettings& settings);

// The method a round uses: Auto becomes Icmp where ping sockets are allowed, else Tcp.
TProbeMethod ResolveMethod(TProbeMethod configured, bool pingPermitted);

// The targets of a round for a resolved method, with the ports filled in (443 for tcp).
std::vector<TProbeTarget> RoundTargets(const TProbeConfig& config, TProbeMethod method);

inline constexpr std::uint16_t kDefaultTcpPort = 443;

} // namespace tolvane
