#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

namespace tolvane::test {

// A session bus of the test's own (dbus-daemon), never the bus of whoever runs the tests;
// stopped when this goes.
class TPrivateBus {
public:
    TPrivateBus() {
        Daemon.setProgram(QStringLiteral("dbus-daemon"));
        Daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        Daemon.setProcessChannelMode(QProcess::SeparateChannels);
        Daemon.start();
        const QDeadlineTimer deadline(30000);
        QByteArray out;
        while (!deadline.hasExpired() && !out.contains('\n') && Daemon.state() != QProcess::NotRunning) {
            Daemon.waitForReadyRead(100);
            out += Daemon.readAllStandardOutput();
        }
        Address = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    }
    ~TPrivateBus() {
        Daemon.terminate();
        if (!Daemon.waitForFinished(10000)) {
            Daemon.kill();
            Daemon.waitForFinished(10000);
        }
    }
    TPrivateBus(const TPrivateBus&) = delete;
    TPrivateBus& operator=(const TPrivateBus&) = delete;

    bool Running() const { return !Address.isEmpty() && Daemon.state() == QProcess::Running; }

    QString Address; // e.g. unix:path=/tmp/dbus-...,guid=...
    QProcess Daemon;
};

} // namespace tolvane::test
