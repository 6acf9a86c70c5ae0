#include "probe/prober.h"

#include "probe/http_prober.h"
#include "probe/icmp_prober.h"
#include "probe/tcp_prober.h"

#include <QMetaObject>

namespace tolvane {

std::unique_ptr<TProber> MakeProber(TProbeMethod method, const std::string& httpResponse) {
    switch (method) {
    case TProbeMethod::Icmp:
        return std::make_unique<TIcmpProber>();
    case TProbeMethod::Http:
        return std::make_unique<THttpProber>(httpResponse);
    case TProbeMethod::Tcp:
    case TProbeMethod::Auto:
        break;
    }
    return std::make_unique<TTcpProber>();
}

void TProberBase::Begin(TDone done) {
    Cancel();
    ++Attempt;
    Done = std::move(done);
    MarkSent();
}

void TProberBase::Cancel() {
    Stop();
    Done = nullptr;
    ++Attempt;
}

std::int64_t TProberBase::SinceSentUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - SentAt)
        .count();
}

void TProberBase::Finish(TProbeAnswer answer) {
    if (!Done)
        return;
    TDone done = std::move(Done);
    Done = nullptr;
    Stop();
    QMetaObject::invokeMethod(
        this,
        [this, attempt = Attempt, done = std::move(done), answer = std::move(answer)]() mutable {
            if (attempt == Attempt)
                done(std::move(answer));
        },
        Qt::QueuedConnection);
}

} // namespace tolvane
