#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace tolvane::test {

// A loopback port of a chosen temper, on plain sockets (the listener's queue is the point).
class TLoopbackPort {
public:
    enum class TKind {
        Refusing,  // bound, not listening: a connect is answered with a reset
        Listening, // the kernel completes connects on its own; nothing is accepted
        Hanging,   // listening with its accept queue full: a connect's SYN is dropped
    };

    explicit TLoopbackPort(TKind kind) {
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &size);
        Port = ntohs(address.sin_port);
        if (kind == TKind::Refusing)
            return;
        ::listen(Fd, kind == TKind::Hanging ? 0 : 64);
        if (kind == TKind::Listening)
            return;
        // Fill the queue until a connect stays pending: the next one's SYN is dropped too.
        for (int i = 0; i < 16; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            Fillers.push_back(client);
            pollfd wait{client, POLLOUT, 0};
            if (::poll(&wait, 1, 200) == 0) {
                Full = true;
                break;
            }
        }
    }
    ~TLoopbackPort() {
        for (const int fd : Fillers)
            ::close(fd);
        ::close(Fd);
    }
    TLoopbackPort(const TLoopbackPort&) = delete;
    TLoopbackPort& operator=(const TLoopbackPort&) = delete;

    std::uint16_t Port = 0;
    bool Full = false; // Hanging: the queue was seen full

private:
    int Fd = -1;
    std::vector<int> Fillers;
};

} // namespace tolvane::test
