#pragma once

#include "watch/calm_alerts.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>

#include <deque>
#include <optional>

namespace tolvane {

// Why a hook may not run with this settings file, or nothing: someone other than its owner
// could change which program it names when the file or its folder is writable by group or
// others. The reason is the path at fault.
std::optional<QString> HookUnsafePath(const QString& settingsFile);

// Why this program may not run as the hook, as a log line's text (with its leading space), or
// nothing. It runs as the user: the file, every folder on its path and, for a link, the
// target and the target's folders must be owned by the user or root and writable by no one
// else (a sticky folder such as /tmp too: another user could take the name first). The
// settings file must be safe as well (HookUnsafePath).
std::optional<QString> HookRefusal(const QString& program, const QString& settingsFile);

// The environment a hook runs with: the program's own plus the TOLVANE_ variables.
QProcessEnvironment HookEnvironment(const TAnnouncement& announcement, QProcessEnvironment base);

// Runs the user's program for each announced change: no shell and no arguments, the event in
// the environment and the status object on its standard input, one at a time from a bounded
// queue, ended after a time bound. Each end is a line for the log.
class THookRunner : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        QString Program;      // absolute path; empty: no hook
        QString SettingsFile; // whose file and folder must be safe
        int TimeoutMs = 30000;
        int MaxQueued = 8;
    };

    explicit THookRunner(QObject* parent = nullptr);
    ~THookRunner() override;

    void Configure(const TOptions& options);
    void Run(const TAnnouncement& announcement);
    bool Idle() const { return !Process && Queue.empty(); }

signals:
    void Logged(const QString& text); // a log line's text, with its leading space, without the time
    void Ended();                     // one run is over (tests wait for it)

private:
    struct TJob {
        QProcessEnvironment Environment;
        QByteArray Input;
    };
    bool Allowed();
    void StartNext();
    void OnFinished(int exitCode, QProcess::ExitStatus status);
    void OnError(QProcess::ProcessError error);
    void OnTimeout();
    void Done();

    TOptions Opts;
    std::deque<TJob> Queue;
    QProcess* Process = nullptr;
    QTimer Timer;
    QByteArray ErrorOutput;
    bool TimedOut = false;
    QString RefusalSaid; // the last refusal logged: each is said once
};

} // namespace tolvane
