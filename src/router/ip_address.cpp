#include "router/ip_address.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>

namespace tolvane {
namespace {

// The text without the blanks around it, or nothing when a blank, a control character or a
// NUL is left inside: the parsers below would stop there and accept what came before.
std::optional<std::string> Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        return std::nullopt;
    return std::string(text);
}

// A scope as a number, or the index of the interface it names; 0 when there is none.
std::uint32_t ScopeId(const std::string& scope) {
    if (scope.empty())
        return 0;
    if (std::all_of(scope.begin(), scope.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        scope.size() <= 9)
        return static_cast<std::uint32_t>(std::stoul(scope));
    return ::if_nametoindex(scope.c_str());
}

} // namespace

TIpAddress::TIpAddress() {
    std::memset(&Address, 0, sizeof Address);
}

std::optional<TIpAddress> TIpAddress::FromIpv4Text(std::string_view text) {
    const std::optional<std::string> trimmed = Trimmed(text);
    TIpAddress address;
    if (!trimmed || ::inet_aton(trimmed->c_str(), &address.Address.V4.sin_addr) == 0)
        return std::nullopt;
    address.Address.V4.sin_family = AF_INET;
    return address;
}

std::optional<TIpAddress> TIpAddress::FromIpv6Text(std::string_view text) {
    const std::optional<std::string> trimmed = Trimmed(text);
    if (!trimmed)
        return std::nullopt;
    const std::size_t percent = trimmed->rfind('%');
    const std::string numbers = trimmed->substr(0, percent);
    TIpAddress address;
    if (::inet_pton(AF_INET6, numbers.c_str(), &address.Address.V6.sin6_addr) != 1)
        return std::nullopt;
    address.Address.V6.sin6_family = AF_INET6;
    if (percent != std::string::npos)
        address.Address.V6.sin6_scope_id = ScopeId(trimmed->substr(percent + 1));
    return address;
}

std::optional<TIpAddress> TIpAddress::FromSocketAddress(const sockaddr* from) {
    TIpAddress address;
    if (from->sa_family == AF_INET) {
        address.Address.V4.sin_family = AF_INET;
        address.Address.V4.sin_addr = reinterpret_cast<const sockaddr_in*>(from)->sin_addr;
    } else if (from->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(from);
        address.Address.V6.sin6_family = AF_INET6;
        address.Address.V6.sin6_addr = v6->sin6_addr;
        address.Address.V6.sin6_scope_id = v6->sin6_scope_id;
    } else {
        return std::nullopt;
    }
    return address;
}

bool TIpAddress::Loopback() const {
    if (Ipv4())
        return (ntohl(Address.V4.sin_addr.s_addr) >> 24) == 127;
    const in6_addr& a = Address.V6.sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
}

std::string TIpAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (Ipv4()) {
        ::inet_ntop(AF_INET, &Address.V4.sin_addr, text, sizeof text);
        return text;
    }
    ::inet_ntop(AF_INET6, &Address.V6.sin6_addr, text, sizeof text);
    if (Address.V6.sin6_scope_id == 0)
        return text;
    return text + ("%" + std::to_string(Address.V6.sin6_scope_id));
}

void TIpAddress::SetPort(std::uint16_t port) {
    if (Ipv4())
        Address.V4.sin_port = htons(port);
    else
        Address.V6.sin6_port = htons(port);
}

bool TIpAddress::operator==(const TIpAddress& other) const {
    return std::memcmp(&Address, &other.Address, sizeof Address) == 0;
}

} // namespace tolvane
