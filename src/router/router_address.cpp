#include "router/router_address.h"

#include "core/whole_number.h"

#include <algorithm>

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
    address.Error.clear();
    const auto refuse = [&address](std::string error) {
        address.HostPart.clear();
        address.PortNumber = 80;
        address.Error = std::move(error);
        return address;
    };
    // A line break here would end up as a header line of its own.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return refuse("The router address holds control characters");
    std::string_view hostPort = text;
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        address.PathPrefix = std::string(text.substr(slash + 1)) + "/";
        hostPort = text.substr(0, slash);
    }
    if (const std::size_t colon = hostPort.find(':'); colon != std::string_view::npos) {
        const std::string portText(hostPort.substr(colon + 1));
        const auto port = ParseWholeNumber(portText);
        if (!port)
            return refuse("The port \"" + portText + "\" in the router address is not a whole number");
        if (*port < 1 || *port > 65535)
            return refuse("The port " + std::to_string(*port) + " in the router address is out of range");
        address.PortNumber = static_cast<std::uint16_t>(*port);
        hostPort = hostPort.substr(0, colon);
    }
    if (hostPort.empty())
        return refuse(std::string(kNoHost));
    address.HostPart = hostPort;
    return address;
}

std::string TRouterAddress::Shown() const {
    return HostPart + ":" + std::to_string(PortNumber);
}

std::string BaseUrl(std::string_view addressText) {
    return "http://" + std::string(addressText) + "/";
}

} // namespace tolvane
