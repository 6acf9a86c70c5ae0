#include "watch/hook_runner.h"

#include "core/texts.h"
#include "watch/status_json.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <unistd.h>

namespace tolvane {
namespace {

constexpr qsizetype kErrorOutputKept = 4096;

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool WritableByOthers(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && (info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

} // namespace

std::optional<QString> HookUnsafePath(const QString& settingsFile) {
    const QFileInfo file(settingsFile);
    if (WritableByOthers(file.absoluteFilePath()))
        return file.absoluteFilePath();
    if (WritableByOthers(file.absolutePath()))
        return file.absolutePath();
    return std::nullopt;
}

QProcessEnvironment HookEnvironment(const TAnnouncement& a, QProcessEnvironment environment) {
    environment.insert(QStringLiteral("TOLVANE_EVENT"), QString::fromLatin1(EventName(a.Event)));
    environment.insert(QStringLiteral("TOLVANE_STATE"), QString::fromStdString(a.State));
    environment.insert(QStringLiteral("TOLVANE_PREVIOUS_STATE"), QString::fromStdString(a.PreviousState));
    environment.insert(QStringLiteral("TOLVANE_CATEGORY"),
                       a.Category < 0 ? QString() : QString::number(a.Category));
    environment.insert(QStringLiteral("TOLVANE_ADDRESS"), QString::fromStdString(a.Address));
    environment.insert(QStringLiteral("TOLVANE_DOWN_SECONDS"),
                       a.DownSeconds < 0 ? QString() : QString::number(a.DownSeconds));
    return environment;
}

THookRunner::THookRunner(QObject* parent) : QObject(parent) {
    Timer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, &THookRunner::OnTimeout);
}

THookRunner::~THookRunner() {
    if (Process) {
        Process->disconnect(this);
        if (Process->processId() > 0)
            ::kill(-static_cast<pid_t>(Process->processId()), SIGKILL);
        Process->kill();
        Process->waitForFinished(1000);
    }
}

void THookRunner::Configure(const TOptions& options) {
    if (options.Program != Opts.Program || options.SettingsFile != Opts.SettingsFile)
        RefusalSaid = false;
    Opts = options;
}

bool THookRunner::Allowed() {
    if (Opts.Program.isEmpty())
        return false;
    QString refusal;
    if (!QDir::isAbsolutePath(Opts.Program))
        refusal = FromUtf8(Utf8(TText::LogHookNotAbsolute));
    else if (const auto unsafe = HookUnsafePath(Opts.SettingsFile))
        refusal = FromUtf8(Utf8With(TText::LogHookWritable, unsafe->toStdString()));
    if (refusal.isEmpty())
        return true;
    if (!std::exchange(RefusalSaid, true))
        emit Logged(refusal);
    return false;
}

void THookRunner::Run(const TAnnouncement& announcement) {
    if (!Allowed())
        return;
    Queue.push_back({HookEnvironment(announcement, QProcessEnvironment::systemEnvironment()),
                     StatusJson(announcement.Check) + '\n'});
    if (Queue.size() > static_cast<std::size_t>(std::max(1, Opts.MaxQueued))) {
        Queue.pop_front();
        emit Logged(FromUtf8(Utf8(TText::LogHookDropped)));
    }
    if (!Process)
        StartNext();
}

void THookRunner::StartNext() {
    if (Queue.empty())
        return;
    TJob job = std::move(Queue.front());
    Queue.pop_front();
    ErrorOutput.clear();
    TimedOut = false;
    Process = new QProcess(this);
    Process->setProgram(Opts.Program);
    Process->setArguments({});
    Process->setProcessEnvironment(job.Environment);
    Process->setStandardOutputFile(QProcess::nullDevice());
    // A group of its own, so that ending it at the time bound also ends what it started.
    Process->setChildProcessModifier([] { ::setsid(); });
    connect(Process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray more = Process->readAllStandardError();
        if (ErrorOutput.size() < kErrorOutputKept)
            ErrorOutput += more.left(kErrorOutputKept - ErrorOutput.size());
    });
    connect(Process, &QProcess::finished, this, &THookRunner::OnFinished);
    connect(Process, &QProcess::errorOccurred, this, &THookRunner::OnError);
    QProcess* const process = Process;
    Process->start(QIODevice::ReadWrite);
    if (Process != process)
        return; // it could not start, and that has been dealt with
    Process->write(job.Input);
    Process->closeWriteChannel();
    Timer.start(Opts.TimeoutMs);
}

void THookRunner::OnFinished(int exitCode, QProcess::ExitStatus status) {
    Timer.stop();
    ErrorOutput += Process->readAllStandardError();
    if (TimedOut) {
        emit Logged(FromUtf8(Utf8(TText::LogHookTimeout)));
    } else if (status == QProcess::CrashExit) {
        emit Logged(FromUtf8(Utf8With(TText::LogHookFailed, Process->errorString().toStdString())));
    } else {
        QString line =
            FromUtf8(Utf8With(TText::LogHookExit, Opts.Program.toStdString())) + QString::number(exitCode);
        const QByteArray first = ErrorOutput.left(ErrorOutput.indexOf('\n')).trimmed();
        if (!first.isEmpty())
            line += QStringLiteral(" ") + QString::fromUtf8(first.left(200));
        emit Logged(line);
    }
    Done();
}

void THookRunner::OnError(QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart)
        return; // the others end in finished()
    Timer.stop();
    emit Logged(FromUtf8(Utf8With(TText::LogHookFailed, Process->errorString().toStdString())));
    Done();
}

void THookRunner::OnTimeout() {
    if (!Process)
        return;
    TimedOut = true;
    if (Process->processId() > 0)
        ::kill(-static_cast<pid_t>(Process->processId()), SIGKILL);
    Process->kill();
}

void THookRunner::Done() {
    Process->disconnect(this);
    Process->deleteLater();
    Process = nullptr;
    emit Ended();
    StartNext();
}

} // namespace tolvane
