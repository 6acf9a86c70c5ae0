#include "ui/watch_link.h"

#include "core/texts.h"
#include "desktop/notifications.h"
#include "text/qt_text.h"
#include "ui/form1.h"
#include "ui/icons.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>

#include <algorithm>

namespace tolvane {
namespace {

constexpr int kMinGapMs = 60000;
// The size notification services ask for.
constexpr int kNotificationImageSide = 64;

// The icon the window shows after the check that completed the change: the line's category,
// and the down icon for a router that refused or did not answer.
int ImageCategory(const TAnnouncement& announcement) {
    return announcement.Category ? CategoryNumber(*announcement.Category) : kImageDown;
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
        ShowHookProblem();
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
    chkWatchdog->setToolTip(Text(TText::TipWatchdog));
    chkWatchdog->move(168, 14);
    chkWatchdog->adjustSize();
    auto* secondsLabel = new QLabel(Text(TText::WatchdogSecondsLabel), page);
    secondsLabel->move(186, 40);
    secondsLabel->adjustSize();
    edtWatchdogSeconds = new QSpinBox(page);
    edtWatchdogSeconds->setObjectName(QStringLiteral("edtWatchdogSeconds"));
    edtWatchdogSeconds->setToolTip(Text(TText::TipWatchdogSeconds));
    edtWatchdogSeconds->setRange(kWatchdogMinDownSeconds, 24 * 3600);
    edtWatchdogSeconds->setGeometry(secondsLabel->x() + secondsLabel->width() + 6, 37, 72, 20);
    secondsLabel->setBuddy(edtWatchdogSeconds);
    auto* unit = new QLabel(FromUtf8(std::string(Utf8(TText::DurationSeconds)).replace(0, 2, "")), page);
    unit->move(edtWatchdogSeconds->x() + edtWatchdogSeconds->width() + 4, 40);
    unit->adjustSize();
    chkNotifyAddress = new QCheckBox(Text(TText::AddressCheckBox), page);
    chkNotifyAddress->setObjectName(QStringLiteral("chkNotifyAddress"));
    chkNotifyAddress->setToolTip(Text(TText::TipNotifyAddress));
    chkNotifyAddress->move(168, 72); // the right column, so that the hook's line has room below it
    chkNotifyAddress->adjustSize();
    auto* hookLabel = new QLabel(Text(TText::HookLabel), page);
    hookLabel->move(8, 99);
    hookLabel->adjustSize();
    edtHook = new QLineEdit(page);
    edtHook->setObjectName(QStringLiteral("edtHook"));
    edtHook->setGeometry(hookLabel->x() + hookLabel->width() + 6, 96, 300, 20);
    edtHook->setToolTip(Text(TText::TipHook));
    hookLabel->setBuddy(edtHook);
    lblHookProblem = new QLabel(page);
    lblHookProblem->setObjectName(QStringLiteral("lblHookProblem"));
    lblHookProblem->setGeometry(8, 121, 476, 18);
    QPalette palette = lblHookProblem->palette();
    palette.setColor(QPalette::WindowText, QColor(0xc0, 0x00, 0x00));
    lblHookProblem->setPalette(palette);
    for (QWidget* w : {static_cast<QWidget*>(chkWatchdog), static_cast<QWidget*>(secondsLabel),
                       static_cast<QWidget*>(edtWatchdogSeconds), static_cast<QWidget*>(unit),
                       static_cast<QWidget*>(chkNotifyAddress), static_cast<QWidget*>(hookLabel),
                       static_cast<QWidget*>(edtHook), static_cast<QWidget*>(lblHookProblem)})
        w->show();
    ApplySettings();
    connect(chkWatchdog, &QCheckBox::toggled, this, &TWatchLink::PageChanged);
    connect(edtWatchdogSeconds, &QSpinBox::valueChanged, this, &TWatchLink::PageChanged);
    connect(chkNotifyAddress, &QCheckBox::toggled, this, &TWatchLink::PageChanged);
    connect(edtHook, &QLineEdit::editingFinished, this, &TWatchLink::PageChanged);
    connect(edtHook, &QLineEdit::textChanged, this, &TWatchLink::ShowHookProblem);
}

// Said on the page as the path is typed, with the reason the log would give at a change.
void TWatchLink::ShowHookProblem() {
    if (!lblHookProblem)
        return;
    const QString program = edtHook->text().trimmed();
    const std::optional<QString> refusal =
        program.isEmpty() ? std::nullopt : HookRefusal(program, Form.SettingsPath());
    // One line: a long path gives way in its middle, the reason at the end stays; the whole
    // text is the tooltip.
    const QString text = refusal ? refusal->trimmed() : QString();
    lblHookProblem->setText(lblHookProblem->fontMetrics().elidedText(text, Qt::ElideMiddle,
                                                                     lblHookProblem->contentsRect().width()));
    lblHookProblem->setToolTip(text);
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
