#include "tray_layer.h"

#include "core/cp932.h"
#include "desktop/status_notifier_item.h"
#include "text/qt_text.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <utility>

namespace tolvane {
namespace {

constexpr int kMessageMs = 10000;

} // namespace

std::string TrayTip(const QString& text) {
    const std::string bytes = ToSjis(text);
    return bytes.substr(0, Cp932PrefixLength(bytes, kTrayTipBytes));
}

QEvent::Type TTrayCallbackEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TSystemTrayLayer::TSystemTrayLayer(QObject* parent) : QObject(parent) {
    MessageEnd.setSingleShot(true);
    connect(&MessageEnd, &QTimer::timeout, this, [this] {
        MessageText.clear();
        Place();
    });
}

TSystemTrayLayer::~TSystemTrayLayer() = default;

TStatusNotifierItem* TSystemTrayLayer::Item() {
    if (std::exchange(SniChecked, true) || !QDBusConnection::sessionBus().isConnected())
        return Sni;
    Sni = new TStatusNotifierItem(QCoreApplication::applicationName(),
                                  QGuiApplication::applicationDisplayName(), this);
    if (Menu)
        Sni->SetMenu(Menu->actions());
    connect(Sni, &TStatusNotifierItem::AvailabilityChanged, this, &TSystemTrayLayer::ItemAvailabilityChanged);
    connect(Sni, &TStatusNotifierItem::Activated, this, [this] { Forward(TrayLeftButtonDown); });
    connect(Sni, &TStatusNotifierItem::ContextMenuRequested, this, [this] { Forward(TrayRightButtonDown); });
    connect(Sni, &TStatusNotifierItem::SecondaryActivated, this, [this] { Forward(TrayMiddleButtonDown); });
    return Sni;
}

// Only X has the XEmbed tray; elsewhere Qt's tray icon would find none and never look again.
bool TSystemTrayLayer::XEmbedPossible() const {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool TSystemTrayLayer::NotifyIcon(TNotifyMessage message, const TNotifyIconData& data) {
    if (message == TNotifyMessage::Delete) {
        Wanted = false;
        Place();
        return true;
    }
    Window = data.Window;
    CallbackMessage = data.CallbackMessage;
    Icon = data.Icon;
    Tip = FromSjis(data.Tip);
    if (message == TNotifyMessage::Add)
        Wanted = true;
    Place();
    return true;
}

void TSystemTrayLayer::Place() {
    TStatusNotifierItem* item = Wanted ? Item() : Sni;
    bool onItem = false;
    if (item) {
        if (Wanted && item->Available()) {
            item->SetIcon(Icon);
            item->SetToolTip(Tip, MessageText);
            // A bus that cannot be reached leaves the icon to the XEmbed tray.
            onItem = item->Show();
        } else {
            item->Hide();
        }
    }
    const bool onXEmbed = Wanted && !onItem && XEmbedPossible();
    if (onXEmbed && !XEmbed) {
        XEmbed = new QSystemTrayIcon(this);
        connect(XEmbed, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
            case QSystemTrayIcon::Trigger:
                Forward(TrayLeftButtonDown);
                break;
            case QSystemTrayIcon::Context:
                Forward(TrayRightButtonDown);
                break;
            case QSystemTrayIcon::DoubleClick:
                Forward(TrayLeftButtonDoubleClick);
                break;
            case QSystemTrayIcon::MiddleClick:
                Forward(TrayMiddleButtonDown);
                break;
            default:
                break;
            }
        });
    }
    if (!XEmbed)
        return;
    if (!onXEmbed) {
        XEmbed->hide();
        return;
    }
    // The tray redraws the icon for every change it is told of.
    if (XEmbed->icon().cacheKey() != Icon.cacheKey())
        XEmbed->setIcon(Icon);
    if (XEmbed->toolTip() != Tip)
        XEmbed->setToolTip(Tip);
    XEmbed->show();
}

void TSystemTrayLayer::ShowMessage(const QString& title, const QString& text) {
    if (XEmbed && XEmbed->isVisible()) {
        XEmbed->showMessage(title, text, QSystemTrayIcon::Information, kMessageMs);
    } else if (Sni && Sni->Shown()) {
        // No balloons there: the item's tip tells it for as long.
        MessageText = text;
        MessageEnd.start(kMessageMs);
        Place();
    }
}

void TSystemTrayLayer::SetMenu(QMenu* menu) {
    Menu = menu;
    if (Sni)
        Sni->SetMenu(menu ? menu->actions() : QList<QAction*>());
}

bool TSystemTrayLayer::TrayAvailable() {
    if (TStatusNotifierItem* item = Item(); item && item->Available())
        return true;
    return XEmbedPossible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TSystemTrayLayer::ItemAvailabilityChanged() {
    Place();
    if (TrayChanged)
        TrayChanged();
}

void TSystemTrayLayer::Forward(std::uint32_t event) {
    if (Window)
        QCoreApplication::postEvent(Window, new TTrayCallbackEvent(CallbackMessage, event));
}

} // namespace tolvane
