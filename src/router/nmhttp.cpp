#include "router/nmhttp.h"

#include "core/whole_number.h"
#include "router/fresh_file.h"
#include "router/reply_reader.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QtGlobal>

#include <algorithm>
#include <exception>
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

struct TUrlParts {
    std::string Host;
    quint16 Port = 80;
    std::string Path;
};

// Returns an error message, or an empty string when the url could be split.
std::string SplitUrl(const std::string& url, TUrlParts& parts) {
    // A line break here would end up as a header line of its own.
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return "The router address holds control characters";
    if (url.compare(0, kScheme.size(), kScheme) != 0)
        return "The router address does not begin with \"http://\": " + url;
    const std::string rest = url.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    std::string hostPort = rest.substr(0, slash);
    parts.Path = slash == std::string::npos ? "/" : rest.substr(slash);
    const std::size_t colon = hostPort.find(':');
    if (colon != std::string::npos) {
        const std::string portText = hostPort.substr(colon + 1);
        const auto port = ParseWholeNumber(portText);
        if (!port)
            return "The port \"" + portText + "\" in the router address is not a whole number";
        if (*port < 1 || *port > 65535)
            return "The port " + std::to_string(*port) + " in the router address is out of range";
        parts.Port = static_cast<quint16>(*port);
        hostPort.resize(colon);
    }
    if (hostPort.empty())
        return "The router address has no host";
    parts.Host = hostPort;
    return {};
}

QByteArray BuildRequest(TCmdType cmd, const TUrlParts& parts, const THeaderInfo& credentials,
                        const QByteArray* body) {
    const auto line = [](QByteArray& out, std::string_view text) {
        out.append(text.data(), static_cast<qsizetype>(text.size()));
        out.append("\r\n");
    };
    QByteArray out;
    line(out, (cmd == CmdGet ? "GET " : "POST ") + parts.Path + " HTTP/1.0");
    line(out, "Host: " + parts.Host);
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

// One request in flight. It is the context of every connection it makes, so deleting it
// silences its socket, timers and name lookup.
struct TNMHTTP::TExchange : QObject {
    TCmdType Cmd = CmdGet;
    bool HasContext = false;
    QPointer<QObject> Context;
    TResultHandlers Handlers;

    TUrlParts Url;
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

    TOutcome Outcome = TOutcome::Error;
    std::string Message;
};

TNMHTTP::TNMHTTP(QObject* parent) : QObject(parent) {}

TNMHTTP::~TNMHTTP() {
    if (!Exchange)
        return;
    TExchange* ex = std::exchange(Exchange, nullptr);
    Stop(ex);
    delete ex;
}

// Ends every activity of the exchange: no lookup, socket or timer reports into it afterwards.
void TNMHTTP::Stop(TExchange* ex) {
    ex->Done = true;
    ex->ConnectTimer.stop();
    ex->ExchangeTimer.stop();
    if (ex->LookupId >= 0)
        QHostInfo::abortHostLookup(ex->LookupId);
    if (ex->Socket) {
        QObject::disconnect(ex->Socket, nullptr, ex, nullptr);
        ex->Socket->abort();
    }
    ex->Probe.Release();
}

void TNMHTTP::SetBounds(int connectMs, int exchangeMs) {
    ConnectTimeoutMs = connectMs;
    ExchangeTimeoutMs = exchangeMs;
}

bool TNMHTTP::Busy() const {
    return Exchange != nullptr;
}

void TNMHTTP::Get(const std::string& url, QObject* context, TResultHandlers handlers) {
    Start(CmdGet, url, nullptr, context, std::move(handlers));
}

void TNMHTTP::Post(const std::string& url, const QString& bodyFile, QObject* context,
                   TResultHandlers handlers) {
    Start(CmdPost, url, &bodyFile, context, std::move(handlers));
}

void TNMHTTP::Start(TCmdType cmd, const std::string& url, const QString* bodyFile, QObject* context,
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
    TUrlParts parts;
    if (std::string error = SplitUrl(url, parts); !error.empty()) {
        failNow(error);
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

    QHostAddress literal;
    const bool isLiteral = literal.setAddress(QString::fromStdString(parts.Host)) &&
                           literal.protocol() == QAbstractSocket::IPv4Protocol;
    if (LoopbackOnly()) {
        // Checked before any lookup: a name server off this machine must not be asked either.
        if (isLiteral && !literal.isLoopback()) {
            failNow("TOLVANE_LOOPBACK_ONLY=1: the router address " + parts.Host +
                    " is not a loopback address; nothing was sent");
            return;
        }
        if (!isLiteral && !MayLookUpUnderLoopbackRule(parts.Host)) {
            failNow("TOLVANE_LOOPBACK_ONLY=1: the router name " + parts.Host +
                    " is not localhost and is not looked up; nothing was sent");
            return;
        }
    }

    auto* ex = new TExchange;
    Exchange = ex;
    ex->Cmd = cmd;
    ex->HasContext = context != nullptr;
    ex->Context = context;
    ex->Handlers = std::move(handlers);
    ex->Url = parts;
    ex->Request = BuildRequest(cmd, parts, HeaderInfo, bodyFile ? &body : nullptr);
    ex->HeaderFile.setFileName(Header);

    // The bounds are what the error messages name: a coarse timer could end them up to 5 %
    // late. Two timers a request cost nothing while the program is idle.
    ex->ConnectTimer.setSingleShot(true);
    ex->ExchangeTimer.setSingleShot(true);
    ex->ConnectTimer.setTimerType(Qt::PreciseTimer);
    ex->ExchangeTimer.setTimerType(Qt::PreciseTimer);
    connect(&ex->ConnectTimer, &QTimer::timeout, ex, [this, ex] {
        Fail(ex, "No connection to the router at " + ex->Url.Host + ":" + std::to_string(ex->Url.Port) +
                     " within " + DurationText(ex->ConnectTimer.interval()));
    });
    connect(&ex->ExchangeTimer, &QTimer::timeout, ex, [this, ex] {
        Fail(ex,
             "The router did not complete its reply within " + DurationText(ex->ExchangeTimer.interval()));
    });
    ex->ConnectTimer.start(ConnectTimeoutMs);
    ex->ExchangeTimer.start(ExchangeTimeoutMs);

    if (isLiteral) {
        ex->Addresses = {literal};
        // Everything after the checks above reaches the caller through the event loop.
        QMetaObject::invokeMethod(
            ex, [this, ex] { ConnectNext(ex); }, Qt::QueuedConnection);
    } else {
        ex->LookupId = QHostInfo::lookupHost(QString::fromStdString(parts.Host), ex,
                                             [this, ex](const QHostInfo& info) { OnResolved(ex, info); });
    }
}

void TNMHTTP::OnResolved(TExchange* ex, const QHostInfo& info) {
    if (ex->Done)
        return;
    ex->LookupId = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        Fail(ex, "The router name " + ex->Url.Host +
                     " could not be resolved: " + info.errorString().toStdString());
        return;
    }
    QList<QHostAddress> addresses = info.addresses();
    if (LoopbackOnly()) {
        for (const QHostAddress& address : addresses) {
            if (!address.isLoopback()) {
                Fail(ex, "TOLVANE_LOOPBACK_ONLY=1: the router name " + ex->Url.Host + " resolves to " +
                             address.toString().toStdString() + ", which is not a loopback address");
                return;
            }
        }
    }
    // The router speaks IPv4; try those addresses first.
    std::stable_partition(addresses.begin(), addresses.end(), [](const QHostAddress& address) {
        return address.protocol() == QAbstractSocket::IPv4Protocol;
    });
    ex->Addresses = addresses;
    ConnectNext(ex);
}

void TNMHTTP::ConnectNext(TExchange* ex) {
    if (ex->Done)
        return;
    if (ex->Socket) {
        QObject::disconnect(ex->Socket, nullptr, ex, nullptr);
        ex->Socket->abort();
        ex->Socket->deleteLater();
        ex->Socket = nullptr;
    }
    if (ex->NextAddress >= ex->Addresses.size()) {
        Fail(ex, "No connection to the router at " + ex->Url.Host + ":" + std::to_string(ex->Url.Port) +
                     ": " + ex->LastConnectError);
        return;
    }
    const QHostAddress address = ex->Addresses[ex->NextAddress++];
    auto* socket = new QTcpSocket(ex);
    ex->Socket = socket;
    // Keeps what Qt buffers for us small; the reply is counted against the cap as it is read.
    socket->setReadBufferSize(kReadChunk);
    connect(socket, &QTcpSocket::connected, ex, [this, ex] { OnConnected(ex); });
    connect(socket, &QTcpSocket::readyRead, ex, [this, ex] { OnReadyRead(ex); });
    connect(socket, &QTcpSocket::errorOccurred, ex,
            [this, ex](QAbstractSocket::SocketError error) { OnSocketError(ex, error); });
    connect(socket, &QTcpSocket::disconnected, ex, [this, ex] { OnClosed(ex); });
    socket->connectToHost(address, ex->Url.Port);
}

void TNMHTTP::OnConnected(TExchange* ex) {
    if (ex->Done)
        return;
    ex->Connected = true;
    ex->ConnectTimer.stop();
    ex->Probe.Attach(ex->Socket->socketDescriptor());
    ex->Socket->write(ex->Request);
    // Hands the request to the system now: the header file comes after it, and a failure
    // to create it must not hold the request back.
    ex->Socket->flush();
    // Created only now, so a router that closes without a reply leaves it empty.
    if (!OpenFreshFile(ex->HeaderFile)) {
        Fail(ex, "Cannot create the reply header file " + ex->HeaderFile.fileName().toStdString() + ": " +
                     ex->HeaderFile.errorString().toStdString());
        return;
    }
    if (ex->Socket->bytesAvailable() > 0)
        OnReadyRead(ex);
}

void TNMHTTP::OnReadyRead(TExchange* ex) {
    if (ex->Done || !ex->Connected)
        return;
    while (!ex->Done && ex->Socket->bytesAvailable() > 0) {
        const QByteArray chunk = ex->Socket->read(kReadChunk);
        if (chunk.isEmpty())
            return;
        ex->Received += chunk.size();
        if (ex->Received > kMaxReplyBytes) {
            Fail(ex, "The router's reply is larger than " + std::to_string(kMaxReplyBytes) + " bytes");
            return;
        }
        if (!Consume(ex, chunk.constData(), chunk.size()))
            return;
    }
}

void TNMHTTP::OnSocketError(TExchange* ex, int socketError) {
    if (ex->Done)
        return;
    if (!ex->Connected) {
        ex->LastConnectError = ex->Socket->errorString().toStdString();
        ConnectNext(ex);
        return;
    }
    // The router ends every reply by closing the connection.
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        OnClosed(ex);
        return;
    }
    Fail(ex, "The connection to the router failed: " + ex->Socket->errorString().toStdString());
}

void TNMHTTP::OnClosed(TExchange* ex) {
    if (ex->Done || !ex->Connected)
        return;
    OnReadyRead(ex);
    if (ex->Done)
        return;
    if (ex->Probe.WasReset()) {
        Fail(ex, "The connection to the router failed: the router reset the connection");
        return;
    }
    Complete(ex);
}

bool TNMHTTP::Consume(TExchange* ex, const char* data, qint64 size) {
    return ex->Reply.Feed(
        std::string_view(data, static_cast<std::size_t>(size)), [this, ex](std::string_view line) {
            if (ex->HeaderFile.write(line.data(), static_cast<qint64>(line.size())) ==
                static_cast<qint64>(line.size()))
                return true;
            Fail(ex, "Cannot write the reply header file " + ex->HeaderFile.fileName().toStdString() + ": " +
                         ex->HeaderFile.errorString().toStdString());
            return false;
        });
}

void TNMHTTP::Complete(TExchange* ex) {
    // A last header line cut off by the close is kept as received.
    if (const std::string cut = ex->Reply.Close(); !cut.empty())
        ex->HeaderFile.write(cut.data(), static_cast<qint64>(cut.size()));
    if (!ex->HeaderFile.flush()) {
        Fail(ex, "Cannot write the reply header file " + ex->HeaderFile.fileName().toStdString() + ": " +
                     ex->HeaderFile.errorString().toStdString());
        return;
    }
    const int status = ex->Reply.Status();
    StatusCode = status;
    if (status >= 299 && status <= 399) {
        Fail(ex, "The router answered with a redirection (status " + std::to_string(status) +
                     "); it is not followed, so the credentials never go to another address");
        return;
    }
    ex->Outcome = status >= 400 ? TOutcome::Failure : TOutcome::Success;
    Finish(ex);
}

void TNMHTTP::Fail(TExchange* ex, const std::string& message) {
    if (ex->Done)
        return;
    ex->Outcome = TOutcome::Error;
    ex->Message = message;
    Finish(ex);
}

void TNMHTTP::Finish(TExchange* ex) {
    if (ex->Done)
        return;
    Stop(ex);
    ex->HeaderFile.close();
    if (Exchange == ex)
        Exchange = nullptr;
    std::string body = ex->Reply.TakeBody();
    if (ex->Outcome != TOutcome::Error)
        Body = body;
    // The handlers may start the next request, or delete this client.
    const TResultHandlers handlers = std::move(ex->Handlers);
    const bool hasContext = ex->HasContext;
    const QPointer<QObject> context = ex->Context;
    const TOutcome outcome = ex->Outcome;
    const int cmd = ex->Cmd;
    std::string message = std::move(ex->Message);
    ex->deleteLater();
    Deliver(handlers, hasContext, context, outcome, cmd, body, std::move(message), false);
}

} // namespace tolvane
