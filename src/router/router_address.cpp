#include "router/router_address.h"

#include "core/cp932.h"
#include "core/whole_number.h"
#include "router/ip_address.h"

#include <algorithm>
#include <optional>

namespace tolvane {
namespace {

constexpr std::string_view kNoHost = "The router address has no host";

} // namespace

TRouterAddress::TRouterAddress() : Error(kNoHost) {}

TRouterAddress TRouterAddress::Unusable(std::string_view text, std::string error) {
    TRouterAddress address;
    address.Given = text;
    address.Error = std::move(error);
    return address;
}

TRouterAddress TRouterAddress::Parse(std::string_view text) {
    TRouterAddress address;
    address.Given = text;
    const auto refuse = [&address](std::string error) {
        address.Error = std::move(error);
        return address;
    };
    if (HoldsControlCharacters(text))
        return refuse("The router address holds control characters");
    // Blanks around the address (pasted, typed after it) are no part of it.
    std::string_view hostPort;
    if (const std::size_t first = text.find_first_not_of(' '); first != std::string_view::npos)
        hostPort = text.substr(first, text.find_last_not_of(' ') - first + 1);
    const std::string shown = "\"" + Cp932ToUtf8(hostPort) + "\"";
    if (hostPort.find('/') != std::string_view::npos)
        return refuse("The router address " + shown +
                      " holds a path; give only the host and, after a colon, the port");
    std::string_view host = hostPort;
    std::optional<std::string_view> portText;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos)
            return refuse("The router address " + shown + " opens a bracket and does not close it");
        host = hostPort.substr(0, close + 1);
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return refuse("In the router address " + shown +
                          " only a colon and the port may follow the bracketed IPv6 address");
        if (!after.empty())
            portText = after.substr(1);
        address.Bracketed = true;
    } else if (const std::size_t colon = hostPort.find(':'); colon != std::string_view::npos) {
        if (hostPort.find(':', colon + 1) != std::string_view::npos)
            return refuse("The router address " + shown +
                          " holds more than one colon; write an IPv6 address in brackets, as in [::1]:8080");
        host = hostPort.substr(0, colon);
        portText = hostPort.substr(colon + 1);
    }
    if (portText) {
        const auto port = ParseWholeNumber(*portText);
        if (!port)
            return refuse("The port \"" + Cp932ToUtf8(*portText) +
                          "\" in the router address is not a whole number");
        if (*port < 1 || *port > 65535)
            return refuse("The port " + std::to_string(*port) + " in the router address is out of range");
        address.PortNumber = static_cast<std::uint16_t>(*port);
    }
    if (host.empty())
        return refuse(std::string(kNoHost));
    if (address.Bracketed) {
        if (!TIpAddress::FromIpv6Text(host.substr(1, host.size() - 2)))
            return refuse("The router address " + shown +
                          " has brackets around something other than an IPv6 address");
    }
    address.HostPart = host;
    address.Error.clear();
    return address;
}

std::string TRouterAddress::ConnectName() const {
    return Bracketed ? HostPart.substr(1, HostPart.size() - 2) : HostPart;
}

std::string TRouterAddress::ShownHost() const {
    return Cp932ToUtf8(HostPart);
}

std::string TRouterAddress::Shown() const {
    return ShownHost() + ":" + std::to_string(PortNumber);
}

bool HoldsControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string BaseUrl(std::string_view addressText) {
    return "http://" + std::string(addressText) + "/";
}

} // namespace tolvane
