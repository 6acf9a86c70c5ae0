#include "probe/tcp_prober.h"

#include <cerrno>
#include <cstring>

namespace tolvane {

TTcpProber::TTcpProber() {
    Connection.OnConnected = [this] { Finish({TAnswerKind::Answered, SinceSentUs(), {}}); };
    Connection.OnFailed = [this](int error) { OnFailed(error); };
}

void TTcpProber::Start(const TProbeTarget& target, TDone done) {
    Begin(std::move(done));
    Resolver.Start(target, target.Port, this, [this](TTargetResolver::TResult result) {
        if (!Running())
            return;
        if (result.Answer) {
            Finish(*result.Answer);
            return;
        }
        Addresses = std::move(result.Addresses);
        NextAddress = 0;
        ConnectNext();
    });
}

void TTcpProber::Stop() {
    Resolver.Abandon();
    Connection.Close();
    Addresses.clear();
    LastError.clear();
}

void TTcpProber::ConnectNext() {
    while (NextAddress < Addresses.size()) {
        MarkSent();
        const int error = Connection.Connect(Addresses[NextAddress++]);
        if (error == 0)
            return; // the outcome comes through the event loop
        if (error == ECONNREFUSED) {
            OnFailed(error);
            return;
        }
        LastError = std::strerror(error);
    }
    Finish({TAnswerKind::NoAnswer, 0, "no connection: " + LastError});
}

void TTcpProber::OnFailed(int error) {
    if (error == ECONNREFUSED) {
        Finish({TAnswerKind::Answered, SinceSentUs(), "connection refused"});
        return;
    }
    LastError = std::strerror(error);
    ConnectNext();
}

} // namespace tolvane
