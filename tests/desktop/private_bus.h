#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

namespace tolvane::test {

// A session bus of the test's own (dbus-daemon), never the bus of whoever runs the tests;
// stopped when this goes.
class TPrivateBus {
public:
    // Activation: whether the bus starts the services installed on the machine when they are
    // called (as a session bus does); without it, a name nobody owns is an error at once.
    enum class TActivation { Installed, None };

    explicit TPrivateBus(TActivation activation = TActivation::Installed) {
        QStringList configuration{QStringLiteral("--session")};
        if (activation == TActivation::None && Config.open()) {
            Config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                         "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                         "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                         "</busconfig>\n");
            Config.close();
            configuration = {QStringLiteral("--config-file=") + Config.fileName()};
        }
        Daemon.setProgram(QStringLiteral("dbus-daemon"));
        Daemon.setArguments(configuration + QStringList{QStringLiteral("--nofork"),
                                                        QStringLiteral("--nopidfile"),
                                                        QStringLiteral("--print-address=1")});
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
    QTemporaryFile Config;
    QProcess Daemon;
};

} // namespace tolvane::test
