// Event-loop gaps and exchange times of the router client. For each target it runs a number
// of check requests one after the other while a 1 ms timer ticks, and prints one JSON line:
// the outcomes, the median and largest time of one exchange (call to outcome), and the
// longest time between two ticks from the first request's start to the tick after the last
// outcome (the requests follow one another at once, so that is while one is in flight). Before the first
// target the timer runs alone for a second, which gives the machine's own floor.
//
// Usage: gap [--requests N] [--exchange-ms MS] [--user U] [--password P] NAME=TARGET ...
// TARGET is a base URL ("http://127.0.0.1:PORT/"), or one of the small in-process peers
// "peer:headers" (5,000 header lines) and "peer:reset" (a reset in the middle of the body).
#include "router/nmhttp.h"
#include "router/requests.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// A router stand-in that answers every request with fixed bytes, then closes or resets.
class TRawPeer : public QObject {
public:
    TRawPeer(QByteArray reply, bool reset) : Reply(std::move(reply)), Reset(reset) {
        connect(&Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = Server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnRead(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        Server.listen(QHostAddress::LocalHost);
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(Server.serverPort()) + "/"; }

private:
    void OnRead(QTcpSocket* socket) {
        QByteArray& request = Requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        Requests.erase(socket);
        socket->write(Reply);
        if (Reset) {
            socket->flush();
            const linger hard{1, 0};
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard);
            socket->abort();
        } else {
            socket->disconnectFromHost();
        }
    }

    QTcpServer Server;
    QByteArray Reply;
    bool Reset;
    std::map<QTcpSocket*, QByteArray> Requests;
};

struct TTarget {
    std::string Name;
    TRouterAddress Router;
};

// The router's address in a base URL "http://HOST[:PORT]/".
TRouterAddress FromBaseUrl(std::string url) {
    if (url.rfind("http://", 0) == 0)
        url.erase(0, 7);
    if (!url.empty() && url.back() == '/')
        url.pop_back();
    return TRouterAddress::Parse(url);
}

class TGapRun : public QObject {
public:
    TGapRun(std::vector<TTarget> targets, int requests, int exchangeMs, std::string user,
            std::string password)
        : Targets(std::move(targets)), Requests(requests), User(std::move(user)),
          Password(std::move(password)) {
        Http.SetBounds(TNMHTTP::kConnectTimeoutMs, exchangeMs);
        Ticker.setTimerType(Qt::PreciseTimer);
        Ticker.setInterval(1);
        connect(&Ticker, &QTimer::timeout, this, &TGapRun::OnTick);
    }

    void Start() {
        Clock.start();
        LastTick = Clock.nsecsElapsed();
        Ticker.start();
        // The floor: the timer alone.
        QTimer::singleShot(1000, this, [this] {
            std::printf("{\"name\": \"idle\", \"seconds\": 1, \"max_gap_ms\": %.3f}\n", IdleGapNs / 1e6);
            std::fflush(stdout);
            NextTarget();
        });
    }

private:
    void OnTick() {
        const qint64 now = Clock.nsecsElapsed();
        const qint64 gap = now - LastTick;
        LastTick = now;
        if (Current < 0)
            IdleGapNs = std::max(IdleGapNs, gap);
        else if (Measuring)
            BusyGapNs = std::max(BusyGapNs, gap);
        // The tick after the last outcome closes the target's run: work done while delivering
        // that outcome shows in the gap that this tick ends.
        if (Measuring && Done == Requests) {
            Measuring = false;
            Report();
            NextTarget();
        }
    }

    void NextTarget() {
        ++Current;
        if (Current >= static_cast<int>(Targets.size())) {
            QCoreApplication::quit();
            return;
        }
        Done = 0;
        BusyGapNs = 0;
        Measuring = true;
        Times.clear();
        Outcomes.clear();
        FirstMessage.clear();
        NextRequest();
    }

    void NextRequest() {
        if (Done == Requests)
            return; // the next tick reports
        const qint64 started = Clock.nsecsElapsed();
        const auto finished = [this, started](char kind, const std::string& message) {
            Times.push_back(Clock.nsecsElapsed() - started);
            ++Outcomes[kind];
            if (FirstMessage.empty() && !message.empty())
                FirstMessage = message;
            ++Done;
            // The next request starts from the event loop, not from inside this outcome.
            QTimer::singleShot(0, this, &TGapRun::NextRequest);
        };
        TResultHandlers handlers;
        handlers.OnSuccess = [finished](int, const std::string&) { finished('S', {}); };
        handlers.OnFailure = [finished](int) { finished('F', {}); };
        handlers.OnError = [finished](const std::string& message) { finished('E', message); };
        SendCheckRequest(Http, Targets[Current].Router, User, Password, this, handlers);
    }

    void Report() {
        std::vector<qint64> sorted = Times;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2] / 1e6;
        const double worst = sorted.empty() ? 0 : sorted.back() / 1e6;
        std::string message;
        for (char c : FirstMessage.substr(0, 80))
            message += c == '"' || c == '\\' ? '\'' : c;
        std::printf("{\"name\": \"%s\", \"requests\": %d, \"success\": %d, \"failure\": %d, \"error\": %d, "
                    "\"exchange_median_ms\": %.3f, \"exchange_max_ms\": %.3f, \"max_gap_ms\": %.3f, "
                    "\"first_error\": \"%s\"}\n",
                    Targets[Current].Name.c_str(), Done, Outcomes['S'], Outcomes['F'], Outcomes['E'], median,
                    worst, BusyGapNs / 1e6, message.c_str());
        std::fflush(stdout);
    }

    std::vector<TTarget> Targets;
    int Requests;
    std::string User;
    std::string Password;
    TNMHTTP Http;
    QTimer Ticker;
    QElapsedTimer Clock;
    qint64 LastTick = 0;
    qint64 IdleGapNs = 0;
    qint64 BusyGapNs = 0;
    bool Measuring = false;
    int Current = -1;
    int Done = 0;
    std::vector<qint64> Times;
    std::map<char, int> Outcomes;
    std::string FirstMessage;
};

QByteArray ManyHeaderLines() {
    QByteArray reply = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 5000; ++i)
        reply += "X-Filler-" + QByteArray::number(i) + ": some value\r\n";
    return reply + "\r\n<html>page</html>";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int requests = 20;
    int exchangeMs = TNMHTTP::kExchangeTimeoutMs;
    std::string user = "root";
    std::string password = "password";
    std::vector<TTarget> targets;
    TRawPeer headers(ManyHeaderLines(), false);
    TRawPeer reset("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>half a pa", true);
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--requests") && i + 1 < args.size()) {
            requests = args[++i].toInt();
        } else if (arg == QLatin1String("--exchange-ms") && i + 1 < args.size()) {
            exchangeMs = args[++i].toInt();
        } else if (arg == QLatin1String("--user") && i + 1 < args.size()) {
            user = args[++i].toStdString();
        } else if (arg == QLatin1String("--password") && i + 1 < args.size()) {
            password = args[++i].toStdString();
        } else if (const qsizetype eq = arg.indexOf(u'='); eq > 0 && !arg.startsWith(u'-')) {
            std::string url = arg.mid(eq + 1).toStdString();
            if (url == "peer:headers")
                url = headers.BaseUrl();
            else if (url == "peer:reset")
                url = reset.BaseUrl();
            targets.push_back({arg.left(eq).toStdString(), FromBaseUrl(url)});
        } else {
            std::fprintf(stderr, "usage: gap [--requests N] [--exchange-ms MS] [--user U] [--password P] "
                                 "NAME=URL|peer:headers|peer:reset ...\n");
            return 64;
        }
    }
    if (requests < 1 || exchangeMs < 1 || targets.empty()) {
        std::fprintf(stderr, "gap: nothing to do\n");
        return 64;
    }
    TGapRun run(std::move(targets), requests, exchangeMs, user, password);
    QTimer::singleShot(0, &run, &TGapRun::Start);
    return app.exec();
}
