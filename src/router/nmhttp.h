#pragma once

#include "router/router_link.h"

#include <QObject>
#include <QString>

#include <string>
#include <string_view>

namespace tolvane {

// Our small HTTP/1.0 client for the router's administration page. One request at a time,
// one connection per request, asynchronous: a call starts the exchange and returns; the
// outcome arrives later through the handlers, which are only called while `context` lives
// (a null context: always called).
//
// Errors found before any I/O are delivered through OnError before Get/Post returns: the
// client is busy (the request in flight goes on undisturbed), the address is not usable
// (see TRouterAddress; for a URL also one that is not "http://host[:port]/..." or holds
// control characters), TOLVANE_LOOPBACK_ONLY=1 and the host is an address off this machine
// or a name other than localhost (a text that is no host name at all goes on to the lookup,
// which refuses it without asking anyone), or the body file of a POST cannot be read.
// Everything later (a name that does not resolve, or resolves off the machine under the
// loopback rule, refused or unreachable connection, socket errors, a bound reached, a
// reply larger than kMaxReplyBytes) comes through the event loop.
//
// The reply header file is read by nothing: one that cannot be created or written leaves the
// exchange going on without it, and HeaderFileFailed says so.
//
// A reply with status 299 to 399 is not followed: the credentials never go to another
// address. It ends as an error saying that the router answered with a redirection.
//
// If OnSuccess or OnFailure throws a std::exception, OnError is called with its text, as an
// error of the request; an exception from OnError leaves Get/Post when it was delivered
// there and is otherwise logged and dropped (it must not cross the event loop).
class TNMHTTP : public QObject, public TRouterLink {
    Q_OBJECT
public:
    explicit TNMHTTP(QObject* parent = nullptr);
    ~TNMHTTP() override;

    // Bounds of one exchange; reaching one is an error.
    static constexpr int kConnectTimeoutMs = 5000;    // name lookup and TCP connect
    static constexpr int kExchangeTimeoutMs = 30000;  // the whole request, from call to close
    static constexpr qint64 kMaxReplyBytes = 1 << 20; // the router's page is a few kilobytes

    std::string Body = "Default.htm"; // the last reply's body, bytes as received
    // The reply header file, relative to the current directory; empty: none is written.
    QString Header = QStringLiteral("header.txt");

    // Shorter bounds for tests; the constants above are the defaults.
    void SetBounds(int connectMs, int exchangeMs);

    // TRouterLink. The credentials go into this request's header and are kept nowhere else.
    void Get(const TRouterAddress& router, std::string_view page, const THeaderInfo& credentials,
             QObject* context, TResultHandlers handlers) override;
    void Post(const TRouterAddress& router, std::string_view page, const THeaderInfo& credentials,
              const QString& bodyFile, QObject* context, TResultHandlers handlers) override;
    bool Busy() const override;
    int LastStatusCode() const override { return StatusCode; }

    // GET or POST a whole URL.
    void Get(const std::string& url, const THeaderInfo& credentials, QObject* context,
             TResultHandlers handlers);
    void Post(const std::string& url, const THeaderInfo& credentials, const QString& bodyFile,
              QObject* context, TResultHandlers handlers);

signals:
    // The reply header file (its absolute path) could not be created or written; error is the
    // system's number. Once, until a header file has been written whole again.
    void HeaderFileFailed(const QString& path, int error);

private:
    class TExchange;
    friend class TExchange;
    TExchange* Exchange = nullptr;
    int ConnectTimeoutMs = kConnectTimeoutMs;
    int ExchangeTimeoutMs = kExchangeTimeoutMs;
    int StatusCode = 0;
    bool HeaderFailureSaid = false;

    void HeaderFileFailure(const QString& path, int error);
    void Start(TCmdType cmd, const TRouterAddress& router, const std::string& path,
               const THeaderInfo& credentials, const QString* bodyFile, QObject* context,
               TResultHandlers handlers);
};

} // namespace tolvane
