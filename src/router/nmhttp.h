#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

class QHostInfo;

namespace tolvane {

// Command codes handed to the outcome events: 0 for the check (GET), 3 for connect and
// disconnect (both POST), so a reaction cannot tell a connect from a disconnect.
enum TCmdType : int { CmdGet = 0, CmdPost = 3 };

struct THeaderInfo {
    std::string UserId;   // CP932 bytes
    std::string Password; // CP932 bytes
};

// The caller's handlers of one request. Exactly one of them is called per request.
struct TResultHandlers {
    std::function<void(int cmd, const std::string& body)> OnSuccess; // status 0-298, body as received
    std::function<void(int cmd)> OnFailure;                          // status 400 and above
    std::function<void(const std::string& message)> OnError;         // everything else (UTF-8 text)
};

// Our small HTTP/1.0 client for the router's administration page. One request at a time,
// one connection per request, asynchronous: a call starts the exchange and returns; the
// outcome arrives later through the handlers, which are only called while `context` lives
// (a null context: always called).
//
// Errors found before any I/O are delivered through OnError before Get/Post returns: the
// client is busy (the request in flight goes on undisturbed), the address is not
// "http://host[:port]/..." or holds control characters, the host is empty, the port is not
// a whole number from 1 to 65535, TOLVANE_LOOPBACK_ONLY=1 and the host is an address off
// this machine or a name other than localhost (a text that is no host name at all goes on to
// the lookup, which refuses it without asking anyone), or the body file of a POST cannot be
// read.
// Everything later (a name that does not resolve, or resolves off the machine under the
// loopback rule, refused or unreachable connection, socket errors, a bound reached, a
// reply larger than kMaxReplyBytes, a header file that cannot be created) comes through
// the event loop.
//
// A reply with status 299 to 399 is not followed: the credentials never go to another
// address. It ends as an error saying that the router answered with a redirection.
//
// If OnSuccess or OnFailure throws a std::exception, OnError is called with its text, as an
// error of the request; an exception from OnError leaves Get/Post when it was delivered
// there and is otherwise logged and dropped (it must not cross the event loop).
class TNMHTTP : public QObject {
    Q_OBJECT
public:
    explicit TNMHTTP(QObject* parent = nullptr);
    ~TNMHTTP() override;

    // Bounds of one exchange; reaching one is an error.
    static constexpr int kConnectTimeoutMs = 5000;    // name lookup and TCP connect
    static constexpr int kExchangeTimeoutMs = 30000;  // the whole request, from call to close
    static constexpr qint64 kMaxReplyBytes = 1 << 20; // the router's page is a few kilobytes

    // Settings as the window sets them; those not used here keep their defaults.
    int Port = 0;
    int ReportLevel = 0;
    int TimeOut = 0;
    std::string Proxy;
    int ProxyPort = 0;
    bool InputFileMode = false;
    bool OutputFileMode = true;
    std::string Body = "Default.htm";              // the last reply's body, bytes as received
    int StatusCode = 0;                            // the last reply's status; 0 when a request got none
    QString Header = QStringLiteral("header.txt"); // reply header file, relative to the current directory
    THeaderInfo HeaderInfo;

    // Shorter bounds for tests; the constants above are the defaults.
    void SetBounds(int connectMs, int exchangeMs);

    // GET the url (command code 0).
    virtual void Get(const std::string& url, QObject* context, TResultHandlers handlers);
    // POST the bytes of bodyFile to the url (command code 3).
    virtual void Post(const std::string& url, const QString& bodyFile, QObject* context,
                      TResultHandlers handlers);
    // True while a request is in flight.
    virtual bool Busy() const;

private:
    struct TExchange;
    TExchange* Exchange = nullptr;
    int ConnectTimeoutMs = kConnectTimeoutMs;
    int ExchangeTimeoutMs = kExchangeTimeoutMs;

    void Start(TCmdType cmd, const std::string& url, const QString* bodyFile, QObject* context,
               TResultHandlers handlers);
    void OnResolved(TExchange* ex, const QHostInfo& info);
    void ConnectNext(TExchange* ex);
    void OnConnected(TExchange* ex);
    void OnReadyRead(TExchange* ex);
    void OnSocketError(TExchange* ex, int socketError);
    void OnClosed(TExchange* ex);
    bool Consume(TExchange* ex, const char* data, qint64 size);
    void Complete(TExchange* ex);
    void Fail(TExchange* ex, const std::string& message);
    void Finish(TExchange* ex);
    void Stop(TExchange* ex);
};

} // namespace tolvane
