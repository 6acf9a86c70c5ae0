#include "monitor/held_link.h"

#include "watch/line_watch.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tolvane::test {
namespace {

// The alerts, the watchdog and the hooks follow the line monitor with no window at all: each
// change held for its checks is announced, and the line seen down for the watchdog's seconds is
// connected again through the monitor, as the watchdog's own command.
TEST(LineWatch, FollowsTheMonitorWithoutAWindow) {
    THeldLink link;
    TLineMonitor monitor(Over(link));
    QTemporaryDir dir;
    monitor.SetRequestBodyFile(dir.filePath(QStringLiteral("http1.tmp")));
    qint64 offset = 0;
    TLineWatchOptions options;
    options.Clock = [&] { return QDateTime::currentDateTime().addSecs(offset); };
    TLineWatch watch(monitor, options);
    TFeatureSettings features;
    features.NotifyAfterChecks = 1;
    features.WatchdogEnabled = true;
    features.WatchdogDownSeconds = 10;
    watch.Configure(features, dir.filePath(QStringLiteral("meskudo.ini")));

    std::vector<TLineEvent> events;
    std::vector<TWatchdogNote::TKind> notes;
    QStringList logged;
    std::vector<std::pair<bool, TCommandOrigin>> commands;
    QObject::connect(&watch, &TLineWatch::Announced, &watch,
                     [&](const TAnnouncement& a) { events.push_back(a.Event); });
    QObject::connect(&watch, &TLineWatch::WatchdogNoted, &watch,
                     [&](const TWatchdogNote& note) { notes.push_back(note.Kind); });
    QObject::connect(&watch, &TLineWatch::Logged, &watch, [&](const QString& text) { logged << text; });
    QObject::connect(&monitor, &TLineMonitor::CommandSent, &monitor,
                     [&](bool connect, TCommandOrigin origin) { commands.emplace_back(connect, origin); });
    const auto check = [&](const char* state) {
        monitor.Check();
        link.Answer(Page(state));
        QCoreApplication::processEvents();
    };

    check("通信中");
    check("未通信");
    offset = 5;
    check("未通信");
    EXPECT_TRUE(commands.empty());
    offset = 11;
    check("未通信");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(true, TCommandOrigin::Watchdog));
    EXPECT_EQ(link.Sent.size(), 5u); // four checks and the connect
    EXPECT_EQ(notes, std::vector<TWatchdogNote::TKind>{TWatchdogNote::TKind::Connect});
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("自動接続しました"))) << logged[0].toStdString();
    link.Answer({});
    check("通信中");
    EXPECT_EQ(events, (std::vector<TLineEvent>{TLineEvent::LineDown, TLineEvent::LineUp}));
}

} // namespace
} // namespace tolvane::test
