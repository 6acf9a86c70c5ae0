// The exports following a monitor run against the simulated router: the snapshot and the
// text file the module writes from it, the history's counters, and a restart that keeps them.
#include "export/export_link.h"
#include "export/export_module.h"
#include "export_test_util.h"
#include "history/history_recorder.h"
#include "internet/internet_link.h"
#include "monitor/line_monitor.h"
#include "sim/sim_process.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::WaitFor;

bool ModuleMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(kExportModuleName);
}

// A monitor with its history and its exports, as a program wires them.
struct TRun {
    TLineMonitor Monitor;
    THistoryRecorder Recorder;
    TExportLink Link;
    int Checks = 0;

    TRun(const test::TSimProcess& sim, const QTemporaryDir& dir)
        : Recorder(dir.filePath(QStringLiteral("h.sqlite")).toStdString(), 400),
          Link(Monitor, &Recorder, {"tolvaned", "1"},
               {{}, QStringLiteral(TOLVANE_BINARY_DIR "/bin"), [](TExportLogLevel, const QString&) {}}) {
        Monitor.SetRouter(TRouterAddress::Parse(sim.Address().toStdString()));
        Monitor.SetCredentials([] { return THeaderInfo{"root", "pw"}; });
        Monitor.SetRequestBodyFile(dir.filePath(QStringLiteral("http1.tmp")));
        Recorder.Follow(Monitor);
        Recorder.Start(false);
        QObject::connect(&Monitor, &TLineMonitor::CheckEnded, &Monitor, [this] { ++Checks; });
    }
    ~TRun() { Monitor.Stop(); }
    bool Check() {
        const int before = Checks;
        Link.CheckStarting();
        Monitor.Check();
        if (!WaitFor([&] { return Checks > before; }))
            return false;
        QCoreApplication::processEvents(); // the exports publish once every follower has heard
        return true;
    }
    bool Command(bool connect, TCommandOrigin origin, int simState, quint16 port) {
        const bool sent = connect ? Monitor.Connect(origin) : Monitor.Disconnect(origin);
        return sent && WaitFor([&] { return !Monitor.Busy() && test::SimState(port) == simState; });
    }
};

TEST(ExportLink, FollowsTheMonitorAndKeepsTheHistorysCountersOverARestart) {
    test::TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--password", "pw", "--state", "4", "--step-seconds", "0.05"}, &error))
        << error.toStdString();
    QTemporaryDir dir;
    const QString textFile = dir.filePath(QStringLiteral("tolvane.prom"));
    TExportSettings on;
    on.MetricsTextFile = textFile;
    const auto text = [&] {
        QFile f(textFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    {
        TRun run(sim, dir);
        // All off: nothing loaded, nothing written.
        run.Link.Apply(TExportSettings(), 0);
        ASSERT_TRUE(run.Check());
        EXPECT_FALSE(run.Link.Running());
        EXPECT_FALSE(ModuleMapped());
        EXPECT_FALSE(QFile::exists(textFile));

        run.Link.Apply(on, 0);
        ASSERT_TRUE(run.Link.Running());
        ASSERT_TRUE(run.Check());
        EXPECT_TRUE(text().contains("\ntolvane_line_up 1\n"));
        EXPECT_TRUE(text().contains("tolvane_wan_address_info{address=\"203.0.113.7\"} 1"));

        // The line goes down on the router's side, then the user and the watchdog connect.
        ASSERT_TRUE(test::SetSimState(sim.Port, 6));
        ASSERT_TRUE(run.Check());
        const TExportSnapshot& down = run.Link.Snapshot();
        EXPECT_EQ(down.LastCheck.StateIndex, 6);
        EXPECT_EQ(down.LastChangeMs, down.LastCheck.TimeMs);
        EXPECT_GT(down.RequestSeconds, 0.0);
        EXPECT_EQ(down.Outages[0].Count, 1);
        EXPECT_EQ(down.Outages[1].Count, 0);
        EXPECT_TRUE(text().contains("\ntolvane_line_up 0\n"));
        EXPECT_TRUE(text().contains("tolvane_outages_total{kind=\"line-down\"} 1\n"));

        ASSERT_TRUE(run.Command(true, TCommandOrigin::Watchdog, 4, sim.Port));
        ASSERT_TRUE(run.Command(false, TCommandOrigin::User, 6, sim.Port));
        ASSERT_TRUE(run.Command(true, TCommandOrigin::User, 4, sim.Port));
        ASSERT_TRUE(run.Check());
        EXPECT_EQ(run.Link.Snapshot().ReconnectsByUser, 1);
        EXPECT_EQ(run.Link.Snapshot().ReconnectsByWatchdog, 1);
        const std::optional<double> day = run.Link.Snapshot().Availability[0];
        ASSERT_TRUE(day);
        EXPECT_GT(*day, 0.0);
        EXPECT_LT(*day, 1.0);
        EXPECT_TRUE(text().contains("tolvane_reconnects_total{origin=\"watchdog\"} 1\n"));
        EXPECT_TRUE(text().contains("\ntolvane_line_up 1\n"));
    }
    // A new run on the same history starts from its counters, before its first check.
    TRun again(sim, dir);
    again.Link.Apply(on, 0);
    const TExportSnapshot& start = again.Link.Snapshot();
    EXPECT_FALSE(start.Checked);
    EXPECT_EQ(start.Outages[0].Count, 1);
    EXPECT_GT(start.Outages[0].Seconds, 0.0);
    EXPECT_EQ(start.ReconnectsByUser, 1);
    EXPECT_EQ(start.ReconnectsByWatchdog, 1);
    EXPECT_TRUE(text().contains("tolvane_outages_total{kind=\"line-down\"} 1\n"));
    // Turned off again: the exporter goes.
    again.Link.Apply(TExportSettings(), 0);
    EXPECT_FALSE(again.Link.Running());
}

TEST(ExportLink, InternetFiguresOfTheLinksReading) {
    TInternetReading off;
    off.State = TInternetState::Normal;
    off.RoundTripUs = 1000;
    EXPECT_EQ(InternetFiguresOf(off), std::nullopt) << "probing off: no figures at all";
    TInternetReading on;
    on.Enabled = true;
    EXPECT_EQ(InternetFiguresOf(on), TInternetFigures{}) << "on, nothing known yet";
    on.State = TInternetState::Degraded;
    on.RoundTripUs = 12'345;
    on.LossPercent = 12.5;
    EXPECT_EQ(InternetFiguresOf(on), (TInternetFigures{TInternetState::Degraded, 0.012345, 0.125}));
}

// The internet link's changes reach the exports as they come, and probing turned off takes the
// internet's figures out again.
TEST(ExportLink, FollowsTheInternetLink) {
    test::TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--password", "pw", "--state", "4"}, &error)) << error.toStdString();
    QTcpServer target;
    ASSERT_TRUE(target.listen(QHostAddress::LocalHost));
    QTemporaryDir dir;
    const QString textFile = dir.filePath(QStringLiteral("tolvane.prom"));
    TExportSettings on;
    on.MetricsTextFile = textFile;
    const auto text = [&] {
        QFile f(textFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    TRun run(sim, dir);
    TReachabilitySettings probing;
    probing.Enabled = true;
    probing.Method = QStringLiteral("tcp");
    probing.Targets = QStringLiteral("127.0.0.1:%1").arg(target.serverPort());
    probing.Reliability = 1;
    probing.UpRounds = 1;
    probing.TimeoutMs = 500;
    TInternetLinkOptions options;
    TInternetLink internet(run.Monitor, nullptr, &run.Recorder, probing, options);
    run.Link.FollowInternet(internet);
    run.Link.Apply(on, 0);
    ASSERT_TRUE(run.Check());
    EXPECT_TRUE(WaitFor([&] { return text().contains("tolvane_internet_state{state=\"up\"} 1\n"); }, 15000))
        << text().constData();
    EXPECT_TRUE(text().contains("tolvane_internet_round_trip_seconds "));

    probing.Enabled = false;
    internet.Configure(probing);
    EXPECT_TRUE(WaitFor([&] { return !text().isEmpty() && !text().contains("tolvane_internet"); }))
        << text().constData();
    EXPECT_EQ(run.Link.Snapshot().Internet, std::nullopt);
}

} // namespace
} // namespace tolvane
