#include "loopback_ports.h"

#include "probe/http_prober.h"
#include "probe/probe_round.h"
#include "probe/probe_target.h"
#include "probe/tcp_prober.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace tolvane::test {
namespace {

constexpr int kTimeoutMs = 400;

TProbeTarget Target(const std::string& text) {
    std::string problem;
    std::optional<TProbeTarget> target =
        text.starts_with("http://") ? ParseHttpUrl(text, problem) : ParseProbeTarget(text, problem);
    EXPECT_TRUE(target) << problem;
    return target.value_or(TProbeTarget{});
}

// Runs one round with real sockets and waits for it.
TRoundResult RunRound(TProber& prober, std::vector<TProbeTarget> targets, int needed,
                      int timeoutMs = kTimeoutMs) {
    TProbeRound round(prober, SystemProbeTime());
    std::optional<TRoundResult> result;
    round.Run(std::move(targets), 0, needed, timeoutMs, [&](TRoundResult r) { result = std::move(r); });
    EXPECT_FALSE(result) << "delivered from within Run";
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20'000));
    return result.value_or(TRoundResult{});
}

TProbeAnswer ProbeOnce(TProber& prober, const std::string& target) {
    const TRoundResult round = RunRound(prober, {Target(target)}, 1);
    return round.Attempts.empty() ? TProbeAnswer{} : round.Attempts.front().Answer;
}

std::string Port(std::uint16_t port) {
    return std::to_string(port);
}

TEST(TcpProbe, AnswersOfListeningRefusingAndSilentPorts) {
    TLoopbackPort listening(TLoopbackPort::TKind::Listening);
    TLoopbackPort refusing(TLoopbackPort::TKind::Refusing);
    TLoopbackPort hanging(TLoopbackPort::TKind::Hanging);
    ASSERT_TRUE(hanging.Full);
    struct TCase {
        std::string Target;
        TAnswerKind Kind;
        std::string Message;
    };
    const TCase cases[] = {
        {"127.0.0.1:" + Port(listening.Port), TAnswerKind::Answered, ""},
        // The one name the rule looks up (whichever of its addresses comes first refuses).
        {"localhost:" + Port(refusing.Port), TAnswerKind::Answered, "connection refused"},
        {"127.0.0.1:" + Port(refusing.Port), TAnswerKind::Answered,
         "connection refused"}, // the host is there
        {"127.0.0.1:" + Port(hanging.Port), TAnswerKind::NoAnswer, "no answer within 400 ms"},
    };
    TTcpProber prober;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Target);
        QElapsedTimer clock;
        clock.start();
        const TProbeAnswer answer = ProbeOnce(prober, c.Target);
        EXPECT_EQ(answer.Kind, c.Kind);
        EXPECT_EQ(answer.Message, c.Message);
        if (c.Kind == TAnswerKind::Answered) {
            EXPECT_GT(answer.RttUs, 0);
            EXPECT_LT(answer.RttUs, clock.nsecsElapsed() / 1000 + 1);
        } else {
            // Qt's coarse timer may end up to 5% early, reckoned in whole milliseconds.
            EXPECT_GE(clock.elapsed(), kTimeoutMs - kTimeoutMs / 20 - 1);
        }
    }
}

TEST(TcpProbe, ARoundGoesOnPastASilentTargetAndStopsWhenDecided) {
    TLoopbackPort listening(TLoopbackPort::TKind::Listening);
    TLoopbackPort refusing(TLoopbackPort::TKind::Refusing);
    TLoopbackPort hanging(TLoopbackPort::TKind::Hanging);
    TTcpProber prober;
    const TRoundResult round =
        RunRound(prober,
                 {Target("127.0.0.1:" + Port(hanging.Port)), Target("127.0.0.1:" + Port(listening.Port)),
                  Target("127.0.0.1:" + Port(refusing.Port)), Target("127.0.0.1:" + Port(listening.Port))},
                 2);
    EXPECT_EQ(round.Verdict, TRoundVerdict::Up);
    ASSERT_EQ(round.Attempts.size(), 3u); // the fourth is not needed
    EXPECT_EQ(round.Attempts[0].Answer.Kind, TAnswerKind::NoAnswer);
    EXPECT_EQ(round.Attempts[1].Answer.Kind, TAnswerKind::Answered);
    EXPECT_EQ(round.Attempts[2].Answer.Kind, TAnswerKind::Answered);
}

// Off-machine targets are refused before anything is sent or any name server asked: the
// default public targets among them.
TEST(LoopbackRule, RefusesEveryTargetOffThisMachine) {
    ASSERT_EQ(qgetenv("TOLVANE_LOOPBACK_ONLY"), "1");
    struct TCase {
        std::string Target;
        std::string Message;
    };
    const TCase cases[] = {
        {"1.1.1.1",
         "TOLVANE_LOOPBACK_ONLY=1: the probe target 1.1.1.1 is not a loopback address; nothing was sent"},
        {"[2606:4700:4700::1111]:53",
         "TOLVANE_LOOPBACK_ONLY=1: the probe target 2606:4700:4700::1111 is not a "
         "loopback address; nothing was sent"},
        {"dns.example:443",
         "TOLVANE_LOOPBACK_ONLY=1: the probe target name dns.example is not localhost and is not looked up; "
         "nothing was sent"},
        {"http://network-test.debian.org/nm",
         "TOLVANE_LOOPBACK_ONLY=1: the probe target name network-test.debian.org is not localhost and is not "
         "looked up; nothing was sent"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Target);
        for (const TProbeMethod method : {TProbeMethod::Icmp, TProbeMethod::Tcp, TProbeMethod::Http}) {
            std::unique_ptr<TProber> prober = MakeProber(method);
            TProbeTarget target = Target(c.Target);
            if (target.Port == 0)
                target.Port = 443;
            const TRoundResult round = RunRound(*prober, {target}, 1);
            EXPECT_EQ(round.Verdict, TRoundVerdict::NotProbed);
            ASSERT_EQ(round.Attempts.size(), 1u);
            EXPECT_EQ(round.Attempts[0].Answer.Kind, TAnswerKind::NotProbed);
            EXPECT_EQ(round.Attempts[0].Answer.Message, c.Message);
        }
    }
}

// A check server on loopback: the reply depends on the path; "/hang" never answers.
class TCheckServer : public QObject {
public:
    TCheckServer() {
        connect(&Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = Server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnRead(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        EXPECT_TRUE(Server.listen(QHostAddress::LocalHost));
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(Server.serverPort()) + path;
    }
    QByteArray LastRequest;

private:
    void OnRead(QTcpSocket* socket) {
        QByteArray& data = Pending[socket];
        data += socket->readAll();
        if (!data.contains("\r\n\r\n"))
            return;
        LastRequest = data;
        Pending.erase(socket); // a later socket may come at the same address
        const QByteArray path = LastRequest.split(' ').value(1);
        static const std::map<QByteArray, std::pair<QByteArray, bool>> replies = {
            // path -> (reply, close after it)
            {"/204", {"HTTP/1.0 204 No Content\r\n\r\n", true}},
            {"/online",
             {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nNetworkManager is online\n", true}},
            {"/portal", {"HTTP/1.0 200 OK\r\n\r\n<html><body>Please log in</body></html>", true}},
            {"/empty", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false}}, // and keeps the connection
            {"/portal-open", {"HTTP/1.1 200 OK\r\n\r\n<html><body>Please log in", false}},
            {"/redirect", {"HTTP/1.0 302 Found\r\nLocation: http://login.example/\r\n\r\n", true}},
            {"/garbage", {"hello\r\n", true}},
        };
        const auto reply = replies.find(path);
        if (reply == replies.end())
            return; // "/hang"
        socket->write(reply->second.first);
        if (reply->second.second)
            socket->disconnectFromHost();
    }

    QTcpServer Server;
    std::map<QTcpSocket*, QByteArray> Pending;
};

TEST(HttpProbe, NetworkManagersRuleAgainstALocalServer) {
    TCheckServer server;
    const std::string online = "NetworkManager is online";
    struct TCase {
        std::string Path;
        std::string Expected;
        TAnswerKind Kind;
        std::string Message;
    };
    const TCase cases[] = {
        {"/online", online, TAnswerKind::Answered, "status 200"},
        {"/portal", online, TAnswerKind::LoginPage, "status 200, not the expected reply"},
        {"/portal-open", online, TAnswerKind::LoginPage, "status 200, not the expected reply"},
        {"/204", online, TAnswerKind::LoginPage, "status 204, not the expected reply"},
        {"/204", "", TAnswerKind::Answered, "status 204"},
        {"/empty", "", TAnswerKind::Answered, "status 200"},
        {"/online", "", TAnswerKind::LoginPage, "status 200, not the expected reply"},
        {"/redirect", "", TAnswerKind::LoginPage, "status 302, not the expected reply"},
        {"/garbage", online, TAnswerKind::NoAnswer, "no HTTP reply"},
        {"/hang", online, TAnswerKind::NoAnswer, "no answer within 400 ms"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path + " expecting '" + c.Expected + "'");
        THttpProber prober(c.Expected);
        const TProbeAnswer answer = ProbeOnce(prober, server.Url(c.Path));
        EXPECT_EQ(answer.Kind, c.Kind);
        EXPECT_EQ(answer.Message, c.Message);
    }
    THttpProber prober(online);
    ProbeOnce(prober, server.Url("/online?x=1"));
    EXPECT_TRUE(server.LastRequest.startsWith("GET /online?x=1 HTTP/1.0\r\nHost: 127.0.0.1:"))
        << server.LastRequest.toStdString();
    EXPECT_TRUE(server.LastRequest.contains("\r\nConnection: close\r\n"));
}

TEST(HttpProbe, NoServerIsNoAnswer) {
    TLoopbackPort refusing(TLoopbackPort::TKind::Refusing);
    THttpProber prober("NetworkManager is online");
    const TProbeAnswer answer = ProbeOnce(prober, "http://127.0.0.1:" + Port(refusing.Port) + "/");
    EXPECT_EQ(answer.Kind, TAnswerKind::NoAnswer);
    EXPECT_EQ(answer.Message, "no connection: Connection refused");
}

} // namespace
} // namespace tolvane::test
