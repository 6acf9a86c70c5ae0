#include "ui/watch_link.h"

#include "core/texts.h"
#include "desktop/notifications.h"
#include "text/qt_text.h"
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

// The size notification services ask for.
constexpr int kNotificationImageSide = 64;

// The icon the window shows after the check that completed the change: the line's category,
// and the down icon for a router that refused or did not answer.
int ImageCategory(const TAnnouncement& announcement) {
    return announcement.Category ? CategoryNumber(*announcement.Category) : kImageDown;
}

} // namespace

TWatchLink::TWatchLink(TLineMonitor& monitor, TWatchLinkWindow& window, TWatchLinkOptions options)
    : Window(window), Options(std::move(options)), Policies(monitor, {Options.Clock}) {
    if (!Options.Notify) {
        Notifier = new TDesktopNotifier(
            Text(TText::NotifyTitle),
            [this](const QString& title, const QString& body) { Window.ShowTrayMessage(title, body); }, this);
        Options.Notify = [this](const QString& title, const QString& body, int category) {
            Notifier->Show(title, body, StateImage(category, kNotificationImageSide));
        };
    }
    connect(&Policies, &TLineWatch::Logged, this,
            [this](const QString& text) { Window.AddStampedLogLine(text); });
    connect(&Policies, &TLineWatch::Announced, this, &TWatchLink::Announce);
    connect(&Policies, &TLineWatch::CommandFailed, this,
            [this](const QString& message) { Window.ReportError(message); });
    ApplySettings();
    Window.AddToOtherPage([this](QWidget* page) { MakePageControls(page); });
}

TWatchLink::~TWatchLink() = default;

void TWatchLink::ApplySettings() {
    const TFeatureSettings& f = *Window.Features();
    if (chkWatchdog) {
        const QSignalBlocker b1(chkWatchdog), b2(edtWatchdogSeconds), b3(chkNotifyAddress), b4(edtHook);
        chkWatchdog->setChecked(f.WatchdogEnabled);
        edtWatchdogSeconds->setValue(f.WatchdogDownSeconds);
        chkNotifyAddress->setChecked(f.NotifyAddressChange);
        edtHook->setText(f.HookOnChange);
        ShowHookProblem();
    }
    Policies.Configure(f, Window.SettingsPath());
}

// Shown while the program sits in the tray, as the window, when shown, says it itself.
void TWatchLink::Announce(const TAnnouncement& a) {
    if (Window.NotifyStateChange() && Window.InTray())
        Options.Notify(Text(TText::NotifyTitle),
                       FromUtf8(AnnouncementText(a, Window.Features()->NotifyAddressChange)),
                       ImageCategory(a));
}

void TWatchLink::MakePageControls(QWidget* page) {
    if (chkWatchdog)
        return;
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
        program.isEmpty() ? std::nullopt : HookRefusal(program, Window.SettingsPath());
    // One line: a long path gives way in its middle, the reason at the end stays; the whole
    // text is the tooltip.
    const QString text = refusal ? refusal->trimmed() : QString();
    lblHookProblem->setText(lblHookProblem->fontMetrics().elidedText(text, Qt::ElideMiddle,
                                                                     lblHookProblem->contentsRect().width()));
    lblHookProblem->setToolTip(text);
}

void TWatchLink::PageChanged() {
    TFeatureSettings f = *Window.Features();
    f.WatchdogEnabled = chkWatchdog->isChecked();
    f.WatchdogDownSeconds = edtWatchdogSeconds->value();
    f.NotifyAddressChange = chkNotifyAddress->isChecked();
    f.HookOnChange = edtHook->text().trimmed();
    Window.SetFeatures(f);
    ApplySettings();
}

} // namespace tolvane
