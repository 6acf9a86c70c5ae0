#include "test_peer.h"

#include "core/cp932.h"
#include "router/requests.h"
#include "router/router_error_text.h"

#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace tolvane::test {
namespace {

// Latin words in a text for the window, beyond what it quotes in brackets (the address or name
// the user gave, the reply's status) and the names that are written as they are.
QStringList EnglishWords(const std::string& japanese) {
    static const QRegularExpression quoted(QStringLiteral("「[^」]*」|（[^）]*）"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z_]{2,}"));
    static const QStringList known{QStringLiteral("TOLVANE_LOOPBACK_ONLY"), QStringLiteral("IPv")};
    QStringList found;
    const QString text = QString::fromStdString(japanese).remove(quoted);
    for (auto it = word.globalMatch(text); it.hasNext();)
        if (const QString w = it.next().captured(); !known.contains(w))
            found << w;
    return found;
}

TEST(RouterErrorText, TheLinksMessagesInTheWindowsWords) {
    const struct {
        const char* English;
        const char* Japanese;
    } cases[] = {
        {"No connection to the router at 192.168.0.1: Connection refused",
         "ルーター（192.168.0.1）に接続できません：接続を拒否されました"},
        {"No connection to the router at [::1]:8080: Network is unreachable",
         "ルーター（[::1]:8080）に接続できません：ネットワークに届きません"},
        {"No connection to the router at 192.168.0.1 within 5 s",
         "ルーター（192.168.0.1）に5秒以内に接続できませんでした"},
        {"The router did not complete its reply within 30 s", "ルーターの応答が30秒以内に終わりませんでした"},
        {"The router did not complete its reply within 300 ms",
         "ルーターの応答が300ミリ秒以内に終わりませんでした"},
        {"The router name router.lan could not be resolved: Host not found",
         "ルーターの名前「router.lan」からアドレスを引けません"},
        {"The connection to the router failed: the router reset the connection",
         "ルーターが接続をリセットしました"},
        {"The connection to the router failed: No route to host",
         "ルーターとの通信に失敗しました：相手に届きません"},
        {"The connection to the router failed: Something new",
         "ルーターとの通信に失敗しました：原因不明のエラー"},
        {"The router's reply is larger than 1048576 bytes",
         "ルーターの応答が大きすぎます（1048576バイト超）"},
        {"The port \"八十\" in the router address is not a whole number",
         "ルーターのアドレスのポート「八十」が整数ではありません"},
        {"timeout", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.English);
        EXPECT_EQ(RouterErrorJapanese(c.English), c.Japanese);
    }
}

class RouterErrorTextOfTheLink : public TInTempDir {
protected:
    // The message of one check request's error.
    std::string ErrorOf(const TRouterAddress& address) {
        TRecorder rec;
        SendCheckRequest(Http, address, "root", "secret", nullptr, rec.Handlers());
        EXPECT_TRUE(rec.Wait());
        EXPECT_EQ(rec.Entries.size(), 1u);
        if (rec.Entries.empty() || rec.Entries[0].Kind != 'E')
            return "(no error)";
        return rec.Entries[0].Text;
    }
    TNMHTTP Http;
};

// The texts the link makes, in the situations that make them: each one has its Japanese.
TEST_F(RouterErrorTextOfTheLink, EveryErrorItGivesHasItsJapanese) {
    std::vector<std::string> messages;
    for (const char* address : {"", "\x01", "127.0.0.1/x", "[::1", "[::1]x", "::1:80", "127.0.0.1:8a",
                                "127.0.0.1:70000", "[router]"})
        messages.push_back(TRouterAddress::Parse(address).Problem());
    quint16 refused = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        refused = server.serverPort();
    }
    messages.push_back(ErrorOf(TRouterAddress::Parse("127.0.0.1:" + std::to_string(refused))));
    messages.push_back(ErrorOf(TRouterAddress::Parse("192.0.2.1"))); // off the machine: refused here
    messages.push_back(ErrorOf(TRouterAddress::Parse("router.example")));
    {
        TTestPeer peer({"HTTP/1.0 200 OK\r\n\r\npartial", false, true});
        messages.push_back(ErrorOf(peer.Address()));
    }
    {
        TTestPeer peer({"HTTP/1.0 302 Found\r\nLocation: http://elsewhere/\r\n\r\n"});
        messages.push_back(ErrorOf(peer.Address()));
    }
    {
        TTestPeer peer({"", false, false, true});
        Http.SetBounds(5000, 300);
        messages.push_back(ErrorOf(peer.Address()));
        peer.Release();
    }
    {
        TTestPeer peer({QByteArray("HTTP/1.0 200 OK\r\n\r\n") + QByteArray(TNMHTTP::kMaxReplyBytes, 'x')});
        Http.SetBounds(TNMHTTP::kConnectTimeoutMs, TNMHTTP::kExchangeTimeoutMs);
        messages.push_back(ErrorOf(peer.Address()));
    }
    {
        TTestPeer peer({"HTTP/1.0 200 OK\r\n\r\n", true, false, true});
        TRecorder first;
        TRecorder second;
        SendCheckRequest(Http, peer.Address(), "root", "secret", nullptr, first.Handlers());
        SendCheckRequest(Http, peer.Address(), "root", "secret", nullptr, second.Handlers());
        ASSERT_EQ(second.Entries.size(), 1u);
        messages.push_back(second.Entries[0].Text);
        peer.Release();
        EXPECT_TRUE(first.Wait());
    }
    TRecorder body;
    Http.Post(TRouterAddress::Parse("127.0.0.1:1"), kStatusPage, THeaderInfo{"root", "secret"},
              Path("missing.tmp"), nullptr, body.Handlers());
    messages.push_back(body.Entries.empty() ? "(no error)" : body.Entries[0].Text);

    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        ASSERT_FALSE(message.empty());
        const std::string japanese = RouterErrorJapanese(message);
        EXPECT_FALSE(japanese.empty());
        EXPECT_EQ(EnglishWords(japanese), QStringList()) << japanese;
    }
}

} // namespace
} // namespace tolvane::test
