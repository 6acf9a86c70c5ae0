#include "desktop/private_bus.h"
#include "probe/nm_standin.h"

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
