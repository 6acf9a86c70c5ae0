#include "router/nmhttp.h"

#include "core/cp932.h"
#include "core/system_error.h"
#include "router/fresh_file.h"
#include "router/host_lookup.h"
#include "router/ip_address.h"
#include "router/loopback_rule.h"
#include "router/reply_reader.h"
#include "router/tcp_connection.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::string_view kAccept1 = "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff";
constexpr std::string_view kAccept2 =
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript";
constexpr std::string_view kContentType = "Content-type: application/x-www-form-urlencoded";
constexpr qint64 kReadChunk = 64 * 1024;

enum class TOutcome { Success, Failure, Error };

std::string DurationText(int ms) {
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

struct TUrl {
    TRouterAddress Router;
    std::string Path;
};

// Splits "http://host[:port]/path"; the host part becomes an address value, unusable where
// the URL itself is.
TUrl SplitUrl(const std::string& url) {
    if (HoldsControlCharacters(url))
        return {TRouterAddress::Unusable(url, "The router address holds control characters"), {}};
    if (url.compare(0, kScheme.size(), kScheme) != 0)
        return {TRouterAddress::Unusable(url, "The router address does not begin with \"http://\": " +
                                                  Cp932ToUtf8(url)),
                {}};
    const std::string rest = url.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    return {TRouterAddress::Parse(rest.substr(0, slash)),
            slash == std::string::npos ? std::string("/") : rest.substr(slash)};
}

QByteArray BuildRequest(TCmdType cmd, const TRouterAddress& router, const std::string& path,
                        const THeaderInfo& credentials, const QByteArray* body) {
    const auto line = [](QByteArray& out, std::string_view text) {
        out.append(text.data(), static_cast<qsizetype>(text.size()));
        out.append("\r\n");
    };
    QByteArray out;
    line(out, (cmd == CmdGet ? "GET " : "POST ") + path + " HTTP/1.0");
    line(out, "Host: " + router.Host());
    line(out, kAccept1);
    line(out, kAccept2);
    if (!credentials.UserId.empty() && !credentials.Password.empty()) {
        const QByteArray pair = QByteArray::fromStdString(credentials.UserId + ":" + credentials.Password);
        line(out, "Authorization: Basic " + pair.toBase64().toStdString());
    }
    line(out, kContentType);
    if (body)
        line(out, "Content-Length: " + std::to_string(body->size()));
    line(out, "");
    if (body)
        out.append(*body);
    return out;
}

// Calls the one handler of the outcome, only while the context lives. A reaction that
// throws turns into an error of the request.
void Deliver(const TResultHandlers& handlers, bool hasContext, const QPointer<QObject>& context,
             TOutcome outcome, int cmd, const std::string& body, std::string message, bool synchronous) {
    const auto alive = [&] { return !hasContext || !context.isNull(); };
    if (!alive())
        return;
    if (outcome != TOutcome::Error) {
        try {
            if (outcome == TOutcome::Success && handlers.OnSuccess)
                handlers.OnSuccess(cmd, body);
            else if (outcome == TOutcome::Failure && handlers.OnFailure)
                handlers.OnFailure(cmd);
            return;
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "Unknown error in the reaction to the router's reply";
        }
        if (!alive())
            return;
    }
    if (!handlers.OnError)
        return;
    if (synchronous) {
        handlers.OnError(message);
        return;
    }
    try {
        handlers.OnError(message);
    } catch (const std::exception& e) {
        qWarning("Router request error handler failed: %s", e.what());
    } catch (...) {
        qWarning("Router request error handler failed");
    }
}

} // namespace

// One request in flight, and every step of it. It owns its connection, timers and name
// lookup, so deleting it silences them all; once it has delivered its outcome, Live() drops
// whatever still reaches it.
class TNMHTTP::TExchange : public QObject {
public:
    TExchange(TNMHTTP& client, TCmdType cmd, QObject* context, TResultHandlers handlers,
              TRouterAddress router, QByteArray request)
        : Client(client), Cmd(cmd), HasContext(context != nullptr), Context(context),
          Handlers(std::move(handlers)), Router(std::move(router)), Request(std::move(request)) {
        HeaderFile.setFileName(client.Header);
    }

    void Begin(int connectMs, int exchangeMs, const std::optional<TIpAddress>& literal);
    void Stop();

private:
    // The one place that tells a live exchange from one that has ended.
    template <class... Args, class Step> auto Live(Step step) {
        return [this, step](Args... args) {
            if (!Done)
                step(args...);
        };
    }
    void OnResolved(TLookupResult result);
    void ConnectNext();
    void OnConnected();
    void OnReadable();
    void OnConnectionFailed(int error);
    bool Consume(const char* data, qint64 size);
    void Complete();
    void Finish(TOutcome outcome, std::string message = {});
    // The exchange goes on without the file.
    void DropHeaderFile(int error) {
        HeaderFile.close();
        HeaderFileLost = true;
        Client.HeaderFileFailure(QFileInfo(HeaderFile.fileName()).absoluteFilePath(), error);
    }

    TNMHTTP& Client;
    TCmdType Cmd = CmdGet;
    bool HasContext = false;
    QPointer<QObject> Context;
    TResultHandlers Handlers;

    TRouterAddress Router;
    QByteArray Request;
    std::vector<TIpAddress> Addresses;
    std::size_t NextAddress = 0;
    THostLookup Lookup;
    std::string LastConnectError;
    TTcpConnection Connection;
    std::vector<char> Buffer;
    QTimer ConnectTimer;
    QTimer ExchangeTimer;
    bool Connected = false;
    bool Done = false;

    QFile HeaderFile;
    bool HeaderFileLost = false;
    TReplyReader Reply;
    qint64 Received = 0;
};

void TNMHTTP::TExchange::Begin(int connectMs, int exchangeMs, const std::optional<TIpAddress>& literal) {
    // The bounds are what the error messages name: a coarse timer could end them up to 5 %
    // late. Two timers a request cost nothing while the program is idle.
    ConnectTimer.setSingleShot(true);
    ExchangeTimer.setSingleShot(true);
    ConnectTimer.setTimerType(Qt::PreciseTimer);
    ExchangeTimer.setTimerType(Qt::PreciseTimer);
    connect(&ConnectTimer, &QTimer::timeout, this, Live([this] {
        Finish(TOutcome::Error, "No connection to the router at " + Router.Shown() + " within " +
                                    DurationText(ConnectTimer.interval()));
    }));
    connect(&ExchangeTimer, &QTimer::timeout, this, Live([this] {
        Finish(TOutcome::Error,
               "The router did not complete its reply within " + DurationText(ExchangeTimer.interval()));
    }));
    ConnectTimer.start(connectMs);
    ExchangeTimer.start(exchangeMs);
    Connection.OnConnected = Live([this] { OnConnected(); });
    Connection.OnReadable = Live([this] { OnReadable(); });
    Connection.OnFailed = Live<int>([this](int error) { OnConnectionFailed(error); });

    if (literal) {
        Addresses = {*literal};
        // Everything after the checks made before any I/O reaches the caller through the
        // event loop.
        QMetaObject::invokeMethod(this, Live([this] { ConnectNext(); }), Qt::QueuedConnection);
    } else {
        // On a thread of its own: the window never waits for a name server.
        Lookup.Start(Router.ShownHost(), this,
                     Live<TLookupResult>([this](TLookupResult result) { OnResolved(std::move(result)); }));
    }
}

// Ends every activity: no lookup, socket or timer reports into the exchange afterwards.
void TNMHTTP::TExchange::Stop() {
    Done = true;
    ConnectTimer.stop();
    ExchangeTimer.stop();
    Lookup.Abandon();
    Connection.Close();
}

void TNMHTTP::TExchange::OnResolved(TLookupResult result) {
    if (!result.Error.empty() || result.Addresses.empty()) {
        Finish(TOutcome::Error,
               "The router name " + Router.ShownHost() + " could not be resolved: " + result.Error);
        return;
    }
    if (LoopbackOnly()) {
        if (const TIpAddress* address = FirstOffMachine(result.Addresses)) {
            Finish(TOutcome::Error, "TOLVANE_LOOPBACK_ONLY=1: the router name " + Router.ShownHost() +
                                        " resolves to " + address->Text() +
                                        ", which is not a loopback address");
            return;
        }
    }
    // The router speaks IPv4; try those addresses first.
    std::stable_partition(result.Addresses.begin(), result.Addresses.end(),
                          [](const TIpAddress& address) { return address.Ipv4(); });
    Addresses = std::move(result.Addresses);
    ConnectNext();
}

void TNMHTTP::TExchange::ConnectNext() {
    while (NextAddress < Addresses.size()) {
        TIpAddress address = Addresses[NextAddress++];
        address.SetPort(Router.Port());
        const int error = Connection.Connect(address);
        if (error == 0)
            return; // the outcome comes through the event loop
        LastConnectError = SystemErrorEnglish(error);
    }
    Finish(TOutcome::Error, "No connection to the router at " + Router.Shown() + ": " + LastConnectError);
}

void TNMHTTP::TExchange::OnConnected() {
    Connected = true;
    ConnectTimer.stop();
    Buffer.resize(kReadChunk);
    // Hands the request to the system now: the header file comes after it, and a failure
    // to create it must not hold the request back.
    if (const int error = Connection.Write(Request)) {
        OnConnectionFailed(error);
        return;
    }
    // Created only now, so a router that closes without a reply leaves it empty.
    if (int error = 0; !HeaderFile.fileName().isEmpty() && !OpenFreshFile(HeaderFile, &error))
        DropHeaderFile(error);
}

// One chunk a turn of the event loop; the socket stays readable while more waits.
void TNMHTTP::TExchange::OnReadable() {
    const qint64 count = Connection.Read(Buffer.data(), kReadChunk);
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            OnConnectionFailed(errno);
        return;
    }
    // The router ends every reply by closing the connection.
    if (count == 0) {
        Complete();
        return;
    }
    Received += count;
    if (Received > kMaxReplyBytes) {
        Finish(TOutcome::Error,
               "The router's reply is larger than " + std::to_string(kMaxReplyBytes) + " bytes");
        return;
    }
    Consume(Buffer.data(), count);
}

void TNMHTTP::TExchange::OnConnectionFailed(int error) {
    if (!Connected) {
        LastConnectError = SystemErrorEnglish(error);
        ConnectNext();
        return;
    }
    // A reset reaches whichever call comes first as ECONNRESET; a write after that finds
    // the connection gone (EPIPE). This side never closes it while the exchange lives.
    if (error == ECONNRESET || error == EPIPE) {
        Finish(TOutcome::Error, "The connection to the router failed: the router reset the connection");
        return;
    }
    Finish(TOutcome::Error, "The connection to the router failed: " + SystemErrorEnglish(error));
}

bool TNMHTTP::TExchange::Consume(const char* data, qint64 size) {
    return Reply.Feed(std::string_view(data, static_cast<std::size_t>(size)), [this](std::string_view line) {
        errno = 0;
        if (HeaderFile.isOpen() && HeaderFile.write(line.data(), static_cast<qint64>(line.size())) !=
                                       static_cast<qint64>(line.size()))
            DropHeaderFile(errno != 0 ? errno : EIO);
        return true;
    });
}

void TNMHTTP::TExchange::Complete() {
    // A last header line cut off by the close is kept as received.
    if (HeaderFile.isOpen()) {
        if (const std::string cut = Reply.Close(); !cut.empty())
            HeaderFile.write(cut.data(), static_cast<qint64>(cut.size()));
        errno = 0;
        if (!HeaderFile.flush())
            DropHeaderFile(errno != 0 ? errno : EIO);
    } else {
        Reply.Close();
    }
    if (!HeaderFile.fileName().isEmpty() && !HeaderFileLost)
        Client.HeaderFailureSaid = false;
    const int status = Reply.Status();
    Client.StatusCode = status;
    if (status >= 299 && status <= 399) {
        Finish(TOutcome::Error, "The router answered with a redirection (status " + std::to_string(status) +
                                    "); it is not followed, so the credentials never go to another address");
        return;
    }
    Finish(status >= 400 ? TOutcome::Failure : TOutcome::Success);
}

// Delivers the one outcome of the exchange and hands it over for deletion.
void TNMHTTP::TExchange::Finish(TOutcome outcome, std::string message) {
    if (Done)
        return;
    Stop();
    HeaderFile.close();
    if (Client.Exchange == this)
        Client.Exchange = nullptr;
    std::string body = Reply.TakeBody();
    if (outcome != TOutcome::Error)
        Client.Body = body;
    // The handlers may start the next request, or delete the client.
    const TResultHandlers handlers = std::move(Handlers);
    const bool hasContext = HasContext;
    const QPointer<QObject> context = Context;
    const int cmd = Cmd;
    deleteLater();
    Deliver(handlers, hasContext, context, outcome, cmd, body, std::move(message), false);
}

TNMHTTP::TNMHTTP(QObject* parent) : QObject(parent) {}

void TNMHTTP::HeaderFileFailure(const QString& path, int error) {
    if (!std::exchange(HeaderFailureSaid, true))
        emit HeaderFileFailed(path, error);
}

TNMHTTP::~TNMHTTP() {
    if (!Exchange)
        return;
    TExchange* ex = std::exchange(Exchange, nullptr);
    ex->Stop();
    delete ex;
}

void TNMHTTP::SetBounds(int connectMs, int exchangeMs) {
    ConnectTimeoutMs = connectMs;
    ExchangeTimeoutMs = exchangeMs;
}

bool TNMHTTP::Busy() const {
    return Exchange != nullptr;
}

void TNMHTTP::Get(const TRouterAddress& router, std::string_view page, const THeaderInfo& credentials,
                  QObject* context, TResultHandlers handlers) {
    Start(CmdGet, router, "/" + std::string(page), credentials, nullptr, context, std::move(handlers));
}

void TNMHTTP::Post(const TRouterAddress& router, std::string_view page, const THeaderInfo& credentials,
                   const QString& bodyFile, QObject* context, TResultHandlers handlers) {
    Start(CmdPost, router, "/" + std::string(page), credentials, &bodyFile, context, std::move(handlers));
}

void TNMHTTP::Get(const std::string& url, const THeaderInfo& credentials, QObject* context,
                  TResultHandlers handlers) {
    const TUrl parts = SplitUrl(url);
    Start(CmdGet, parts.Router, parts.Path, credentials, nullptr, context, std::move(handlers));
}

void TNMHTTP::Post(const std::string& url, const THeaderInfo& credentials, const QString& bodyFile,
                   QObject* context, TResultHandlers handlers) {
    const TUrl parts = SplitUrl(url);
    Start(CmdPost, parts.Router, parts.Path, credentials, &bodyFile, context, std::move(handlers));
}

void TNMHTTP::Start(TCmdType cmd, const TRouterAddress& router, const std::string& path,
                    const THeaderInfo& credentials, const QString* bodyFile, QObject* context,
                    TResultHandlers handlers) {
    const QPointer<QObject> guard(context);
    const auto failNow = [&](const std::string& message) {
        Deliver(handlers, context != nullptr, guard, TOutcome::Error, cmd, {}, message, true);
    };
    if (Exchange) {
        failNow("Another request to the router is still in progress");
        return;
    }
    StatusCode = 0;
    if (!router.Valid()) {
        failNow(router.Problem());
        return;
    }
    QByteArray body;
    if (bodyFile) {
        QFile file(*bodyFile);
        if (!file.open(QIODevice::ReadOnly)) {
            failNow("Cannot open the request body file " + bodyFile->toStdString() + ": " +
                    file.errorString().toStdString());
            return;
        }
        body = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            failNow("Cannot read the request body file " + bodyFile->toStdString() + ": " +
                    file.errorString().toStdString());
            return;
        }
    }

    // A dotted IPv4 address or a bracketed IPv6 literal is used as it is; anything else is a name.
    const std::optional<TIpAddress> literal = router.Ipv6Literal()
                                                  ? TIpAddress::FromIpv6Text(router.ConnectName())
                                                  : TIpAddress::FromIpv4Text(router.ConnectName());
    if (LoopbackOnly()) {
        // Checked before any lookup: a name server off this machine must not be asked either.
        if (literal && !literal->Loopback()) {
            failNow("TOLVANE_LOOPBACK_ONLY=1: the router address " + router.ShownHost() +
                    " is not a loopback address; nothing was sent");
            return;
        }
        if (!literal && !MayLookUpUnderLoopbackRule(router.ShownHost())) {
            failNow("TOLVANE_LOOPBACK_ONLY=1: the router name " + router.ShownHost() +
                    " is not localhost and is not looked up; nothing was sent");
            return;
        }
    }

    Exchange = new TExchange(*this, cmd, context, std::move(handlers), router,
                             BuildRequest(cmd, router, path, credentials, bodyFile ? &body : nullptr));
    Exchange->Begin(ConnectTimeoutMs, ExchangeTimeoutMs, literal);
}

} // namespace tolvane
