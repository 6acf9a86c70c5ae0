#pragma once

#include "test_paths.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <initializer_list>
#include <optional>

namespace tolvane::test {

// Generous bounds: the machine may be loaded, and none of these is a speed check.
constexpr int kStartBoundMs = 30000;
constexpr int kRunBoundMs = 60000;

inline QString SimPath() {
    return QStringLiteral(TOLVANE_BINARY_DIR "/bin/tolvane-router-sim");
}
inline QString CtlPath() {
    return QStringLiteral(TOLVANE_BINARY_DIR "/bin/tolvanectl");
}

// A loopback port nobody listens on at the moment (bound once, then given up): a connect there
// is refused, and a server of the test may take it.
inline quint16 FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Command-line words as a program's arguments (UTF-8 literals).
inline QStringList Args(std::initializer_list<const char*> words) {
    QStringList list;
    for (const char* word : words)
        list.append(QString::fromUtf8(word));
    return list;
}

struct TRunResult {
    int ExitCode = -1;
    bool Finished = false; // ended by itself within the bound, not by a signal
    QByteArray Out;
    QByteArray Err;
};

// Runs a program to its end with the given standard input, in the given folder (empty: the
// test's own) and environment (none: the test's own), killed after boundMs. This thread's
// events are served meanwhile, so that a server of the test in this process (an exporter, a
// bus service) answers the program.
inline TRunResult RunProgram(const QString& program, const QStringList& arguments,
                             const QByteArray& input = {}, const QString& workingDirectory = {},
                             const std::optional<QProcessEnvironment>& environment = std::nullopt,
                             int boundMs = kRunBoundMs) {
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    if (environment)
        process.setProcessEnvironment(*environment);
    process.start(program, arguments);
    TRunResult result;
    if (!process.waitForStarted(kStartBoundMs))
        return result;
    process.write(input);
    process.closeWriteChannel();
    const QDeadlineTimer deadline(boundMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForFinished(20);
        QCoreApplication::processEvents();
    }
    result.Finished = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kStartBoundMs);
    }
    result.ExitCode = process.exitCode();
    result.Out = process.readAllStandardOutput();
    result.Err = process.readAllStandardError();
    return result;
}

} // namespace tolvane::test
