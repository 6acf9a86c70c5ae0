#include "text/qt_text.h"
#include "ui/form1.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace tolvane {

void TForm1::FillNotifyIconData() {
    NotifyIconData.Size = kNotifyIconDataSize;
    NotifyIconData.Window = this;
    NotifyIconData.Id = kTrayIconId;
    NotifyIconData.Flags = kNotifyIconFlags;
    NotifyIconData.CallbackMessage = kTrayCallbackMessage;
    NotifyIconData.Icon = QApplication::windowIcon();
    NotifyIconData.Tip = TrayTip(CurrentStateText() + InternetTip);
}

void TForm1::TrayAdd() {
    if (TrayIconShown)
        return;
    FillNotifyIconData();
    Tray->NotifyIcon(TNotifyMessage::Add, NotifyIconData);
    TrayIconShown = true;
}

void TForm1::TrayDelete() {
    if (!TrayIconShown)
        return;
    NotifyIconData.Size = kNotifyIconDataSize;
    NotifyIconData.Window = this;
    NotifyIconData.Id = kTrayIconId;
    Tray->NotifyIcon(TNotifyMessage::Delete, NotifyIconData);
    TrayIconShown = false;
}

void TForm1::TrayUpdate() {
    if (!TrayIconShown)
        return;
    FillNotifyIconData();
    Tray->NotifyIcon(TNotifyMessage::Modify, NotifyIconData);
}

bool TForm1::ShowTrayMessage(const QString& title, const QString& text) {
    if (!TrayIconShown)
        return false;
    Tray->ShowMessage(title, text);
    return true;
}

void TForm1::GoToTray() {
    TrayAdd();
    if (!Tray->TrayAvailable()) {
        // Hiding now would leave neither window nor icon; the icon waits for a tray instead.
        SetWarning(Text(TText::NoTray));
        show();
        WaitForTray();
        return;
    }
    hide();
}

void TForm1::LeaveTray() {
    TrayDelete();
    TrayWait->stop();
    show();
    raise();
    activateWindow();
}

// Asking Qt about the tray is cheap once its backend is chosen, but it is asked only every
// few seconds and only while the icon is waiting for a tray.
void TForm1::WaitForTray() {
    if (TrayWait->isActive())
        return;
    TrayWait->start();
}

void TForm1::TrayWaitTimer() {
    if (!TrayIconShown) {
        TrayWait->stop();
        return;
    }
    if (!Tray->TrayAvailable())
        return;
    // A tray has come: the icon is in it now, so the window can go as it was asked to.
    TrayWait->stop();
    if (WarningText() == Text(TText::NoTray))
        SetWarning(QString());
    TrayUpdate();
    hide();
}

// The tray layer tells when a tray comes or goes. One that comes ends the wait as the timer
// would; one that goes while the icon is in it would leave neither window nor icon, so the
// window comes back and waits for a tray again.
void TForm1::TrayHostChanged() {
    if (!TrayIconShown || Closed)
        return;
    if (Tray->TrayAvailable()) {
        if (TrayWait->isActive())
            TrayWaitTimer();
        return;
    }
    if (isVisible())
        return;
    SetWarning(Text(TText::NoTray));
    show();
    WaitForTray();
}

bool TForm1::event(QEvent* event) {
    if (event->type() != TTrayCallbackEvent::EventType())
        return QMainWindow::event(event);
    const auto* callback = static_cast<TTrayCallbackEvent*>(event);
    if (callback->Message != kTrayCallbackMessage)
        return QMainWindow::event(event);
    if (!Closed &&
        (callback->MouseEvent == TrayLeftButtonDown || callback->MouseEvent == TrayRightButtonDown)) {
        const QPoint where = QCursor::pos();
        if (isVisible())
            activateWindow();
        PopupMenu1->popup(where);
    }
    return true;
}

} // namespace tolvane
