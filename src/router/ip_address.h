#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// An IPv4 or IPv6 address in the form the socket calls take it, with the port to connect to.
class TIpAddress {
public:
    // A dotted IPv4 address, also in the short and octal or hex forms inet_aton reads
    // ("127.1", "0x7f.0.0.1"). Blanks around it are dropped; nothing else may be there.
    static std::optional<TIpAddress> FromIpv4Text(std::string_view text);
    // An IPv6 address ("::1", "::ffff:127.0.0.1"), optionally followed by "%" and a scope,
    // an interface name or number; a scope that names no interface here is none. Blanks
    // around it are dropped.
    static std::optional<TIpAddress> FromIpv6Text(std::string_view text);
    // An address of the family AF_INET or AF_INET6 as getaddrinfo gives it; the port is 0.
    static std::optional<TIpAddress> FromSocketAddress(const sockaddr* address);

    bool Ipv4() const { return Address.Any.sa_family == AF_INET; }
    // 127.0.0.0/8, ::1, and 127.0.0.0/8 mapped into IPv6.
    bool Loopback() const;
    // As inet_ntop writes it, with "%scope" where there is one.
    std::string Text() const;

    void SetPort(std::uint16_t port);
    const sockaddr* Data() const { return &Address.Any; }
    socklen_t Size() const { return Ipv4() ? sizeof Address.V4 : sizeof Address.V6; }
    int Family() const { return Address.Any.sa_family; }

    // The same address and scope (and port).
    bool operator==(const TIpAddress& other) const;

private:
    TIpAddress();
    union {
        sockaddr Any;
        sockaddr_in V4;
        sockaddr_in6 V6;
    } Address;
};

} // namespace tolvane
