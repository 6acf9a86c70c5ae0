#pragma once

#include "core/check_outcome.h"
#include "core/line_state.h"
#include "core/polling.h"
#include "router/router_address.h"
#include "router/router_link.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvane {

// The line's three requests.
enum class TLineRequest { Check, Connect, Disconnect };

// What shows the monitor's requests as they happen: the window (a program without one has
// none). It is told inside each request's own reaction, before anyone who follows hears of the
// outcome, and it is also told of what followers never hear: a check asked while a request is
// in flight, which fails at once and finds nothing. A TError thrown from RequestEnded makes the
// request's outcome that error, as the router's own errors are.
class TLineView {
public:
    virtual ~TLineView() = default;
    // The request is about to be made: nothing has been written or sent yet.
    virtual void RequestStarting(TLineRequest request) = 0;
    virtual void RequestEnded(TLineRequest request, const TCheckOutcome& outcome) = 0;
};

struct TLineMonitorOptions {
    TRouterLink* Link = nullptr;         // used instead of a client of its own; must outlive the monitor
    std::function<std::int64_t()> Clock; // UTC milliseconds; default: the system's
};

// One check of the line and the commands that switch it, below any window: the polling timer
// and its interval rule, the router link with its one-request-at-a-time rule, reading the
// page (state, category, WAN address), the connect and disconnect requests with who asked for
// them, and one outcome for each request, told to the view and then to every follower (the
// history, the alerts, the watchdog, the hooks, the desktop bus, the exports).
//
// Requests are asynchronous; the outcome of one arrives through the event loop, except that an
// error found before anything is sent reaches the view inside the call that made the request
// (followers hear of it once that call has returned). A check asked while a request is in
// flight is no observation: the view is told it failed, followers hear nothing.
class TLineMonitor : public QObject {
    Q_OBJECT
public:
    explicit TLineMonitor(TLineMonitorOptions options = {}, QObject* parent = nullptr);
    ~TLineMonitor() override;

    // What the requests are made with; each request takes them as they are when it starts.
    void SetRouter(const TRouterAddress& router);
    const TRouterAddress& Router() const { return RouterAddress; }
    std::string BaseUrl() const; // "http://" + the address as given + "/"; empty before SetRouter
    // The router's credentials, CP932 bytes, asked for at every request.
    void SetCredentials(std::function<THeaderInfo()> source) { Credentials = std::move(source); }
    // The connect and disconnect requests write their form line here first.
    void SetRequestBodyFile(const QString& path) { BodyFile = path; }
    const QString& RequestBodyFile() const { return BodyFile; }
    void SetView(TLineView* view) { View = view; }

    // Polling: the interval text in whole seconds (UTF-8), by the rule of SetPollingInterval
    // (monitor/polling_timer.h); a strict conversion that fails throws TError.
    void SetPollingInterval(const std::string& text, TConversion conversion);
    void SetPollingIntervalMs(int ms); // the same rule for a number: a change restarts the count
    int PollingIntervalMs() const;     // 0 while no automatic checks run
    const QTimer& PollTimer() const { return Timer; }

    // The requests. Connect and Disconnect throw TFileWriteError when the request body file
    // cannot be written (nothing is sent then); they are true when the request went out.
    void Check();
    bool Connect(TCommandOrigin origin);
    bool Disconnect(TCommandOrigin origin);
    bool Busy() const { return Link->Busy(); }
    TRouterLink& RouterLink() const { return *Link; }

    // The program ends: no more automatic checks, and followers record the end (once).
    void Stop();

    // The last check that read the page, or none before the first.
    const std::optional<TCheckOutcome>& LastReading() const { return Reading; }
    const TLineStateTable& StateNames() const { return Names; }

signals:
    void CheckEnded(const tolvane::TCheckOutcome& outcome);
    void PostEnded(const tolvane::TCheckOutcome& outcome);
    // A connect or disconnect request went out (not when it could not be started).
    void CommandSent(bool connect, tolvane::TCommandOrigin origin);
    void Stopped();
    // The reply header file (its absolute path) could not be written; error is the system's
    // number. Once, until one has been written whole again.
    void HeaderFileFailed(const QString& path, int error);

private:
    TResultHandlers Handlers(TLineRequest request);
    TCheckOutcome Outcome(TOutcomeKind kind, const std::string& message = {}) const;
    // Tells the view, then the followers; an error the view raises becomes the outcome.
    void Deliver(TLineRequest request, TCheckOutcome outcome);
    // Tells the view; a TError it raises is returned.
    std::optional<std::string> Show(TLineRequest request, const TCheckOutcome& outcome);
    void Emit(TLineRequest request, const TCheckOutcome& outcome);
    bool Post(TLineRequest request, TCommandOrigin origin);
    THeaderInfo CurrentCredentials() const;

    TLineMonitorOptions Options;
    std::unique_ptr<TRouterLink> OwnLink;
    TRouterLink* Link = nullptr;
    TLineView* View = nullptr;
    TLineStateTable Names;
    TRouterAddress RouterAddress;
    bool RouterSet = false;
    std::function<THeaderInfo()> Credentials;
    QString BodyFile;
    QTimer Timer;
    std::optional<TCheckOutcome> Reading;
    bool Ending = false;
};

} // namespace tolvane
