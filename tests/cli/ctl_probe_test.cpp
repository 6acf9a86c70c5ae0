#include "app/tolvanectl/ctl_options.h"
#include "app/tolvanectl/ctl_probe.h"
#include "probe/loopback_ports.h"
#include "sim/sim_process.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvane::ctl {
namespace {

using test::TLoopbackPort;

using test::Args;

TEST(CtlProbe, Options) {
    const TCtlParse plain = ParseCtlArguments(Args({"probe"}));
    ASSERT_TRUE(plain.Options) << plain.Error.toStdString();
    EXPECT_EQ(plain.Options->Command, TCtlCommand::Probe);
    EXPECT_FALSE(plain.Options->ProbeMethod);
    EXPECT_FALSE(plain.Options->ProbeCount);

    const TCtlParse full = ParseCtlArguments(Args({"--settings", "a.ini", "probe", "--json", "--method=icmp",
                                                   "--targets", "127.0.0.1, [::1]", "--count", "3"}));
    ASSERT_TRUE(full.Options) << full.Error.toStdString();
    EXPECT_EQ(full.Options->ProbeMethod, QString("icmp"));
    EXPECT_EQ(full.Options->ProbeTargets, QString("127.0.0.1, [::1]"));
    EXPECT_EQ(full.Options->ProbeCount, 3);
    EXPECT_TRUE(full.Options->Json);

    for (const QStringList& wrong :
         {Args({"probe", "--method", "ping"}), Args({"probe", "--count", "0"}),
          Args({"probe", "--count", "10001"}), Args({"probe", "--count", "2x"}), Args({"probe", "--targets"}),
          Args({"probe", "--targets", " "}), Args({"status", "--count", "2"}),
          Args({"watch", "--method", "tcp"}), Args({"--address", "127.0.0.1", "probe"}),
          Args({"--password-stdin", "probe"}), Args({"probe", "--probe"}), Args({"history", "--probe"})}) {
        const TCtlParse parsed = ParseCtlArguments(wrong);
        EXPECT_FALSE(parsed.Options) << wrong.join(' ').toStdString();
        EXPECT_FALSE(parsed.Error.isEmpty());
    }
}

TEST(CtlProbe, ARoundPrinted) {
    const std::vector<TProbeTarget> targets = {
        {"127.0.0.1", "127.0.0.1", TIpAddress::FromIpv4Text("127.0.0.1"), 443, {}},
        {"[::1]:8443", "::1", TIpAddress::FromIpv6Text("::1"), 8443, {}},
        {"localhost", "localhost", std::nullopt, 443, {}},
    };
    TRoundResult round;
    round.Verdict = TRoundVerdict::Up;
    round.Needed = 2;
    round.Answered = 2;
    round.Attempts = {{1, 0, {TAnswerKind::Answered, 12'345, {}}},
                      {2, 0, {TAnswerKind::NoAnswer, 0, "no answer within 2000 ms"}},
                      {0, 0, {TAnswerKind::Answered, 800, "connection refused"}}};
    EXPECT_EQ(FormatProbeRound(3, TProbeMethod::Tcp, targets, round, false).toStdString(),
              "tcp round 3: up, 2 of 2 needed answered\n"
              "  [::1]:8443              12.345 ms\n"
              "  localhost:443           no answer (no answer within 2000 ms)\n"
              "  127.0.0.1:443           0.800 ms (connection refused)\n");
    EXPECT_EQ(
        FormatProbeRound(3, TProbeMethod::Tcp, targets, round, true).toStdString(),
        R"({"answered":2,"method":"tcp","needed":2,"round":3,"targets":[)"
        R"({"result":"answered","rtt_ms":12.345,"target":"[::1]:8443"},)"
        R"({"message":"no answer within 2000 ms","result":"no-answer","target":"localhost:443"},)"
        R"({"message":"connection refused","result":"answered","rtt_ms":0.8,"target":"127.0.0.1:443"}],)"
        R"("verdict":"up"})"
        "\n");
}

TEST(CtlProbe, ExitStatusOfTheRounds) {
    using enum TRoundVerdict;
    struct TCase {
        std::vector<TRoundVerdict> Verdicts;
        int Exit;
    };
    for (const TCase& c : {TCase{{Up}, 0}, TCase{{Up, Up, Up}, 0}, TCase{{Up, Down}, 1},
                           TCase{{LoginPage}, 1}, TCase{{Down, NotProbed, Up}, 2}, TCase{{NotProbed}, 2}})
        EXPECT_EQ(ProbeExitCode(c.Verdicts), c.Exit);
}

// The real program, its settings from a file, against ports on loopback.
class CtlProbeRun : public ::testing::Test {
protected:
    test::TRunResult Probe(const std::string& reachability, QStringList arguments) {
        QFile file(Dir.filePath(QStringLiteral("meskudo.ini")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\r\nIP=127.0.0.1:1\r\n[Reachability]\r\n");
        file.write(QByteArray::fromStdString(reachability));
        file.close();
        return test::RunProgram(test::CtlPath(),
                                QStringList{"--settings", file.fileName(), "probe"} + arguments);
    }
    static std::string Local(const TLoopbackPort& port) { return "127.0.0.1:" + std::to_string(port.Port); }
    static std::vector<QJsonObject> Lines(const QByteArray& out) {
        std::vector<QJsonObject> lines;
        for (const QByteArray& line : out.split('\n')) {
            if (!line.isEmpty())
                lines.push_back(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }
    QTemporaryDir Dir;
};

TEST_F(CtlProbeRun, ExitStatusFollowsTheRounds) {
    TLoopbackPort listening(TLoopbackPort::TKind::Listening);
    TLoopbackPort refusing(TLoopbackPort::TKind::Refusing);
    TLoopbackPort hanging(TLoopbackPort::TKind::Hanging);
    ASSERT_TRUE(hanging.Full);
    const std::string targets = "Targets=" + Local(listening) + ", " + Local(refusing) + "\r\n";

    // A refused connect is an answer: both answer, in turn from a start that moves on.
    const test::TRunResult up = Probe(targets + "Method=tcp\r\n", Args({"--json", "--count", "2"}));
    EXPECT_EQ(up.ExitCode, 0) << up.Err.toStdString();
    const std::vector<QJsonObject> rounds = Lines(up.Out);
    ASSERT_EQ(rounds.size(), 2u) << up.Out.toStdString();
    EXPECT_EQ(rounds[0]["verdict"].toString(), "up");
    EXPECT_EQ(rounds[1]["round"].toInt(), 2);
    EXPECT_EQ(rounds[0]["targets"][0]["target"].toString(), QString::fromStdString(Local(listening)));
    EXPECT_EQ(rounds[1]["targets"][0]["target"].toString(), QString::fromStdString(Local(refusing)));
    EXPECT_EQ(rounds[1]["targets"][0]["message"].toString(), "connection refused");

    // One of two silent: the round needs both, so it fails.
    const test::TRunResult down =
        Probe("Method=tcp\r\nTimeoutMs=300\r\n",
              Args({"--targets", (Local(hanging) + "," + Local(listening)).c_str()}));
    EXPECT_EQ(down.ExitCode, 1) << down.Out.toStdString();
    EXPECT_TRUE(down.Out.contains("no answer (no answer within 300 ms)")) << down.Out.toStdString();

    // http: a server that takes the connection and never answers.
    const test::TRunResult http =
        Probe("TimeoutMs=300\r\n",
              Args({"--method", "http", "--targets", ("http://" + Local(listening) + "/nm").c_str()}));
    EXPECT_EQ(http.ExitCode, 1) << http.Out.toStdString();
    EXPECT_TRUE(http.Out.startsWith("http round 1: down")) << http.Out.toStdString();
}

// status --probe: one round past a line that reads up, none past one that does not; the status
// object gains what it found and where a fault lies.
TEST_F(CtlProbeRun, StatusWithTheInternet) {
    TLoopbackPort listening(TLoopbackPort::TKind::Listening);
    TLoopbackPort hanging(TLoopbackPort::TKind::Hanging);
    ASSERT_TRUE(hanging.Full);
    struct TCase {
        const char* State; // the router's line
        const TLoopbackPort& Target;
        bool Probed;
        const char* Internet;
        const char* Fault;
    } cases[] = {
        {"4", listening, true, "internet-up", "none"},
        {"4", hanging, true, "internet-down", "beyond-line"},
        {"6", listening, false, "internet-unknown", "line"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Internet);
        test::TSimProcess sim;
        QString error;
        ASSERT_TRUE(sim.Start({QStringLiteral("--password"), QStringLiteral("pw"), QStringLiteral("--state"),
                               QString::fromLatin1(c.State)},
                              &error))
            << error.toStdString();
        QFile file(Dir.filePath(QStringLiteral("status.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Settings]\r\nPassword=pw\r\nIP=" + sim.Address().toLatin1() +
                   "\r\n[Reachability]\r\nMethod=tcp\r\nTimeoutMs=300\r\nReliability=1\r\nTargets=" +
                   QByteArray::fromStdString(Local(c.Target)) + "\r\n");
        file.close();
        const test::TRunResult json = test::RunProgram(
            test::CtlPath(),
            Args({"--settings", file.fileName().toUtf8().constData(), "status", "--json", "--probe"}));
        EXPECT_EQ(json.ExitCode, 0) << json.Err.toStdString();
        const QJsonObject status = QJsonDocument::fromJson(json.Out).object();
        EXPECT_EQ(status["outcome"].toString(), "success") << json.Out.toStdString();
        const QJsonObject internet = status["internet"].toObject();
        EXPECT_EQ(internet["probed"].toBool(), c.Probed) << json.Out.toStdString();
        EXPECT_EQ(internet["state"].toString(), c.Internet);
        EXPECT_EQ(internet["fault"].toString(), c.Fault);
        EXPECT_EQ(internet.contains("rtt_ms"), c.Internet == std::string("internet-up"));
        const test::TRunResult text = test::RunProgram(
            test::CtlPath(), Args({"--settings", file.fileName().toUtf8().constData(), "status", "--probe"}));
        EXPECT_TRUE(text.Out.contains("\ninternet: " + QByteArray(c.Internet))) << text.Out.toStdString();
    }
}

// The defaults name public resolvers: under the loopback rule every one is refused before
// anything is sent, and the command says it could not probe.
TEST_F(CtlProbeRun, DefaultTargetsAreNeverContactedHere) {
    for (const char* method : {"tcp", "icmp", "http", "auto"}) {
        SCOPED_TRACE(method);
        const test::TRunResult run = Probe("", Args({"--method", method}));
        EXPECT_EQ(run.ExitCode, 2) << run.Out.toStdString();
        EXPECT_TRUE(run.Out.contains("not probed (TOLVANE_LOOPBACK_ONLY=1: the probe target") ||
                    run.Out.contains("not probed (ping sockets are not permitted"))
            << run.Out.toStdString();
    }
    const test::TRunResult missing =
        test::RunProgram(test::CtlPath(), Args({"--settings", "/nonexistent/meskudo.ini", "probe"}));
    EXPECT_EQ(missing.ExitCode, 64);
}

} // namespace
} // namespace tolvane::ctl
