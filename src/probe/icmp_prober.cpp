#include "probe/icmp_prober.h"

#include <QSocketNotifier>

#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane {
namespace {

constexpr unsigned char kEchoRequestV4 = 8;
constexpr unsigned char kEchoReplyV4 = 0;
constexpr unsigned char kEchoRequestV6 = 128;
constexpr unsigned char kEchoReplyV6 = 129;
constexpr std::size_t kHeaderSize = 8; // type, code, checksum, identifier, sequence

int OpenPingSocket(int family) {
    return ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    family == AF_INET ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6});
}

std::string SocketRefusal(int error) {
    if (error == EACCES || error == EPERM)
        return "ping sockets are not permitted for this user's group (net.ipv4.ping_group_range)";
    return "no ping socket: " + std::string(std::strerror(error));
}

} // namespace

bool PingSocketsPermitted() {
    const int fd = OpenPingSocket(AF_INET);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TIcmpProber::TIcmpProber() {
    // The payload differs from one prober to the next, so a reply meant for another program's
    // socket could never pass for ours even if the identifiers met.
    if (::getrandom(Payload.data(), Payload.size(), GRND_NONBLOCK) != static_cast<ssize_t>(Payload.size())) {
        const auto seed = reinterpret_cast<std::uintptr_t>(this) ^ static_cast<std::uintptr_t>(::getpid());
        for (std::size_t i = 0; i < Payload.size(); ++i)
            Payload[i] = static_cast<unsigned char>(seed >> (i % sizeof seed * 8));
    }
}

void TIcmpProber::Start(const TProbeTarget& target, TDone done) {
    Begin(std::move(done));
    Resolver.Start(target, 0, this, [this](TTargetResolver::TResult result) {
        if (!Running())
            return;
        if (result.Answer) {
            Finish(*result.Answer);
            return;
        }
        Addresses = std::move(result.Addresses);
        NextAddress = 0;
        SendNext();
    });
}

void TIcmpProber::Stop() {
    Resolver.Abandon();
    if (Reader) {
        Reader->setEnabled(false);
        Reader->deleteLater();
        Reader = nullptr;
    }
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
    Addresses.clear();
    LastError.clear();
}

// Tries the addresses in turn until one takes the echo request.
void TIcmpProber::SendNext() {
    bool tried = false; // an echo request went to the system, which refused it
    while (NextAddress < Addresses.size()) {
        const TIpAddress& address = Addresses[NextAddress++];
        if (Fd >= 0)
            ::close(Fd);
        Ipv4 = address.Ipv4();
        Fd = OpenPingSocket(address.Family());
        if (Fd < 0) {
            const int error = errno;
            if (error == EACCES || error == EPERM) {
                Finish({TAnswerKind::NotProbed, 0, SocketRefusal(error)});
                return;
            }
            LastError = SocketRefusal(error); // e.g. no IPv6 here: another address may do
            continue;
        }
        tried = true;
        unsigned char packet[kHeaderSize + sizeof Payload] = {};
        packet[0] = Ipv4 ? kEchoRequestV4 : kEchoRequestV6;
        ++Sequence;
        packet[6] = static_cast<unsigned char>(Sequence >> 8);
        packet[7] = static_cast<unsigned char>(Sequence);
        std::memcpy(packet + kHeaderSize, Payload.data(), Payload.size());
        // Connected, the socket also hears the network's "unreachable" for this address as an
        // error, instead of waiting for the timeout. The kernel fills in identifier and checksum.
        MarkSent();
        if (::connect(Fd, address.Data(), address.Size()) == 0 &&
            ::send(Fd, packet, sizeof packet, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof packet)) {
            Reader = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
            connect(Reader, &QSocketNotifier::activated, this, &TIcmpProber::OnReadable);
            return;
        }
        LastError = "the echo request to " + address.Text() + " could not be sent: " + std::strerror(errno);
    }
    Finish({tried ? TAnswerKind::NoAnswer : TAnswerKind::NotProbed, 0, LastError});
}

void TIcmpProber::OnReadable() {
    unsigned char reply[512];
    for (;;) {
        const ssize_t size = ::recv(Fd, reply, sizeof reply, 0);
        if (size < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // The network said the address cannot be reached.
            Finish({TAnswerKind::NoAnswer, 0, std::string("no echo reply: ") + std::strerror(errno)});
            return;
        }
        const bool echoReply = static_cast<std::size_t>(size) == kHeaderSize + Payload.size() &&
                               reply[0] == (Ipv4 ? kEchoReplyV4 : kEchoReplyV6) &&
                               reply[6] == static_cast<unsigned char>(Sequence >> 8) &&
                               reply[7] == static_cast<unsigned char>(Sequence) &&
                               std::memcmp(reply + kHeaderSize, Payload.data(), Payload.size()) == 0;
        if (echoReply) {
            Finish({TAnswerKind::Answered, SinceSentUs(), {}});
            return;
        }
        // A late reply to an earlier attempt: not this one's.
    }
}

} // namespace tolvane
