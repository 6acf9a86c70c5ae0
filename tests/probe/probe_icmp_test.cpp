#include "probe/icmp_prober.h"
#include "probe/probe_round.h"
#include "probe/probe_target.h"
#include "probe/reachability.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvane::test {
namespace {

constexpr int kTimeoutMs = 400;

// Run through in_own_netns.sh, which makes the namespace these tests may change.
class IcmpProbe : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("TOLVANE_IN_OWN_NETNS") != "1")
            GTEST_SKIP() << "not in a network namespace of the test's own (run through in_own_netns.sh)";
    }
    static bool Write(const char* path, const QByteArray& value) {
        QFile file(QString::fromLatin1(path));
        return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
    }
    static QByteArray Read(const char* path) {
        QFile file(QString::fromLatin1(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    static TProbeAnswer Ping(const std::string& text) {
        std::string problem;
        const std::optional<TProbeTarget> target = ParseProbeTarget(text, problem);
        EXPECT_TRUE(target) << problem;
        TIcmpProber prober;
        TProbeRound round(prober, SystemProbeTime());
        std::optional<TRoundResult> result;
        round.Run({target.value_or(TProbeTarget{})}, 0, 1, kTimeoutMs, [&](TRoundResult r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10'000));
        return result && !result->Attempts.empty() ? result->Attempts[0].Answer : TProbeAnswer{};
    }
};

TEST_F(IcmpProbe, EchoThroughThePingSocket) {
    ASSERT_TRUE(PingSocketsPermitted());
    const bool ipv6 = !Read("/proc/sys/net/ipv6/conf/lo/disable_ipv6").startsWith('1') &&
                      QFile::exists(QStringLiteral("/proc/net/if_inet6"));
    struct TCase {
        std::string Target;
        TAnswerKind Kind;
        std::string Message;
    };
    std::vector<TCase> cases = {
        {"127.0.0.1", TAnswerKind::Answered, ""},
        {"localhost", TAnswerKind::Answered, ""},
        // The blackhole route: the system refuses to send at all.
        {"127.0.0.2", TAnswerKind::NoAnswer,
         "the echo request to 127.0.0.2 could not be sent: Invalid argument"},
    };
    if (ipv6)
        cases.push_back({"[::1]", TAnswerKind::Answered, ""});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Target);
        const TProbeAnswer answer = Ping(c.Target);
        EXPECT_EQ(answer.Kind, c.Kind);
        EXPECT_EQ(answer.Message, c.Message);
        if (c.Kind == TAnswerKind::Answered) {
            EXPECT_GT(answer.RttUs, 0);
        }
    }
    if (!ipv6)
        std::cout << "IPv6 is off in this namespace: [::1] not tried\n";
}

TEST_F(IcmpProbe, EchoRequestsIgnoredAreNoAnswerWithinTheTimeout) {
    struct TCase {
        std::string Target;
        const char* Switch;
    };
    for (const TCase& c : {TCase{"127.0.0.1", "/proc/sys/net/ipv4/icmp_echo_ignore_all"},
                           TCase{"[::1]", "/proc/sys/net/ipv6/icmp/echo_ignore_all"}}) {
        SCOPED_TRACE(c.Target);
        if (!QFile::exists(QString::fromLatin1(c.Switch)))
            continue;
        ASSERT_TRUE(Write(c.Switch, "1"));
        QElapsedTimer clock;
        clock.start();
        const TProbeAnswer answer = Ping(c.Target);
        EXPECT_TRUE(Write(c.Switch, "0"));
        EXPECT_EQ(answer.Kind, TAnswerKind::NoAnswer);
        EXPECT_EQ(answer.Message, "no answer within 400 ms");
        EXPECT_GE(clock.elapsed(), kTimeoutMs - kTimeoutMs / 20 - 1); // coarse: up to 5% early, in whole ms
    }
}

TEST_F(IcmpProbe, WithoutPingSocketsNothingIsSentAndAutoMeansTcp) {
    const QByteArray range = Read("/proc/sys/net/ipv4/ping_group_range");
    // As Debian leaves it. A user namespace that maps one group can name no range without it.
    if (!Write("/proc/sys/net/ipv4/ping_group_range", "1 0"))
        GTEST_SKIP()
            << "ping_group_range cannot shut this group out here (a user namespace mapping one group)";
    const bool permitted = PingSocketsPermitted();
    const TProbeAnswer answer = Ping("127.0.0.1");
    ASSERT_TRUE(Write("/proc/sys/net/ipv4/ping_group_range", range));
    EXPECT_FALSE(permitted);
    EXPECT_EQ(answer.Kind, TAnswerKind::NotProbed);
    EXPECT_EQ(answer.Message,
              "ping sockets are not permitted for this user's group (net.ipv4.ping_group_range)");
    EXPECT_EQ(ResolveMethod(TProbeMethod::Auto, permitted), TProbeMethod::Tcp);
    EXPECT_EQ(ResolveMethod(TProbeMethod::Auto, PingSocketsPermitted()), TProbeMethod::Icmp);
}

// The whole of it on real time and sockets: auto picks icmp where ping sockets are allowed.
TEST_F(IcmpProbe, ReachabilityOnPingSockets) {
    TReachabilitySettings settings;
    settings.Enabled = true;
    settings.Targets = QStringLiteral("127.0.0.1, 127.0.0.2, localhost");
    TProbeConfig config = ProbeConfigFrom(settings);
    config.IntervalMs = 100;
    TReachability reach(config);
    std::vector<TRoundReport> rounds;
    QObject::connect(&reach, &TReachability::RoundDone, [&](const TRoundReport& r) { rounds.push_back(r); });
    reach.SetMayProbe(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rounds.size() >= 3; }, 10'000));
    reach.SetMayProbe(false);
    EXPECT_EQ(reach.Method(), TProbeMethod::Icmp);
    ASSERT_GE(rounds.size(), 3u);
    EXPECT_EQ(rounds[0].State, TInternetState::Normal);
    // The round starting at the blackholed address went on to the next two.
    EXPECT_EQ(rounds[1].Result.Attempts.size(), 3u);
    EXPECT_EQ(rounds[1].Result.Verdict, TRoundVerdict::Up);
}

} // namespace
} // namespace tolvane::test
