#include "test_peer.h"

#include "core/cp932.h"
#include "core/error.h"
#include "router/host_lookup.h"
#include "router/nmhttp.h"
#include "router/requests.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace tolvane::test {
namespace {

const QByteArray kAcceptLines =
    "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
const QByteArray kOkReply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>page</html>";

// Answers name lookups in place of the system: the n-th lookup gets the n-th list of address
// texts (the last list once they run out). Held, it keeps every answer back until Release().
// The state is shared with the lookup threads, which may outlive the test.
class TStandInResolver {
public:
    explicit TStandInResolver(std::vector<std::vector<std::string>> answers, bool held = false)
        : State(std::make_shared<TState>()) {
        State->Answers = std::move(answers);
        State->Held = held;
        SetHostResolver([state = State](const std::string&) {
            std::unique_lock lock(state->Mutex);
            const std::vector<std::string>& texts =
                state->Answers[std::min(state->Asked++, state->Answers.size() - 1)];
            state->Changed.wait(lock, [&] { return !state->Held; });
            TLookupResult result;
            for (const std::string& text : texts)
                result.Addresses.push_back(*(text.find(':') == std::string::npos
                                                 ? TIpAddress::FromIpv4Text(text)
                                                 : TIpAddress::FromIpv6Text(text)));
            ++state->Answered;
            return result;
        });
    }
    ~TStandInResolver() {
        Release();
        SetHostResolver({});
    }

    void Release() {
        const std::lock_guard lock(State->Mutex);
        State->Held = false;
        State->Changed.notify_all();
    }
    bool WaitAsked(std::size_t count) {
        return QTest::qWaitFor([&] { return Read(&TState::Asked) >= count; }, kWaitMs);
    }
    // Then lets the answers reach the event loop, to show what they do there.
    bool WaitAnswered(std::size_t count) {
        const bool answered = QTest::qWaitFor([&] { return Read(&TState::Answered) >= count; }, kWaitMs);
        QTest::qWait(100);
        return answered;
    }

private:
    struct TState {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::vector<std::vector<std::string>> Answers;
        bool Held = false;
        std::size_t Asked = 0;
        std::size_t Answered = 0;
    };
    std::size_t Read(std::size_t TState::*counter) {
        const std::lock_guard lock(State->Mutex);
        return State.get()->*counter;
    }
    std::shared_ptr<TState> State;
};

TRouterAddress Localhost(const TTestPeer& peer) {
    return TRouterAddress::Parse("localhost:" + std::to_string(peer.Port()));
}

class NmhttpTest : public TInTempDir {
protected:
    TNMHTTP Http;
    TRecorder Rec;

    // Runs one check request against the peer and waits for its outcome.
    void Check(TTestPeer& peer, const std::string& user = "root", const std::string& password = "secret") {
        SendCheckRequest(Http, peer.Address(), user, password, nullptr, Rec.Handlers());
        ASSERT_TRUE(Rec.Wait());
        Rec.Settle();
        ASSERT_EQ(Rec.Entries.size(), 1u);
    }
    void ExpectError(const std::string& part) {
        ASSERT_EQ(Rec.Entries.size(), 1u);
        EXPECT_EQ(Rec.Entries[0].Kind, 'E');
        EXPECT_NE(Rec.Entries[0].Text.find(part), std::string::npos) << Rec.Entries[0].Text;
    }
};

TEST_F(NmhttpTest, CheckRequestSendsExactBytesWithCredentialsAndHostWithoutPort) {
    TTestPeer peer({kOkReply});
    Check(peer, "root", Utf8ToCp932("パス"));
    EXPECT_EQ(peer.Received(), "GET /diag/line.cgi HTTP/1.0\r\n"
                               "Host: 127.0.0.1\r\n" +
                                   kAcceptLines +
                                   "Authorization: Basic cm9vdDqDcINY\r\n"
                                   "Content-type: application/x-www-form-urlencoded\r\n"
                                   "\r\n");
    EXPECT_EQ(Rec.Entries[0].Kind, 'S');
    EXPECT_EQ(Rec.Entries[0].Cmd, CmdGet);
    EXPECT_EQ(Rec.Entries[0].Text, "<html>page</html>");
    EXPECT_EQ(Http.Body, "<html>page</html>");
    EXPECT_FALSE(Http.Busy());
}

TEST_F(NmhttpTest, NoAuthorizationUnlessBothCredentialsAreGiven) {
    const std::pair<std::string, std::string> cases[] = {{"root", ""}, {"", "secret"}, {"", ""}};
    for (const auto& [user, password] : cases) {
        TTestPeer peer({"HTTP/1.0 401 Unauthorized\r\n\r\n"});
        Rec.Entries.clear();
        Check(peer, user, password);
        EXPECT_FALSE(peer.Received().contains("Authorization")) << user << ":" << password;
        EXPECT_TRUE(peer.Received().contains("Content-type: application/x-www-form-urlencoded\r\n\r\n"));
        // 401 is a failure event with the command code, not an error.
        EXPECT_EQ(Rec.Entries[0].Kind, 'F');
        EXPECT_EQ(Rec.Entries[0].Cmd, CmdGet);
    }
}

TEST_F(NmhttpTest, PostRequestsSendContentLengthAndTheBodyFile) {
    struct TCase {
        bool Connect;
        QByteArray Length;
        QByteArray Body;
    };
    const TCase cases[] = {{true, "28", "SEL_CONNECT=1&CONNECT=TRUE\r\n"},
                           {false, "17", "DISCONNECT=TRUE\r\n"}};
    for (const TCase& c : cases) {
        TTestPeer peer({"HTTP/1.0 200 OK\r\n\r\n"});
        Rec.Entries.clear();
        const QString bodyFile = Path("http1.tmp");
        if (c.Connect)
            SendConnectRequest(Http, peer.Address(), "root", "secret", bodyFile, nullptr, Rec.Handlers());
        else
            SendDisconnectRequest(Http, peer.Address(), "root", "secret", bodyFile, nullptr, Rec.Handlers());
        ASSERT_TRUE(Rec.Wait());
        EXPECT_EQ(peer.Received(), "POST /diag/line.cgi HTTP/1.0\r\n"
                                   "Host: 127.0.0.1\r\n" +
                                       kAcceptLines +
                                       "Authorization: Basic cm9vdDpzZWNyZXQ=\r\n"
                                       "Content-type: application/x-www-form-urlencoded\r\n"
                                       "Content-Length: " +
                                       c.Length + "\r\n\r\n" + c.Body);
        ASSERT_EQ(Rec.Entries.size(), 1u);
        EXPECT_EQ(Rec.Entries[0].Kind, 'S');
        EXPECT_EQ(Rec.Entries[0].Cmd, CmdPost);
    }
}

TEST_F(NmhttpTest, PostSuccessDeletesTheBodyFileBeforeTheReaction) {
    TTestPeer peer({"HTTP/1.0 200 OK\r\n\r\n"});
    const QString bodyFile = Path("http1.tmp");
    bool existedInReaction = true;
    TResultHandlers handlers = Rec.Handlers();
    handlers.OnSuccess = [&](int cmd, const std::string& body) {
        existedInReaction = QFileInfo::exists(bodyFile);
        Rec.Entries.push_back({'S', cmd, body});
    };
    SendConnectRequest(Http, peer.Address(), "root", "secret", bodyFile, nullptr, handlers);
    ASSERT_TRUE(QFileInfo::exists(bodyFile)); // written before anything is sent
    ASSERT_TRUE(Rec.Wait());
    EXPECT_EQ(Rec.Entries[0].Kind, 'S');
    EXPECT_FALSE(existedInReaction);
    EXPECT_FALSE(QFileInfo::exists(bodyFile));
}

TEST_F(NmhttpTest, PostFailureAndErrorLeaveTheBodyFile) {
    const QString bodyFile = Path("http1.tmp");
    {
        TTestPeer peer({"HTTP/1.0 500 Internal Server Error\r\n\r\noops"});
        SendConnectRequest(Http, peer.Address(), "root", "secret", bodyFile, nullptr, Rec.Handlers());
        ASSERT_TRUE(Rec.Wait());
        EXPECT_EQ(Rec.Entries[0].Kind, 'F');
        EXPECT_EQ(Rec.Entries[0].Cmd, CmdPost);
        EXPECT_EQ(ReadAll(bodyFile), "SEL_CONNECT=1&CONNECT=TRUE\r\n");
    }
    Rec.Entries.clear();
    TTestPeer peer({"HTTP/1.0 302 Found\r\n\r\n"}); // an error
    SendDisconnectRequest(Http, peer.Address(), "root", "secret", bodyFile, nullptr, Rec.Handlers());
    ASSERT_TRUE(Rec.Wait());
    EXPECT_EQ(Rec.Entries[0].Kind, 'E');
    EXPECT_EQ(ReadAll(bodyFile), "DISCONNECT=TRUE\r\n");
}

struct TReplyCase {
    const char* Name;
    QByteArray Reply;
    char Kind;
    std::string Text; // body for a success, part of the message for an error
};

class NmhttpReplyTest : public NmhttpTest, public ::testing::WithParamInterface<TReplyCase> {};

TEST_P(NmhttpReplyTest, OutcomeFollowsTheStatus) {
    const TReplyCase& c = GetParam();
    TTestPeer peer({c.Reply});
    Check(peer);
    EXPECT_EQ(Rec.Entries[0].Kind, c.Kind) << Rec.Entries[0].Text;
    if (c.Kind == 'S') {
        EXPECT_EQ(Rec.Entries[0].Cmd, CmdGet);
        EXPECT_EQ(Rec.Entries[0].Text, c.Text);
    } else if (c.Kind == 'F') {
        EXPECT_EQ(Rec.Entries[0].Cmd, CmdGet);
    } else {
        EXPECT_NE(Rec.Entries[0].Text.find(c.Text), std::string::npos) << Rec.Entries[0].Text;
    }
    EXPECT_FALSE(Http.Busy());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, NmhttpReplyTest,
    ::testing::Values(TReplyCase{"Ok", "HTTP/1.0 200 OK\r\n\r\nbody", 'S', "body"},
                      TReplyCase{"BodyReadToCloseWhateverContentLengthSays",
                                 "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789abcdefghij", 'S',
                                 "0123456789abcdefghij"},
                      TReplyCase{"ClosedWithoutAByte", "", 'S', ""},
                      TReplyCase{"StatusNotANumber", "HTTP/1.0 abc OK\r\n\r\nx", 'S', "x"},
                      TReplyCase{"Continue", "HTTP/1.0 100 Continue\r\n\r\nx", 'S', "x"},
                      TReplyCase{"LastSuccess", "HTTP/1.0 298 X\r\n\r\nx", 'S', "x"},
                      TReplyCase{"CrLfInsideTheBodyStaysInIt", "HTTP/1.0 200 OK\r\n\r\n\r\nline\r\n\r\n", 'S',
                                 "\r\nline\r\n\r\n"},
                      TReplyCase{"BinaryBody", QByteArray("HTTP/1.0 200 OK\r\n\r\n\x00\x82\xa0\xff", 23), 'S',
                                 std::string("\x00\x82\xa0\xff", 4)},
                      TReplyCase{"Unauthorized", "HTTP/1.0 401 Unauthorized\r\n\r\n", 'F', ""},
                      TReplyCase{"NotFound", "HTTP/1.0 404 Not Found\r\n\r\n", 'F', ""},
                      TReplyCase{"ServerError", "HTTP/1.1 500 Internal Server Error\r\n\r\n", 'F', ""},
                      TReplyCase{"Status299", "HTTP/1.0 299 X\r\n\r\n", 'E', "redirection"},
                      TReplyCase{"Found", "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.2/\r\n\r\n", 'E',
                                 "redirection"},
                      TReplyCase{"Status399", "HTTP/1.0 399 X\r\n\r\n", 'E', "redirection"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(NmhttpTest, ResetByTheRouterIsAnError) {
    for (const QByteArray& sent : {QByteArray("HTTP/1.0 200 OK\r\n\r\npart of the page"), QByteArray()}) {
        TTestPeer peer({sent, true, true});
        Rec.Entries.clear();
        Check(peer);
        ExpectError("the router reset the connection");
    }
}

TEST_F(NmhttpTest, HeaderFileHoldsStatusAndHeaderLinesAsReceived) {
    const QByteArray cases[] = {
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nServer: x\r\n\r\n",
        "HTTP/1.0 200 OK\nContent-Type: text/html\n\n",
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\n\r\n",
    };
    for (const QByteArray& header : cases) {
        TTestPeer peer({header + "body\r\nmore\n\n"});
        Rec.Entries.clear();
        Check(peer);
        EXPECT_EQ(Rec.Entries[0].Kind, 'S');
        EXPECT_EQ(Rec.Entries[0].Text, "body\r\nmore\n\n");
        EXPECT_EQ(ReadAll(Path("header.txt")), header);
    }
}

TEST_F(NmhttpTest, HeaderFileIsCreatedAnewAndEmptyWhenNothingComes) {
    WriteFile(Path("header.txt"), "old header of an earlier reply\r\n\r\n");
    TTestPeer peer({""});
    Check(peer);
    EXPECT_EQ(Rec.Entries[0].Kind, 'S');
    EXPECT_EQ(Rec.Entries[0].Text, "");
    EXPECT_TRUE(QFileInfo::exists(Path("header.txt")));
    EXPECT_EQ(ReadAll(Path("header.txt")), "");
}

TEST_F(NmhttpTest, HeaderCutOffByTheCloseIsKept) {
    TTestPeer peer({"HTTP/1.0 404 Not Found\r\nServer: x"});
    Check(peer);
    EXPECT_EQ(Rec.Entries[0].Kind, 'F');
    EXPECT_EQ(ReadAll(Path("header.txt")), "HTTP/1.0 404 Not Found\r\nServer: x");
}

// Nothing reads the reply header file: a check still gives the router's answer without it, and
// the failure is said once, until a header file has been written again.
TEST_F(NmhttpTest, HeaderFileThatCannotBeCreatedLeavesTheRequestItsOutcome) {
    QSignalSpy failed(&Http, &TNMHTTP::HeaderFileFailed);
    const auto checkWithHeader = [&](const QString& header) {
        Http.Header = header;
        Rec.Entries.clear();
        TTestPeer peer({kOkReply});
        Check(peer);
        EXPECT_EQ(Rec.Entries[0].Kind, 'S');
        EXPECT_EQ(Rec.Entries[0].Text, "<html>page</html>");
    };
    checkWithHeader(QStringLiteral("missing-folder/header.txt"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(), Path("missing-folder/header.txt"));
    EXPECT_EQ(failed[0][1].toInt(), ENOENT);
    checkWithHeader(QStringLiteral("missing-folder/header.txt"));
    EXPECT_EQ(failed.size(), 1);
    checkWithHeader(QStringLiteral("header.txt"));
    EXPECT_EQ(ReadAll(Path("header.txt")), "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n");
    checkWithHeader(QStringLiteral("missing-folder/header.txt"));
    EXPECT_EQ(failed.size(), 2);
}

TEST_F(NmhttpTest, ReplyCap) {
    const QByteArray head = "HTTP/1.0 200 OK\r\n\r\n";
    {
        TTestPeer peer({head + QByteArray(TNMHTTP::kMaxReplyBytes - head.size(), 'x')});
        Check(peer);
        EXPECT_EQ(Rec.Entries[0].Kind, 'S');
        EXPECT_EQ(Rec.Entries[0].Text.size(),
                  static_cast<std::size_t>(TNMHTTP::kMaxReplyBytes - head.size()));
    }
    Rec.Entries.clear();
    TTestPeer peer({head + QByteArray(TNMHTTP::kMaxReplyBytes - head.size() + 1, 'x')});
    Check(peer);
    ExpectError("larger than 1048576 bytes");
}

TEST_F(NmhttpTest, ErrorsFoundBeforeAnyIoAreDeliveredBeforeTheCallReturns) {
    TTestPeer peer;
    const std::string port = std::to_string(peer.Port());
    struct TCase {
        std::string Url;
        std::string Message;
    };
    const TCase cases[] = {
        {"http://127.0.0.1:80a/diag/line.cgi",
         "The port \"80a\" in the router address is not a whole number"},
        {"http://127.0.0.1:/diag/line.cgi", "is not a whole number"},
        {"http://127.0.0.1:0/diag/line.cgi", "out of range"},
        {"http://127.0.0.1:70000/diag/line.cgi", "out of range"},
        {"http:///diag/line.cgi", "no host"},
        {"http://:" + port + "/diag/line.cgi", "no host"},
        {"ftp://127.0.0.1/diag/line.cgi", "does not begin with \"http://\""},
        {"http://127.0.0.1:" + port + "/x\r\nX-Injected: 1/diag/line.cgi", "control characters"},
        {"http://203.0.113.1/diag/line.cgi",
         "TOLVANE_LOOPBACK_ONLY=1: the router address 203.0.113.1 is not"},
        {"http://192.168.0.1:" + port + "/diag/line.cgi",
         "TOLVANE_LOOPBACK_ONLY=1: the router address 192.168.0.1"},
        {"http://router.example/diag/line.cgi",
         "TOLVANE_LOOPBACK_ONLY=1: the router name router.example is not"},
        // Would go to the system's name servers, like any name but localhost itself.
        {"http://router.localhost:" + port + "/diag/line.cgi",
         "TOLVANE_LOOPBACK_ONLY=1: the router name router.localhost is not"},
        // Messages are UTF-8: a host in CP932 is shown as the user wrote it.
        {"http://" + Utf8ToCp932("ルーター") + "/diag/line.cgi",
         "TOLVANE_LOOPBACK_ONLY=1: the router name ルーター is not"},
        {"http://" + Utf8ToCp932("ルーター:八") + "/diag/line.cgi", "The port \"八\" in the router address"},
    };
    for (const TCase& c : cases) {
        Rec.Entries.clear();
        Http.Get(c.Url, {}, nullptr, Rec.Handlers());
        ASSERT_EQ(Rec.Entries.size(), 1u) << c.Url;
        EXPECT_EQ(Rec.Entries[0].Kind, 'E');
        EXPECT_NE(Rec.Entries[0].Text.find(c.Message), std::string::npos) << Rec.Entries[0].Text;
        EXPECT_FALSE(Http.Busy());
    }
    Rec.Settle();
    EXPECT_EQ(peer.Connections(), 0);
    EXPECT_FALSE(QFileInfo::exists(Path("header.txt")));

    // A POST whose body file cannot be opened sends nothing either.
    Rec.Entries.clear();
    Http.Post(peer.BaseUrl() + "diag/line.cgi", {}, Path("no-such-body.tmp"), nullptr, Rec.Handlers());
    ASSERT_EQ(Rec.Entries.size(), 1u);
    EXPECT_NE(Rec.Entries[0].Text.find("Cannot open the request body file"), std::string::npos);
    Rec.Settle();
    EXPECT_EQ(peer.Connections(), 0);
}

// A bracketed IPv6 literal is connected to as it is, and the Host line keeps its brackets.
TEST_F(NmhttpTest, BracketedIpv6LiteralIsConnected) {
    if (QTcpServer probe; !probe.listen(QHostAddress::LocalHostIPv6))
        GTEST_SKIP() << "no IPv6 loopback here";
    TTestPeer peer({kOkReply}, QHostAddress::LocalHostIPv6);
    const TRouterAddress router = TRouterAddress::Parse(" [::1]:" + std::to_string(peer.Port()) + " ");
    SendCheckRequest(Http, router, "root", "secret", nullptr, Rec.Handlers());
    ASSERT_TRUE(Rec.Wait());
    ASSERT_EQ(Rec.Entries.size(), 1u);
    EXPECT_EQ(Rec.Entries[0].Kind, 'S') << Rec.Entries[0].Text;
    EXPECT_TRUE(peer.Received().startsWith("GET /diag/line.cgi HTTP/1.0\r\nHost: [::1]\r\nAccept: "))
        << peer.Received().toStdString();
}

TEST_F(NmhttpTest, LocalhostIsLookedUpAndConnected) {
    TTestPeer peer({kOkReply});
    SendCheckRequest(Http, TRouterAddress::Parse("localhost:" + std::to_string(peer.Port())), "root",
                     "secret", nullptr, Rec.Handlers());
    EXPECT_TRUE(Rec.Entries.empty()); // the lookup runs in the event loop
    ASSERT_TRUE(Rec.Wait());
    EXPECT_EQ(Rec.Entries[0].Kind, 'S') << Rec.Entries[0].Text;
    EXPECT_TRUE(peer.Received().startsWith("GET /diag/line.cgi HTTP/1.0\r\nHost: localhost\r\n"));
}

// IPv4 first, whatever order the lookup gave; an address that refuses passes to the next.
TEST_F(NmhttpTest, LookedUpAddressesAreTriedIpv4FirstUntilOneAccepts) {
    TTestPeer peer({kOkReply});
    // Would take a connection and never answer, were it tried first.
    QTcpServer ipv6;
    if (!ipv6.listen(QHostAddress::LocalHostIPv6, peer.Port()))
        GTEST_SKIP() << "no IPv6 loopback here";
    TStandInResolver resolver({{"::1", "127.0.0.2", "127.0.0.1"}}); // nothing listens on 127.0.0.2
    Http.SetBounds(5000, 3000);
    SendCheckRequest(Http, Localhost(peer), "root", "secret", nullptr, Rec.Handlers());
    ASSERT_TRUE(Rec.Wait());
    Rec.Settle();
    ASSERT_EQ(Rec.Entries.size(), 1u);
    EXPECT_EQ(Rec.Entries[0].Kind, 'S') << Rec.Entries[0].Text;
    EXPECT_EQ(peer.Connections(), 1);
    EXPECT_FALSE(ipv6.hasPendingConnections());
}

TEST_F(NmhttpTest, NameResolvingOffThisMachineIsRefusedUnderTheLoopbackRule) {
    const struct {
        std::vector<std::string> Addresses;
        std::string Shown;
    } cases[] = {
        {{"127.0.0.1", "203.0.113.9"}, "203.0.113.9"},
        {{"::1", "::ffff:203.0.113.9"}, "::ffff:203.0.113.9"},
        {{"fe80::1%1"}, "fe80::1%1"},
    };
    TTestPeer peer({kOkReply});
    for (const auto& c : cases) {
        TStandInResolver resolver({c.Addresses});
        Rec.Entries.clear();
        SendCheckRequest(Http, Localhost(peer), "root", "secret", nullptr, Rec.Handlers());
        ASSERT_TRUE(Rec.Wait());
        Rec.Settle();
        ExpectError("TOLVANE_LOOPBACK_ONLY=1: the router name localhost resolves to " + c.Shown +
                    ", which is not a loopback address");
    }
    EXPECT_EQ(peer.Connections(), 0);
}

// A lookup still running when its exchange ends answers into nothing: not into the next
// exchange, whose own lookup is running by then too.
TEST_F(NmhttpTest, LookupOutlivingItsExchangeIsIgnored) {
    TTestPeer peer({kOkReply});
    TStandInResolver resolver({{"127.0.0.2"}, {"127.0.0.1"}}, true);
    Http.SetBounds(300, 20000);
    SendCheckRequest(Http, Localhost(peer), "root", "secret", nullptr, Rec.Handlers());
    ASSERT_TRUE(Rec.Wait());
    ExpectError("No connection to the router at localhost:" + std::to_string(peer.Port()) + " within 300 ms");
    EXPECT_FALSE(Http.Busy());

    Http.SetBounds(20000, 20000);
    SendCheckRequest(Http, Localhost(peer), "root", "secret", nullptr, Rec.Handlers());
    ASSERT_TRUE(resolver.WaitAsked(2));
    resolver.Release();
    ASSERT_TRUE(resolver.WaitAnswered(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rec.Entries.size() == 2; }, kWaitMs));
    Rec.Settle();
    ASSERT_EQ(Rec.Entries.size(), 2u);
    EXPECT_EQ(Rec.Entries[1].Kind, 'S') << Rec.Entries[1].Text;
    EXPECT_EQ(peer.Connections(), 1);
}

TEST_F(NmhttpTest, DeletingTheClientDuringTheLookupCallsNothing) {
    TTestPeer peer({kOkReply});
    TStandInResolver resolver({{"127.0.0.1"}}, true);
    auto http = std::make_unique<TNMHTTP>();
    SendCheckRequest(*http, Localhost(peer), "root", "secret", nullptr, Rec.Handlers());
    ASSERT_TRUE(resolver.WaitAsked(1));
    http.reset();
    resolver.Release();
    ASSERT_TRUE(resolver.WaitAnswered(1));
    Rec.Settle();
    EXPECT_TRUE(Rec.Entries.empty());
    EXPECT_EQ(peer.Connections(), 0);
}

// A body far larger than the socket buffers: the system takes it in parts as the router reads.
TEST_F(NmhttpTest, PostBodyLargerThanTheSocketBuffersIsSentWhole) {
    QByteArray body(8 << 20, 'x');
    for (qsizetype i = 0; i < body.size(); i += 4096)
        body[i] = static_cast<char>('a' + (i / 4096) % 26);
    WriteFile(Path("big.tmp"), body);
    TTestPeer peer({"HTTP/1.0 200 OK\r\n\r\n"});
    Http.Post(peer.BaseUrl() + "diag/line.cgi", {}, Path("big.tmp"), nullptr, Rec.Handlers());
    ASSERT_TRUE(Rec.Wait());
    Rec.Settle();
    ASSERT_EQ(Rec.Entries.size(), 1u);
    EXPECT_EQ(Rec.Entries[0].Kind, 'S') << Rec.Entries[0].Text;
    EXPECT_TRUE(peer.Received().contains("\r\nContent-Length: 8388608\r\n"));
    EXPECT_TRUE(peer.Received().endsWith("\r\n\r\n" + body));
}

TEST_F(NmhttpTest, RefusedConnectionIsOnlyAnError) {
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    SendCheckRequest(Http, TRouterAddress::Parse("127.0.0.1:" + std::to_string(port)), "root", "secret",
                     nullptr, Rec.Handlers());
    EXPECT_TRUE(Rec.Entries.empty());
    ASSERT_TRUE(Rec.Wait());
    Rec.Settle();
    ExpectError("No connection to the router at 127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(Http.Busy());
}

TEST_F(NmhttpTest, SecondRequestWhileBusyFailsAtOnceAndTheFirstGoesOn) {
    TTestPeer peer({kOkReply, true, false, true});
    TRecorder second;
    SendCheckRequest(Http, peer.Address(), "root", "secret", nullptr, Rec.Handlers());
    ASSERT_TRUE(peer.WaitForRequest());
    EXPECT_TRUE(Http.Busy());

    SendCheckRequest(Http, peer.Address(), "other", "other", nullptr, second.Handlers());
    ASSERT_EQ(second.Entries.size(), 1u);
    EXPECT_EQ(second.Entries[0].Kind, 'E');
    EXPECT_NE(second.Entries[0].Text.find("still in progress"), std::string::npos);
    EXPECT_TRUE(Rec.Entries.empty());
    EXPECT_TRUE(Http.Busy());

    peer.Release();
    ASSERT_TRUE(Rec.Wait());
    Rec.Settle();
    ASSERT_EQ(Rec.Entries.size(), 1u);
    EXPECT_EQ(Rec.Entries[0].Kind, 'S');
    EXPECT_EQ(Rec.Entries[0].Text, "<html>page</html>");
    EXPECT_EQ(second.Entries.size(), 1u);
    EXPECT_EQ(peer.Connections(), 1);
    EXPECT_TRUE(peer.Received().contains("cm9vdDpzZWNyZXQ=")); // the first request's credentials
}

TEST_F(NmhttpTest, NextRequestMayStartFromTheReaction) {
    TTestPeer peer({kOkReply});
    TRecorder second;
    TResultHandlers handlers = Rec.Handlers();
    handlers.OnSuccess = [&](int cmd, const std::string& body) {
        Rec.Entries.push_back({'S', cmd, body});
        SendCheckRequest(Http, peer.Address(), "root", "secret", nullptr, second.Handlers());
    };
    SendCheckRequest(Http, peer.Address(), "root", "secret", nullptr, handlers);
    ASSERT_TRUE(second.Wait());
    EXPECT_EQ(second.Entries[0].Kind, 'S');
    EXPECT_EQ(peer.Connections(), 2);
}

TEST_F(NmhttpTest, ReplyThatNeverEndsReachesTheExchangeBound) {
    Http.SetBounds(5000, 400);
    TTestPeer peer({"HTTP/1.0 200 OK\r\n\r\nstill coming", false, false, true});
    Check(peer);
    ExpectError("The router did not complete its reply within 400 ms");
    EXPECT_FALSE(Http.Busy());
}

TEST_F(NmhttpTest, ReactionThatThrowsBecomesAnError) {
    TTestPeer peer({kOkReply});
    TResultHandlers handlers = Rec.Handlers();
    handlers.OnSuccess = [](int, const std::string&) { throw TError("page could not be read"); };
    SendCheckRequest(Http, peer.Address(), "root", "secret", nullptr, handlers);
    ASSERT_TRUE(Rec.Wait());
    Rec.Settle();
    ExpectError("page could not be read");
}

TEST_F(NmhttpTest, NoHandlerRunsAfterTheContextIsGone) {
    TTestPeer peer({kOkReply, true, false, true});
    auto context = std::make_unique<QObject>();
    SendCheckRequest(Http, peer.Address(), "root", "secret", context.get(), Rec.Handlers());
    ASSERT_TRUE(peer.WaitForRequest());
    context.reset();
    peer.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Http.Busy(); }, kWaitMs));
    Rec.Settle();
    EXPECT_TRUE(Rec.Entries.empty());
}

TEST_F(NmhttpTest, DeletingTheClientMidRequestCallsNothing) {
    TTestPeer peer({kOkReply, true, false, true});
    auto http = std::make_unique<TNMHTTP>();
    SendCheckRequest(*http, peer.Address(), "root", "secret", nullptr, Rec.Handlers());
    ASSERT_TRUE(peer.WaitForRequest());
    http.reset();
    peer.Release();
    Rec.Settle();
    EXPECT_TRUE(Rec.Entries.empty());
}

TEST_F(NmhttpTest, SymbolicLinkAtTheHeaderFilePathIsNotFollowed) {
    const QString target = Path("elsewhere.txt");
    ASSERT_TRUE(QFile::link(target, Path("header.txt"))); // dangling: would be created through the link
    TTestPeer peer({kOkReply});
    Check(peer);
    EXPECT_EQ(Rec.Entries[0].Kind, 'S');
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo(Path("header.txt")).isSymLink());
    EXPECT_EQ(ReadAll(Path("header.txt")), "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n");
}

TEST_F(NmhttpTest, SymbolicLinkAtTheBodyFilePathIsNotFollowed) {
    const QString target = Path("precious.txt");
    WriteFile(target, "keep me");
    const QString bodyFile = Path("http1.tmp");
    ASSERT_TRUE(QFile::link(target, bodyFile));
    TTestPeer peer({"HTTP/1.0 500 Error\r\n\r\n"});
    SendConnectRequest(Http, peer.Address(), "root", "secret", bodyFile, nullptr, Rec.Handlers());
    ASSERT_TRUE(Rec.Wait());
    EXPECT_EQ(Rec.Entries[0].Kind, 'F');
    EXPECT_TRUE(peer.Received().endsWith("\r\n\r\nSEL_CONNECT=1&CONNECT=TRUE\r\n"));
    EXPECT_EQ(ReadAll(target), "keep me");
    EXPECT_FALSE(QFileInfo(bodyFile).isSymLink());
}

} // namespace
} // namespace tolvane::test
