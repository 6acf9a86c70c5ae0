#include "app/meskudo_options.h"
#include "app/signal_watcher.h"
#include "desktop/bus_link.h"
#include "desktop/bus_service.h"
#include "desktop/single_instance.h"
#include "export/export_link.h"
#include "history/history_recorder.h"
#include "internet/internet_link.h"
#include "internet/linked_bus_followers.h"
#include "monitor/line_monitor.h"
#include "settings/export_settings.h"
#include "settings/settings.h"
#include "settings/settings_place.h"
#include "ui/form1.h"
#include "ui/history_link.h"
#include "ui/internet_view.h"
#include "ui/qt_language.h"
#include "ui/watch_link.h"
#include "ui/window_style.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSessionManager>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Read before anything else: asking for the usage must not start the program (nor reach
    // the router or the display).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const tolvane::TMeskudoArgs args = tolvane::ParseMeskudoArguments(arguments);
    if (args.Help || args.Version) {
        const QByteArray text =
            args.Help ? tolvane::MeskudoUsage().toUtf8() : QByteArrayLiteral("meskudo " TOLVANE_VERSION "\n");
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        return 0;
    }
    if (!args.Error.isEmpty()) {
        std::fputs(qPrintable(tolvane::MeskudoUsageError(args.Error)), stderr);
        return 64;
    }

    QApplication app(argc, argv);
    // The window hides into the tray and message boxes come and go while it is hidden; the
    // program ends when its shutdown sequence says so, not when a last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // Desktops match windows and tray items to the entry of the same name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tolvane.Meskudo"));
    tolvane::UseProgramLook();
    tolvane::UseJapaneseQtTexts();

    // The settings' folder also holds the lock and the history: a program installed in the
    // system's folder keeps them in the user's configuration folder, which may not exist yet.
    const QString settingsFile = tolvane::SettingsFilePathFor(QCoreApplication::applicationFilePath());
    if (!tolvane::MakeSettingsFolder(settingsFile))
        std::fprintf(stderr, "meskudo: cannot make the folder for %s\n", qPrintable(settingsFile));

    // The object is on the bus before the name is claimed, so that a second start that
    // finds the name always finds the object behind it; its calls wait for the event loop.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    tolvane::TBusService service;
    if (bus.isConnected())
        service.Register(bus);
    tolvane::TSingleInstance instance(bus, tolvane::TSingleInstance::LockFileFor(settingsFile));
    switch (instance.Claim()) {
    case tolvane::TSingleInstance::TClaim::HandedOver:
        return 0;
    case tolvane::TSingleInstance::TClaim::Refused:
        std::fprintf(stderr, "meskudo: %s\n", qPrintable(instance.Message()));
        return 1;
    case tolvane::TSingleInstance::TClaim::First:
        if (!instance.Message().isEmpty())
            std::fprintf(stderr, "meskudo: %s\n", qPrintable(instance.Message()));
        break;
    }

    // The program, side by side: the line monitor; the window over it, which loads the settings
    // and starts the first check; the history, the alerts with the watchdog and the hooks, and
    // the bus, each following the monitor and joined to the window through its own interface.
    tolvane::TSignalWatcher signalWatcher;
    tolvane::TLineMonitor monitor;
    tolvane::TForm1Options options;
    options.Monitor = &monitor;
    tolvane::TForm1 form(options);
    tolvane::THistoryLink history(monitor, form, form.SettingsPath(), *form.Features());
    tolvane::TWatchLink watch(monitor, form);
    tolvane::TBusLink busLink(monitor, service, &form);
    // The internet past the router: probed while the line reads up, told to the history, the
    // watch, the window and the bus.
    tolvane::TInternetLinkOptions internetOptions;
    internetOptions.Bus = tolvane::LinkedBusFollowers();
    tolvane::TInternetLink internet(monitor, &watch.Watch(), &history.Recorder(),
                                    form.Features()->Reachability, std::move(internetOptions));
    tolvane::TInternetView internetView(internet, form, &service, [&watch] { watch.ApplySettings(); });
    // The bus tells the last day's availability from the history, anew after every check.
    const auto publish = [&service, &history] {
        service.SetAvailability24h(history.Recorder().Availability24h().value_or(-1.0));
    };
    publish();
    QObject::connect(&monitor, &tolvane::TLineMonitor::CheckEnded, &service, publish);
    // The exports, when the settings turn one on; with all of them off nothing is loaded.
    tolvane::TExportLinkOptions exportOptions;
    exportOptions.Log = [](tolvane::TExportLogLevel, const QString& text) {
        std::fprintf(stderr, "meskudo: %s\n", qPrintable(text));
    };
    tolvane::TExportLink exports(monitor, &history.Recorder(), {"meskudo", TOLVANE_VERSION}, exportOptions);
    exports.FollowInternet(internet);
    exports.Apply(tolvane::ReadExportSettings(form.SettingsPath()),
                  form.Features()->HistoryMergeSeconds * 1000LL);
    QObject::connect(&signalWatcher, &tolvane::TSignalWatcher::Terminated, &form,
                     &tolvane::TForm1::Terminate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.Terminate(); });
    return QApplication::exec();
}
