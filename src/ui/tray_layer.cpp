#include "tray_layer.h"

#include "core/cp932.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

namespace tolvane {

QEvent::Type TTrayCallbackEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TSystemTrayLayer::TSystemTrayLayer(QObject* parent) : QObject(parent) {}

TSystemTrayLayer::~TSystemTrayLayer() = default;

bool TSystemTrayLayer::NotifyIcon(TNotifyMessage message, const TNotifyIconData& data) {
    if (message == TNotifyMessage::Delete) {
        if (Icon)
            Icon->hide();
        return true;
    }
    if (!Icon) {
        Icon = new QSystemTrayIcon(this);
        connect(Icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { Forward(static_cast<int>(reason)); });
    }
    Window = data.Window;
    CallbackMessage = data.CallbackMessage;
    Icon->setIcon(data.Icon);
    Icon->setToolTip(QString::fromStdString(Cp932ToUtf8(data.Tip)));
    if (message == TNotifyMessage::Add)
        Icon->show();
    return true;
}

void TSystemTrayLayer::ShowMessage(const QString& title, const QString& text) {
    if (Icon && Icon->isVisible())
        Icon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}

bool TSystemTrayLayer::TrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TSystemTrayLayer::Forward(int reason) {
    std::uint32_t event = 0;
    switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
    case QSystemTrayIcon::Trigger:
        event = TrayLeftButtonDown;
        break;
    case QSystemTrayIcon::Context:
        event = TrayRightButtonDown;
        break;
    case QSystemTrayIcon::DoubleClick:
        event = TrayLeftButtonDoubleClick;
        break;
    case QSystemTrayIcon::MiddleClick:
        event = TrayMiddleButtonDown;
        break;
    default:
        return;
    }
    if (Window)
        QCoreApplication::postEvent(Window, new TTrayCallbackEvent(CallbackMessage, event));
}

} // namespace tolvane
