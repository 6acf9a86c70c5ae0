#pragma once

#include "probe/prober.h"
#include "probe/target_resolver.h"
#include "router/reply_reader.h"
#include "router/tcp_connection.h"

#include <optional>
#include <vector>

namespace tolvane {

// A GET of the check URL over plain HTTP/1.0, judged by NetworkManager's rule
// (JudgeHttpReply). The reply is read only as far as the rule needs it.
class THttpProber : public TProberBase {
public:
    // The most body bytes read: the rule looks at the beginning only.
    static constexpr std::size_t kMaxBody = 64 * 1024;

    explicit THttpProber(std::string expected);
    ~THttpProber() override { Stop(); }
    void Start(const TProbeTarget& target, TDone done) override;

private:
    void Stop() override;
    void ConnectNext();
    void OnConnected();
    void OnReadable();
    void OnFailed(int error);
    // Judges the reply once it says enough; `closed`: the server closed the connection.
    void Judge(bool closed);

    std::string Expected;
    TProbeTarget Target;
    TTargetResolver Resolver;
    TTcpConnection Connection;
    std::vector<TIpAddress> Addresses;
    std::size_t NextAddress = 0;
    std::string LastError;
    bool Connected = false;
    TReplyReader Reply;
    std::optional<std::size_t> ContentLength;
};

} // namespace tolvane
