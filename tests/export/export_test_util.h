#pragma once

#include "support/test_support.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QThread>

#include <functional>

namespace tolvane::test {

// Generous bounds: the machine may be loaded, and none of these is a speed check.
constexpr int kBoundMs = 30000;

// Runs the event loop until the condition holds or the bound passes; true when it holds.
inline bool WaitFor(const std::function<bool()>& condition, int boundMs = kBoundMs) {
    const QDeadlineTimer deadline(boundMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The addresses (ip:port as /proc shows them, e.g. "0100007F:1F90") of the TCP sockets the
// process listens on.
inline QStringList ListeningSockets(qint64 pid) {
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("socket:\\[(\\d+)\\]")).match(target);
        if (m.hasMatch())
            inodes.insert(m.captured(1));
    }
    QStringList listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(table)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the header
        while (!file.atEnd()) {
            const QStringList f = QString::fromLatin1(file.readLine()).simplified().split(u' ');
            // sl local remote st ... inode (the tenth field)
            if (f.size() > 9 && f[3] == QLatin1String("0A") && inodes.contains(f[9]))
                listening << f[1];
        }
    }
    return listening;
}

// True for an address of /proc/net/tcp{,6} in 127.0.0.0/8 or ::1.
inline bool IsLoopbackProcAddress(const QString& address) {
    const QString ip = address.section(u':', 0, 0);
    if (ip.size() == 8)
        return ip.endsWith(QLatin1String("7F")); // little-endian: the first byte is last
    return ip == QLatin1String("00000000000000000000000001000000");
}

// A server program of the tests (mosquitto, prometheus), stopped when this goes.
class TServer {
public:
    TServer() = default;
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;
    ~TServer() { Stop(); }

    bool Start(const QString& program, const QStringList& arguments) {
        Process.setProgram(program);
        Process.setArguments(arguments);
        Process.setProcessChannelMode(QProcess::MergedChannels);
        Process.start();
        return Process.waitForStarted(kBoundMs);
    }
    // Waits until it listens on the port (and on nothing off this machine).
    bool WaitListening(quint16 port) {
        const QString hexPort = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
        return WaitFor([&] {
                   if (Process.state() != QProcess::Running)
                       return true;
                   const QStringList sockets = ListeningSockets(Process.processId());
                   return std::any_of(sockets.begin(), sockets.end(),
                                      [&](const QString& s) { return s.endsWith(hexPort); });
               }) &&
               Process.state() == QProcess::Running;
    }
    void Stop() {
        if (Process.state() == QProcess::NotRunning)
            return;
        Process.terminate();
        if (!Process.waitForFinished(kBoundMs)) {
            Process.kill();
            Process.waitForFinished(kBoundMs);
        }
    }
    void Kill() {
        Process.kill();
        Process.waitForFinished(kBoundMs);
    }
    QByteArray Output() { return Log += Process.readAll(); }

    QProcess Process;
    QByteArray Log;
};

} // namespace tolvane::test
