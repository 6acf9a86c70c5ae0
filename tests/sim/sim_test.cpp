#include "sim/sim_process.h"

#include "core/cp932.h"
#include "core/line_state.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace tolvane::test {
namespace {

const QByteArray kRootAuth = BasicAuthLine("root:password");

QByteArray Get(const QByteArray& path, const QByteArray& headers = kRootAuth) {
    return "GET " + path + " HTTP/1.0\r\n" + headers + "\r\n";
}

QByteArray Post(const QByteArray& body, const QByteArray& headers = kRootAuth) {
    return "POST /diag/line.cgi HTTP/1.0\r\n" + headers +
           "Content-type: application/x-www-form-urlencoded\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

int PageState(const QByteArray& reply) {
    TLineStateTable table;
    FillStateNames(table);
    return ReadStatePage(table, ReplyBody(reply).toStdString());
}

QByteArray HeaderValue(const QByteArray& reply, const QByteArray& name) {
    for (const QByteArray& line : reply.left(reply.indexOf("\r\n\r\n")).split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

// Polls the control page until the state is `want`, within a generous bound.
bool WaitForState(quint16 port, int want) {
    const QDeadlineTimer deadline(kRunBoundMs);
    while (!deadline.hasExpired()) {
        if (SimState(port) == want)
            return true;
        QThread::msleep(20);
    }
    return false;
}

TEST(RouterSim, RejectsBadCommandLinesWithUsageStatus) {
    const QList<QStringList> cases = {
        {"--bogus"},         {"--port"},          {"--port", "65536"},      {"--port", "x"},
        {"--state", "8"},    {"--state", "通信"}, {"--step-seconds", "-1"}, {"--status", "42"},
        {"--delay", "soon"}, {"--trickle=0"},     {"--huge-body", "0"},     {"--never-close=1"},
    };
    for (const QStringList& args : cases) {
        const TRunResult run = RunProgram(SimPath(), args);
        EXPECT_TRUE(run.Finished) << args.join(' ').toStdString();
        EXPECT_EQ(run.ExitCode, 64) << args.join(' ').toStdString();
        EXPECT_TRUE(run.Err.startsWith("tolvane-router-sim: ")) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty());
    }
    const TRunResult help = RunProgram(SimPath(), {"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Out.contains("--step-seconds"));
}

TEST(RouterSim, StatusPageCarriesEveryStateInShiftJisTable) {
    TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--state", "通信中"}, &error)) << error.toStdString();
    EXPECT_EQ(SimState(sim.Port), 4);

    for (int index = 1; index <= 7; ++index) {
        ASSERT_TRUE(SetSimState(sim.Port, index));
        const TRawReply reply = RawExchange(sim.Port, Get("/diag/line.cgi"));
        ASSERT_TRUE(reply.ClosedByPeer);
        EXPECT_TRUE(reply.Bytes.startsWith("HTTP/1.0 200 OK\r\n"));
        EXPECT_EQ(HeaderValue(reply.Bytes, "Content-Type"), "text/html; charset=Shift_JIS");
        EXPECT_EQ(HeaderValue(reply.Bytes, "Content-Length").toLongLong(), ReplyBody(reply.Bytes).size());
        EXPECT_EQ(PageState(reply.Bytes), index);
        const std::string page = ReplyBody(reply.Bytes).toStdString();
        EXPECT_NE(page.find(Utf8ToCp932("<td class=\"item\">割当IPアドレス</td>")), std::string::npos);
        EXPECT_EQ(page.find("203.0.113.7") != std::string::npos, index == 4) << index;
    }
}

TEST(RouterSim, ChecksBasicCredentialsAsCp932) {
    TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--user", "管理者", "--password", "pässwörd"}, &error)) << error.toStdString();
    const QByteArray cp932 = QByteArray::fromStdString(Utf8ToCp932("管理者:pässwörd"));
    const struct {
        QByteArray Headers;
        const char* Status;
    } cases[] = {
        {"", "HTTP/1.0 401 "},
        {BasicAuthLine("管理者:pässwörd"), "HTTP/1.0 401 "}, // UTF-8 bytes are not the router's
        {BasicAuthLine(QByteArray::fromStdString(Utf8ToCp932("管理者:wrong"))), "HTTP/1.0 401 "},
        {"Authorization: Basic !!!\r\n", "HTTP/1.0 401 "},
        {BasicAuthLine(cp932), "HTTP/1.0 200 "},
    };
    for (const auto& c : cases) {
        const TRawReply reply = RawExchange(sim.Port, Get("/diag/line.cgi", c.Headers));
        EXPECT_TRUE(reply.Bytes.startsWith(c.Status)) << reply.Bytes.left(40).toStdString();
        if (reply.Bytes.startsWith("HTTP/1.0 401")) {
            EXPECT_EQ(HeaderValue(reply.Bytes, "WWW-Authenticate"), "Basic realm=\"router\"");
        }
    }
    EXPECT_TRUE(
        RawExchange(sim.Port, Get("/other.cgi", BasicAuthLine(cp932))).Bytes.startsWith("HTTP/1.0 404"));
}

TEST(RouterSim, ConnectAndDisconnectWalkTheStatesAndAreRecorded) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString record = dir.filePath("record.txt");
    TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--step-seconds", "0.2", "--record", record}, &error)) << error.toStdString();

    EXPECT_TRUE(RawExchange(sim.Port, Post("BOGUS=1\r\n")).Bytes.startsWith("HTTP/1.0 400"));
    EXPECT_EQ(SimState(sim.Port), 6);

    const TRawReply connect = RawExchange(sim.Port, Post("SEL_CONNECT=1&CONNECT=TRUE\r\n"));
    EXPECT_TRUE(connect.Bytes.startsWith("HTTP/1.0 200"));
    const int first = SimState(sim.Port);
    EXPECT_TRUE(first >= 2 && first <= 4) << first;
    EXPECT_TRUE(WaitForState(sim.Port, 4));
    EXPECT_EQ(PageState(RawExchange(sim.Port, Get("/diag/line.cgi")).Bytes), 4);

    EXPECT_TRUE(RawExchange(sim.Port, Post("DISCONNECT=TRUE\r\n")).Bytes.startsWith("HTTP/1.0 200"));
    EXPECT_TRUE(WaitForState(sim.Port, 6));
    EXPECT_TRUE(RawExchange(sim.Port, Get("/diag/line.cgi", "")).Bytes.startsWith("HTTP/1.0 401"));

    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QList<QByteArray>> lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            lines.append(line.split('\t'));
    const auto find = [&lines](const QByteArray& method, const QByteArray& auth, const QByteArray& status) {
        QList<QList<QByteArray>> found;
        for (const auto& fields : lines)
            if (fields.size() == 6 && fields[1] == method && fields[3] == "auth=" + auth &&
                fields[5] == "status=" + status)
                found.append(fields);
        return found;
    };
    for (const auto& fields : lines) {
        ASSERT_EQ(fields.size(), 6) << fields.join('\t').toStdString();
        EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODateWithMs).isValid());
        EXPECT_TRUE(fields[4].startsWith("state="));
    }
    const auto posts = find("POST", "yes", "200");
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0][2], "/diag/line.cgi");
    EXPECT_EQ(posts[0][4], "state=2");
    EXPECT_EQ(posts[1][4], "state=5");
    ASSERT_EQ(find("POST", "yes", "400").size(), 1);
    const auto refused = find("GET", "no", "401");
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0][4], "state=6");
    EXPECT_FALSE(find("GET", "-", "200").isEmpty()); // the control page is recorded too
}

TEST(RouterSim, ControlPageSetsStateAndStopsWalk) {
    TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--step-seconds", "3600"}, &error)) << error.toStdString();
    RawExchange(sim.Port, Post("SEL_CONNECT=1&CONNECT=TRUE\r\n"));
    EXPECT_EQ(SimState(sim.Port), 2); // the first step is taken at once
    EXPECT_TRUE(SetSimState(sim.Port, 7));
    EXPECT_EQ(SimState(sim.Port), 7);
    EXPECT_TRUE(RawExchange(sim.Port, Get("/sim/state?set=0", "")).Bytes.startsWith("HTTP/1.0 400"));
    EXPECT_TRUE(RawExchange(sim.Port, Get("/sim/state?set=課金制限のため接続不可", ""))
                    .Bytes.startsWith("HTTP/1.0 200"));
}

TEST(RouterSim, MisbehavesOnRequest) {
    const QByteArray connect = Post("SEL_CONNECT=1&CONNECT=TRUE\r\n");
    {
        SCOPED_TRACE("--status 503 answers everything with it and changes nothing");
        TSimProcess sim;
        ASSERT_TRUE(sim.Start({"--status", "503"}));
        EXPECT_TRUE(RawExchange(sim.Port, Get("/diag/line.cgi", "")).Bytes.startsWith("HTTP/1.0 503 "));
        EXPECT_TRUE(RawExchange(sim.Port, connect).Bytes.startsWith("HTTP/1.0 503 "));
        EXPECT_EQ(SimState(sim.Port), 6);
    }
    {
        SCOPED_TRACE("--close-without-reply acts, then closes without a byte");
        TSimProcess sim;
        ASSERT_TRUE(sim.Start({"--close-without-reply", "--step-seconds", "3600"}));
        const TRawReply reply = RawExchange(sim.Port, connect);
        EXPECT_TRUE(reply.Connected);
        EXPECT_TRUE(reply.ClosedByPeer);
        EXPECT_TRUE(reply.Bytes.isEmpty());
        EXPECT_EQ(SimState(sim.Port), 2);
    }
    {
        SCOPED_TRACE("--wrong-content-length announces less than it sends");
        TSimProcess sim;
        ASSERT_TRUE(sim.Start({"--wrong-content-length", "--state", "4"}));
        const TRawReply reply = RawExchange(sim.Port, Get("/diag/line.cgi"));
        EXPECT_LT(HeaderValue(reply.Bytes, "Content-Length").toLongLong(), ReplyBody(reply.Bytes).size());
        EXPECT_EQ(PageState(reply.Bytes), 4);
    }
    {
        SCOPED_TRACE("--garbage-status sends a first line that is not HTTP");
        TSimProcess sim;
        ASSERT_TRUE(sim.Start({"--garbage-status"}));
        const TRawReply reply = RawExchange(sim.Port, Get("/diag/line.cgi"));
        EXPECT_FALSE(reply.Bytes.isEmpty());
        EXPECT_FALSE(reply.Bytes.startsWith("HTTP/"));
        EXPECT_EQ(PageState(reply.Bytes), 6);
    }
    {
        SCOPED_TRACE("--huge-body adds megabytes after the page");
        TSimProcess sim;
        ASSERT_TRUE(sim.Start({"--huge-body", "2"}));
        const TRawReply reply = RawExchange(sim.Port, Get("/diag/line.cgi"));
        EXPECT_TRUE(reply.ClosedByPeer);
        EXPECT_EQ(ReplyBody(reply.Bytes).size(), HeaderValue(reply.Bytes, "Content-Length").toLongLong());
        EXPECT_GT(ReplyBody(reply.Bytes).size(), 2 * 1024 * 1024);
        EXPECT_EQ(PageState(reply.Bytes), 6);
    }
    {
        SCOPED_TRACE("--trickle and --delay still deliver the whole reply");
        TSimProcess sim;
        ASSERT_TRUE(sim.Start({"--trickle=5000", "--delay", "100"}));
        const TRawReply reply = RawExchange(sim.Port, Get("/diag/line.cgi"));
        EXPECT_TRUE(reply.ClosedByPeer);
        EXPECT_EQ(ReplyBody(reply.Bytes).size(), HeaderValue(reply.Bytes, "Content-Length").toLongLong());
    }
    {
        SCOPED_TRACE("--never-close sends the whole reply and keeps the connection");
        TSimProcess sim;
        ASSERT_TRUE(sim.Start({"--never-close"}));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), sim.Port);
        ASSERT_TRUE(socket.waitForConnected(kStartBoundMs));
        socket.write(Get("/diag/line.cgi"));
        QByteArray bytes;
        const auto complete = [&bytes] {
            const QByteArray length = HeaderValue(bytes, "Content-Length");
            return !length.isEmpty() && ReplyBody(bytes).size() >= length.toLongLong();
        };
        const QDeadlineTimer deadline(kRunBoundMs);
        while (!complete() && !deadline.hasExpired() && socket.waitForReadyRead(kRunBoundMs))
            bytes += socket.readAll();
        EXPECT_TRUE(complete());
        EXPECT_EQ(PageState(bytes), 6);
        // Had it meant to close, it would have done so right after the last byte.
        EXPECT_FALSE(socket.waitForDisconnected(500));
        EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    }
    {
        SCOPED_TRACE("--no-reply keeps silent, the control page still answers");
        TSimProcess sim;
        ASSERT_TRUE(sim.Start({"--no-reply"}));
        const TRawReply reply = RawExchange(sim.Port, Get("/diag/line.cgi"), 1000);
        EXPECT_FALSE(reply.ClosedByPeer);
        EXPECT_TRUE(reply.Bytes.isEmpty());
        EXPECT_EQ(SimState(sim.Port), 6);
    }
}

TEST(RouterSim, EndsCleanlyOnSigintAndSigterm) {
    for (const int signal : {SIGINT, SIGTERM}) {
        TSimProcess sim;
        ASSERT_TRUE(sim.Start({}));
        ::kill(static_cast<pid_t>(sim.Process.processId()), signal);
        ASSERT_TRUE(sim.Process.waitForFinished(kRunBoundMs));
        EXPECT_EQ(sim.Process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.Process.exitCode(), 0);
    }
}

TEST(RouterSim, WritesThePortFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TSimProcess sim;
    ASSERT_TRUE(sim.Start({"--port-file", dir.filePath("port")}));
    QFile file(dir.filePath("port"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed().toUShort(), sim.Port);
}

} // namespace
} // namespace tolvane::test
