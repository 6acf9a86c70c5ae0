// tolvaned as a program: its command line, the input it refuses before sending anything, the
// notify protocol, its signals, the lock on its history and the history it leaves.
#include "desktop/private_bus.h"
#include "history/history_store.h"
#include "service/tolvaned_util.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTcpServer>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tolvane {
namespace {

using test::kBoundMs;
using test::RunProgram;
using test::TDaemon;
using test::WaitFor;

// What the history's keeper wrote last: Stop when it closed the history in order.
std::optional<THistoryKind> LastEventKind(const QString& path) {
    THistoryStore store;
    store.Open(path.toStdString(), THistoryStore::TMode::ReadOnly);
    const std::optional<THistoryEvent> last = store.LastEvent();
    return last ? std::optional(last->Kind) : std::nullopt;
}

TEST(Tolvaned, CommandLine) {
    struct TCase {
        QStringList Args;
        int Status;
        QByteArray Out; // the beginning of standard output
        QByteArray Err; // what standard error says
    };
    const TCase cases[] = {
        {{"--help"}, 0, "Usage: tolvaned [--settings FILE]\n", ""},
        {{"-h"}, 0, "Usage: tolvaned [--settings FILE]\n", ""},
        {{"--version"}, 0, "tolvaned " TOLVANE_VERSION "\n", ""},
        {{"--bogus"}, 64, "", "tolvaned: unknown option '--bogus'\nSee 'tolvaned --help'.\n"},
        {{"extra"}, 64, "", "tolvaned: unexpected argument 'extra'\nSee 'tolvaned --help'.\n"},
        {{"--settings"}, 64, "", "tolvaned: --settings needs a file\nSee 'tolvaned --help'.\n"},
        {{"--settings", "a.ini", "--settings", "b.ini"}, 64, "", "tolvaned: --settings given twice\n"},
    };
    for (const TCase& c : cases) {
        const test::TRunResult run = RunProgram(test::TolvanedPath(), c.Args);
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        EXPECT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, c.Status);
        EXPECT_TRUE(run.Out.startsWith(c.Out)) << run.Out.constData();
        if (c.Err.isEmpty()) {
            EXPECT_TRUE(run.Err.isEmpty()) << run.Err.constData();
        } else {
            EXPECT_TRUE(run.Err.startsWith(c.Err)) << run.Err.constData();
        }
    }
}

// Each refusal ends the run with 64 and a message before the router hears anything.
TEST(Tolvaned, RefusesBadInputBeforeSendingAnything) {
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("requests.txt"));
    test::TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--password", "pw", "--state", "4", "--record", record}, &error))
        << error.toStdString();
    const QString shared = dir.filePath(QStringLiteral("shared.pw"));
    ASSERT_TRUE(test::WriteFile(shared, "pw\n",
                                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray good = test::ServiceIni(dir, sim);
    struct TCase {
        const char* Name;
        QByteArray Ini; // empty: no file
        QByteArray Said;
    };
    const TCase cases[] = {
        {"no settings file", {}, "does not exist"},
        {"a password file others may read", QByteArray(good).replace("router.pw", "shared.pw"), "is refused"},
        {"an address off this machine", QByteArray(good).replace(sim.Address().toUtf8(), "192.0.2.1"),
         "192.0.2.1 is not on this machine"},
        {"a name that would go to the name servers",
         QByteArray(good).replace(sim.Address().toUtf8(), "router.example"), "cannot be used"},
        {"a port that is no port", QByteArray(good).replace(sim.Address().toUtf8(), "127.0.0.1:99999"),
         "cannot be used"},
        {"an interval that is no number", QByteArray(good).replace("Timer=2", "Timer=often"), "Timer=often"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString ini = dir.filePath(QStringLiteral("case.ini"));
        QFile::remove(ini);
        if (!c.Ini.isEmpty()) {
            ASSERT_TRUE(test::WriteFile(ini, c.Ini));
        }
        const test::TRunResult run = RunProgram(test::TolvanedPath(), {QStringLiteral("--settings"), ini});
        EXPECT_EQ(run.ExitCode, 64);
        EXPECT_TRUE(run.Err.contains(c.Said)) << run.Err.constData();
    }
    // A folder where the file should be.
    const test::TRunResult folder =
        RunProgram(test::TolvanedPath(), {QStringLiteral("--settings"), dir.path()});
    EXPECT_EQ(folder.ExitCode, 64);
    EXPECT_TRUE(folder.Err.contains("cannot be read")) << folder.Err.constData();
    // On the journal's stream (systemd names it in JOURNAL_STREAM), the lines carry priorities.
    const QString errFile = dir.filePath(QStringLiteral("stderr.txt"));
    ASSERT_TRUE(test::WriteFile(errFile, {}));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(errFile).constData(), &st), 0);
    QProcess journaled;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino));
    journaled.setProcessEnvironment(env);
    journaled.setStandardErrorFile(errFile, QIODevice::Append);
    journaled.start(test::TolvanedPath(),
                    {QStringLiteral("--settings"), dir.filePath(QStringLiteral("none.ini"))});
    ASSERT_TRUE(journaled.waitForFinished(kBoundMs));
    EXPECT_EQ(journaled.exitCode(), 64);
    QFile said(errFile);
    ASSERT_TRUE(said.open(QIODevice::ReadOnly));
    EXPECT_EQ(said.readAll(), "<3>the settings file " +
                                  QFile::encodeName(dir.filePath(QStringLiteral("none.ini"))) +
                                  " does not exist\n");

    EXPECT_EQ(QFileInfo(record).size(), 0) << "the simulator was asked";
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("case.history.sqlite"))));
}

// Under a stand-in for systemd: READY with its status, the status following the line and the
// interval (SIGHUP reads a new one), the watchdog's keep-alive; a second one on the same history
// is refused; SIGTERM ends it, and the history it leaves tells the outage.
TEST(Tolvaned, RunsAsANotifyService) {
    QTemporaryDir dir;
    test::TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--password", "pw", "--state", "4"}, &error)) << error.toStdString();
    const QString ini = dir.filePath(QStringLiteral("tolvaned.ini"));
    ASSERT_TRUE(test::WriteFile(ini, test::ServiceIni(dir, sim)));
    test::TNotifyListener notify(dir.filePath(QStringLiteral("notify")));
    ASSERT_TRUE(notify.Bound);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), notify.Path);
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));

    TDaemon daemon;
    ASSERT_TRUE(daemon.Start(ini, env));
    EXPECT_TRUE(notify.WaitMessage("READY=1\nSTATUS=starting, 30 checks/min")) << daemon.Err().constData();
    EXPECT_TRUE(notify.WaitMessage("STATUS=通信中, 30 checks/min"));
    EXPECT_TRUE(WaitFor([&] { return notify.Count("WATCHDOG=1") >= 2; }));

    ASSERT_TRUE(test::SetSimState(sim.Port, 6));
    EXPECT_TRUE(notify.WaitMessage("STATUS=未通信, 30 checks/min")) << daemon.Err().constData();

    ASSERT_TRUE(test::WriteFile(ini, test::ServiceIni(dir, sim, {}, 1)));
    daemon.Signal(SIGHUP);
    EXPECT_TRUE(notify.WaitMessage("STATUS=未通信, 60 checks/min")) << daemon.Err().constData();
    EXPECT_TRUE(daemon.WaitSaid("settings read again"));

    TDaemon second;
    ASSERT_TRUE(second.Start(ini));
    EXPECT_TRUE(second.Ended(1));
    EXPECT_TRUE(
        second.Said.contains("another tolvaned (process " + QByteArray::number(daemon.Process.processId())))
        << second.Said.constData();

    daemon.Signal(SIGTERM);
    EXPECT_TRUE(daemon.Ended(0)) << daemon.Err().constData();
    EXPECT_TRUE(notify.WaitMessage("STOPPING=1"));
    EXPECT_TRUE(daemon.Said.contains("HTTP GET Success : Status=未通信")) << daemon.Said.constData();

    const test::TRunResult history =
        RunProgram(test::CtlPath(),
                   {QStringLiteral("--settings"), ini, QStringLiteral("history"), QStringLiteral("--json")});
    ASSERT_EQ(history.ExitCode, 0) << history.Err.constData();
    const QJsonArray incidents =
        QJsonDocument::fromJson(history.Out).object()[QStringLiteral("incidents")].toArray();
    ASSERT_EQ(incidents.size(), 1) << history.Out.constData();
    EXPECT_EQ(incidents[0].toObject()[QStringLiteral("kind")].toString(), QStringLiteral("line-down"));
    EXPECT_TRUE(incidents[0].toObject()[QStringLiteral("cut_off")].toBool()) << history.Out.constData();
    EXPECT_EQ(LastEventKind(dir.filePath(QStringLiteral("tolvaned.history.sqlite"))), THistoryKind::Stop);
}

// Probing a target of the test's own: the internet's state in the status line and the history,
// no probe while logind says the machine sleeps (on a bus of the test standing in for the
// system bus), probing again after waking.
TEST(Tolvaned, ProbesTheInternetExceptAsleep) {
    QTemporaryDir dir;
    test::TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--password", "pw", "--state", "4"}, &error)) << error.toStdString();
    QTcpServer target;
    ASSERT_TRUE(target.listen(QHostAddress::LocalHost));
    int probes = 0;
    QObject::connect(&target, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = target.nextPendingConnection()) {
            ++probes;
            socket->close();
            socket->deleteLater();
        }
    });
    const QString ini = dir.filePath(QStringLiteral("tolvaned.ini"));
    ASSERT_TRUE(test::WriteFile(ini, test::ServiceIni(dir, sim, test::ProbingIni(target.serverPort()))));
    test::TPrivateBus bus(test::TPrivateBus::TActivation::None);
    ASSERT_TRUE(bus.Running());
    test::TNotifyListener notify(dir.filePath(QStringLiteral("notify")));
    ASSERT_TRUE(notify.Bound);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), notify.Path);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.Address);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address);

    TDaemon daemon;
    ASSERT_TRUE(daemon.Start(ini, env));
    ASSERT_TRUE(notify.WaitMessage("STATUS=通信中, internet-up, 30 checks/min")) << daemon.Err().constData();
    EXPECT_TRUE(WaitFor([&] { return probes >= 1; }));

    QDBusConnection logind = QDBusConnection::connectToBus(bus.Address, QStringLiteral("logind"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    const auto prepareForSleep = [&](bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        return logind.send(signal);
    };
    ASSERT_TRUE(prepareForSleep(true));
    EXPECT_TRUE(notify.WaitMessage("STATUS=通信中, internet-unknown, 30 checks/min"))
        << daemon.Err().constData();
    WaitFor([] { return false; }, 500); // a probe accepted before the sleep is counted
    const int beforeSleep = probes;
    // Longer than a round's interval, and the line is checked meanwhile: no probe goes out.
    WaitFor([] { return false; }, 6000);
    EXPECT_EQ(probes, beforeSleep);
    ASSERT_TRUE(prepareForSleep(false));
    EXPECT_TRUE(WaitFor([&] { return probes > beforeSleep; }, 15000)) << daemon.Err().constData();

    daemon.Signal(SIGTERM);
    EXPECT_TRUE(daemon.Ended(0)) << daemon.Err().constData();
    EXPECT_FALSE(daemon.Said.contains("no system bus")) << daemon.Said.constData();
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));

    THistoryStore store;
    store.Open(dir.filePath(QStringLiteral("tolvaned.history.sqlite")).toStdString(),
               THistoryStore::TMode::ReadOnly);
    std::vector<int> internet;
    for (const THistoryEvent& event : store.LoadSince(0))
        if (event.Kind == THistoryKind::Internet)
            internet.push_back(event.Detail);
    // Reached, not known asleep, reached again, not known once stopped.
    EXPECT_EQ(internet,
              (std::vector<int>{kInternetReached, kInternetUnknown, kInternetReached, kInternetUnknown}))
        << daemon.Said.constData();
}

// Without a system bus probing goes on (nothing pauses it for a sleep); said once, not at
// each reading of the settings. Probing off: nothing is said and the bus is not asked, nor is
// any D-Bus library mapped (the system bus module comes with probing), nor libsystemd without
// a service manager.
TEST(Tolvaned, NoSystemBusIsSaidOnce) {
    QTemporaryDir dir;
    test::TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--password", "pw", "--state", "4"}, &error)) << error.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    const QString ini = dir.filePath(QStringLiteral("tolvaned.ini"));
    for (const bool probing : {false, true}) {
        SCOPED_TRACE(probing);
        ASSERT_TRUE(
            test::WriteFile(ini, test::ServiceIni(dir, sim,
                                                  probing ? "[Reachability]\r\nEnabled=1\r\nMethod=tcp\r\n"
                                                            "Targets=127.0.0.1:9\r\n"
                                                          : "")));
        TDaemon daemon;
        ASSERT_TRUE(daemon.Start(ini, env));
        ASSERT_TRUE(daemon.WaitSaid("Status=通信中"));
        daemon.Signal(SIGHUP);
        ASSERT_TRUE(daemon.WaitSaid("settings read again"));
        QFile maps(QStringLiteral("/proc/%1/maps").arg(daemon.Process.processId()));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        EXPECT_EQ(mapped.contains("/tolvane-bus.so"), probing);
        EXPECT_EQ(mapped.contains("/libdbus-1.so"), probing);
        if (!probing) {
            EXPECT_FALSE(mapped.contains("/libsystemd.so")) << "no service manager asked for it";
        }
        daemon.Signal(SIGTERM);
        EXPECT_TRUE(daemon.Ended(0));
        EXPECT_EQ(daemon.Said.count("no system bus: probing is not paused while the machine sleeps"),
                  probing ? 1 : 0)
            << daemon.Said.constData();
    }
}

// SIGTERM while the router keeps a check waiting: the end does not wait for the check's bound.
TEST(Tolvaned, EndsAtOnceWithACheckInFlight) {
    QTemporaryDir dir;
    test::TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--password", "pw", "--no-reply"}, &error)) << error.toStdString();
    const QString ini = dir.filePath(QStringLiteral("tolvaned.ini"));
    ASSERT_TRUE(test::WriteFile(ini, test::ServiceIni(dir, sim)));
    TDaemon daemon;
    ASSERT_TRUE(daemon.Start(ini));
    ASSERT_TRUE(daemon.WaitSaid("watching http://"));
    daemon.Signal(SIGTERM);
    // Well inside the exchange's own bound of 30 seconds.
    EXPECT_TRUE(daemon.Ended(0, 5000)) << daemon.Err().constData();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("tolvaned.history.sqlite.lock"))));
    EXPECT_EQ(LastEventKind(dir.filePath(QStringLiteral("tolvaned.history.sqlite"))), THistoryKind::Stop);
}

} // namespace
} // namespace tolvane
