#include "test_peer.h"

#include "core/cp932.h"
#include "core/error.h"
#include "router/requests.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane::test {
namespace {

class WriteRequestBodyTest : public TInTempDir {};

TEST_F(WriteRequestBodyTest, ReplacesTheFileWithTheFormLineAndCrLf) {
    const QString path = Path("http1.tmp");
    WriteFile(path, "a much longer leftover from some earlier request\r\n");
    WriteRequestBody(path, kDisconnectFormLine);
    EXPECT_EQ(ReadAll(path), "DISCONNECT=TRUE\r\n");
    WriteRequestBody(path, kConnectFormLine);
    EXPECT_EQ(ReadAll(path), "SEL_CONNECT=1&CONNECT=TRUE\r\n");
    EXPECT_EQ(QFileInfo(path).size(), 28);
}

TEST_F(WriteRequestBodyTest, FailureThrowsFileWriteErrorNamingThePath) {
    WriteFile(Path("plain-file"), "x");
    ASSERT_TRUE(QDir(Dir.path()).mkdir("a-folder"));
    // The tests may run as root, which writes to any folder: these paths fail for everyone.
    const QString paths[] = {Path("plain-file/http1.tmp"), Path("a-folder"), Path("missing/http1.tmp")};
    for (const QString& path : paths) {
        try {
            WriteRequestBody(path, kConnectFormLine);
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const TFileWriteError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path.toStdString() + " に書き込めません"), std::string::npos) << message;
        }
    }
    EXPECT_TRUE(QFileInfo(Path("a-folder")).isDir());
}

TEST_F(WriteRequestBodyTest, PostingRequestWhoseBodyCannotBeWrittenSendsNothing) {
    TTestPeer peer({"HTTP/1.0 200 OK\r\n\r\n"});
    TNMHTTP http;
    TRecorder rec;
    const QString badPath = Path("missing/http1.tmp");
    EXPECT_THROW(SendConnectRequest(http, peer.Address(), "root", "secret", badPath, nullptr, rec.Handlers()),
                 TFileWriteError);
    EXPECT_THROW(
        SendDisconnectRequest(http, peer.Address(), "root", "secret", badPath, nullptr, rec.Handlers()),
        TFileWriteError);
    EXPECT_FALSE(http.Busy());
    rec.Settle();
    EXPECT_TRUE(rec.Entries.empty());
    EXPECT_EQ(peer.Connections(), 0);
}

// Each request carries the credentials it was given, not those of the one before.
TEST_F(WriteRequestBodyTest, EachRequestSendsItsOwnCredentials) {
    const QString body = Path("http1.tmp");
    const std::vector<std::pair<std::string, QByteArray>> cases = {
        {"pw", "Authorization: Basic YWRtaW46cHc=\r\n"},        // admin:pw
        {"other", "Authorization: Basic YWRtaW46b3RoZXI=\r\n"}, // admin:other
        {"", ""},                                               // none without a password
    };
    TNMHTTP http;
    for (const auto& [password, header] : cases) {
        for (const bool post : {false, true}) {
            TTestPeer peer({"HTTP/1.0 200 OK\r\n\r\n"});
            TRecorder rec;
            if (post)
                SendConnectRequest(http, peer.Address(), "admin", password, body, nullptr, rec.Handlers());
            else
                SendCheckRequest(http, peer.Address(), "admin", password, nullptr, rec.Handlers());
            ASSERT_TRUE(rec.Wait());
            EXPECT_EQ(rec.Entries[0].Kind, 'S');
            if (header.isEmpty())
                EXPECT_FALSE(peer.Received().contains("Authorization")) << post;
            else
                EXPECT_TRUE(peer.Received().contains(header)) << password << " " << post << "\n"
                                                              << peer.Received().toStdString();
        }
    }
}

} // namespace
} // namespace tolvane::test
