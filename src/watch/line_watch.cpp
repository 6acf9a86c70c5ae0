#include "watch/line_watch.h"

#include "monitor/line_monitor.h"
#include "text/qt_text.h"

#include <algorithm>
#include <exception>

namespace tolvane {
namespace {

constexpr int kMinGapMs = 60000;

} // namespace

TLineWatch::TLineWatch(TLineMonitor& monitor, TLineWatchOptions options, QObject* parent)
    : QObject(parent), Monitor(monitor), Options(std::move(options)) {
    if (!Options.Clock)
        Options.Clock = [] { return QDateTime::currentDateTime(); };
    HookRunner = new THookRunner(this);
    Wake.setSingleShot(true);
    connect(&Wake, &QTimer::timeout, this, &TLineWatch::Tick);
    connect(HookRunner, &THookRunner::Logged, this, &TLineWatch::Logged);
    connect(&Monitor, &TLineMonitor::CheckEnded, this, &TLineWatch::OnCheckEnded);
    connect(&Monitor, &TLineMonitor::PostEnded, this, &TLineWatch::OnPostEnded);
    connect(&Monitor, &TLineMonitor::CommandSent, this, &TLineWatch::OnCommandSent);
}

TLineWatch::~TLineWatch() = default;

void TLineWatch::Configure(const TFeatureSettings& f, const QString& settingsFile) {
    Alerts.Configure({f.NotifyAfterChecks, f.NotifyAddressChange});
    TWatchdogOptions dog;
    dog.Enabled = f.WatchdogEnabled;
    dog.OnInternetDown = f.WatchdogOnInternetDown;
    dog.DownSeconds = f.WatchdogDownSeconds;
    dog.MaxPerHour = f.WatchdogMaxPerHour;
    dog.DailyMinute = ParseDailyMinute(f.WatchdogDailyAt);
    dog.MaxGapMs = std::max(kMinGapMs, 3 * Monitor.PollingIntervalMs());
    Dog.Configure(dog);
    HookRunner->Configure({f.HookOnChange, settingsFile});
    Tick();
}

void TLineWatch::FollowInterval() {
    // The interval may have changed since the last check.
    if (const std::int64_t gap = std::max(kMinGapMs, 3 * Monitor.PollingIntervalMs());
        gap != Dog.Options().MaxGapMs) {
        TWatchdogOptions dog = Dog.Options();
        dog.MaxGapMs = gap;
        Dog.Configure(dog);
    }
}

void TLineWatch::Note(const std::vector<TWatchdogNote>& notes) {
    for (const TWatchdogNote& note : notes) {
        emit Logged(FromUtf8(WatchdogNoteText(note)));
        emit WatchdogNoted(note);
    }
}

void TLineWatch::OnCheckEnded(const TCheckOutcome& check) {
    FollowInterval();
    Note(Dog.CheckEnded(check));
    for (const TAnnouncement& a : Alerts.Observe(check)) {
        emit Announced(a);
        HookRunner->Run(a);
    }
    Tick();
}

void TLineWatch::OnPostEnded(const TCheckOutcome& post) {
    Note(Dog.PostEnded(post));
    Tick();
}

void TLineWatch::OnCommandSent(bool connect, TCommandOrigin origin) {
    Note(Dog.CommandSent(connect, origin, Options.Clock().toMSecsSinceEpoch()));
    Tick();
}

void TLineWatch::InternetObserved(TInternetState state) {
    const std::int64_t nowMs = Options.Clock().toMSecsSinceEpoch();
    Dog.InternetChanged(state, nowMs);
    const TCheckOutcome line = Monitor.LastReading().value_or(TCheckOutcome{});
    for (const TAnnouncement& a : Alerts.ObserveInternet(state, nowMs, line)) {
        emit Announced(a);
        HookRunner->Run(a);
    }
    Tick();
}

void TLineWatch::Tick() {
    const QDateTime now = Options.Clock();
    const TWatchdog::TStep step = Dog.Tick(now, Monitor.Busy());
    Wake.stop();
    if (step.WakeAtMs >= 0)
        Wake.start(static_cast<int>(
            std::clamp<std::int64_t>(step.WakeAtMs - now.toMSecsSinceEpoch(), 0, 24 * 3600 * 1000)));
    Note(step.Notes);
    // The watchdog often acts from its own timer, with nobody to catch what a command throws.
    try {
        switch (step.Command) {
        case TWatchdog::TCommand::None:
            break;
        case TWatchdog::TCommand::Connect:
            Monitor.Connect(TCommandOrigin::Watchdog);
            break;
        case TWatchdog::TCommand::Disconnect:
            Monitor.Disconnect(TCommandOrigin::Watchdog);
            break;
        case TWatchdog::TCommand::Check:
            Monitor.Check();
            break;
        }
    } catch (const std::exception& error) {
        emit CommandFailed(QString::fromUtf8(error.what()));
    }
}

} // namespace tolvane
