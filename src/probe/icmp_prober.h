#pragma once

#include "probe/prober.h"
#include "probe/target_resolver.h"

#include <array>
#include <cstdint>
#include <vector>

class QSocketNotifier;

namespace tolvane {

// True when this process may open the kernel's unprivileged ping socket (its group lies in
// net.ipv4.ping_group_range, which IPv6 shares). Tried, not read: the socket call is the
// system's own answer.
bool PingSocketsPermitted();

// An echo request through the kernel's ping socket (SOCK_DGRAM with IPPROTO_ICMP or
// IPPROTO_ICMPV6): no raw socket, no privileges. The kernel picks the identifier and
// hands this socket only the replies that carry it; the sequence number and a random payload
// tell this attempt's reply from a late one.
class TIcmpProber : public TProberBase {
public:
    TIcmpProber();
    ~TIcmpProber() override { Stop(); }
    void Start(const TProbeTarget& target, TDone done) override;

private:
    void Stop() override;
    void SendNext();
    void OnReadable();

    TTargetResolver Resolver;
    std::vector<TIpAddress> Addresses;
    std::size_t NextAddress = 0;
    int Fd = -1;
    bool Ipv4 = true;
    QSocketNotifier* Reader = nullptr;
    std::uint16_t Sequence = 0;
    std::array<unsigned char, 16> Payload{};
    std::string LastError;
};

} // namespace tolvane
