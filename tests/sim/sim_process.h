#pragma once

#include "support/test_support.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

#include <algorithm>

namespace tolvane::test {

// The simulated router on a free loopback port, stopped when this goes.
class TSimProcess {
public:
    TSimProcess() = default;
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;
    ~TSimProcess() { Stop(); }

    // Starts it with --port 0 and the given options and waits for its "listening on" line.
    bool Start(const QStringList& options, QString* error = nullptr) {
        Process.setProgram(SimPath());
        Process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + options);
        Process.start();
        const QRegularExpression ready(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\\n"));
        const QDeadlineTimer deadline(kStartBoundMs);
        while (!deadline.hasExpired()) {
            Output += Process.readAllStandardOutput();
            const auto match = ready.match(QString::fromUtf8(Output));
            if (match.hasMatch()) {
                Port = match.captured(1).toUShort();
                return true;
            }
            if (Process.state() == QProcess::NotRunning)
                break;
            Process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
        if (error)
            *error = QStringLiteral("simulator did not start: ") +
                     QString::fromUtf8(Output + Process.readAllStandardError());
        return false;
    }

    void Stop() {
        if (Process.state() == QProcess::NotRunning)
            return;
        Process.terminate();
        if (!Process.waitForFinished(kStartBoundMs)) {
            Process.kill();
            Process.waitForFinished(kStartBoundMs);
        }
    }

    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(Port); }

    QProcess Process;
    QByteArray Output;
    quint16 Port = 0;
};

struct TRawReply {
    bool Connected = false;
    QByteArray Bytes;
    bool ClosedByPeer = false;
};

// Sends raw request bytes to the simulator and reads until it closes the connection, or
// until quietMs pass without a byte (for replies that never end).
inline TRawReply RawExchange(quint16 port, const QByteArray& request, int quietMs = kRunBoundMs) {
    TRawReply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(kStartBoundMs))
        return reply;
    reply.Connected = true;
    socket.write(request);
    socket.waitForBytesWritten(kStartBoundMs);
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(quietMs))
        reply.Bytes += socket.readAll();
    reply.Bytes += socket.readAll();
    reply.ClosedByPeer = socket.state() != QAbstractSocket::ConnectedState;
    return reply;
}

inline QByteArray BasicAuthLine(const QByteArray& userColonPassword) {
    return "Authorization: Basic " + userColonPassword.toBase64() + "\r\n";
}

// The body after the empty line that ends the header, or empty.
inline QByteArray ReplyBody(const QByteArray& reply) {
    const qsizetype end = reply.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : reply.mid(end + 4);
}

// The state index the simulator is in now, read through its control page; 0 when unreadable.
inline int SimState(quint16 port) {
    const TRawReply reply = RawExchange(port, "GET /sim/state HTTP/1.0\r\n\r\n");
    return ReplyBody(reply.Bytes).trimmed().toInt();
}

inline bool SetSimState(quint16 port, int index) {
    const TRawReply reply =
        RawExchange(port, "GET /sim/state?set=" + QByteArray::number(index) + " HTTP/1.0\r\n\r\n");
    return reply.Bytes.startsWith("HTTP/1.0 200");
}

} // namespace tolvane::test
