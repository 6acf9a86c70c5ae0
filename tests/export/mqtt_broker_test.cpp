// The publisher against a real mosquitto broker on a free loopback port, read back with
// mosquitto_sub and driven with mosquitto_pub.
#include "export/mqtt_publisher.h"
#include "export_test_util.h"
#include "watch/status_json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <map>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane {
namespace {

using test::kBoundMs;
using test::RunProgram;
using test::WaitFor;

using test::TBroker;

TExportSnapshot Snapshot(int index, int category, const char* name, const char* address = "") {
    TExportSnapshot s;
    s.Checked = true;
    s.IntervalSeconds = 10;
    s.LastCheck.Kind = TOutcomeKind::Success;
    s.LastCheck.StateIndex = index;
    s.LastCheck.Category = CategoryFromNumber(category);
    s.LastCheck.StateName = name;
    s.LastCheck.Address = address;
    return s;
}
const TExportSnapshot kUp = Snapshot(4, 2, "通信中", "203.0.113.7");
const TExportSnapshot kDown = Snapshot(6, 0, "未通信");

struct TRecorder {
    std::vector<std::pair<TExportLogLevel, QString>> Log;
    std::vector<TExportCommand> Commands;
    TExportCallbacks Callbacks() {
        return {[this](TExportLogLevel level, const QString& text) { Log.emplace_back(level, text); },
                [this](TExportCommand c) { Commands.push_back(c); }};
    }
    int Warnings() const {
        return static_cast<int>(std::count_if(
            Log.begin(), Log.end(), [](const auto& l) { return l.first == TExportLogLevel::Warning; }));
    }
    QString All() const {
        QString all;
        for (const auto& l : Log)
            all += l.second + u'\n';
        return all;
    }
};

TMqttOptions Options(quint16 port, const char* node, bool allowCommands = false) {
    TMqttOptions o;
    o.Port = port;
    o.Names.NodeId = QString::fromLatin1(node);
    o.Names.Program = QStringLiteral("tolvaned");
    o.Names.Version = QStringLiteral("0.0.2");
    o.Names.AllowCommands = allowCommands;
    o.FirstRetryMs = 100;
    o.MaxRetryMs = 400;
    return o;
}

// A broker of the test's own and a publisher of the line up linked to it (the line's state
// retained there): where most tests begin.
class MqttLinked : public testing::Test {
protected:
    bool Link(const char* node) {
        if (!Broker.Start())
            return false;
        Publisher = std::make_unique<TMqttPublisher>(Options(Broker.Port, node), Recorder.Callbacks());
        Publisher->Update(kUp);
        Publisher->Start();
        return Broker.WaitRetained(QByteArray("tolvane/") + node + "/line", "ON");
    }

    TBroker Broker;
    TRecorder Recorder;
    std::unique_ptr<TMqttPublisher> Publisher; // ends first: its offline goes to the broker
};

TEST(MqttBroker, DiscoveryStateAndTheLineGoingDown) {
    TBroker broker;
    ASSERT_TRUE(broker.Start()) << broker.Server.Output().constData();
    TRecorder recorder;
    auto publisher = std::make_unique<TMqttPublisher>(Options(broker.Port, "n1"), recorder.Callbacks());
    publisher->Update(kUp); // known before the link is up: sent once it is
    publisher->Start();
    ASSERT_TRUE(WaitFor([&] { return publisher->Connected(); })) << recorder.All().toStdString();

    ASSERT_TRUE(broker.WaitRetained("tolvane/n1/line", "ON"));
    auto retained = broker.Retained();
    EXPECT_EQ(retained["tolvane/n1/status"], "online");
    EXPECT_EQ(retained["tolvane/n1/state"], StatusJson(kUp.LastCheck));
    EXPECT_EQ(retained["tolvane/n1/line_state"], "通信中");
    EXPECT_EQ(retained["tolvane/n1/wan_address"], "203.0.113.7");
    const QJsonObject line =
        QJsonDocument::fromJson(retained["homeassistant/binary_sensor/n1/line/config"]).object();
    EXPECT_EQ(line["device_class"].toString(), "connectivity");
    EXPECT_EQ(line["state_topic"].toString(), "tolvane/n1/line");
    for (const char* config :
         {"homeassistant/sensor/n1/line_state/config", "homeassistant/sensor/n1/wan_address/config",
          "homeassistant/sensor/n1/availability_24h/config"})
        EXPECT_TRUE(retained.count(config)) << config;
    EXPECT_FALSE(retained.count("homeassistant/button/n1/connect/config")) << "no buttons without commands";

    publisher->Update(kDown);
    ASSERT_TRUE(broker.WaitRetained("tolvane/n1/line", "OFF"));
    retained = broker.Retained({QStringLiteral("tolvane/n1/#")});
    EXPECT_EQ(QJsonDocument::fromJson(retained["tolvane/n1/state"]).object()["category"].toInt(-1), 0);
    EXPECT_EQ(retained["tolvane/n1/line_state"], "未通信");
    EXPECT_EQ(retained["tolvane/n1/wan_address"], "None");

    // An orderly end says offline itself: a clean disconnect sends no last will.
    publisher.reset();
    EXPECT_TRUE(broker.WaitRetained("tolvane/n1/status", "offline"));
    EXPECT_EQ(recorder.Warnings(), 0) << recorder.All().toStdString();
}

TEST(MqttBroker, AKilledProgramIsOfflineThroughItsLastWill) {
    TBroker broker;
    ASSERT_TRUE(broker.Start());
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("driver.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream(&file) << "[Mqtt]\r\nEnabled=1\r\nPort=" << broker.Port << "\r\nNodeId=killed\r\n";
    file.close();

    QProcess driver;
    driver.start(QStringLiteral(TOLVANE_BINARY_DIR "/tests/export/tolvane-export-driver"),
                 {ini, QStringLiteral(TOLVANE_BINARY_DIR "/bin")});
    ASSERT_TRUE(driver.waitForStarted(kBoundMs));
    driver.write("up\n");
    ASSERT_TRUE(broker.WaitRetained("tolvane/killed/line", "ON")) << driver.readAll().constData();
    EXPECT_EQ(broker.Retained({QStringLiteral("tolvane/killed/status")})["tolvane/killed/status"], "online");

    ::kill(static_cast<pid_t>(driver.processId()), SIGKILL);
    driver.waitForFinished(kBoundMs);
    EXPECT_TRUE(broker.WaitRetained("tolvane/killed/status", "offline"));
}

TEST_F(MqttLinked, HomeAssistantComingOnlineGetsTheConfigsAgain) {
    ASSERT_TRUE(Link("n2"));

    // A subscriber that stays: retained configs come with the flag, sent ones without it.
    QProcess watcher;
    watcher.start(QStringLiteral("mosquitto_sub"),
                  {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                   QString::number(Broker.Port), QStringLiteral("-F"), QStringLiteral("%r %t"),
                   QStringLiteral("-t"), QStringLiteral("homeassistant/+/n2/+/config")});
    QByteArray seen;
    ASSERT_TRUE(WaitFor([&] {
        seen += watcher.readAllStandardOutput();
        return seen.contains("1 homeassistant/binary_sensor/n2/line/config");
    }));
    EXPECT_FALSE(seen.contains("0 homeassistant/")) << "nothing sent again unasked";

    ASSERT_TRUE(Broker.Publish(QStringLiteral("homeassistant/status"), "online"));
    EXPECT_TRUE(WaitFor([&] {
        seen += watcher.readAllStandardOutput();
        return seen.contains("0 homeassistant/binary_sensor/n2/line/config") &&
               seen.contains("0 homeassistant/sensor/n2/availability_24h/config");
    })) << seen.constData();
    watcher.kill();
    watcher.waitForFinished(kBoundMs);
}

TEST(MqttBroker, CommandsOnlyWhenAllowed) {
    TBroker broker;
    ASSERT_TRUE(broker.Start());
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        const char* node = allowed ? "yes" : "no";
        TRecorder recorder;
        TMqttPublisher publisher(Options(broker.Port, node, allowed), recorder.Callbacks());
        publisher.Update(kUp);
        publisher.Start();
        ASSERT_TRUE(broker.WaitRetained(QByteArray("tolvane/") + node + "/line", "ON"));
        EXPECT_EQ(
            broker.Retained({QStringLiteral("homeassistant/button/%1/#").arg(QLatin1String(node))}).size(),
            allowed ? 2u : 0u);

        const QString topic = QStringLiteral("tolvane/%1/command").arg(QLatin1String(node));
        for (const char* payload : {"connect", "disconnect", "reboot", "reboot", "connect"})
            ASSERT_TRUE(broker.Publish(topic, payload));
        if (allowed) {
            ASSERT_TRUE(WaitFor([&] { return recorder.Commands.size() == 3; })) << recorder.Commands.size();
            EXPECT_EQ(recorder.Commands, (std::vector{TExportCommand::Connect, TExportCommand::Disconnect,
                                                      TExportCommand::Connect}));
            const QString log = recorder.All();
            EXPECT_EQ(log.count(QStringLiteral("ignored a message")), 1) << log.toStdString();
        } else {
            // Anything on the command topic would come before this, on the same link.
            const QByteArray sentinel = "tolvane/" + QByteArray(node) + "/line";
            ASSERT_TRUE(broker.Publish(QString::fromUtf8(sentinel), "sentinel", true));
            ASSERT_TRUE(broker.Publish(QStringLiteral("homeassistant/status"), "online"));
            ASSERT_TRUE(broker.WaitRetained(sentinel, "ON")) << "the configs and states were sent again";
            EXPECT_TRUE(recorder.Commands.empty());
        }
    }
}

TEST_F(MqttLinked, BrokerGoneAndBackIsSaidOnce) {
    ASSERT_TRUE(Link("n3"));

    Broker.Stop();
    ASSERT_TRUE(WaitFor([&] { return !Publisher->Connected(); }));
    // Several tries, further apart each time, while the broker is away.
    ASSERT_TRUE(WaitFor([&] { return Publisher->RetryDelayMs() == 400; }));
    Publisher->Update(kDown); // kept for when the link is back

    ASSERT_TRUE(Broker.Start(Broker.Port)) << Broker.Server.Output().constData();
    ASSERT_TRUE(WaitFor([&] { return Publisher->Connected(); }));
    EXPECT_TRUE(Broker.WaitRetained("tolvane/n3/line", "OFF"))
        << "the broker kept nothing: all is sent again";
    EXPECT_EQ(Broker.Retained({QStringLiteral("tolvane/n3/status")})["tolvane/n3/status"], "online");
    EXPECT_EQ(Recorder.Warnings(), 1) << Recorder.All().toStdString();
    EXPECT_EQ(Recorder.All().count(QStringLiteral("connected to 127.0.0.1:%1").arg(Broker.Port)), 2);
}

// The descriptor of this process's TCP socket connected to the port on 127.0.0.1, or -1.
int SocketConnectedTo(quint16 port) {
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port)
            return fd;
    }
    return -1;
}

// A link that goes bad while the client still holds its socket (a write refused, as after the
// broker's side reset): said once, not once per message, made again and everything sent again.
TEST_F(MqttLinked, ALinkWhoseWritesFailIsMadeAgain) {
    ASSERT_TRUE(Link("n5"));

    // The client's descriptor now names a socket that refuses every write.
    const int fd = SocketConnectedTo(Broker.Port);
    ASSERT_GE(fd, 0);
    const int unconnected = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(unconnected, 0);
    ASSERT_EQ(::dup2(unconnected, fd), fd);
    ::close(unconnected);

    Publisher->Update(kDown);
    EXPECT_TRUE(Broker.WaitRetained("tolvane/n5/line", "OFF")) << Recorder.All().toStdString();
    EXPECT_TRUE(Publisher->Connected());
    EXPECT_EQ(Recorder.Warnings(), 1) << Recorder.All().toStdString();
    EXPECT_TRUE(Recorder.All().contains(QLatin1String("broke off"))) << Recorder.All().toStdString();
}

TEST(MqttBroker, SilentOrForbiddenBrokersAreSaidOnceAndNeverWaitedFor) {
    QTcpServer silent; // accepts, and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const struct {
        const char* Host;
        quint16 Port;
        const char* Said;
    } cases[] = {
        {"127.0.0.1", silent.serverPort(), "did not answer"},
        {"127.0.0.1", test::FreePort(), "cannot connect"},
        {"192.0.2.1", 1883, "TOLVANE_LOOPBACK_ONLY=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Said);
        TRecorder recorder;
        TMqttOptions options = Options(c.Port, "n4");
        options.Host = QString::fromLatin1(c.Host);
        options.ConnectTimeoutMs = 200;
        TMqttPublisher publisher(options, recorder.Callbacks());
        publisher.Start();
        ASSERT_TRUE(WaitFor([&] { return publisher.RetryDelayMs() == 400; })) << recorder.All().toStdString();
        publisher.Update(kUp);
        EXPECT_FALSE(publisher.Connected());
        EXPECT_EQ(recorder.Warnings(), 1) << recorder.All().toStdString();
        EXPECT_TRUE(recorder.All().contains(QLatin1String(c.Said))) << recorder.All().toStdString();
    }
}

// Runs a program of the test's own making steps (openssl, mosquitto_passwd).
bool RunStep(const QString& program, const QStringList& args, const QString& folder) {
    const test::TRunResult run = RunProgram(program, args, {}, folder);
    return run.Finished && run.ExitCode == 0;
}

TEST(MqttBroker, TlsAndCredentials) {
    QTemporaryDir keys;
    const QString dir = keys.path();
    const QString openssl = QStringLiteral("openssl");
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    for (const char* ca : {"ca", "other-ca"})
        ASSERT_TRUE(RunStep(
            openssl,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("%1.key").arg(QLatin1String(ca)),
                            QStringLiteral("-out"), QStringLiteral("%1.crt").arg(QLatin1String(ca)),
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=%1").arg(QLatin1String(ca))},
            dir));
    // The broker's certificate names localhost only, not 127.0.0.1.
    ASSERT_TRUE(RunStep(openssl,
                        QStringList{QStringLiteral("req")} + ec +
                            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                        QStringLiteral("-out"), QStringLiteral("server.csr"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                        dir));
    {
        QFile ext(keys.filePath(QStringLiteral("server.ext")));
        ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=DNS:localhost\n");
    }
    ASSERT_TRUE(
        RunStep(openssl,
                {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                 QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                 QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                 QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                dir));
    ASSERT_TRUE(RunStep(QStringLiteral("mosquitto_passwd"),
                        {QStringLiteral("-b"), QStringLiteral("-c"), QStringLiteral("passwords"),
                         QStringLiteral("ha"), QStringLiteral("right password")},
                        dir));

    TBroker broker;
    ASSERT_TRUE(
        broker.Start(0, QStringLiteral("cafile %1/ca.crt\ncertfile %1/server.crt\nkeyfile %1/server.key\n"
                                       "allow_anonymous false\npassword_file %1/passwords\n")
                            .arg(dir)
                            .toUtf8()))
        << broker.Server.Output().constData();

    const struct {
        const char* Name;
        const char* Host;
        const char* CaFile;
        const char* Password;
        const char* Said; // nullptr: connects
    } cases[] = {
        {"all right", "localhost", "ca.crt", "right password", nullptr},
        {"wrong password", "localhost", "ca.crt", "wrong", "refused the connection"},
        {"a name the certificate does not carry", "127.0.0.1", "ca.crt", "right password", "cannot connect"},
        {"another authority", "localhost", "other-ca.crt", "right password", "cannot connect"},
    };
    {
        TRecorder recorder;
        TMqttOptions options = Options(broker.Port, "tls");
        options.CaFile = keys.filePath(QStringLiteral("missing.crt"));
        TMqttPublisher publisher(options, recorder.Callbacks());
        publisher.Start();
        ASSERT_EQ(recorder.Log.size(), 1u) << recorder.All().toStdString();
        EXPECT_EQ(recorder.Log[0].first, TExportLogLevel::Error);
        EXPECT_TRUE(recorder.Log[0].second.contains(QStringLiteral("CaFile=") + options.CaFile))
            << recorder.All().toStdString();
        EXPECT_EQ(publisher.RetryDelayMs(), 0) << "nothing to try again";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecorder recorder;
        TMqttOptions options = Options(broker.Port, "tls");
        options.Host = QString::fromLatin1(c.Host);
        options.CaFile = keys.filePath(QLatin1String(c.CaFile));
        options.User = QStringLiteral("ha");
        options.Password = QString::fromLatin1(c.Password);
        TMqttPublisher publisher(options, recorder.Callbacks());
        publisher.Update(kUp);
        publisher.Start();
        if (!c.Said) {
            EXPECT_TRUE(WaitFor([&] { return publisher.Connected(); })) << recorder.All().toStdString();
            EXPECT_EQ(recorder.Warnings(), 0) << recorder.All().toStdString();
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return publisher.RetryDelayMs() == 400; })) << recorder.All().toStdString();
        EXPECT_FALSE(publisher.Connected());
        EXPECT_EQ(recorder.Warnings(), 1) << recorder.All().toStdString();
        EXPECT_TRUE(recorder.All().contains(QLatin1String(c.Said))) << recorder.All().toStdString();
        EXPECT_FALSE(recorder.All().contains(QLatin1String(c.Password))) << "the password is never said";
    }
}

} // namespace
} // namespace tolvane
