#include "app/signal_watcher.h"
#include "ui/form1.h"
#include "ui/watch_link.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The window hides into the tray and message boxes come and go while it is hidden; the
    // program ends when its shutdown sequence says so, not when a last window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    tolvane::TSignalWatcher signalWatcher;
    tolvane::TForm1 form;
    tolvane::TWatchLink watch(form); // alerts, reconnect watchdog, hooks
    QObject::connect(&signalWatcher, &tolvane::TSignalWatcher::Terminated, &form,
                     &tolvane::TForm1::Terminate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.Terminate(); });
    return QApplication::exec();
}
