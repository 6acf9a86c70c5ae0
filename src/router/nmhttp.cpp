#include "router/nmhttp.h"

#include "core/cp932.h"
#include "router/fresh_file.h"
#include "router/reply_reader.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tolvane {
namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::string_view kAccept1 = "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff";
constexpr std::string_view kAccept2 =
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript";
constexpr std::string_view kContentType = "Content-type: application/x-www-form-urlencoded";
constexpr qint64 kReadChunk = 64 * 1024;

enum class TOutcome { Success, Failure, Error };

// Qt reads a connection reset as an ordinary end of stream and closes its descriptor at
// once. A second descriptor of the socket outlives Qt's, so the TCP state can still tell a
// reset (CLOSE) from the router's normal close (CLOSE_WAIT). Elsewhere a reset ends the
// reply like a close.
class TResetProbe {
public:
    TResetProbe() = default;
    TResetProbe(const TResetProbe&) = delete;
    TResetProbe& operator=(const TResetProbe&) = delete;
    ~TResetProbe() { Release(); }

    void Attach([[maybe_unused]] qintptr descriptor) {
#ifdef Q_OS_LINUX
        Release();
        if (descriptor >= 0)
            Fd = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
#endif
    }
    bool WasReset() const {
#ifdef Q_OS_LINUX
        tcp_info info{};
        socklen_t size = sizeof info;
        return Fd >= 0 && ::getsockopt(Fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
               info.tcpi_state == TCP_CLOSE;
#else
        return false;
#endif
    }
    void Release() {
#ifdef Q_OS_LINUX
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
#endif
    }

private:
    [[maybe_unused]] int Fd = -1;
};

bool LoopbackOnly() {
    return qEnvironmentVariable("TOLVANE_LOOPBACK_ONLY") == QLatin1String("1");
}

// Under the loopback rule only "localhost" is looked up, and the hosts file answers it. Any
// other name, "*.localhost" included, goes to the system's name servers, which may be off
// this machine. A text that is no valid host name at all is handed on as well: the lookup
// rejects it without asking anyone.
bool MayLookUpUnderLoopbackRule(const std::string& host) {
    const QString name = QString::fromStdString(host);
    return name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QUrl::toAce(name).isEmpty();
}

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

// One request in flight, and every step of it. It is the context of every connection it
// makes, so deleting it silences its socket, timers and name lookup; once it has delivered
// its outcome, Live() drops whatever still reaches it.
class TNMHTTP::TExchange : public QObject {
public:
    TExchange(TNMHTTP& client, TCmdType cmd, QObject* context, TResultHandlers handlers,
              TRouterAddress router, QByteArray request)
        : Client(client), Cmd(cmd), HasContext(context != nullptr), Context(context),
          Handlers(std::move(handlers)), Router(std::move(router)), Request(std::move(request)) {
        HeaderFile.setFileName(client.Header);
    }

    void Begin(int connectMs, int exchangeMs, const std::optional<QHostAddress>& literal);
    void Stop();

private:
    // The one place that tells a live exchange from one that has ended.
    template <class... Args, class Step> auto Live(Step step) {
        return [this, step](Args... args) {
            if (!Done)
                step(args...);
        };
    }
    void OnResolved(const QHostInfo& info);
    void ConnectNext();
    void OnConnected();
    void OnReadyRead();
    void OnSocketError(QAbstractSocket::SocketError socketError);
    void OnClosed();
    bool Consume(const char* data, qint64 size);
    void Complete();
    void Finish(TOutcome outcome, std::string message = {});
    std::string HeaderFileError(const char* what) const {
        return std::string(what) + " the reply header file " + HeaderFile.fileName().toStdString() + ": " +
               HeaderFile.errorString().toStdString();
    }

    TNMHTTP& Client;
    TCmdType Cmd = CmdGet;
    bool HasContext = false;
    QPointer<QObject> Context;
    TResultHandlers Handlers;

    TRouterAddress Router;
    QByteArray Request;
    QList<QHostAddress> Addresses;
    qsizetype NextAddress = 0;
    int LookupId = -1;
    std::string LastConnectError;
    QTcpSocket* Socket = nullptr;
    TResetProbe Probe;
    QTimer ConnectTimer;
    QTimer ExchangeTimer;
    bool Connected = false;
    bool Done = false;

    QFile HeaderFile;
    TReplyReader Reply;
    qint64 Received = 0;
};

void TNMHTTP::TExchange::Begin(int connectMs, int exchangeMs, const std::optional<QHostAddress>& literal) {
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

    if (literal) {
        Addresses = {*literal};
        // Everything after the checks made before any I/O reaches the caller through the
        // event loop.
        QMetaObject::invokeMethod(this, Live([this] { ConnectNext(); }), Qt::QueuedConnection);
    } else {
        LookupId = QHostInfo::lookupHost(
            QString::fromStdString(Router.ShownHost()), this,
            Live<const QHostInfo&>([this](const QHostInfo& info) { OnResolved(info); }));
    }
}

// Ends every activity: no lookup, socket or timer reports into the exchange afterwards.
void TNMHTTP::TExchange::Stop() {
    Done = true;
    ConnectTimer.stop();
    ExchangeTimer.stop();
    if (LookupId >= 0)
        QHostInfo::abortHostLookup(LookupId);
    if (Socket) {
        QObject::disconnect(Socket, nullptr, this, nullptr);
        Socket->abort();
    }
    Probe.Release();
}

void TNMHTTP::TExchange::OnResolved(const QHostInfo& info) {
    LookupId = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        Finish(TOutcome::Error, "The router name " + Router.ShownHost() +
                                    " could not be resolved: " + info.errorString().toStdString());
        return;
    }
    QList<QHostAddress> addresses = info.addresses();
    if (LoopbackOnly()) {
        for (const QHostAddress& address : addresses) {
            if (!address.isLoopback()) {
                Finish(TOutcome::Error, "TOLVANE_LOOPBACK_ONLY=1: the router name " + Router.ShownHost() +
                                            " resolves to " + address.toString().toStdString() +
                                            ", which is not a loopback address");
                return;
            }
        }
    }
    // The router speaks IPv4; try those addresses first.
    std::stable_partition(addresses.begin(), addresses.end(), [](const QHostAddress& address) {
        return address.protocol() == QAbstractSocket::IPv4Protocol;
    });
    Addresses = addresses;
    ConnectNext();
}

void TNMHTTP::TExchange::ConnectNext() {
    if (Socket) {
        QObject::disconnect(Socket, nullptr, this, nullptr);
        Socket->abort();
        Socket->deleteLater();
        Socket = nullptr;
    }
    if (NextAddress >= Addresses.size()) {
        Finish(TOutcome::Error, "No connection to the router at " + Router.Shown() + ": " + LastConnectError);
        return;
    }
    const QHostAddress address = Addresses[NextAddress++];
    Socket = new QTcpSocket(this);
    // Keeps what Qt buffers for us small; the reply is counted against the cap as it is read.
    Socket->setReadBufferSize(kReadChunk);
    connect(Socket, &QTcpSocket::connected, this, Live([this] { OnConnected(); }));
    connect(Socket, &QTcpSocket::readyRead, this, Live([this] { OnReadyRead(); }));
    connect(Socket, &QTcpSocket::errorOccurred, this,
            Live<QAbstractSocket::SocketError>(
                [this](QAbstractSocket::SocketError error) { OnSocketError(error); }));
    connect(Socket, &QTcpSocket::disconnected, this, Live([this] { OnClosed(); }));
    Socket->connectToHost(address, Router.Port());
}

void TNMHTTP::TExchange::OnConnected() {
    Connected = true;
    ConnectTimer.stop();
    Probe.Attach(Socket->socketDescriptor());
    Socket->write(Request);
    // Hands the request to the system now: the header file comes after it, and a failure
    // to create it must not hold the request back.
    Socket->flush();
    // Created only now, so a router that closes without a reply leaves it empty.
    if (!HeaderFile.fileName().isEmpty() && !OpenFreshFile(HeaderFile)) {
        Finish(TOutcome::Error, HeaderFileError("Cannot create"));
        return;
    }
    if (Socket->bytesAvailable() > 0)
        OnReadyRead();
}

void TNMHTTP::TExchange::OnReadyRead() {
    if (!Connected)
        return;
    while (!Done && Socket->bytesAvailable() > 0) {
        const QByteArray chunk = Socket->read(kReadChunk);
        if (chunk.isEmpty())
            return;
        Received += chunk.size();
        if (Received > kMaxReplyBytes) {
            Finish(TOutcome::Error,
                   "The router's reply is larger than " + std::to_string(kMaxReplyBytes) + " bytes");
            return;
        }
        if (!Consume(chunk.constData(), chunk.size()))
            return;
    }
}

void TNMHTTP::TExchange::OnSocketError(QAbstractSocket::SocketError socketError) {
    if (!Connected) {
        LastConnectError = Socket->errorString().toStdString();
        ConnectNext();
        return;
    }
    // The router ends every reply by closing the connection.
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        OnClosed();
        return;
    }
    Finish(TOutcome::Error, "The connection to the router failed: " + Socket->errorString().toStdString());
}

void TNMHTTP::TExchange::OnClosed() {
    if (!Connected)
        return;
    OnReadyRead();
    if (Done)
        return;
    if (Probe.WasReset()) {
        Finish(TOutcome::Error, "The connection to the router failed: the router reset the connection");
        return;
    }
    Complete();
}

bool TNMHTTP::TExchange::Consume(const char* data, qint64 size) {
    return Reply.Feed(std::string_view(data, static_cast<std::size_t>(size)), [this](std::string_view line) {
        if (!HeaderFile.isOpen() || HeaderFile.write(line.data(), static_cast<qint64>(line.size())) ==
                                        static_cast<qint64>(line.size()))
            return true;
        Finish(TOutcome::Error, HeaderFileError("Cannot write"));
        return false;
    });
}

void TNMHTTP::TExchange::Complete() {
    // A last header line cut off by the close is kept as received.
    if (HeaderFile.isOpen()) {
        if (const std::string cut = Reply.Close(); !cut.empty())
            HeaderFile.write(cut.data(), static_cast<qint64>(cut.size()));
        if (!HeaderFile.flush()) {
            Finish(TOutcome::Error, HeaderFileError("Cannot write"));
            return;
        }
    } else {
        Reply.Close();
    }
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
    HeaderInfo = credentials;
    Start(CmdGet, router, "/" + std::string(page), nullptr, context, std::move(handlers));
}

void TNMHTTP::Post(const TRouterAddress& router, std::string_view page, const THeaderInfo& credentials,
                   const QString& bodyFile, QObject* context, TResultHandlers handlers) {
    HeaderInfo = credentials;
    Start(CmdPost, router, "/" + std::string(page), &bodyFile, context, std::move(handlers));
}

void TNMHTTP::Get(const std::string& url, QObject* context, TResultHandlers handlers) {
    const TUrl parts = SplitUrl(url);
    Start(CmdGet, parts.Router, parts.Path, nullptr, context, std::move(handlers));
}

void TNMHTTP::Post(const std::string& url, const QString& bodyFile, QObject* context,
                   TResultHandlers handlers) {
    const TUrl parts = SplitUrl(url);
    Start(CmdPost, parts.Router, parts.Path, &bodyFile, context, std::move(handlers));
}

void TNMHTTP::Start(TCmdType cmd, const TRouterAddress& router, const std::string& path,
                    const QString* bodyFile, QObject* context, TResultHandlers handlers) {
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
    std::optional<QHostAddress> literal;
    if (QHostAddress address; address.setAddress(QString::fromStdString(router.ConnectName())) &&
                              (router.Ipv6Literal() || address.protocol() == QAbstractSocket::IPv4Protocol))
        literal = address;
    if (LoopbackOnly()) {
        // Checked before any lookup: a name server off this machine must not be asked either.
        if (literal && !literal->isLoopback()) {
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
                             BuildRequest(cmd, router, path, HeaderInfo, bodyFile ? &body : nullptr));
    Exchange->Begin(ConnectTimeoutMs, ExchangeTimeoutMs, literal);
}

} // namespace tolvane
