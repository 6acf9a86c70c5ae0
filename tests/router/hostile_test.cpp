#include "test_peer.h"

#include "router/nmhttp.h"
#include "router/requests.h"
#include "sim/sim_process.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

#include <functional>
#include <memory>

namespace tolvane::test {
namespace {

constexpr int kTickMs = 5;

// A router that misbehaves while it answers: it may send its reply a byte at a time, follow
// it with endless filler as fast as the client takes it, and end with a close, a reset or
// nothing at all. It answers only once Release() is called, so the test decides how long the
// request stays in flight.
struct THostileScript {
    QByteArray Head;
    qint64 FillerBytes = 0; // after Head, written as the client takes them
    int TrickleMs = 0;      // one byte of Head every TrickleMs; 0 sends it at once
    enum class TEnd { Close, Reset, StayOpen } End = TEnd::Close;
};

class THostilePeer : public QObject {
public:
    explicit THostilePeer(THostileScript script) : Script(std::move(script)) {
        connect(&Server, &QTcpServer::newConnection, this, &THostilePeer::OnNewConnection);
        connect(&TrickleTimer, &QTimer::timeout, this, &THostilePeer::TrickleOne);
        if (!Server.listen(QHostAddress::LocalHost))
            ADD_FAILURE() << "hostile peer cannot listen: " << Server.errorString().toStdString();
    }

    TRouterAddress Address() const {
        return TRouterAddress::Parse("127.0.0.1:" + std::to_string(Server.serverPort()));
    }
    qint64 Sent() const { return SentBytes; }
    bool ClientGone() const { return Gone; }

    void Release() {
        Released = true;
        MaybeStart();
    }

private:
    void OnNewConnection() {
        while (QTcpSocket* socket = Server.nextPendingConnection()) {
            Socket = socket;
            connect(socket, &QTcpSocket::readyRead, this, [this] {
                Request += Socket->readAll();
                MaybeStart();
            });
            connect(socket, &QTcpSocket::bytesWritten, this, &THostilePeer::Pump);
            connect(socket, &QTcpSocket::disconnected, this, [this] { Gone = true; });
            connect(socket, &QTcpSocket::errorOccurred, this, [this] { Gone = true; });
        }
    }

    void MaybeStart() {
        if (Started || !Released || !Socket || !Request.contains("\r\n\r\n"))
            return;
        Started = true;
        Pending = Script.Head;
        if (Script.TrickleMs > 0)
            TrickleTimer.start(Script.TrickleMs);
        else
            Pump();
    }

    void TrickleOne() {
        if (Gone || Pending.isEmpty()) {
            TrickleTimer.stop();
            End();
            return;
        }
        Write(Pending.left(1));
        Pending.remove(0, 1);
    }

    // Keeps a little queued in the socket, never the whole filler in memory.
    void Pump() {
        if (!Started || Gone || TrickleTimer.isActive() || Ended)
            return;
        while (Socket->bytesToWrite() < 256 * 1024 && (!Pending.isEmpty() || FillerLeft() > 0)) {
            if (!Pending.isEmpty()) {
                Write(Pending);
                Pending.clear();
            } else {
                const QByteArray filler(static_cast<qsizetype>(std::min<qint64>(FillerLeft(), 64 * 1024)),
                                        'x');
                FillerSent += filler.size();
                Write(filler);
            }
            if (Gone)
                return;
        }
        if (Pending.isEmpty() && FillerLeft() == 0 && Socket->bytesToWrite() == 0)
            End();
    }

    qint64 FillerLeft() const { return Script.FillerBytes - FillerSent; }

    void Write(const QByteArray& bytes) {
        if (Socket->write(bytes) > 0)
            SentBytes += bytes.size();
    }

    void End() {
        if (Ended || Gone)
            return;
        Ended = true;
        if (Script.End == THostileScript::TEnd::Reset) {
            Socket->flush();
            const linger hard{1, 0};
            ::setsockopt(static_cast<int>(Socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard);
            Socket->abort();
        } else if (Script.End == THostileScript::TEnd::Close) {
            Socket->disconnectFromHost();
        }
    }

    THostileScript Script;
    QTcpServer Server;
    QPointer<QTcpSocket> Socket;
    QTimer TrickleTimer;
    QByteArray Request;
    QByteArray Pending;
    qint64 FillerSent = 0;
    qint64 SentBytes = 0;
    bool Released = false;
    bool Started = false;
    bool Ended = false;
    bool Gone = false;
};

QByteArray ManyHeaderLines(int count) {
    QByteArray head = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < count; ++i)
        head += "X-Filler-" + QByteArray::number(i) + ": some value\r\n";
    return head + "\r\n";
}

struct THostileCase {
    const char* Name;
    THostileScript Script;
    int ExchangeMs;   // the bound for this case
    char Kind;        // 'S'uccess, 'F'ailure or 'E'rror
    std::string Text; // the body of a success, part of the message of an error
};

void PrintTo(const THostileCase& c, std::ostream* os) {
    *os << c.Name;
}

// Each request runs with a short timer ticking beside it; the peer answers only after the
// timer has ticked a few times while the request was in flight, so the ticks show that the
// event loop went on serving while the client waited.
class HostileTest : public TInTempDir {
protected:
    TNMHTTP Http;
    TRecorder Rec;
    QTimer Ticker;
    int BusyTicks = 0;

    void Run(const TRouterAddress& router, const std::function<void()>& releaseAfterTicks) {
        BusyTicks = 0;
        Ticker.setInterval(kTickMs);
        QObject::connect(&Ticker, &QTimer::timeout, &Ticker, [this, releaseAfterTicks] {
            if (!Http.Busy())
                return;
            if (++BusyTicks == 3 && releaseAfterTicks)
                releaseAfterTicks();
        });
        Ticker.start();
        SendCheckRequest(Http, router, "root", "secret", nullptr, Rec.Handlers());
        EXPECT_TRUE(Rec.Entries.empty()); // nothing here may end before the event loop runs
        ASSERT_TRUE(Rec.Wait());
        Ticker.stop();
        Ticker.disconnect();
        Rec.Settle();
        ASSERT_EQ(Rec.Entries.size(), 1u);
        EXPECT_FALSE(Http.Busy());
    }

    void ExpectOutcome(char kind, const std::string& text) {
        ASSERT_EQ(Rec.Entries.size(), 1u);
        const TRecorder::TEntry& entry = Rec.Entries[0];
        EXPECT_EQ(entry.Kind, kind) << entry.Text.substr(0, 200);
        if (kind == 'S') {
            EXPECT_EQ(entry.Text, text);
        } else if (kind == 'E') {
            EXPECT_NE(entry.Text.find(text), std::string::npos) << entry.Text;
        }
    }

    // The same client serves an ordinary router right after.
    void ExpectNextCheckWorks() {
        TTestPeer good({"HTTP/1.0 200 OK\r\n\r\n<html>next</html>"});
        Rec.Entries.clear();
        SendCheckRequest(Http, good.Address(), "root", "secret", nullptr, Rec.Handlers());
        ASSERT_TRUE(Rec.Wait());
        Rec.Settle();
        ASSERT_EQ(Rec.Entries.size(), 1u);
        EXPECT_EQ(Rec.Entries[0].Kind, 'S') << Rec.Entries[0].Text;
        EXPECT_EQ(Rec.Entries[0].Text, "<html>next</html>");
    }
};

class HostilePeerTest : public HostileTest, public ::testing::WithParamInterface<THostileCase> {};

TEST_P(HostilePeerTest, EndsWithinItsBoundAndTheNextCheckWorks) {
    const THostileCase& c = GetParam();
    Http.SetBounds(5000, c.ExchangeMs);
    THostilePeer peer(c.Script);
    Run(peer.Address(), [&peer] { peer.Release(); });
    ExpectOutcome(c.Kind, c.Text);
    EXPECT_GE(BusyTicks, 3);
    ExpectNextCheckWorks();
}

using TEnd = THostileScript::TEnd;
const QByteArray kHead = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Routers, HostilePeerTest,
    ::testing::Values(
        THostileCase{"NeverCloses",
                     {kHead + "<html>page</html>", 0, 0, TEnd::StayOpen},
                     1000,
                     'E',
                     "did not complete its reply within 1 s"},
        THostileCase{
            "NeverAnswers", {{}, 0, 0, TEnd::StayOpen}, 1000, 'E', "did not complete its reply within"},
        THostileCase{"TricklesAByteASecond",
                     {kHead + "<html>page</html>", 0, 1000, TEnd::Close},
                     2500,
                     'E',
                     "did not complete its reply within 2500 ms"},
        THostileCase{"TricklesButCompletes",
                     {kHead + "<html>page</html>", 0, 2, TEnd::Close},
                     20000,
                     'S',
                     "<html>page</html>"},
        THostileCase{"HundredsOfMegabytes",
                     {kHead, 300LL << 20, 0, TEnd::Close},
                     20000,
                     'E',
                     "larger than 1048576 bytes"},
        THostileCase{"HeaderLineLongerThanTheCap",
                     {"HTTP/1.0 200 OK\r\nX-Long: ", 2LL << 20, 0, TEnd::Close},
                     20000,
                     'E',
                     "larger than 1048576 bytes"},
        THostileCase{"ThousandsOfHeaderLines",
                     {ManyHeaderLines(5000) + "body", 0, 0, TEnd::Close},
                     20000,
                     'S',
                     "body"},
        THostileCase{"GarbageStatusLine",
                     {QByteArray("\x01\xff garbage\x00\r\n\r\nbody", 19), 0, 0, TEnd::Close},
                     20000,
                     'S',
                     "body"},
        THostileCase{
            "NoStatusLine", {"Content-Type: text/html\r\n\r\nbody", 0, 0, TEnd::Close}, 20000, 'S', "body"},
        THostileCase{"NoLineEndAtAll", {QByteArray(5000, '\x82'), 0, 0, TEnd::Close}, 20000, 'S', ""},
        THostileCase{"ResetInTheMiddleOfTheBody",
                     {kHead + "<html>half a pa", 0, 0, TEnd::Reset},
                     20000,
                     'E',
                     "the router reset the connection"},
        THostileCase{"ResetInTheMiddleOfTheHeader",
                     {"HTTP/1.0 200 OK\r\nCont", 0, 0, TEnd::Reset},
                     20000,
                     'E',
                     "the router reset the connection"},
        THostileCase{"ErrorStatusThenFiller",
                     {"HTTP/1.0 500 Oops\r\n\r\n", 100 * 1024, 0, TEnd::Close},
                     20000,
                     'F',
                     ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HostileTest, HugeReplyIsCutOffAndTheClientStopsReading) {
    Http.SetBounds(5000, 20000);
    THostilePeer peer({kHead, 300LL << 20, 0, TEnd::Close});
    Run(peer.Address(), [&peer] { peer.Release(); });
    ExpectOutcome('E', "larger than 1048576 bytes");
    // The client dropped the connection instead of reading on: the peer notices it, having
    // sent only what the cap and the socket buffers took.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.ClientGone(); }, kWaitMs));
    EXPECT_LT(peer.Sent(), 64LL << 20);
}

TEST_F(HostileTest, HeaderFileHoldsThousandsOfHeaderLines) {
    Http.SetBounds(5000, 20000);
    const QByteArray head = ManyHeaderLines(5000);
    THostilePeer peer({head + "body", 0, 0, TEnd::Close});
    Run(peer.Address(), [&peer] { peer.Release(); });
    ExpectOutcome('S', "body");
    EXPECT_EQ(ReadAll(Path("header.txt")), head);
}

// A text that is no host name passes the loopback rule and fails in the lookup itself, which
// asks no name server for it. The failure arrives through the event loop.
TEST_F(HostileTest, NameThatDoesNotResolveIsAnError) {
    Http.SetBounds(5000, 20000);
    Run(TRouterAddress::Parse("no-such-host..localhost"), {});
    ExpectOutcome('E', "The router name no-such-host..localhost could not be resolved");
    ExpectNextCheckWorks();
}

// The simulator's misbehaviour options, each against a simulator of its own; the delay
// keeps every request in flight while the timer ticks.
struct TSimCase {
    const char* Name;
    QStringList Options;
    int ExchangeMs;
    char Kind;
    std::string Text; // part of the body of a success, part of the message of an error
};

void PrintTo(const TSimCase& c, std::ostream* os) {
    *os << c.Name;
}

class HostileSimTest : public HostileTest, public ::testing::WithParamInterface<TSimCase> {};

TEST_P(HostileSimTest, EndsWithinItsBoundAndTheNextCheckWorks) {
    const TSimCase& c = GetParam();
    TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start(c.Options + QStringList{"--user", "root", "--password", "secret", "--delay", "300"},
                          &error))
        << error.toStdString();
    Http.SetBounds(5000, c.ExchangeMs);
    Run(TRouterAddress::Parse(sim.Address().toStdString()), {});
    ASSERT_EQ(Rec.Entries.size(), 1u);
    const TRecorder::TEntry& entry = Rec.Entries[0];
    EXPECT_EQ(entry.Kind, c.Kind) << entry.Text.substr(0, 200);
    EXPECT_NE(entry.Text.find(c.Text), std::string::npos) << entry.Text.substr(0, 200);
    EXPECT_GE(BusyTicks, 1);
    ExpectNextCheckWorks();
}

const std::string kPageMark = "</html>";

INSTANTIATE_TEST_SUITE_P(
    Simulator, HostileSimTest,
    ::testing::Values(
        TSimCase{"Normal", {}, 20000, 'S', kPageMark},
        TSimCase{"NeverClose", {"--never-close"}, 1500, 'E', "did not complete its reply within"},
        TSimCase{"NoReply", {"--no-reply"}, 1500, 'E', "did not complete its reply within"},
        TSimCase{"TrickleAByteASecond", {"--trickle=1"}, 2500, 'E', "did not complete its reply within"},
        TSimCase{"TrickleFastEnough", {"--trickle=50000"}, 20000, 'S', kPageMark},
        TSimCase{"HugeBody", {"--huge-body", "300"}, 20000, 'E', "larger than 1048576 bytes"},
        TSimCase{"GarbageStatus", {"--garbage-status"}, 20000, 'S', kPageMark},
        TSimCase{"CloseWithoutReply", {"--close-without-reply"}, 20000, 'S', ""},
        TSimCase{"WrongContentLength", {"--wrong-content-length"}, 20000, 'S', kPageMark},
        TSimCase{"ServerError", {"--status", "500"}, 20000, 'F', ""}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace tolvane::test
