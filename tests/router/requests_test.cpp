#include "test_peer.h"

#include "core/cp932.h"
#include "core/error.h"
#include "router/requests.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <limits>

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
    http.HeaderInfo = {"before", "before"};
    TRecorder rec;
    const QString badPath = Path("missing/http1.tmp");
    EXPECT_THROW(SendConnectRequest(http, peer.BaseUrl(), "root", "secret", badPath, nullptr, rec.Handlers()),
                 TFileWriteError);
    EXPECT_THROW(
        SendDisconnectRequest(http, peer.BaseUrl(), "root", "secret", badPath, nullptr, rec.Handlers()),
        TFileWriteError);
    EXPECT_EQ(http.HeaderInfo.UserId, "before");
    EXPECT_EQ(http.HeaderInfo.Password, "before");
    EXPECT_FALSE(http.Busy());
    rec.Settle();
    EXPECT_TRUE(rec.Entries.empty());
    EXPECT_EQ(peer.Connections(), 0);
}

TEST_F(WriteRequestBodyTest, CheckRequestKeepsTheCredentials) {
    TTestPeer peer({"HTTP/1.0 200 OK\r\n\r\n"});
    TNMHTTP http;
    TRecorder rec;
    SendCheckRequest(http, peer.BaseUrl(), "admin", "pw", nullptr, rec.Handlers());
    EXPECT_EQ(http.HeaderInfo.UserId, "admin");
    EXPECT_EQ(http.HeaderInfo.Password, "pw");
    ASSERT_TRUE(rec.Wait());
    EXPECT_EQ(rec.Entries[0].Kind, 'S');
}

// The window creates the timer running at 1000 ms.
class PollingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Timer.setTimerType(Qt::PreciseTimer); // remainingTime() then tells a restart apart
        Timer.start(1000);
    }
    QTimer Timer;
};

struct TPollingCase {
    const char* Text;
    int Interval;
    bool Active;
};

TEST_F(PollingTest, TextToInterval) {
    const TPollingCase cases[] = {
        {"5", 5000, true},       {"0", 0, false},
        {"3600", 3600000, true}, {"  7", 7000, true},
        {"$A", 10000, true},     {"0x0a", 10000, true},
        {"-5", 0, false},        {"2000000000", std::numeric_limits<int>::max(), true},
        {"abc", 0, false},       {"", 0, false},
        {"5 ", 0, false},        {"99999999999", 0, false},
    };
    for (const TPollingCase& c : cases) {
        Timer.start(1000);
        SetPollingInterval(Timer, c.Text, TConversion::Lenient);
        EXPECT_EQ(Timer.interval(), c.Interval) << c.Text;
        EXPECT_EQ(Timer.isActive(), c.Active) << c.Text;
    }
}

TEST_F(PollingTest, ChangedIntervalRestartsTheCount) {
    SetPollingInterval(Timer, "5", TConversion::Lenient);
    EXPECT_TRUE(Timer.isActive());
    EXPECT_EQ(Timer.interval(), 5000);
    EXPECT_GT(Timer.remainingTime(), 1000); // counted anew from the change, not the old second
}

TEST_F(PollingTest, SameIntervalLeavesTheRunningCountAlone) {
    SetPollingInterval(Timer, "5", TConversion::Lenient);
    QTest::qWait(500);
    const int before = Timer.remainingTime();
    ASSERT_LE(before, 4600);
    SetPollingInterval(Timer, "5", TConversion::Strict);
    SetPollingInterval(Timer, " +5", TConversion::Lenient);
    EXPECT_TRUE(Timer.isActive());
    EXPECT_LE(Timer.remainingTime(), before);
}

TEST_F(PollingTest, ZeroStopsUntilAnotherValueComes) {
    SetPollingInterval(Timer, "0", TConversion::Lenient);
    EXPECT_FALSE(Timer.isActive());
    SetPollingInterval(Timer, "0", TConversion::Strict);
    EXPECT_FALSE(Timer.isActive());
    SetPollingInterval(Timer, "1", TConversion::Lenient);
    EXPECT_TRUE(Timer.isActive());
    EXPECT_EQ(Timer.interval(), 1000);
}

TEST_F(PollingTest, StrictConversionThrowsAndLeavesTheTimer) {
    SetPollingInterval(Timer, "5", TConversion::Strict);
    const std::string texts[] = {"abc", "", "1.5", Utf8ToCp932("５")};
    for (const std::string& text : texts) {
        try {
            SetPollingInterval(Timer, text, TConversion::Strict);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const TError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + Cp932ToUtf8(text) + "' は整数値ではありません");
        }
        EXPECT_TRUE(Timer.isActive());
        EXPECT_EQ(Timer.interval(), 5000);
    }
}

} // namespace
} // namespace tolvane::test
