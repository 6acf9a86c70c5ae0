// tolvaned's exports against real software on loopback: a mosquitto broker read back with
// mosquitto_sub, and a prometheus server scraping it every second.
#include "history/history_store.h"
#include "service/tolvaned_util.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::RunProgram;
using test::TDaemon;
using test::WaitFor;

QByteArray MqttIni(quint16 port, bool allowCommands) {
    return "[Mqtt]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) +
           "\r\nNodeId=svc\r\nAllowCommands=" + (allowCommands ? "1" : "0") + "\r\n";
}

// With probing on, what the exports say of the internet: a target of the test's own.
TEST(TolvanedExports, MqttWithHomeAssistantDiscovery) {
    QTcpServer target;
    ASSERT_TRUE(target.listen(QHostAddress::LocalHost));
    test::TBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Server.Output().constData();
    test::TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--password", "pw", "--state", "4", "--step-seconds", "0.05"}, &error))
        << error.toStdString();
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("tolvaned.ini"));
    ASSERT_TRUE(test::WriteFile(
        ini,
        test::ServiceIni(dir, sim, MqttIni(broker.Port, false) + test::ProbingIni(target.serverPort()), 1)));

    TDaemon daemon;
    ASSERT_TRUE(daemon.Start(ini));
    ASSERT_TRUE(broker.WaitRetained("tolvane/svc/line", "ON")) << daemon.Err().constData();
    auto retained = broker.Retained();
    EXPECT_EQ(retained["tolvane/svc/status"], "online");
    EXPECT_EQ(retained["tolvane/svc/line_state"], "通信中");
    const QJsonObject device =
        QJsonDocument::fromJson(retained["homeassistant/binary_sensor/svc/line/config"])
            .object()[QStringLiteral("device")]
            .toObject();
    EXPECT_EQ(device[QStringLiteral("model")].toString(), QStringLiteral("tolvaned"));
    EXPECT_TRUE(retained.count("homeassistant/sensor/svc/availability_24h/config"));
    EXPECT_FALSE(retained.count("homeassistant/button/svc/connect/config")) << "no buttons without commands";
    ASSERT_TRUE(broker.WaitRetained("tolvane/svc/internet_state", "internet-up")) << daemon.Err().constData();
    retained = broker.Retained();
    EXPECT_EQ(retained["tolvane/svc/internet"], "ON");
    EXPECT_NE(retained["tolvane/svc/round_trip"], "None");
    for (const char* config : {"binary_sensor/svc/internet", "sensor/svc/internet_state",
                               "sensor/svc/round_trip", "sensor/svc/loss"})
        EXPECT_TRUE(retained.count(QByteArray("homeassistant/") + config + "/config")) << config;
    const QJsonObject internet = QJsonDocument::fromJson(retained["tolvane/svc/state"])
                                     .object()[QStringLiteral("internet")]
                                     .toObject();
    EXPECT_EQ(internet[QStringLiteral("state")].toString(), QStringLiteral("internet-up"));
    EXPECT_GT(internet[QStringLiteral("rtt_ms")].toDouble(-1), 0.0);

    // The line goes down on the router's side.
    ASSERT_TRUE(test::SetSimState(sim.Port, 6));
    ASSERT_TRUE(broker.WaitRetained("tolvane/svc/line", "OFF"))
        << daemon.Err().constData() << "\nthe broker:\n"
        << broker.Server.Output().constData() << broker.Stuck.constData()
        << broker.Server.Describe(broker.Port).constData()
        << "\nretained now:\n"
        << [&] {
               std::string all;
               for (const auto& [topic, payload] : broker.Retained())
                   all += topic.toStdString() + ' ' + payload.left(80).toStdString() + '\n';
               return all;
           }();
    // Not probed past a line that is down: the internet not known.
    EXPECT_TRUE(broker.WaitRetained("tolvane/svc/internet_state", "internet-unknown"));
    EXPECT_EQ(broker.Retained()["tolvane/svc/internet"], "None");

    // Commands not allowed: a connect is not acted on. Home Assistant coming online gets the
    // configs and states again (over the sentinel), on the same link after the command.
    ASSERT_TRUE(broker.Publish(QStringLiteral("tolvane/svc/command"), "connect"));
    ASSERT_TRUE(broker.Publish(QStringLiteral("tolvane/svc/line"), "sentinel", true));
    ASSERT_TRUE(broker.Publish(QStringLiteral("homeassistant/status"), "online"));
    ASSERT_TRUE(broker.WaitRetained("tolvane/svc/line", "OFF"));
    EXPECT_EQ(test::SimState(sim.Port), 6);

    // Killed: the broker says offline through the last will.
    daemon.Signal(SIGKILL);
    EXPECT_TRUE(broker.WaitRetained("tolvane/svc/status", "offline"));
    EXPECT_TRUE(WaitFor([&] { return daemon.Process.state() == QProcess::NotRunning; }));

    // Commands allowed (the lock the killed one left is taken over): the buttons, and a
    // connect from the topic switches the line as the user's own.
    ASSERT_TRUE(test::WriteFile(ini, test::ServiceIni(dir, sim, MqttIni(broker.Port, true), 1)));
    TDaemon allowed;
    ASSERT_TRUE(allowed.Start(ini));
    ASSERT_TRUE(broker.WaitRetained("tolvane/svc/status", "online")) << allowed.Err().constData();
    EXPECT_TRUE(WaitFor(
        [&] { return broker.Retained({QStringLiteral("homeassistant/button/svc/#")}).size() == 2u; }));
    // Probing off in this run: the internet's entities of the last one are gone.
    EXPECT_TRUE(WaitFor([&] {
        return broker.Retained({QStringLiteral("homeassistant/+/svc/+/config")}).size() == 6u;
    })) << broker.Retained({QStringLiteral("homeassistant/+/svc/+/config")}).size();
    EXPECT_FALSE(broker.Retained().count("homeassistant/sensor/svc/internet_state/config"));
    ASSERT_TRUE(broker.Publish(QStringLiteral("tolvane/svc/command"), "connect"));
    EXPECT_TRUE(WaitFor([&] { return test::SimState(sim.Port) == 4; })) << allowed.Err().constData();
    EXPECT_TRUE(broker.WaitRetained("tolvane/svc/line", "ON"));
    allowed.Signal(SIGTERM);
    EXPECT_TRUE(allowed.Ended(0)) << allowed.Err().constData();
    EXPECT_TRUE(broker.WaitRetained("tolvane/svc/status", "offline"));
    EXPECT_TRUE(allowed.Said.contains("MQTT: connect sent")) << allowed.Said.constData();

    // The user's own connect, in the history as theirs.
    THistoryStore store;
    store.Open(dir.filePath(QStringLiteral("tolvaned.history.sqlite")).toStdString(),
               THistoryStore::TMode::ReadOnly);
    std::vector<int> commands;
    for (const THistoryEvent& event : store.LoadSince(0))
        if (event.Kind == THistoryKind::Command)
            commands.push_back(event.Detail);
    EXPECT_EQ(commands, std::vector<int>{kCommandConnect});
}

TEST(TolvanedExports, PrometheusScrapesTheLineGoingDown) {
    QTcpServer target;
    ASSERT_TRUE(target.listen(QHostAddress::LocalHost));
    test::TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--password", "pw", "--state", "4"}, &error)) << error.toStdString();
    QTemporaryDir dir;
    const quint16 metricsPort = test::FreePort();
    const QString ini = dir.filePath(QStringLiteral("tolvaned.ini"));
    ASSERT_TRUE(test::WriteFile(
        ini, test::ServiceIni(dir, sim,
                              "[Metrics]\r\nListen=127.0.0.1:" + QByteArray::number(metricsPort) + "\r\n" +
                                  test::ProbingIni(target.serverPort()),
                              1)));
    TDaemon daemon;
    ASSERT_TRUE(daemon.Start(ini));
    ASSERT_TRUE(
        daemon.WaitSaid("metrics on http://127.0.0.1:" + QByteArray::number(metricsPort) + "/metrics"))
        << daemon.Err().constData();

    test::TPrometheus prometheus;
    ASSERT_TRUE(prometheus.Start(metricsPort, "tolvaned")) << prometheus.Output().constData();
    const quint16 port = prometheus.Port;

    ASSERT_TRUE(WaitFor(
        [&] { return test::QueryValue(port, QStringLiteral("tolvane_line_up")) == QLatin1String("1"); },
        60000))
        << prometheus.Output().constData();
    EXPECT_EQ(test::QueryValue(port, QStringLiteral("tolvane_build_info{program=\"tolvaned\"}")),
              QStringLiteral("1"));
    EXPECT_TRUE(WaitFor(
        [&] {
            return test::QueryValue(port, QStringLiteral("tolvane_internet_state{state=\"up\"}")) ==
                   QLatin1String("1");
        },
        60000));
    EXPECT_EQ(test::QueryValue(port, QStringLiteral("tolvane_internet_up")), QStringLiteral("1"));
    EXPECT_GT(test::QueryValue(port, QStringLiteral("tolvane_internet_round_trip_seconds")).toDouble(), 0.0);
    EXPECT_EQ(test::QueryValue(port, QStringLiteral("tolvane_internet_loss_ratio")), QStringLiteral("0"));
    ASSERT_TRUE(test::SetSimState(sim.Port, 6));
    EXPECT_TRUE(WaitFor(
        [&] { return test::QueryValue(port, QStringLiteral("tolvane_line_up")) == QLatin1String("0"); },
        60000));
    EXPECT_EQ(test::QueryValue(port, QStringLiteral("tolvane_line_state{state=\"disconnected\"}")),
              QStringLiteral("1"));
    EXPECT_TRUE(WaitFor([&] {
        return test::QueryValue(port, QStringLiteral("tolvane_internet_state{state=\"unknown\"}")) ==
               QLatin1String("1");
    }));
    EXPECT_TRUE(WaitFor([&] {
        return test::QueryValue(port, QStringLiteral("tolvane_outages_total{kind=\"line-down\"}")) ==
               QLatin1String("1");
    }));

    // What it serves passes promtool's checks.
    const test::TRunResult check = RunProgram(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("curl -sSf http://127.0.0.1:%1/metrics | promtool check metrics").arg(metricsPort)});
    EXPECT_EQ(check.ExitCode, 0) << check.Out.constData() << check.Err.constData();
    daemon.Signal(SIGTERM);
    EXPECT_TRUE(daemon.Ended(0));
}

} // namespace
} // namespace tolvane
