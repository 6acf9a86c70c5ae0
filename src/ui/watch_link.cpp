#include "ui/watch_link.h"

#include "core/texts.h"
#include "desktop/notifications.h"
#include "settings/qt_text.h"
#include "ui/form1.h"
#include "ui/icons.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

namespace tolvane {
namespace {

constexpr int kMinGapMs = 60000;
// The size notification services ask for.
constexpr int kNotificationImageSide = 64;

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The icon the window shows after the check that completed the change: the line's category,
// and the down icon for a router that refused or did not answer.
int ImageCategory(const TAnnouncement& announcement) {
    return announcement.Category >= kImageDown && announcement.Category <= kImageUp ? announcement.Category
                                                                                    : kImageDown;
}

} // namespace

TWatchLink::TWatchLink(TForm1& form, TWatchLinkOptions options) : Form(form), Options(std::move(options)) {
    if (!Options.Clock)
        Options.Clock = [] { return QDateTime::currentDateTime(); };
    if (!Options.Notify) {
        Notifier = new TDesktopNotifier(
            Text(TText::NotifyTitle),
            [this](const QString& title, const QString& body) { Form.ShowTrayMessage(title, body); }, this);
        Options.Notify = [this](const QString& title, const QString& body, int category) {
            Notifier->Show(title, body, StateImage(category, kNotificationImageSide));
        };
    }
    HookRunner = new THookRunner(this);
    Wake.setSingleShot(true);
    connect(&Wake, &QTimer::timeout, this, &TWatchLink::Tick);
    connect(HookRunner, &THookRunner::Logged, this, &TWatchLink::Log);
    connect(&Form, &TForm1::CheckEnded, this, &TWatchLink::OnCheckEnded);
    connect(&Form, &TForm1::PostEnded, this, &TWatchLink::OnPostEnded);
    connect(&Form, &TForm1::LineCommandSent, this, &TWatchLink::OnCommandSent);
    connect(&Form, &TForm1::PagesBuilt, this, &TWatchLink::MakePageControls);
    ApplySettings();
    if (Form.ControlsMade())
        MakePageControls();
}

TWatchLink::~TWatchLink() = default;

void TWatchLink::ApplySettings() {
    const TFeatureSettings& f = Form.FeatureSettings;
    Alerts.Configure({f.NotifyAfterChecks, f.NotifyAddressChange});
    TWatchdogOptions dog;
    dog.Enabled = f.WatchdogEnabled;
    dog.DownSeconds = f.WatchdogDownSeconds;
    dog.MaxPerHour = f.WatchdogMaxPerHour;
    dog.DailyMinute = ParseDailyMinute(f.WatchdogDailyAt);
    // A check may come a little late; three intervals without one is time nobody watched.
    const int interval = Form.Timer1 && Form.Timer1->isActive() ? Form.Timer1->interval() : 0;
    dog.MaxGapMs = std::max(kMinGapMs, 3 * interval);
    Dog.Configure(dog);
    HookRunner->Configure({f.HookOnChange, Form.SettingsPath()});
    if (chkWatchdog) {
        const QSignalBlocker b1(chkWatchdog), b2(edtWatchdogSeconds), b3(chkNotifyAddress), b4(edtHook);
        chkWatchdog->setChecked(f.WatchdogEnabled);
        edtWatchdogSeconds->setValue(f.WatchdogDownSeconds);
        chkNotifyAddress->setChecked(f.NotifyAddressChange);
        edtHook->setText(f.HookOnChange);
    }
    Tick();
}

void TWatchLink::Log(const QString& text) {
    Form.AddLogLine(Form.TimeStamp() + text);
}

void TWatchLink::Note(const std::vector<TWatchdogNote>& notes) {
    for (const TWatchdogNote& note : notes) {
        Log(FromUtf8(WatchdogNoteText(note)));
        emit WatchdogNoted(note);
    }
}

void TWatchLink::OnCheckEnded(const TCheckOutcome& check) {
    // The interval may have changed since the last check.
    const int interval = Form.Timer1->isActive() ? Form.Timer1->interval() : 0;
    if (const std::int64_t gap = std::max(kMinGapMs, 3 * interval); gap != Dog.Options().MaxGapMs) {
        TWatchdogOptions dog = Dog.Options();
        dog.MaxGapMs = gap;
        Dog.Configure(dog);
    }
    Note(Dog.CheckEnded(check));
    const bool withAddress = Form.FeatureSettings.NotifyAddressChange;
    for (const TAnnouncement& a : Alerts.Observe(check)) {
        // Shown while the program sits in the tray, as the window, when shown, says it itself.
        if (Form.NotifyStateChange() && Form.TrayIconShown)
            Options.Notify(Text(TText::NotifyTitle), FromUtf8(AnnouncementText(a, withAddress)),
                           ImageCategory(a));
        HookRunner->Run(a);
        emit Announced(a);
    }
    Tick();
}

void TWatchLink::OnPostEnded(const TCheckOutcome& post) {
    Note(Dog.PostEnded(post));
    Tick();
}

void TWatchLink::OnCommandSent(bool connect, TCommandOrigin origin) {
    Note(Dog.CommandSent(connect, origin, Options.Clock().toMSecsSinceEpoch()));
    Tick();
}

void TWatchLink::Tick() {
    const QDateTime now = Options.Clock();
    const TWatchdog::TStep step = Dog.Tick(now, Form.NMHTTP1->Busy());
    Wake.stop();
    if (step.WakeAtMs >= 0)
        Wake.start(static_cast<int>(
            std::clamp<std::int64_t>(step.WakeAtMs - now.toMSecsSinceEpoch(), 0, 24 * 3600 * 1000)));
    Note(step.Notes);
    switch (step.Command) {
    case TWatchdog::TCommand::None:
        break;
    case TWatchdog::TCommand::Connect:
        Form.ConnectLine(TCommandOrigin::Watchdog);
        break;
    case TWatchdog::TCommand::Disconnect:
        Form.DisconnectLine(TCommandOrigin::Watchdog);
        break;
    case TWatchdog::TCommand::Check:
        Form.CheckStatus();
        break;
    }
}

void TWatchLink::MakePageControls() {
    if (chkWatchdog || !Form.TabSheet4)
        return;
    QWidget* page = Form.TabSheet4;
    chkWatchdog = new QCheckBox(Text(TText::WatchdogCheckBox), page);
    chkWatchdog->setObjectName(QStringLiteral("chkWatchdog"));
    chkWatchdog->move(168, 14);
    chkWatchdog->adjustSize();
    auto* secondsLabel = new QLabel(Text(TText::WatchdogSecondsLabel), page);
    secondsLabel->move(186, 40);
    secondsLabel->adjustSize();
    edtWatchdogSeconds = new QSpinBox(page);
    edtWatchdogSeconds->setObjectName(QStringLiteral("edtWatchdogSeconds"));
    edtWatchdogSeconds->setRange(kWatchdogMinDownSeconds, 24 * 3600);
    edtWatchdogSeconds->setGeometry(secondsLabel->x() + secondsLabel->width() + 6, 37, 72, 20);
    secondsLabel->setBuddy(edtWatchdogSeconds);
    auto* unit = new QLabel(FromUtf8(std::string(Utf8(TText::DurationSeconds)).replace(0, 2, "")), page);
    unit->move(edtWatchdogSeconds->x() + edtWatchdogSeconds->width() + 4, 40);
    unit->adjustSize();
    chkNotifyAddress = new QCheckBox(Text(TText::AddressCheckBox), page);
    chkNotifyAddress->setObjectName(QStringLiteral("chkNotifyAddress"));
    chkNotifyAddress->move(8, 94);
    chkNotifyAddress->adjustSize();
    auto* hookLabel = new QLabel(Text(TText::HookLabel), page);
    hookLabel->move(8, 122);
    hookLabel->adjustSize();
    edtHook = new QLineEdit(page);
    edtHook->setObjectName(QStringLiteral("edtHook"));
    edtHook->setGeometry(hookLabel->x() + hookLabel->width() + 6, 119, 300, 20);
    hookLabel->setBuddy(edtHook);
    for (QWidget* w : {static_cast<QWidget*>(chkWatchdog), static_cast<QWidget*>(secondsLabel),
                       static_cast<QWidget*>(edtWatchdogSeconds), static_cast<QWidget*>(unit),
                       static_cast<QWidget*>(chkNotifyAddress), static_cast<QWidget*>(hookLabel),
                       static_cast<QWidget*>(edtHook)})
        w->show();
    ApplySettings();
    connect(chkWatchdog, &QCheckBox::toggled, this, &TWatchLink::PageChanged);
    connect(edtWatchdogSeconds, &QSpinBox::valueChanged, this, &TWatchLink::PageChanged);
    connect(chkNotifyAddress, &QCheckBox::toggled, this, &TWatchLink::PageChanged);
    connect(edtHook, &QLineEdit::editingFinished, this, &TWatchLink::PageChanged);
}

void TWatchLink::PageChanged() {
    TFeatureSettings& f = Form.FeatureSettings;
    f.WatchdogEnabled = chkWatchdog->isChecked();
    f.WatchdogDownSeconds = edtWatchdogSeconds->value();
    f.NotifyAddressChange = chkNotifyAddress->isChecked();
    f.HookOnChange = edtHook->text().trimmed();
    ApplySettings();
}

} // namespace tolvane
