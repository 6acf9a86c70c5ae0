#include "desktop/private_bus.h"

#include "probe/nm_connectivity.h"
#include "probe/reachability.h"

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace tolvane::test {
namespace {

// The stand-in NetworkManager on the test's own bus.
class TStandIn {
public:
    TStandIn(const QString& busAddress, int connectivity) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("disabled:"));
        Process.setProcessEnvironment(env);
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(QStringLiteral(TOLVANE_PYTHON),
                      {QStringLiteral(TOLVANE_NM_STANDIN), QString::number(connectivity)});
        Ready = WaitFor("ready");
    }
    ~TStandIn() {
        Quit();
        if (!Process.waitForFinished(5000)) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }
    bool WaitFor(const QByteArray& line) {
        return QTest::qWaitFor(
            [&] {
                Out += Process.readAllStandardOutput();
                return Out.contains(line + "\n");
            },
            15'000);
    }
    void Set(int connectivity) {
        Process.write("set " + QByteArray::number(connectivity) + "\n");
        WaitFor("set " + QByteArray::number(connectivity));
    }
    void Quit() {
        if (Process.state() == QProcess::Running)
            Process.write("quit\n");
    }

    QProcess Process;
    QByteArray Out;
    bool Ready = false;
};

TEST(NmConnectivity, FollowsNetworkManagerOnTheBusItIsGiven) {
    TPrivateBus bus;
    ASSERT_TRUE(bus.Running());
    QDBusConnection connection = QDBusConnection::connectToBus(bus.Address, QStringLiteral("nm-test"));
    ASSERT_TRUE(connection.isConnected());
    {
        TNmConnectivityWatch watch(connection);
        std::vector<TNmConnectivity> seen;
        QObject::connect(&watch, &TNmConnectivityWatch::Changed,
                         [&seen](TNmConnectivity c) { seen.push_back(c); });
        QTest::qWait(300); // its first read finds nobody
        EXPECT_EQ(watch.Connectivity(), TNmConnectivity::Absent);
        EXPECT_TRUE(seen.empty());

        auto standIn = std::make_unique<TStandIn>(bus.Address, 4);
        ASSERT_TRUE(standIn->Ready);
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch.Connectivity() == TNmConnectivity::Full; }, 10'000));
        standIn->Set(2);
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch.Connectivity() == TNmConnectivity::Portal; }, 10'000));
        standIn->Set(1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch.Connectivity() == TNmConnectivity::None; }, 10'000));
        standIn->Set(9); // a value of a later version
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return watch.Connectivity() == TNmConnectivity::Unknown; }, 10'000));
        standIn.reset(); // leaves the bus
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch.Connectivity() == TNmConnectivity::Absent; }, 10'000));
        EXPECT_EQ(seen, (std::vector<TNmConnectivity>{TNmConnectivity::Full, TNmConnectivity::Portal,
                                                      TNmConnectivity::None, TNmConnectivity::Unknown,
                                                      TNmConnectivity::Absent}));
    }
    // Made while NetworkManager is there: its opinion is read at once, and reaches the probing
    // as the program wires it.
    TStandIn standIn(bus.Address, 3);
    ASSERT_TRUE(standIn.Ready);
    TNmConnectivityWatch watch(connection);
    TReachability reach{TProbeConfig()};
    QObject::connect(&watch, &TNmConnectivityWatch::Changed, &reach,
                     &TReachability::SetNetworkManagerOpinion);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.Connectivity() == TNmConnectivity::Limited; }, 10'000));
    EXPECT_EQ(reach.NetworkManagerOpinion(), TNmConnectivity::Limited);
    QDBusConnection::disconnectFromBus(QStringLiteral("nm-test"));
}

} // namespace
} // namespace tolvane::test
