#pragma once

#include "probe/probe_types.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The most targets one list may hold; more would only spread the rounds thinner.
inline constexpr std::size_t kMaxProbeTargets = 16;

struct TTargetList {
    std::vector<TProbeTarget> Targets;
    std::vector<std::string> Problems; // English, one per item left out
};

// A list separated by commas and/or blanks: IPv4 addresses, IPv6 addresses in brackets, names,
// each optionally followed by ":port". Items that cannot be used are left out and named in
// Problems; so are repeats and items beyond kMaxProbeTargets.
TTargetList ParseProbeTargets(std::string_view text);

// One item of such a list; empty with `problem` set when it cannot be used.
std::optional<TProbeTarget> ParseProbeTarget(std::string_view item, std::string& problem);

// "http://host[:port][/path]" as an http target (port 80 and path "/" unless given). Only
// plain http: there is no TLS here.
std::optional<TProbeTarget> ParseHttpUrl(std::string_view url, std::string& problem);

// "host:port" as shown in messages, with brackets around an IPv6 address.
std::string ShownTarget(const TProbeTarget& target, std::uint16_t port);

} // namespace tolvane
