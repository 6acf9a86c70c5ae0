#include "monitor/held_link.h"
#include "sim/sim_process.h"

#include "core/cp932.h"
#include "core/error.h"
#include "monitor/line_monitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace tolvane::test {
namespace {

constexpr int kWaitMs = 30000;

// What the monitor told: the view (as the window takes it) and the followers, in order.
struct TTold {
    std::vector<std::string> Lines;

    static std::string Line(const char* who, const TCheckOutcome& outcome) {
        std::string line = std::string(who) + " " + OutcomeKindName(outcome.Kind);
        if (outcome.Kind == TOutcomeKind::Success && outcome.StateIndex != -1)
            line += " " + std::to_string(outcome.StateIndex) + " " + outcome.StateName;
        return line;
    }
};

class TRecordingView : public TLineView {
public:
    explicit TRecordingView(TTold& told) : Told(told) {}
    void RequestStarting(TLineRequest request) override {
        Told.Lines.push_back(request == TLineRequest::Check ? "start check" : "start post");
    }
    void RequestEnded(TLineRequest request, const TCheckOutcome& outcome) override {
        Told.Lines.push_back(
            TTold::Line(request == TLineRequest::Check ? "view check" : "view post", outcome));
        if (ThrowOnSuccess && outcome.Kind == TOutcomeKind::Success)
            throw TError("the view could not show it");
    }
    bool ThrowOnSuccess = false;

private:
    TTold& Told;
};

// The monitor with its view and followers recorded.
struct TWatched {
    TLineMonitor& Monitor;
    TTold Told;
    TRecordingView View{Told};
    std::vector<TCheckOutcome> Checks;
    std::vector<TCheckOutcome> Posts;
    std::vector<std::pair<bool, TCommandOrigin>> Commands;

    explicit TWatched(TLineMonitor& monitor) : Monitor(monitor) {
        Monitor.SetView(&View);
        QObject::connect(&Monitor, &TLineMonitor::CheckEnded, &Monitor, [this](const TCheckOutcome& outcome) {
            Checks.push_back(outcome);
            Told.Lines.push_back(TTold::Line("followers check", outcome));
        });
        QObject::connect(&Monitor, &TLineMonitor::PostEnded, &Monitor, [this](const TCheckOutcome& outcome) {
            Posts.push_back(outcome);
            Told.Lines.push_back(TTold::Line("followers post", outcome));
        });
        QObject::connect(
            &Monitor, &TLineMonitor::CommandSent, &Monitor,
            [this](bool connect, TCommandOrigin origin) { Commands.emplace_back(connect, origin); });
    }
    bool WaitForChecks(std::size_t count) {
        return QTest::qWaitFor([&] { return Checks.size() >= count; }, kWaitMs);
    }
    bool WaitForPosts(std::size_t count) {
        return QTest::qWaitFor([&] { return Posts.size() >= count; }, kWaitMs);
    }
};

// The real client against the simulator, without a window or a display: the line changes, the
// monitor connects it, and then the router is gone.
TEST(LineMonitor, FollowsTheSimulatedRouter) {
    TSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.Start({"--password", "pw", "--state", "6", "--step-seconds", "0.05"}, &error))
        << error.toStdString();
    QTemporaryDir dir;
    TLineMonitor monitor;
    TWatched watched(monitor);
    monitor.SetRouter(TRouterAddress::Parse(sim.Address().toStdString()));
    monitor.SetCredentials([] { return THeaderInfo{"root", "pw"}; });
    monitor.SetRequestBodyFile(dir.filePath(QStringLiteral("http1.tmp")));

    monitor.Check();
    ASSERT_TRUE(watched.WaitForChecks(1));
    EXPECT_EQ(watched.Checks[0].Kind, TOutcomeKind::Success);
    EXPECT_EQ(watched.Checks[0].StateIndex, 6);
    EXPECT_EQ(watched.Checks[0].Category, TLineCategory::Down);
    EXPECT_EQ(watched.Checks[0].StateName, "未通信");
    EXPECT_EQ(watched.Checks[0].StatusCode, 200);
    EXPECT_GT(watched.Checks[0].TimeMs, 0);

    // The line changes on the router's side; the next check reads it, with its WAN address.
    ASSERT_TRUE(SetSimState(sim.Port, 4));
    monitor.Check();
    ASSERT_TRUE(watched.WaitForChecks(2));
    EXPECT_EQ(watched.Checks[1].StateIndex, 4);
    EXPECT_EQ(watched.Checks[1].Category, TLineCategory::Up);
    EXPECT_EQ(watched.Checks[1].Address, "203.0.113.7");
    ASSERT_TRUE(monitor.LastReading());
    EXPECT_EQ(monitor.LastReading()->StateName, "通信中");

    // A disconnect and a connect: each goes out as the one asked, and the line follows.
    EXPECT_TRUE(monitor.Disconnect(TCommandOrigin::User));
    ASSERT_TRUE(watched.WaitForPosts(1));
    EXPECT_EQ(watched.Posts[0].Kind, TOutcomeKind::Success);
    EXPECT_FALSE(QFile::exists(monitor.RequestBodyFile())); // taken by the router, gone
    ASSERT_TRUE(QTest::qWaitFor([&] { return SimState(sim.Port) == 6; }, kWaitMs));
    EXPECT_TRUE(monitor.Connect(TCommandOrigin::Watchdog));
    ASSERT_TRUE(watched.WaitForPosts(2));
    const std::vector<std::pair<bool, TCommandOrigin>> commands = {{false, TCommandOrigin::User},
                                                                   {true, TCommandOrigin::Watchdog}};
    EXPECT_EQ(watched.Commands, commands);
    ASSERT_TRUE(QTest::qWaitFor([&] { return SimState(sim.Port) == 4; }, kWaitMs));

    // Automatic checks run by themselves at the interval.
    monitor.SetPollingInterval("1", TConversion::Lenient);
    EXPECT_EQ(monitor.PollingIntervalMs(), 1000);
    ASSERT_TRUE(watched.WaitForChecks(3));
    EXPECT_EQ(watched.Checks[2].StateIndex, 4);
    monitor.SetPollingInterval("0", TConversion::Lenient);
    EXPECT_EQ(monitor.PollingIntervalMs(), 0);

    // Wrong credentials: the router refuses, which is no reading of the line.
    monitor.SetCredentials([] { return THeaderInfo{"root", "wrong"}; });
    monitor.Check();
    ASSERT_TRUE(watched.WaitForChecks(4));
    EXPECT_EQ(watched.Checks[3].Kind, TOutcomeKind::Failure);
    EXPECT_EQ(watched.Checks[3].StatusCode, 401);

    // The router is gone: an error, and the last reading stays what it was.
    sim.Stop();
    monitor.Check();
    ASSERT_TRUE(watched.WaitForChecks(5));
    EXPECT_EQ(watched.Checks[4].Kind, TOutcomeKind::Error);
    EXPECT_FALSE(watched.Checks[4].Message.empty());
    EXPECT_EQ(monitor.LastReading()->StateIndex, 4);
    // Each outcome went to the view before the followers.
    for (std::size_t i = 0; i + 1 < watched.Told.Lines.size(); ++i) {
        if (watched.Told.Lines[i + 1].rfind("followers", 0) == 0) {
            EXPECT_EQ(watched.Told.Lines[i].substr(5), watched.Told.Lines[i + 1].substr(10)) << i;
        }
    }
}

// A tick into a running check finds nothing: the view hears it failed, nobody else hears a
// thing; the running check ends for both.
TEST(LineMonitor, ACheckIntoARunningOneIsNoObservation) {
    THeldLink link;
    TLineMonitor monitor(Over(link));
    TWatched watched(monitor);
    monitor.Check();
    monitor.Check();
    QCoreApplication::processEvents();
    EXPECT_TRUE(watched.Checks.empty());
    link.Answer(Page("ダイヤル中"));
    QCoreApplication::processEvents();
    const std::vector<std::string> told = {"start check", "start check", "view check error",
                                           "view check success 2 ダイヤル中",
                                           "followers check success 2 ダイヤル中"};
    EXPECT_EQ(watched.Told.Lines, told);
    EXPECT_EQ(link.Sent.size(), 1u);
}

// An error the view raises while showing an outcome is the request's error for everyone.
TEST(LineMonitor, AnErrorOfTheViewIsTheRequestsError) {
    THeldLink link;
    TLineMonitor monitor(Over(link));
    TWatched watched(monitor);
    watched.View.ThrowOnSuccess = true;
    monitor.Check();
    link.Answer(Page("通信中"));
    ASSERT_EQ(watched.Checks.size(), 1u);
    EXPECT_EQ(watched.Checks[0].Kind, TOutcomeKind::Error);
    EXPECT_EQ(watched.Checks[0].Message, "the view could not show it");
    EXPECT_EQ(watched.Told.Lines.back(), "followers check error");
    EXPECT_EQ(watched.Told.Lines[watched.Told.Lines.size() - 2], "view check error");
}

// The credentials are asked for at each request; a post whose body file cannot be written
// sends nothing and says so to its caller.
TEST(LineMonitor, CredentialsAtEachRequestAndAnUnwritableBodyFile) {
    THeldLink link;
    TLineMonitor monitor(Over(link));
    TWatched watched(monitor);
    std::string password = "first";
    monitor.SetCredentials([&] { return THeaderInfo{"root", password}; });
    monitor.Check();
    link.Answer(Page("未通信"));
    password = "second";
    QTemporaryDir dir;
    monitor.SetRequestBodyFile(dir.filePath(QStringLiteral("missing/http1.tmp")));
    EXPECT_THROW(monitor.Disconnect(TCommandOrigin::User), TFileWriteError);
    EXPECT_TRUE(watched.Commands.empty());
    EXPECT_EQ(watched.Told.Lines.back(), "start post");
    monitor.SetRequestBodyFile(dir.filePath(QStringLiteral("http1.tmp")));
    EXPECT_TRUE(monitor.Connect(TCommandOrigin::User));
    ASSERT_EQ(link.Sent.size(), 2u);
    EXPECT_EQ(link.Sent[0].Password, "first");
    EXPECT_EQ(link.Sent[1].Password, "second");
    link.Answer({});
    ASSERT_EQ(watched.Posts.size(), 1u);
    EXPECT_EQ(watched.Posts[0].StateIndex, -1); // a post reads no page
}

TEST(LineMonitor, StopEndsThePollingOnce) {
    THeldLink link;
    TLineMonitor monitor(Over(link));
    int stopped = 0;
    QObject::connect(&monitor, &TLineMonitor::Stopped, &monitor, [&] { ++stopped; });
    monitor.SetPollingIntervalMs(1000);
    EXPECT_EQ(monitor.PollingIntervalMs(), 1000);
    monitor.Stop();
    monitor.Stop();
    EXPECT_EQ(monitor.PollingIntervalMs(), 0);
    EXPECT_EQ(stopped, 1);
}

} // namespace
} // namespace tolvane::test

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
