#include "probe/probe_target.h"

#include <algorithm>

namespace tolvane {
namespace {

bool HoldsControlOrBlank(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int port = std::stoi(std::string(text));
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// "host", "host:port", "[v6]" or "[v6]:port"; no path.
std::optional<TProbeTarget> ParseHostPort(std::string_view text, std::string& problem) {
    TProbeTarget target;
    target.Text = text;
    const std::string quoted = "\"" + std::string(text) + "\"";
    std::string_view host = text;
    std::optional<std::string_view> portText;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            problem = quoted + " opens a bracket and does not close it";
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        const std::string_view after = text.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            problem = "in " + quoted + " only a colon and the port may follow the bracketed address";
            return std::nullopt;
        }
        if (!after.empty())
            portText = after.substr(1);
        target.Literal = TIpAddress::FromIpv6Text(host);
        if (!target.Literal) {
            problem = quoted + " has brackets around something other than an IPv6 address";
            return std::nullopt;
        }
    } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (text.find(':', colon + 1) != std::string_view::npos) {
            problem = quoted + " holds more than one colon; write an IPv6 address in brackets, as in [::1]";
            return std::nullopt;
        }
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        target.Literal = TIpAddress::FromIpv4Text(host);
    } else {
        target.Literal = TIpAddress::FromIpv4Text(host);
    }
    if (host.empty()) {
        problem = quoted + " has no host";
        return std::nullopt;
    }
    if (portText) {
        const std::optional<std::uint16_t> port = ParsePort(*portText);
        if (!port) {
            problem = "the port in " + quoted + " is not a number from 1 to 65535";
            return std::nullopt;
        }
        target.Port = *port;
    }
    target.Host = host;
    return target;
}

} // namespace

std::optional<TProbeTarget> ParseProbeTarget(std::string_view item, std::string& problem) {
    if (HoldsControlOrBlank(item)) {
        problem = "a target holds a control character";
        return std::nullopt;
    }
    if (item.find('/') != std::string_view::npos) {
        problem = "the target \"" + std::string(item) +
                  "\" holds a path; give the host and, after a colon, the port";
        return std::nullopt;
    }
    return ParseHostPort(item, problem);
}

TTargetList ParseProbeTargets(std::string_view text) {
    TTargetList list;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(", \t", at);
        if (start == std::string_view::npos)
            break;
        std::size_t end = text.find_first_of(", \t", start);
        if (end == std::string_view::npos)
            end = text.size();
        at = end;
        const std::string_view item = text.substr(start, end - start);
        std::string problem;
        std::optional<TProbeTarget> target = ParseProbeTarget(item, problem);
        if (!target) {
            list.Problems.push_back(problem);
            continue;
        }
        const bool repeated =
            std::any_of(list.Targets.begin(), list.Targets.end(), [&](const TProbeTarget& t) {
                return t.Host == target->Host && t.Port == target->Port;
            });
        if (repeated) {
            list.Problems.push_back("the target \"" + target->Text + "\" is listed more than once");
            continue;
        }
        if (list.Targets.size() == kMaxProbeTargets) {
            list.Problems.push_back("more than " + std::to_string(kMaxProbeTargets) + " targets; \"" +
                                    target->Text + "\" and the ones after it are left out");
            break;
        }
        list.Targets.push_back(std::move(*target));
    }
    return list;
}

std::optional<TProbeTarget> ParseHttpUrl(std::string_view url, std::string& problem) {
    constexpr std::string_view scheme = "http://";
    const std::string quoted = "\"" + std::string(url) + "\"";
    if (HoldsControlOrBlank(url)) {
        problem = "the URL " + quoted + " holds a blank or a control character";
        return std::nullopt;
    }
    if (url.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), url.begin(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); })) {
        problem = "the URL " + quoted + " does not begin with \"http://\" (https is not spoken here)";
        return std::nullopt;
    }
    std::string_view rest = url.substr(scheme.size());
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    const std::size_t slash = rest.find_first_of("/?");
    const std::string_view hostPort = rest.substr(0, slash);
    if (hostPort.find('@') != std::string_view::npos) {
        problem = "the URL " + quoted + " carries credentials; give one without them";
        return std::nullopt;
    }
    std::optional<TProbeTarget> target = ParseHostPort(hostPort, problem);
    if (!target) {
        problem = "in the URL " + quoted + ": " + problem;
        return std::nullopt;
    }
    target->Text = url;
    if (target->Port == 0)
        target->Port = 80;
    target->Path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (target->Path.front() == '?')
        target->Path.insert(0, "/");
    return target;
}

std::string ShownTarget(const TProbeTarget& target, std::uint16_t port) {
    const bool ipv6 = target.Literal && !target.Literal->Ipv4();
    const std::string host = ipv6 ? "[" + target.Host + "]" : target.Host;
    return port == 0 ? host : host + ":" + std::to_string(port);
}

} // namespace tolvane
