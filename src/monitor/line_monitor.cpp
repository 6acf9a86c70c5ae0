#include "monitor/line_monitor.h"

#include "core/error.h"
#include "monitor/polling_timer.h"
#include "router/nmhttp.h"
#include "router/requests.h"

#include <QDateTime>

#include <utility>

namespace tolvane {

TLineMonitor::TLineMonitor(TLineMonitorOptions options, QObject* parent)
    : QObject(parent), Options(std::move(options)) {
    if (!Options.Clock)
        Options.Clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (Options.Link) {
        Link = Options.Link;
    } else {
        auto client = std::make_unique<TNMHTTP>();
        Link = client.get();
        OwnLink = std::move(client);
    }
    if (auto* client = dynamic_cast<TNMHTTP*>(Link))
        connect(client, &TNMHTTP::HeaderFileFailed, this, &TLineMonitor::HeaderFileFailed);
    FillStateNames(Names);
    Timer.setObjectName(QStringLiteral("Timer1"));
    connect(&Timer, &QTimer::timeout, this, &TLineMonitor::Check);
}

TLineMonitor::~TLineMonitor() = default;

void TLineMonitor::SetRouter(const TRouterAddress& router) {
    RouterAddress = router;
    RouterSet = true;
}

std::string TLineMonitor::BaseUrl() const {
    return RouterSet ? tolvane::BaseUrl(RouterAddress.Text()) : std::string();
}

void TLineMonitor::SetPollingInterval(const std::string& text, TConversion conversion) {
    tolvane::SetPollingInterval(Timer, text, conversion);
}

void TLineMonitor::SetPollingIntervalMs(int ms) {
    tolvane::SetPollingIntervalMs(Timer, ms);
}

int TLineMonitor::PollingIntervalMs() const {
    return Timer.isActive() ? Timer.interval() : 0;
}

THeaderInfo TLineMonitor::CurrentCredentials() const {
    return Credentials ? Credentials() : THeaderInfo{};
}

TCheckOutcome TLineMonitor::Outcome(TOutcomeKind kind, const std::string& message) const {
    TCheckOutcome outcome;
    outcome.Kind = kind;
    outcome.StatusCode = Link->LastStatusCode();
    outcome.Message = message;
    outcome.TimeMs = Options.Clock();
    return outcome;
}

std::optional<std::string> TLineMonitor::Show(TLineRequest request, const TCheckOutcome& outcome) {
    if (!View)
        return std::nullopt;
    try {
        View->RequestEnded(request, outcome);
    } catch (const TError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

void TLineMonitor::Emit(TLineRequest request, const TCheckOutcome& outcome) {
    if (request == TLineRequest::Check)
        emit CheckEnded(outcome);
    else
        emit PostEnded(outcome);
}

void TLineMonitor::Deliver(TLineRequest request, TCheckOutcome outcome) {
    if (const std::optional<std::string> error = Show(request, outcome)) {
        outcome = Outcome(TOutcomeKind::Error, *error);
        Show(request, outcome);
    }
    Emit(request, outcome);
}

// Every outcome of a request comes back through these, and the page is read here.
TResultHandlers TLineMonitor::Handlers(TLineRequest request) {
    TResultHandlers handlers;
    handlers.OnSuccess = [this, request](int, const std::string& body) {
        TCheckOutcome outcome = Outcome(TOutcomeKind::Success);
        if (request == TLineRequest::Check) {
            outcome.StateIndex = ReadStatePage(Names, body);
            outcome.Category = StateCategory(outcome.StateIndex);
            outcome.StateName = StateName(Names, outcome.StateIndex);
            outcome.Address = ExtractWanAddress(body);
            Reading = outcome;
        }
        Deliver(request, std::move(outcome));
    };
    handlers.OnFailure = [this, request](int) { Deliver(request, Outcome(TOutcomeKind::Failure)); };
    handlers.OnError = [this, request](const std::string& message) {
        const TCheckOutcome outcome = Outcome(TOutcomeKind::Error, message);
        Show(request, outcome);
        // Errors found before anything is sent arrive inside the request call; the followers
        // hear of them once the call has returned.
        QMetaObject::invokeMethod(
            this, [this, request, outcome] { Emit(request, outcome); }, Qt::QueuedConnection);
    };
    return handlers;
}

void TLineMonitor::Check() {
    if (View)
        View->RequestStarting(TLineRequest::Check);
    TResultHandlers handlers = Handlers(TLineRequest::Check);
    // A tick (or a click) that falls into a running request fails at once, as it always has;
    // it found nothing about the router or the line, so it is no outcome for those who follow
    // the checks.
    if (Link->Busy())
        handlers.OnError = [this](const std::string& message) {
            Show(TLineRequest::Check, Outcome(TOutcomeKind::Error, message));
        };
    const THeaderInfo credentials = CurrentCredentials();
    SendCheckRequest(*Link, RouterAddress, credentials.UserId, credentials.Password, this,
                     std::move(handlers));
}

// Writing the request body file fails with TFileWriteError, which is the caller's to report.
bool TLineMonitor::Post(TLineRequest request, TCommandOrigin origin) {
    if (View)
        View->RequestStarting(request);
    const bool wasBusy = Link->Busy();
    const THeaderInfo credentials = CurrentCredentials();
    const auto send = request == TLineRequest::Connect ? &SendConnectRequest : &SendDisconnectRequest;
    send(*Link, RouterAddress, credentials.UserId, credentials.Password, BodyFile, this, Handlers(request));
    const bool sent = !wasBusy && Link->Busy();
    if (sent)
        emit CommandSent(request == TLineRequest::Connect, origin);
    return sent;
}

bool TLineMonitor::Connect(TCommandOrigin origin) {
    return Post(TLineRequest::Connect, origin);
}

bool TLineMonitor::Disconnect(TCommandOrigin origin) {
    return Post(TLineRequest::Disconnect, origin);
}

void TLineMonitor::Stop() {
    if (Ending)
        return;
    Ending = true;
    Timer.stop();
    emit Stopped();
}

} // namespace tolvane
