#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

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
// outcome arrives later through the handlers, which are only called while `context` lives.
// Errors found before anything goes on the wire (client busy, bad port, empty host,
// refused non-loopback host, unreadable body file) are delivered before Get/Post returns.
class TNMHTTP : public QObject {
    Q_OBJECT
public:
    explicit TNMHTTP(QObject* parent = nullptr);
    ~TNMHTTP() override;

    // Bounds of one exchange; reaching one is an error.
    static constexpr int kConnectTimeoutMs = 5000;   // name lookup and TCP connect
    static constexpr int kExchangeTimeoutMs = 30000; // the whole request, from call to close
    static constexpr qint64 kMaxReplyBytes = 1 << 20; // the router's page is a few kilobytes

    // Settings as the window sets them; those not used here keep their defaults.
    int Port = 0;
    int ReportLevel = 0;
    int TimeOut = 0;
    std::string Proxy;
    int ProxyPort = 0;
    bool InputFileMode = false;
    bool OutputFileMode = true;
    std::string Body = "Default.htm"; // the last reply's body, bytes as received
    QString Header = QStringLiteral("header.txt"); // reply header file, relative to the current directory
    THeaderInfo HeaderInfo;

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
};

} // namespace tolvane
