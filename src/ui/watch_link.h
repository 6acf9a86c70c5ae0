#pragma once

#include "settings/feature_settings.h"
#include "watch/line_watch.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace tolvane {

class TDesktopNotifier;
class TLineMonitor;

// What the watch link needs of the window.
class TWatchLinkWindow {
public:
    virtual ~TWatchLinkWindow() = default;
    // The settings of the alerts, the watchdog and the hook live with the window's others.
    virtual const TFeatureSettings* Features() const = 0;
    virtual void SetFeatures(const TFeatureSettings& features) = 0;
    virtual QString SettingsPath() const = 0;
    // Announcements are shown while the program sits in the tray, with the option on: the
    // window, when shown, says it itself.
    virtual bool NotifyStateChange() const = 0;
    virtual bool InTray() const = 0;
    virtual bool ShowTrayMessage(const QString& title, const QString& text) = 0;
    virtual void AddStampedLogLine(const QString& text) = 0; // the time stamp, then the text
    virtual void ReportError(const QString& message) = 0;    // the standard error report
    // Calls build with the page "その他" once the window has built its pages (at once if it has).
    virtual void AddToOtherPage(std::function<void(QWidget* page)> build) = 0;
};

struct TWatchLinkOptions {
    std::function<QDateTime()> Clock; // default: the local time now
    // Shows an announcement with the state icon of a category (TStateImage); default: the
    // desktop's notification service, else the tray icon.
    std::function<void(const QString& title, const QString& body, int category)> Notify;
};

// Joins the calm alerts, the reconnect watchdog and the hooks (TLineWatch, which follows the
// monitor) to the window: their settings come from it and are set on its "その他" page, their
// log lines go to its log, and announcements to the desktop's notifications.
class TWatchLink : public QObject {
    Q_OBJECT
public:
    TWatchLink(TLineMonitor& monitor, TWatchLinkWindow& window, TWatchLinkOptions options = {});
    ~TWatchLink() override;

    // Takes the window's settings again (after they changed from elsewhere).
    void ApplySettings();
    TLineWatch& Watch() { return Policies; }
    const TWatchdog& Watchdog() const { return Policies.Watchdog(); }

    // The page's controls (null until the window has built its own).
    QPointer<QCheckBox> chkWatchdog;
    QPointer<QSpinBox> edtWatchdogSeconds;
    QPointer<QCheckBox> chkNotifyAddress;
    QPointer<QLineEdit> edtHook;
    QPointer<QLabel> lblHookProblem; // why the hook typed would be refused, as it is typed

private:
    void Announce(const TAnnouncement& announcement);
    void MakePageControls(QWidget* page);
    void PageChanged();
    void ShowHookProblem();

    TWatchLinkWindow& Window;
    TWatchLinkOptions Options;
    TLineWatch Policies;
    TDesktopNotifier* Notifier = nullptr;
};

} // namespace tolvane
