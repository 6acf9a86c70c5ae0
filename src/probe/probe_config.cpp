#include "probe/probe_config.h"

#include "probe/probe_target.h"

#include <algorithm>

namespace tolvane {

TProbeConfig ProbeConfigFrom(const TReachabilitySettings& settings) {
    TProbeConfig config;
    config.Enabled = settings.Enabled;
    const std::string method = settings.Method.trimmed().toLower().toStdString();
    if (const std::optional<TProbeMethod> parsed = ParseProbeMethod(method))
        config.Method = *parsed;
    else
        config.Problems.push_back("the method \"" + settings.Method.toStdString() +
                                  "\" is none of auto, icmp, tcp, http; auto is used");
    TTargetList targets = ParseProbeTargets(settings.Targets.toStdString());
    config.Targets = std::move(targets.Targets);
    for (std::string& problem : targets.Problems)
        config.Problems.push_back(std::move(problem));
    if (config.Method != TProbeMethod::Http && config.Targets.empty())
        config.Problems.push_back("no target to probe");
    std::string problem;
    config.HttpTarget = ParseHttpUrl(settings.HttpUrl.trimmed().toStdString(), problem);
    if (!config.HttpTarget && config.Method == TProbeMethod::Http)
        config.Problems.push_back(problem);
    config.HttpResponse = settings.HttpResponse.toStdString();
    config.Reliability = std::max(1, settings.Reliability);
    config.IntervalMs = std::max(1, settings.IntervalSeconds) * 1000;
    config.TimeoutMs = std::max(1, settings.TimeoutMs);
    config.DownRounds = std::max(1, settings.DownRounds);
    config.UpRounds = std::max(1, settings.UpRounds);
    config.QualityWindowMs = std::int64_t{std::max(1, settings.QualityMinutes)} * 60'000;
    config.DegradedLossPercent = settings.DegradedLossPercent;
    config.DegradedRttMs = settings.DegradedRttMs;
    // Leaving must not be easier than entering, or the state would flap between the two.
    config.RecoveredLossPercent = std::min(settings.RecoveredLossPercent, settings.DegradedLossPercent);
    config.RecoveredRttMs = std::min(settings.RecoveredRttMs, settings.DegradedRttMs);
    if (config.RecoveredLossPercent != settings.RecoveredLossPercent ||
        config.RecoveredRttMs != settings.RecoveredRttMs)
        config.Problems.push_back("a Recovered threshold above its Degraded one is held at the Degraded one");
    return config;
}

TProbeMethod ResolveMethod(TProbeMethod configured, bool pingPermitted) {
    if (configured != TProbeMethod::Auto)
        return configured;
    return pingPermitted ? TProbeMethod::Icmp : TProbeMethod::Tcp;
}

std::vector<TProbeTarget> RoundTargets(const TProbeConfig& config, TProbeMethod method) {
    if (method == TProbeMethod::Http)
        return config.HttpTarget ? std::vector<TProbeTarget>{*config.HttpTarget}
                                 : std::vector<TProbeTarget>{};
    std::vector<TProbeTarget> targets = config.Targets;
    if (method == TProbeMethod::Tcp) {
        for (TProbeTarget& target : targets) {
            if (target.Port == 0)
                target.Port = kDefaultTcpPort;
        }
    }
    return targets;
}

} // namespace tolvane
