#include "desktop/private_bus.h"
#include "internet/internet_link.h"
#include "internet/linked_bus_followers.h"
#include "probe/nm_standin.h"
#include "probe/simulated_time.h"

#include "core/cp932.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "monitor/line_monitor.h"
#include "watch/line_watch.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {
namespace {

// A router link that answers when the test says so, and remembers what was asked.
class THeldLink : public TRouterLink {
public:
    void Get(const TRouterAddress&, std::string_view, const THeaderInfo&, QObject*,
             TResultHandlers handlers) override {
        Start("GET", std::move(handlers));
    }
    void Post(const TRouterAddress&, std::string_view, const THeaderInfo&, const QString& bodyFile, QObject*,
              TResultHandlers handlers) override {
        QFile file(bodyFile);
        file.open(QIODevice::ReadOnly);
        Start("POST " + file.readAll().toStdString(), std::move(handlers));
    }
    bool Busy() const override { return Pending.has_value(); }
    int LastStatusCode() const override { return 200; }
    // Answers the request in flight with the status page of a line state (UTF-8).
    void Page(const char* state) {
        Take().OnSuccess(Cmd, Utf8ToCp932(std::string("回線状態<b>") + state + "</b>割当IPアドレス"));
    }
    void Error() { Take().OnError("refused"); }
    void Refuse() { Take().OnFailure(Cmd); }
    std::vector<std::string> Asked;

private:
    void Start(std::string what, TResultHandlers handlers) {
        Cmd = what == "GET" ? CmdGet : CmdPost;
        Asked.push_back(std::move(what));
        Pending = std::move(handlers);
    }
    TResultHandlers Take() {
        TResultHandlers handlers = std::move(*Pending);
        Pending.reset();
        return handlers;
    }
    std::optional<TResultHandlers> Pending;
    int Cmd = CmdGet;
};

// The monitor over a held link, the watch and the recorder following it, and the link between
// them and the probing on simulated time; the probe targets answer as `Reached` says.
struct TRig {
    explicit TRig(bool enabled = true, std::optional<QDBusConnection> nmBus = std::nullopt) {
        monitor.SetRouter(TRouterAddress::Parse("127.0.0.1"));
        monitor.SetRequestBodyFile(dir.filePath(QStringLiteral("body")));
        TFeatureSettings features;
        features.NotifyAfterChecks = 2;
        features.WatchdogOnInternetDown = true;
        features.WatchdogDownSeconds = 30;
        watch.Configure(features, dir.filePath(QStringLiteral("meskudo.ini")));
        QObject::connect(&watch, &TLineWatch::Announced,
                         [this](const TAnnouncement& a) { Announced.push_back(EventName(a.Event)); });
        QObject::connect(&watch, &TLineWatch::Logged, [this](const QString& text) { Log.push_back(text); });
        recorder.Start(false);
        TInternetLinkOptions options;
        options.Probe.Time = &time;
        options.Probe.PingPermitted = [] { return false; };
        options.Probe.MakeProber = [this](TProbeMethod, const std::string&) {
            return std::make_unique<TScriptedProber>(time, [this](const TProbeTarget&) {
                ++Probes;
                return Reached ? std::optional(Answered(20)) : std::nullopt;
            });
        };
        if (nmBus)
            options.Bus.Nm = LinkedBusFollowers(nmBus).Nm;
        link = std::make_unique<TInternetLink>(monitor, &watch, &recorder, Settings(enabled), options);
        QObject::connect(link.get(), &TInternetLink::Logged,
                         [this](const QString& text) { Log.push_back(text); });
    }
    static TReachabilitySettings Settings(bool enabled) {
        TReachabilitySettings settings;
        settings.Enabled = enabled;
        settings.Targets = QStringLiteral("127.0.0.1:9, 127.0.0.2:9");
        settings.Reliability = 1;
        return settings;
    }
    void Check(const char* state) {
        monitor.Check();
        routerLink.Page(state);
    }
    bool Probing() { return link->Reachability().Probing(); }
    // Lets `seconds` of probe time pass, a second at a time, with a check of the line each 10 s;
    // the router answers each request within the second, and does what a command says.
    void Pass(int seconds) {
        for (int s = 0; s < seconds; ++s) {
            time.Advance(1000);
            watchClock += 1000;
            if (++Second % 10 == 0 && !routerLink.Busy())
                monitor.Check();
            if (!routerLink.Busy())
                continue;
            const std::string& asked = routerLink.Asked.back();
            if (asked != "GET") {
                Line = asked.find("DISCONNECT") != std::string::npos ? "未通信" : "通信中";
                Reached = Reached || (ReconnectHelps && Line == std::string("通信中"));
            }
            routerLink.Page(Line);
        }
    }
    const char* Line = "通信中";

    QTemporaryDir dir;
    THeldLink routerLink;
    TSimulatedTime time;
    TLineMonitor monitor{[this] {
        TLineMonitorOptions o;
        o.Link = &routerLink;
        o.Clock = [this] { return time.NowMs(); };
        return o;
    }()};
    std::int64_t watchClock = time.NowMs();
    TLineWatch watch{monitor, [this] {
                         TLineWatchOptions o;
                         o.Clock = [this] { return QDateTime::fromMSecsSinceEpoch(watchClock); };
                         return o;
                     }()};
    THistoryRecorder recorder{
        dir.filePath(QStringLiteral("history.sqlite")).toStdString(), 400,
        THistoryClock{[this] { return time.NowMs(); }, [this] { return time.NowMs(); }}};
    std::unique_ptr<TInternetLink> link;
    bool Reached = true;
    bool ReconnectHelps = false; // a connect makes the targets answer again
    int Probes = 0;
    int Second = 0;
    std::vector<std::string> Announced;
    QStringList Log;
};

// Probing runs only while the last reading of the line is up, no command is in flight, the
// machine is awake and the program runs.
TEST(InternetLink, ProbesOnlyWhileTheLineReadsUpAndNothingElseIsGoingOn) {
    TRig rig;
    EXPECT_FALSE(rig.Probing()); // nothing read yet
    struct TStep {
        const char* What;
        std::function<void(TRig&)> Do;
        bool Probing;
    } steps[] = {
        {"the line read up", [](TRig& r) { r.Check("通信中"); }, true},
        {"the router not reached keeps the last reading",
         [](TRig& r) {
             r.monitor.Check();
             r.routerLink.Error();
         },
         true},
        {"the router refusing keeps it too",
         [](TRig& r) {
             r.monitor.Check();
             r.routerLink.Refuse();
         },
         true},
        {"a disconnect in flight", [](TRig& r) { r.monitor.Disconnect(TCommandOrigin::User); }, false},
        {"its answer", [](TRig& r) { r.routerLink.Page("通信中"); }, true},
        {"the line read down", [](TRig& r) { r.Check("未通信"); }, false},
        {"dialling", [](TRig& r) { r.Check("ダイヤル中"); }, false},
        {"up again", [](TRig& r) { r.Check("通信中"); }, true},
        {"asleep", [](TRig& r) { r.link->SetSleeping(true); }, false},
        {"awake", [](TRig& r) { r.link->SetSleeping(false); }, true},
        {"probing turned off", [](TRig& r) { r.link->Configure(TRig::Settings(false)); }, false},
        {"and on", [](TRig& r) { r.link->Configure(TRig::Settings(true)); }, true},
        {"the program ends", [](TRig& r) { r.monitor.Stop(); }, false},
    };
    for (TStep& step : steps) {
        step.Do(rig);
        EXPECT_EQ(rig.Probing(), step.Probing) << step.What;
    }
}

// Off, nothing is probed, logged, recorded or announced, whatever the line does.
TEST(InternetLink, OffLeavesNoTrace) {
    TRig rig(false);
    rig.Check("通信中");
    rig.Pass(300);
    EXPECT_EQ(rig.Probes, 0);
    EXPECT_TRUE(rig.Log.isEmpty()) << rig.Log.join('\n').toStdString();
    EXPECT_TRUE(rig.Announced.empty());
    EXPECT_EQ(rig.link->Reading(), TInternetReading{});
    THistoryStore reader;
    reader.Open(rig.recorder.Path(), THistoryStore::TMode::ReadOnly);
    for (const THistoryEvent& event : reader.LoadSince(-1))
        EXPECT_NE(event.Kind, THistoryKind::Internet);
    EXPECT_TRUE(reader.LoadQuality(0, rig.time.NowMs() + 60'000).empty());
}

// The target stops answering while the line reads up: the internet is not reached, told once,
// written to the history, and the watchdog disconnects and connects once; once the target
// answers again the internet is back.
TEST(InternetLink, NotReachedPastAnUpLineIsToldRecordedAndReconnected) {
    TRig rig;
    rig.Check("通信中");
    rig.Pass(120);
    const TInternetReading reached = rig.link->Reading();
    EXPECT_EQ(reached.State, TInternetState::Normal);
    EXPECT_EQ(reached.RoundTripUs, 20'000);
    EXPECT_EQ(reached.LossPercent, 0.0);
    EXPECT_EQ(rig.link->Fault(), TFaultLocation::None);

    rig.Reached = false;
    rig.Pass(25); // three rounds of two timeouts each, 1 s and 2 s apart
    EXPECT_EQ(rig.link->Reading().State, TInternetState::Down);
    EXPECT_EQ(rig.link->Fault(), TFaultLocation::BeyondLine);
    EXPECT_FALSE(rig.link->Reading().RoundTripUs);
    rig.ReconnectHelps = true;
    rig.Pass(180);
    EXPECT_EQ(rig.link->Reading().State, TInternetState::Normal);

    EXPECT_EQ(rig.Announced, (std::vector<std::string>{"internet-down", "internet-up"}));
    std::vector<std::string> posts;
    for (const std::string& asked : rig.routerLink.Asked) {
        if (asked != "GET")
            posts.push_back(asked);
    }
    EXPECT_EQ(posts,
              (std::vector<std::string>{"POST DISCONNECT=TRUE\r\n", "POST SEL_CONNECT=1&CONNECT=TRUE\r\n"}));
    EXPECT_EQ(rig.Log.filter(QStringLiteral("自動再接続：回線はつながっていますがインターネットに")).size(),
              1)
        << rig.Log.join('\n').toStdString();
    EXPECT_EQ(rig.Log.filter(QStringLiteral("自動再接続：接続")).size(), 1);

    rig.monitor.Stop();
    THistoryStore reader;
    reader.Open(rig.recorder.Path(), THistoryStore::TMode::ReadOnly);
    std::vector<int> internet;
    for (const THistoryEvent& event : reader.LoadSince(-1)) {
        if (event.Kind == THistoryKind::Internet)
            internet.push_back(event.Detail);
    }
    // Reached, not reached, unknown while the line was reconnected, reached again, unknown at the end.
    EXPECT_EQ(internet, (std::vector<int>{kInternetReached, kInternetNotReached, kInternetUnknown,
                                          kInternetReached, kInternetUnknown}));
    const std::vector<THistoryQuality> minutes = reader.LoadQuality(0, rig.time.NowMs() + 60'000);
    ASSERT_FALSE(minutes.empty());
    EXPECT_EQ(minutes.front().MedianUs, 20'000);
    EXPECT_EQ(minutes.front().Sent, minutes.front().Received);
}

// NetworkManager's Connectivity, from a stand-in on the test's own bus: logged beside the
// program's own verdict, and a change of it starts a round at once.
TEST(InternetLink, NetworkManagersOpinionIsLoggedAndAChangeProbesAtOnce) {
    TPrivateBus bus;
    ASSERT_TRUE(bus.Running());
    TStandIn standIn(bus.Address, 4);
    ASSERT_TRUE(standIn.Ready);
    {
        TRig rig(true, QDBusConnection::connectToBus(bus.Address, QStringLiteral("internet-nm")));
        rig.Check("通信中");
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.link->Reading().Nm == TNmConnectivity::Full; }, 10'000));
        rig.Pass(3); // a round at once, the next one 10 s later
        const int probes = rig.Probes;
        standIn.Set(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.link->Reading().Nm == TNmConnectivity::None; }, 10'000));
        rig.time.Advance(0);
        EXPECT_GT(rig.Probes, probes);
        EXPECT_TRUE(rig.Log.contains(QStringLiteral(" NetworkManager：none（インターネット：正常）")))
            << rig.Log.join('\n').toStdString();
        EXPECT_EQ(rig.link->Reading().State, TInternetState::Normal); // its word is not the program's
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("internet-nm"));
}

// The service's followers come from the module, loaded at the first maker's call: missing, it is
// said once and probing goes on without them; present (the build's), its followers are made,
// and the sleep signal's hears nothing without a system bus (the tests' is "disabled:").
TEST(SystemBusModule, MissingIsSaidOnceAndLoadedMakesFollowers) {
    QTemporaryDir empty;
    QStringList said;
    TBusFollowers missing = ModuleBusFollowers([&](const QString& text) { said << text; }, empty.path());
    EXPECT_TRUE(said.isEmpty()); // nothing is loaded before it is asked for
    EXPECT_EQ(missing.Sleep([](bool) {}), nullptr);
    EXPECT_EQ(missing.Nm([](TNmConnectivity) {}), nullptr);
    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_TRUE(said.front().contains(QLatin1String(kBusModuleName))) << said.front().toStdString();

    said.clear();
    TBusFollowers loaded =
        ModuleBusFollowers([&](const QString& text) { said << text; }, QStringLiteral(TOLVANE_BUS_MODULE_DIR));
    const std::unique_ptr<TBusFollower> sleep = loaded.Sleep([](bool) {});
    const std::unique_ptr<TBusFollower> nm = loaded.Nm([](TNmConnectivity) {});
    EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
    ASSERT_NE(sleep, nullptr);
    ASSERT_NE(nm, nullptr);
    EXPECT_FALSE(sleep->Listening());
}

} // namespace
} // namespace tolvane::test
