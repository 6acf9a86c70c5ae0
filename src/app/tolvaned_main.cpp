// tolvaned: the line monitor without a window, for systemd. It wires the monitor, the history,
// the alerts with the watchdog and the hook, the internet's probing and the exports, as meskudo
// does beside its window.
#include "app/signal_watcher.h"
#include "app/tolvaned_options.h"
#include "core/error.h"
#include "core/texts.h"
#include "export/export_link.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "internet/internet_link.h"
#include "monitor/line_monitor.h"
#include "monitor/polling_timer.h"
#include "router/ip_address.h"
#include "router/loopback_rule.h"
#include "router/nmhttp.h"
#include "service/journal_log.h"
#include "service/password_source.h"
#include "service/service_notifier.h"
#include "service/service_settings.h"
#include "settings/settings_place.h"
#include "text/qt_text.h"
#include "watch/line_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace tolvane {
namespace {

constexpr int kUsageStatus = 64;
constexpr int kFailureStatus = 1;

// Journald's priority prefixes when standard error is the journal's stream (systemd says so
// in JOURNAL_STREAM, "device:inode"); plain lines with the program's name otherwise.
bool StderrIsJournal() {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat st = {};
    if (stream.isEmpty() || ::fstat(STDERR_FILENO, &st) != 0)
        return false;
    return stream == QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':' +
                         QByteArray::number(static_cast<qulonglong>(st.st_ino));
}

void Say(TLogPriority priority, const QString& text) {
    static const bool journal = StderrIsJournal();
    if (journal) {
        JournalLog(priority, text);
        return;
    }
    QString lines;
    for (const QString& line : text.split(u'\n'))
        lines += QStringLiteral("tolvaned: ") + line + u'\n';
    const QByteArray bytes = lines.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

TLogPriority PriorityOf(TExportLogLevel level) {
    return static_cast<TLogPriority>(static_cast<int>(level));
}

// Why the router's address cannot be used, before anything is sent; empty when it can.
QString AddressRefusal(const TRouterAddress& router) {
    if (!router.Valid())
        return QString::fromStdString(router.Problem());
    if (!LoopbackOnly())
        return {};
    const std::string host = router.ConnectName();
    const std::optional<TIpAddress> literal =
        router.Ipv6Literal() ? TIpAddress::FromIpv6Text(host) : TIpAddress::FromIpv4Text(host);
    if (literal ? !literal->Loopback() : !MayLookUpUnderLoopbackRule(host))
        return QStringLiteral("%1 is not on this machine, and TOLVANE_LOOPBACK_ONLY=1")
            .arg(QString::fromStdString(router.ShownHost()));
    return {};
}

// What the settings come to once checked: everything a run needs from them.
struct TRunSettings {
    TServiceSettings File;
    TRouterAddress Router;
    QString Password;
};

// Reads and checks the settings; the reason in *error when they cannot be used.
std::optional<TRunSettings> ReadRunSettings(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("the settings file %1 does not exist").arg(path);
        return std::nullopt;
    }
    TRunSettings run;
    run.File = ReadServiceSettings(path);
    if (run.File.FileState != TSettingsFileState::Read) {
        *error = QStringLiteral("the settings file %1 cannot be read").arg(path);
        return std::nullopt;
    }
    run.Router = TRouterAddress::Parse(ToSjis(run.File.Ip));
    if (const QString refusal = AddressRefusal(run.Router); !refusal.isEmpty()) {
        *error = QStringLiteral("the router's address IP=%1 cannot be used: %2").arg(run.File.Ip, refusal);
        return std::nullopt;
    }
    // The strict reading of the interval: a value that is not a number is refused here.
    try {
        QTimer probe;
        SetPollingInterval(probe, run.File.TimerText.toStdString(), TConversion::Strict);
    } catch (const TError&) {
        *error = QStringLiteral("Timer=%1 is not a number of seconds").arg(run.File.TimerText);
        return std::nullopt;
    }
    const TSecretRead secret = ReadServicePassword(run.File.PasswordFile);
    if (!secret.Error.isEmpty()) {
        *error = QStringLiteral("the password in %1 is refused: %2").arg(secret.Source, secret.Error);
        return std::nullopt;
    }
    run.Password = secret.Secret.value_or(run.File.Password);
    return run;
}

QString ChecksPerMinute(int intervalMs) {
    if (intervalMs <= 0)
        return QStringLiteral("no automatic checks");
    return QStringLiteral("%1 checks/min").arg(QString::number(60000.0 / intervalMs, 'g', 3));
}

// The service: the monitor and its followers, the settings they run with, and systemd.
class TService : public QObject {
public:
    TService(QString settingsPath, TRunSettings settings)
        : SettingsPath(std::move(settingsPath)), Settings(std::move(settings)), Monitor(LinkOptions(Http)),
          Recorder(Settings.File.HistoryFile.toStdString(), Settings.File.Features.HistoryKeepDays),
          Watch(Monitor),
          Internet(Monitor, &Watch, &Recorder, Settings.File.Features.Reachability, InternetOptions()),
          Exports(Monitor, &Recorder, {"tolvaned", TOLVANE_VERSION}, ExportOptions()) {
        connect(&Monitor, &TLineMonitor::CheckEnded, this, &TService::CheckEnded);
        connect(&Monitor, &TLineMonitor::PostEnded, this, &TService::PostEnded);
        connect(&Recorder, &THistoryRecorder::ProblemFound, this, [](const QString& message) {
            Say(TLogPriority::Warning, QStringLiteral("history: ") + message);
        });
        connect(&Watch, &TLineWatch::Logged, this,
                [](const QString& text) { Say(TLogPriority::Info, text.trimmed()); });
        connect(&Watch, &TLineWatch::CommandFailed, this,
                [](const QString& message) { Say(TLogPriority::Error, message); });
        connect(&Internet, &TInternetLink::Logged, this,
                [](const QString& text) { Say(TLogPriority::Info, text.trimmed()); });
        connect(&Internet, &TInternetLink::Changed, this, &TService::UpdateStatus);
        Exports.FollowInternet(Internet);
        connect(&Signals, &TSignalWatcher::Terminated, this, &TService::Signalled);
        connect(&Notifier, &TServiceNotifier::Problem, this,
                [](const QString& message) { Say(TLogPriority::Error, message); });
    }

    void Start() {
        Recorder.Follow(Monitor);
        Recorder.Start();
        // The request body goes beside the history: a service's settings folder is read-only.
        Monitor.SetRequestBodyFile(
            QFileInfo(Settings.File.HistoryFile).absoluteDir().filePath(QStringLiteral("http1.tmp")));
        Use(Settings);
        for (const QString& message : Settings.File.Messages)
            Say(TLogPriority::Warning, message);
        Say(TLogPriority::Info, QStringLiteral("watching http://%1/ every %2 s, history in %3")
                                    .arg(QString::fromStdString(Settings.Router.Shown()))
                                    .arg(Monitor.PollingIntervalMs() / 1000)
                                    .arg(Settings.File.HistoryFile));
        Exports.CheckStarting();
        Monitor.Check();
        Notifier.Ready(StatusLine());
        LastStatus = StatusLine();
    }

private:
    // No reply header file: nothing reads it, and a service's working folder is "/".
    static TLineMonitorOptions LinkOptions(TNMHTTP& http) {
        http.Header.clear();
        TLineMonitorOptions options;
        options.Link = &http;
        return options;
    }

    // logind's sleep signal and NetworkManager's opinion come from the system bus module,
    // loaded once probing is on: with it off no D-Bus library is mapped.
    static TInternetLinkOptions InternetOptions() {
        TInternetLinkOptions options;
        options.Bus = ModuleBusFollowers([](const QString& text) { Say(TLogPriority::Warning, text); });
        options.Bus.Sleep = [module = options.Bus.Sleep](TSleepCallback callback) {
            std::unique_ptr<TBusFollower> follower = module(std::move(callback));
            if (follower && !follower->Listening())
                Say(TLogPriority::Info,
                    QStringLiteral("no system bus: probing is not paused while the machine sleeps"));
            return follower;
        };
        return options;
    }

    TExportLinkOptions ExportOptions() {
        TExportLinkOptions options;
        options.Log = [](TExportLogLevel level, const QString& text) { Say(PriorityOf(level), text); };
        return options;
    }

    void Use(const TRunSettings& s) {
        Monitor.SetRouter(s.Router);
        const std::string user = ToSjis(s.File.UserId);
        const std::string password = ToSjis(s.Password);
        Monitor.SetCredentials([user, password] { return THeaderInfo{user, password}; });
        Monitor.SetPollingInterval(s.File.TimerText.toStdString(), TConversion::Strict);
        Watch.Configure(s.File.Features, SettingsPath);
        Internet.Configure(s.File.Features.Reachability);
        Exports.Apply(s.File.Exports, s.File.Features.HistoryMergeSeconds * 1000LL);
    }

    QString StatusLine() const {
        QString state = QStringLiteral("starting");
        if (Last) {
            if (Last->Kind == TOutcomeKind::Success)
                state = FromUtf8(Last->StateName);
            else if (Last->Kind == TOutcomeKind::Failure)
                state = QStringLiteral("refused by the router (%1)").arg(Last->StatusCode);
            else
                state = QStringLiteral("router not reached");
        }
        const TInternetReading internet = Internet.Reading();
        if (internet.Enabled)
            state += QStringLiteral(", ") + QString::fromLatin1(InternetStateName(internet.State).data());
        return state + QStringLiteral(", ") + ChecksPerMinute(Monitor.PollingIntervalMs());
    }

    void UpdateStatus() {
        const QString status = StatusLine();
        if (status != LastStatus) {
            LastStatus = status;
            Notifier.Status(status);
        }
    }

    // The lines the window writes to its log, without its time stamp (the journal has one).
    void CheckEnded(const TCheckOutcome& outcome) {
        Last = outcome;
        switch (outcome.Kind) {
        case TOutcomeKind::Success:
            Say(TLogPriority::Info, Text(TText::LogGetSuccess).trimmed() + FromUtf8(outcome.StateName));
            break;
        case TOutcomeKind::Failure:
            Say(TLogPriority::Warning,
                Text(TText::LogGetFailure).trimmed() + QStringLiteral(" (%1)").arg(outcome.StatusCode));
            break;
        case TOutcomeKind::Error:
            Say(TLogPriority::Warning, FromUtf8(outcome.Message));
            break;
        }
        UpdateStatus();
    }

    void PostEnded(const TCheckOutcome& outcome) {
        if (outcome.Kind == TOutcomeKind::Success)
            Say(TLogPriority::Info, Text(TText::LogPostSuccess).trimmed());
        else if (outcome.Kind == TOutcomeKind::Failure)
            Say(TLogPriority::Warning, Text(TText::LogPostFailure).trimmed());
        else
            Say(TLogPriority::Warning, FromUtf8(outcome.Message));
    }

    void Signalled(int number) {
        if (number == SIGHUP) {
            Reload();
            return;
        }
        Say(TLogPriority::Info, QStringLiteral("ending (signal %1)").arg(number));
        Notifier.Stopping();
        Monitor.Stop();
        QCoreApplication::quit();
    }

    // What cannot be read is said and the settings before stay in force.
    void Reload() {
        QString error;
        std::optional<TRunSettings> fresh = ReadRunSettings(SettingsPath, &error);
        if (!fresh) {
            Say(TLogPriority::Error, QStringLiteral("settings not read again, the old ones stay: ") + error);
            return;
        }
        if (fresh->File.HistoryFile != Settings.File.HistoryFile)
            Say(TLogPriority::Warning,
                QStringLiteral("[History] File changed to %1: it takes effect at the next start")
                    .arg(fresh->File.HistoryFile));
        if (fresh->File.Features.HistoryKeepDays != Settings.File.Features.HistoryKeepDays)
            Say(TLogPriority::Warning,
                QStringLiteral("[History] KeepDays changed: it takes effect at the next start"));
        for (const QString& message : fresh->File.Messages)
            Say(TLogPriority::Warning, message);
        // The history's file and keeping stay those it was opened with.
        fresh->File.HistoryFile = Settings.File.HistoryFile;
        fresh->File.Features.HistoryKeepDays = Settings.File.Features.HistoryKeepDays;
        Settings = std::move(*fresh);
        Use(Settings);
        Say(TLogPriority::Info, QStringLiteral("settings read again: http://%1/ every %2 s")
                                    .arg(QString::fromStdString(Settings.Router.Shown()))
                                    .arg(Monitor.PollingIntervalMs() / 1000));
        UpdateStatus();
    }

    QString SettingsPath;
    TRunSettings Settings;
    TSignalWatcher Signals;
    TServiceNotifier Notifier;
    TNMHTTP Http;
    TLineMonitor Monitor;
    THistoryRecorder Recorder;
    TLineWatch Watch;
    TInternetLink Internet;
    TExportLink Exports;
    std::optional<TCheckOutcome> Last;
    QString LastStatus;
};

} // namespace
} // namespace tolvane

int main(int argc, char* argv[]) {
    using namespace tolvane;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const TTolvanedArgs args = ParseTolvanedArguments(arguments);
    if (args.Help || args.Version) {
        const QByteArray text =
            args.Help ? TolvanedUsage().toUtf8() : QByteArrayLiteral("tolvaned " TOLVANE_VERSION "\n");
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        return 0;
    }
    if (!args.Error.isEmpty()) {
        std::fputs(qPrintable(TolvanedUsageError(args.Error)), stderr);
        return kUsageStatus;
    }

    QCoreApplication app(argc, argv);
    const QString settingsPath =
        QFileInfo(args.SettingsFile.isEmpty() ? SettingsFilePathFor(QCoreApplication::applicationFilePath())
                                              : args.SettingsFile)
            .absoluteFilePath();
    QString error;
    std::optional<TRunSettings> settings = ReadRunSettings(settingsPath, &error);
    if (!settings) {
        Say(TLogPriority::Error, error);
        return kUsageStatus;
    }

    // One service on one history: the lock beside it (a lock left by a killed one is taken over).
    QLockFile lock(QString::fromStdString(HistoryLockPathFor(settings->File.HistoryFile.toStdString())));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        qint64 pid = 0;
        QString host, name;
        if (lock.error() == QLockFile::LockFailedError && lock.getLockInfo(&pid, &host, &name))
            Say(TLogPriority::Error, QStringLiteral("another tolvaned (process %1) keeps the history %2")
                                         .arg(pid)
                                         .arg(settings->File.HistoryFile));
        else
            Say(TLogPriority::Error,
                QStringLiteral("cannot take the lock beside the history %1").arg(settings->File.HistoryFile));
        return kFailureStatus;
    }

    TService service(settingsPath, std::move(*settings));
    service.Start();
    return QCoreApplication::exec();
}
