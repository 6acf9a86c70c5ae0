#include "desktop/private_bus.h"
#include "sim/sim_process.h"

#include "app/tolvanectl/ctl_options.h"
#include "desktop/bus_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tolvane::test {
namespace {

constexpr int kLineBoundMs = 30000;

// tolvanectl watch with its standard output on a pipe this test reads and may close, on the
// given session bus. The test's own event loop runs while it waits, so that a bus service
// in this process answers.
class TWatchProcess {
public:
    TWatchProcess() = default;
    TWatchProcess(const TWatchProcess&) = delete;
    TWatchProcess& operator=(const TWatchProcess&) = delete;
    ~TWatchProcess() {
        CloseOutput();
        if (Pid > 0 && !Exit) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    }

    bool Start(const QStringList& arguments, const QString& busAddress) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> words{CtlPath().toStdString()};
        for (const QString& argument : arguments)
            words.push_back(argument.toStdString());
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0)
                env.emplace_back(*entry);
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress.toStdString());
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const int rc = ::posix_spawn(&Pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        Out = fds[0];
        return rc == 0;
    }

    // The next line without its end; empty when none came within the bound.
    std::optional<QByteArray> ReadLine() {
        const QDeadlineTimer deadline(kLineBoundMs);
        while (!deadline.hasExpired()) {
            if (const qsizetype end = Buffer.indexOf('\n'); end >= 0) {
                const QByteArray line = Buffer.left(end);
                Buffer.remove(0, end + 1);
                return line;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            pollfd probe{Out, POLLIN, 0};
            if (::poll(&probe, 1, 20) == 1) {
                char chunk[4096];
                const ssize_t got = ::read(Out, chunk, sizeof chunk);
                if (got <= 0)
                    return std::nullopt;
                Buffer.append(chunk, got);
            }
        }
        return std::nullopt;
    }

    void CloseOutput() {
        if (Out >= 0)
            ::close(std::exchange(Out, -1));
    }

    // The exit status once it has ended normally; empty when it did not within the bound.
    std::optional<int> WaitExit() {
        const QDeadlineTimer deadline(kRunBoundMs);
        while (!deadline.hasExpired()) {
            int status = 0;
            if (::waitpid(Pid, &status, WNOHANG) == Pid) {
                Exit = status;
                if (!WIFEXITED(status))
                    return std::nullopt;
                return WEXITSTATUS(status);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ::usleep(20000);
        }
        return std::nullopt;
    }

    pid_t Pid = -1;

private:
    int Out = -1;
    QByteArray Buffer;
    std::optional<int> Exit;
};

QJsonObject Json(const std::optional<QByteArray>& line) {
    EXPECT_TRUE(line);
    return line ? QJsonDocument::fromJson(*line).object() : QJsonObject();
}

const QRegularExpression kPlainTime(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));

class CtlWatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(Sim.Start({QStringLiteral("--password"), QStringLiteral("pw"), QStringLiteral("--state"),
                               QStringLiteral("未通信")}));
    }
    // A settings file that points at the given address, as meskudo's would.
    QString Settings(const QString& address) {
        const QString path = Dir.filePath(QStringLiteral("meskudo.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Settings]\r\nUserID=root\r\nPassword=pw\r\nIP=" + address.toLatin1() + "\r\n");
        return path;
    }
    QTemporaryDir Dir;
    TSimProcess Sim;
};

// Without a meskudo to follow it checks the router itself: the state at once, then only the
// changes, in the status --json object with its time; it ends with 0 when its reader goes.
TEST_F(CtlWatch, ChecksTheRouterItselfAndEndsWhenItsOutputCloses) {
    TWatchProcess watch;
    ASSERT_TRUE(watch.Start({"--settings", Settings(Sim.Address()), "watch", "--json", "--interval", "1"},
                            QStringLiteral("disabled:")));
    const QJsonObject first = Json(watch.ReadLine());
    EXPECT_EQ(first["command"].toString(), "status");
    EXPECT_EQ(first["outcome"].toString(), "success");
    EXPECT_EQ(first["index"].toInt(), 6);
    EXPECT_EQ(first["category"].toInt(), 0);
    EXPECT_EQ(first["state"].toString(), "未通信");
    EXPECT_TRUE(QDateTime::fromString(first["time"].toString(), Qt::ISODate).isValid())
        << first["time"].toString().toStdString();
    EXPECT_TRUE(first["address"].isNull()); // the page holds no address while the line is down
    EXPECT_EQ(first.size(), 7);

    ASSERT_TRUE(SetSimState(Sim.Port, 4));
    // Checks that find the line still down print nothing: the next line is the change.
    const QJsonObject second = Json(watch.ReadLine());
    EXPECT_EQ(second["index"].toInt(), 4);
    EXPECT_EQ(second["state"].toString(), "通信中");
    EXPECT_EQ(second["category"].toInt(), 2);

    watch.CloseOutput();
    EXPECT_EQ(watch.WaitExit(), 0);
}

// SIGINT and SIGTERM end it with 0; a router it cannot reach is a line of its own.
TEST_F(CtlWatch, EndsWithZeroOnSigintAndSigterm) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TWatchProcess watch;
        ASSERT_TRUE(
            watch.Start({"--settings", Settings(QStringLiteral("127.0.0.1:%1").arg(FreePort())), "watch"},
                        QStringLiteral("disabled:")));
        const auto line = watch.ReadLine();
        ASSERT_TRUE(line);
        EXPECT_TRUE(QString::fromUtf8(*line).contains(kPlainTime)) << line->toStdString();
        EXPECT_TRUE(line->mid(9).startsWith("error: ")) << line->toStdString();
        ::kill(watch.Pid, signal);
        EXPECT_EQ(watch.WaitExit(), 0);
    }
}

// With meskudo on the session bus it follows StateChanged and asks the router nothing: its
// settings point where nobody listens, so a check of its own would be an error line. When
// meskudo goes, it checks the router itself.
TEST_F(CtlWatch, FollowsTheRunningMeskudoAndFallsBackWhenItGoes) {
    TPrivateBus bus;
    ASSERT_TRUE(bus.Running());
    QDBusConnection connection =
        QDBusConnection::connectToBus(bus.Address, QStringLiteral("ctl-watch-meskudo"));
    ASSERT_TRUE(connection.isConnected());
    {
        TBusService service;
        ASSERT_TRUE(service.Register(connection));
        ASSERT_TRUE(connection.registerService(QString::fromLatin1(kBusServiceName)));
        TCheckOutcome up;
        up.Kind = TOutcomeKind::Success;
        up.StateIndex = 4;
        up.Category = TLineCategory::Up;
        up.StateName = "通信中";
        up.TimeMs = 1000;
        service.CheckEnded(up);

        TWatchProcess watch;
        ASSERT_TRUE(watch.Start({"--settings", Settings(QStringLiteral("127.0.0.1:%1").arg(FreePort())),
                                 "watch", "--interval", "1"},
                                bus.Address));
        const auto first = watch.ReadLine();
        ASSERT_TRUE(first);
        EXPECT_TRUE(QString::fromUtf8(*first).contains(kPlainTime));
        EXPECT_EQ(first->mid(9), "通信中 (line up)");

        TCheckOutcome down = up;
        down.StateIndex = 6;
        down.Category = TLineCategory::Down;
        down.StateName = "未通信";
        down.TimeMs = 2000;
        service.CheckEnded(down);
        const auto second = watch.ReadLine();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->mid(9), "未通信 (line down)");
        // A check that finds no change is no line; meskudo going away is the next one.
        down.TimeMs = 3000;
        service.CheckEnded(down);
        ASSERT_TRUE(connection.unregisterService(QString::fromLatin1(kBusServiceName)));
        const auto third = watch.ReadLine();
        ASSERT_TRUE(third);
        EXPECT_TRUE(third->mid(9).startsWith("error: ")) << third->toStdString();
        ::kill(watch.Pid, SIGTERM);
        EXPECT_EQ(watch.WaitExit(), 0);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("ctl-watch-meskudo"));
}

// Following meskudo, the lines are the status object with the WAN address as watch's own
// checks print it; so when meskudo goes and watch finds the same state itself, that is no line.
TEST_F(CtlWatch, FollowedLinesCarryTheAddressAndLeavingRepeatsNothing) {
    const QString record = Dir.filePath(QStringLiteral("requests.log"));
    TSimProcess router;
    ASSERT_TRUE(router.Start({QStringLiteral("--password"), QStringLiteral("pw"), QStringLiteral("--state"),
                              QStringLiteral("4"), QStringLiteral("--record"), record}));
    const auto routerChecks = [&record] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count("GET\t/diag/line.cgi") : 0;
    };
    TPrivateBus bus;
    ASSERT_TRUE(bus.Running());
    QDBusConnection connection =
        QDBusConnection::connectToBus(bus.Address, QStringLiteral("ctl-watch-address"));
    ASSERT_TRUE(connection.isConnected());
    {
        TBusService service;
        ASSERT_TRUE(service.Register(connection));
        ASSERT_TRUE(connection.registerService(QString::fromLatin1(kBusServiceName)));
        TCheckOutcome up;
        up.Kind = TOutcomeKind::Success;
        up.StateIndex = 4;
        up.Category = TLineCategory::Up;
        up.StateName = "通信中";
        up.Address = "203.0.113.9";
        up.TimeMs = 1000;
        service.CheckEnded(up);

        TWatchProcess watch;
        ASSERT_TRUE(watch.Start(
            {"--settings", Settings(router.Address()), "watch", "--json", "--interval", "1"}, bus.Address));
        QJsonObject line = Json(watch.ReadLine());
        EXPECT_EQ(line["index"].toInt(), 4);
        EXPECT_EQ(line["address"].toString(), "203.0.113.9");
        EXPECT_EQ(line.size(), 7) << QJsonDocument(line).toJson().toStdString();

        // A new address alone is a new object.
        up.Address = "203.0.113.7"; // what the router's page shows
        up.TimeMs = 2000;
        service.CheckEnded(up);
        line = Json(watch.ReadLine());
        EXPECT_EQ(line["index"].toInt(), 4);
        EXPECT_EQ(line["address"].toString(), "203.0.113.7");

        ASSERT_TRUE(connection.unregisterService(QString::fromLatin1(kBusServiceName)));
        // Its own checks find what meskudo said: nothing to print until the line changes.
        const QDeadlineTimer deadline(kRunBoundMs);
        while (routerChecks() < 2 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
        ASSERT_GE(routerChecks(), 2);
        ASSERT_TRUE(SetSimState(router.Port, 6));
        line = Json(watch.ReadLine());
        EXPECT_EQ(line["index"].toInt(), 6);
        EXPECT_TRUE(line["address"].isNull());
        ::kill(watch.Pid, SIGTERM);
        EXPECT_EQ(watch.WaitExit(), 0);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("ctl-watch-address"));
}

TEST(CtlWatchArguments, IntervalAndVersion) {
    using namespace tolvane::ctl;
    const auto parse = [](std::initializer_list<const char*> words) {
        return ParseCtlArguments(Args(words));
    };
    const TCtlParse defaults = parse({"watch"});
    ASSERT_TRUE(defaults.Options);
    EXPECT_EQ(defaults.Options->Command, TCtlCommand::Watch);
    EXPECT_EQ(defaults.Options->IntervalSeconds, 10);
    const TCtlParse given = parse({"--json", "watch", "--interval=3"});
    ASSERT_TRUE(given.Options);
    EXPECT_EQ(given.Options->IntervalSeconds, 3);
    EXPECT_TRUE(given.Options->Json);
    EXPECT_TRUE(parse({"--version"}).Version);
    EXPECT_TRUE(parse({"status", "--version"}).Version);

    const struct {
        std::initializer_list<const char*> Words;
        const char* Error;
    } wrong[] = {
        {{"watch", "--interval", "0"}, "--interval takes whole seconds"},
        {{"watch", "--interval", "-5"}, "--interval takes whole seconds"},
        {{"watch", "--interval", "1.5"}, "--interval takes whole seconds"},
        {{"watch", "--interval", "86401"}, "--interval takes whole seconds"},
        {{"watch", "--interval"}, "--interval needs a value"},
        {{"status", "--interval", "5"}, "--interval goes with watch only"},
    };
    for (const auto& c : wrong) {
        const TCtlParse parsed = parse(c.Words);
        EXPECT_FALSE(parsed.Options);
        EXPECT_TRUE(parsed.Error.startsWith(QString::fromUtf8(c.Error))) << parsed.Error.toStdString();
    }
}

} // namespace
} // namespace tolvane::test
