#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// The router's address as the user gives it, "host[:port]" or "[IPv6 address][:port]" (CP932
// bytes; blanks around it are dropped), read once: the
// line monitor and tolvanectl hand this value to every request. An address that cannot be used
// still makes a value; it carries the reason, and every request made with it ends in that
// error before anything is sent.
class TRouterAddress {
public:
    TRouterAddress(); // no host
    static TRouterAddress Parse(std::string_view text);
    // An address refused for a reason found elsewhere (a URL that is not "http://...").
    static TRouterAddress Unusable(std::string_view text, std::string error);

    bool Valid() const { return Error.empty(); }
    const std::string& Text() const { return Given; }    // as given
    const std::string& Host() const { return HostPart; } // as sent in the Host line; [..] for IPv6
    std::uint16_t Port() const { return PortNumber; }
    const std::string& Problem() const { return Error; } // UTF-8; empty when valid
    // The host to look up or connect to: without the brackets of an IPv6 literal.
    std::string ConnectName() const;
    bool Ipv6Literal() const { return Bracketed; }
    // The host, and the host and port, for messages (UTF-8).
    std::string ShownHost() const;
    std::string Shown() const;

private:
    std::string Given;
    std::string HostPart;
    std::uint16_t PortNumber = 80;
    bool Bracketed = false;
    std::string Error;
};

// True when the text holds a control character (a line break would end up as a header line of
// its own).
bool HoldsControlCharacters(std::string_view text);

// "http://" + address text + "/": the router's base URL; a page's URL is the base URL followed
// by the page.
std::string BaseUrl(std::string_view addressText);

} // namespace tolvane
