#include "watch/hook_runner.h"

#include "core/system_error.h"
#include "core/texts.h"
#include "text/qt_text.h"
#include "watch/status_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

constexpr qsizetype kErrorOutputKept = 4096;

bool WritableByOthers(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && (info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

QString LogText(TText id, const QString& path) {
    return FromUtf8(Utf8With(id, path.toStdString()));
}

QString NotThere(const QByteArray& path, int error) {
    if (error == ENOENT || error == ENOTDIR)
        return LogText(TText::LogHookMissing, QFile::decodeName(path));
    return LogText(TText::LogHookFailed, QFile::decodeName(path) + QStringLiteral("（%1）").arg(
                                                                       FromUtf8(SystemErrorJapanese(error))));
}

// Why a program that passed the checks did not start, in the window's words.
QString StartFailure(const QString& program, const QString& qtText) {
    const int error = SystemErrorIn(qtText.toStdString());
    const QString why =
        error == ENOENT ? QStringLiteral("プログラムか、その1行目で指定されたインタープリターがありません")
        : error != 0    ? FromUtf8(SystemErrorJapanese(error))
                        : QStringLiteral("起動に失敗しました");
    return LogText(TText::LogHookFailed, program + QStringLiteral("（%1）").arg(why));
}

// Checks each folder from the root down to the program's own folder, then the file. A name
// that is a link is left to the pass over where the links lead (HookRefusal), which then
// names the folder or file at fault itself. Why not, or nothing.
// A sticky folder that others may write to (/tmp) is no way in: only the owner of a name in it
// may remove or rename it, and the next name on the path must itself be the user's or root's,
// so a name someone else took first is refused there.
std::optional<QString> UnsafeChain(const QByteArray& path) {
    const uid_t me = ::geteuid();
    const auto whyNot = [me](const struct stat& st, const QByteArray& at) -> std::optional<QString> {
        if (st.st_uid != me && st.st_uid != 0)
            return LogText(TText::LogHookOwner, QFile::decodeName(at));
        const bool stickyFolder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !stickyFolder)
            return LogText(TText::LogHookWritable, QFile::decodeName(at));
        return std::nullopt;
    };
    // Every folder whose entries decide what the path names: "/", "/a", "/a/b" ...
    for (qsizetype slash = 0; slash >= 0; slash = path.indexOf('/', slash + 1)) {
        const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
        struct stat st = {};
        if (::lstat(folder.constData(), &st) != 0)
            return NotThere(path, errno);
        if (S_ISLNK(st.st_mode))
            continue;
        if (auto why = whyNot(st, folder))
            return why;
    }
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0)
        return NotThere(path, errno);
    if (S_ISLNK(st.st_mode))
        return std::nullopt;
    if (!S_ISREG(st.st_mode) || ::access(path.constData(), X_OK) != 0)
        return LogText(TText::LogHookNotProgram, QFile::decodeName(path));
    return whyNot(st, path);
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

std::optional<QString> HookRefusal(const QString& program, const QString& settingsFile) {
    if (!QDir::isAbsolutePath(program))
        return FromUtf8(Utf8(TText::LogHookNotAbsolute));
    if (const auto unsafe = HookUnsafePath(settingsFile))
        return LogText(TText::LogHookWritable, *unsafe);
    // As given: the system resolves ".." after a link, which a lexical clean-up would not.
    const QByteArray given = QFile::encodeName(program);
    if (auto why = UnsafeChain(given))
        return why;
    // Through a link (anywhere on the path), the folders it leads to decide as well.
    char resolved[PATH_MAX];
    if (!::realpath(given.constData(), resolved))
        return LogText(TText::LogHookMissing, program);
    if (given != resolved)
        return UnsafeChain(QByteArray(resolved));
    return std::nullopt;
}

QProcessEnvironment HookEnvironment(const TAnnouncement& a, QProcessEnvironment environment) {
    environment.insert(QStringLiteral("TOLVANE_EVENT"), QString::fromLatin1(EventName(a.Event)));
    environment.insert(QStringLiteral("TOLVANE_STATE"), QString::fromStdString(a.State));
    environment.insert(QStringLiteral("TOLVANE_PREVIOUS_STATE"), QString::fromStdString(a.PreviousState));
    environment.insert(QStringLiteral("TOLVANE_CATEGORY"),
                       a.Category ? QString::number(CategoryNumber(*a.Category)) : QString());
    environment.insert(QStringLiteral("TOLVANE_ADDRESS"), QString::fromStdString(a.Address));
    environment.insert(QStringLiteral("TOLVANE_DOWN_SECONDS"),
                       a.DownSeconds < 0 ? QString() : QString::number(a.DownSeconds));
    if (a.Internet)
        environment.insert(QStringLiteral("TOLVANE_INTERNET"),
                           QString::fromLatin1(InternetStateName(*a.Internet)));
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
        RefusalSaid.clear();
    Opts = options;
}

// Checked before each run: what was safe may have changed since.
bool THookRunner::Allowed() {
    if (Opts.Program.isEmpty())
        return false;
    const std::optional<QString> refusal = HookRefusal(Opts.Program, Opts.SettingsFile);
    if (!refusal) {
        RefusalSaid.clear();
        return true;
    }
    if (*refusal != RefusalSaid) {
        RefusalSaid = *refusal;
        emit Logged(*refusal);
    }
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
        emit Logged(LogText(TText::LogHookCrashed, QString::number(exitCode)));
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
    emit Logged(StartFailure(Opts.Program, Process->errorString()));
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
