// The window's own timer path run for many checks: the real main window (its start-up
// sequence, Timer1, CheckStatus, the real router client, the status display and the log)
// against a router at --address, with Timer1 set to a very short interval. At the given
// check counts it prints one JSON line with the resident memory, the open descriptors and
// the log's line count. The window is shown and the tray is a stand-in that shows nothing;
// with --tray the program starts in the real tray as meskudo does with Screen=0 and its
// window stays hidden. Without a DISPLAY it runs offscreen.
//
// Usage: soak --address 127.0.0.1:PORT [--interval-ms 5] [--user root] [--password password]
//             [--at 0,100,1000,10000] [--tray]
#include "router/nmhttp.h"
#include "ui/form1.h"
#include "ui/tray_layer.h"
#include "ui/window_style.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <set>

using namespace tolvane;

namespace {

long ResidentKib() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

long OpenDescriptors() {
    return static_cast<long>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

int LogLines(const QString& log) {
    return log.isEmpty() ? 0 : static_cast<int>(log.count(QLatin1Char('\n'))) + 1;
}

class TQuietTray : public TTrayLayer {
public:
    bool NotifyIcon(TNotifyMessage, const TNotifyIconData&) override { return true; }
    bool TrayAvailable() override { return true; }
    void ShowMessage(const QString&, const QString&) override {}
    void SetMenu(QMenu*) override {}
};

// The real client behind the window, counting the checks that end and how.
class TCountingHttp : public TRouterLink {
public:
    std::function<void()> OnCheckEnded;
    long Successes = 0, Failures = 0, Errors = 0, BusyTicks = 0;

    void Get(const TRouterAddress& router, std::string_view page, const THeaderInfo& credentials,
             QObject* context, TResultHandlers handlers) override {
        if (Http.Busy()) {
            // A tick that falls into a running check: the window reports it as that check's error.
            ++BusyTicks;
            Http.Get(router, page, credentials, context, std::move(handlers));
            return;
        }
        TResultHandlers counted;
        counted.OnSuccess = [this, h = handlers](int cmd, const std::string& body) {
            ++Successes;
            h.OnSuccess(cmd, body);
            Ended();
        };
        counted.OnFailure = [this, h = handlers](int cmd) {
            ++Failures;
            h.OnFailure(cmd);
            Ended();
        };
        counted.OnError = [this, h = handlers](const std::string& message) {
            ++Errors;
            h.OnError(message);
            Ended();
        };
        Http.Get(router, page, credentials, context, std::move(counted));
    }
    void Post(const TRouterAddress& router, std::string_view page, const THeaderInfo& credentials,
              const QString& bodyFile, QObject* context, TResultHandlers handlers) override {
        Http.Post(router, page, credentials, bodyFile, context, std::move(handlers));
    }
    bool Busy() const override { return Http.Busy(); }
    int LastStatusCode() const override { return Http.LastStatusCode(); }

private:
    void Ended() {
        if (OnCheckEnded)
            OnCheckEnded();
    }

    TNMHTTP Http;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    UseProgramLook(); // as meskudo does

    QString address;
    int intervalMs = 5;
    QString user = QStringLiteral("root");
    QString password = QStringLiteral("password");
    std::set<long> at = {0, 100, 1000, 10000};
    QStringList args = app.arguments();
    const bool inTray = args.removeAll(QStringLiteral("--tray")) > 0;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--address"))
            address = args[i + 1];
        else if (args[i] == QLatin1String("--interval-ms"))
            intervalMs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--user"))
            user = args[i + 1];
        else if (args[i] == QLatin1String("--password"))
            password = args[i + 1];
        else if (args[i] == QLatin1String("--at")) {
            at.clear();
            for (const QString& n : args[i + 1].split(u','))
                at.insert(n.toLong());
        }
    }
    if (address.isEmpty() || intervalMs < 1 || at.empty()) {
        std::fprintf(stderr, "usage: soak --address HOST:PORT [--interval-ms MS] [--user U] [--password P] "
                             "[--at N,N,...] [--tray]\n");
        return 64;
    }

    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("meskudo.ini")));
    if (!dir.isValid() || !ini.open(QIODevice::WriteOnly))
        return 1;
    // A password from an earlier version is taken as it is written.
    ini.write(QStringLiteral("[Settings]\r\nUserID=%1\r\nPassword=%2\r\nIP=%3\r\nTimer=3600\r\nScreen=%4\r\n")
                  .arg(user, password, address, inTray ? QStringLiteral("0") : QStringLiteral("1"))
                  .toUtf8());
    ini.close();

    TCountingHttp http;
    TQuietTray tray;
    long reported = 0;
    TForm1Options options;
    options.ExecutablePath = dir.filePath(QStringLiteral("meskudo"));
    options.SettingsFile = ini.fileName();
    options.KeyDir = dir.filePath(QStringLiteral("keys"));
    options.Http = &http;
    options.Tray = inTray ? nullptr : &tray; // null: the window's own system tray icon
    options.ReportError = [&reported](const QString& message) {
        if (reported++ < 5)
            std::fprintf(stderr, "soak: error report: %s\n", qPrintable(message));
    };
    options.Quit = [] {};

    // Checks write header.txt into the current directory.
    QDir::setCurrent(dir.path());
    QElapsedTimer clock;
    clock.start();
    TForm1 form(options);
    const long last = *at.rbegin();
    const auto report = [&](long checks) {
        std::printf(
            "{\"checks\": %ld, \"seconds\": %.1f, \"rss_kib\": %ld, \"open_fds\": %ld, \"log_lines\": %d, "
            "\"successes\": %ld, \"failures\": %ld, \"errors\": %ld, \"busy_ticks\": %ld, "
            "\"error_reports\": %ld}\n",
            checks, clock.elapsed() / 1000.0, ResidentKib(), OpenDescriptors(), LogLines(form.LogText()),
            http.Successes, http.Failures, http.Errors, http.BusyTicks, reported);
        std::fflush(stdout);
    };
    http.OnCheckEnded = [&] {
        const long checks = http.Successes + http.Failures + http.Errors;
        if (at.count(checks)) {
            // After the outcome has been shown and logged.
            QTimer::singleShot(0, &form, [&, checks] {
                report(checks);
                if (checks == last)
                    QApplication::quit();
            });
        }
    };
    if (at.count(0))
        report(0);
    form.Monitor().SetPollingIntervalMs(intervalMs);
    return QApplication::exec();
}
