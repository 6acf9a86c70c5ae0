#pragma once

#include "core/check_outcome.h"
#include "watch/calm_alerts.h"
#include "watch/hook_runner.h"
#include "watch/watchdog.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace tolvane {

class TDesktopNotifier;
class TForm1;

struct TWatchLinkOptions {
    std::function<QDateTime()> Clock; // default: the local time now
    // Shows an announcement with the state icon of a category (TStateImage); default: the
    // desktop's notification service, else the tray icon.
    std::function<void(const QString& title, const QString& body, int category)> Notify;
};

// Follows the window's checks and commands for the calm alerts, the reconnect watchdog and
// the hooks, and puts their options on the "その他" page. The window's FeatureSettings is
// where their settings live; the page writes them there.
class TWatchLink : public QObject {
    Q_OBJECT
public:
    explicit TWatchLink(TForm1& form, TWatchLinkOptions options = {});
    ~TWatchLink() override;

    // Takes the window's FeatureSettings again (after they changed from elsewhere).
    void ApplySettings();
    const TWatchdog& Watchdog() const { return Dog; }
    THookRunner& Hooks() { return *HookRunner; }

    // The page's controls (null until the window has built its own).
    QPointer<QCheckBox> chkWatchdog;
    QPointer<QSpinBox> edtWatchdogSeconds;
    QPointer<QCheckBox> chkNotifyAddress;
    QPointer<QLineEdit> edtHook;
    QPointer<QLabel> lblHookProblem; // why the hook typed would be refused, as it is typed

signals:
    // For the history: each announced change, and each thing the watchdog did or held back.
    void Announced(const tolvane::TAnnouncement& announcement);
    void WatchdogNoted(const tolvane::TWatchdogNote& note);

private:
    void OnCheckEnded(const TCheckOutcome& check);
    void OnPostEnded(const TCheckOutcome& post);
    void OnCommandSent(bool connect, TCommandOrigin origin);
    void Tick();
    void Note(const std::vector<TWatchdogNote>& notes);
    void Log(const QString& text);
    void MakePageControls();
    void PageChanged();
    void ShowHookProblem();

    TForm1& Form;
    TWatchLinkOptions Options;
    TCalmAlerts Alerts;
    TWatchdog Dog;
    THookRunner* HookRunner = nullptr;
    TDesktopNotifier* Notifier = nullptr;
    QTimer Wake;
};

} // namespace tolvane
