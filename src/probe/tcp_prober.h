#pragma once

#include "probe/prober.h"
#include "probe/target_resolver.h"
#include "router/tcp_connection.h"

#include <vector>

namespace tolvane {

// The time to a completed TCP connect, closed at once. A refused connect is an answer as
// well: the host is there and said no.
class TTcpProber : public TProberBase {
public:
    TTcpProber();
    ~TTcpProber() override { Stop(); }
    void Start(const TProbeTarget& target, TDone done) override;

private:
    void Stop() override;
    void ConnectNext();
    void OnFailed(int error);

    TTargetResolver Resolver;
    TTcpConnection Connection;
    std::vector<TIpAddress> Addresses;
    std::size_t NextAddress = 0;
    std::string LastError;
};

} // namespace tolvane
