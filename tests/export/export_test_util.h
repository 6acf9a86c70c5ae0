#pragma once

#include "support/test_support.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <functional>
#include <map>

#include <gtest/gtest.h>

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
    // What the kernel says of the process (running, sleeping, stopped, where it waits) and of
    // the TCP links on its port: for a failure's message.
    QByteArray Describe(quint16 port) {
        QByteArray text = "process " + QByteArray::number(Process.processId());
        QFile status(QStringLiteral("/proc/%1/status").arg(Process.processId()));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("State:"))
                    text += ", " + line.simplified();
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(Process.processId()));
        if (wchan.open(QIODevice::ReadOnly))
            text += ", waiting in " + wchan.readAll();
        const TRunResult ss = RunProgram(QStringLiteral("ss"),
                                         {QStringLiteral("-tn"), QStringLiteral("sport = :%1 or dport = :%1").arg(port)});
        return text + "\n" + ss.Out;
    }

    QProcess Process;
    QByteArray Log;
};

// mosquitto with a configuration of its own: one listener on 127.0.0.1, nothing kept.
class TBroker {
public:
    // extra: more lines of configuration (TLS files, a password file).
    bool Start(quint16 port = 0, const QByteArray& extra = "allow_anonymous true\n") {
        Port = port ? port : FreePort();
        const QString conf = Dir.filePath(QStringLiteral("mosquitto.conf"));
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Run as root (the CI), it would otherwise read its files as the user mosquitto.
        QTextStream(&file) << "listener " << Port << " 127.0.0.1\n"
                           << "persistence false\nlog_dest stderr\nuser root\n"
                           << extra;
        file.close();
        if (!Server.Start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf}) ||
            !Server.WaitListening(Port))
            return false;
        for (const QString& socket : ListeningSockets(Server.Process.processId()))
            EXPECT_TRUE(IsLoopbackProcAddress(socket)) << "the broker listens on " << socket.toStdString();
        return true;
    }
    void Stop() { Server.Stop(); }

    // The retained messages below the filters now: topic -> payload.
    std::map<QByteArray, QByteArray> Retained(const QStringList& filters = {QStringLiteral("#")}) {
        QStringList args{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("-p"), QString::number(Port),
                         QStringLiteral("-v"), QStringLiteral("--retained-only"),
                         QStringLiteral("-W"), QStringLiteral("1")};
        for (const QString& f : filters)
            args << QStringLiteral("-t") << f;
        // -W bounds the wait for messages, not a connect the broker does not answer: a poll
        // that hangs is ended and counted, and the next one tried.
        QElapsedTimer took;
        took.start();
        const TRunResult run = RunProgram(QStringLiteral("mosquitto_sub"), args, {}, {}, std::nullopt, kPollBoundMs);
        if (!run.Finished) {
            const QByteArray said = "a poll of the retained messages did not end in " +
                                    QByteArray::number(took.elapsed()) + " ms: " + run.Err + "\n";
            Stuck += said;
            std::fprintf(stderr, "%s", said.constData());
        }
        std::map<QByteArray, QByteArray> retained;
        for (const QByteArray& line : run.Out.split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0)
                retained[line.left(space)] = line.mid(space + 1);
        }
        return retained;
    }
    // Waits until the retained message on topic is payload.
    bool WaitRetained(const QByteArray& topic, const QByteArray& payload) {
        return WaitFor([&] {
            const auto r = Retained({QString::fromUtf8(topic)});
            return r.count(topic) && r.at(topic) == payload;
        });
    }
    bool Publish(const QString& topic, const QByteArray& payload, bool retain = false) {
        QStringList args{QStringLiteral("-h"),  QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(Port), QStringLiteral("-t"),        topic,
                         QStringLiteral("-m"),  QString::fromUtf8(payload)};
        if (retain)
            args << QStringLiteral("-r");
        return RunProgram(QStringLiteral("mosquitto_pub"), args).ExitCode == 0;
    }

    QTemporaryDir Dir;
    TServer Server;
    quint16 Port = 0;
    QByteArray Stuck; // the polls that did not end by themselves

private:
    static constexpr int kPollBoundMs = 10000;
};

// prometheus scraping one target on 127.0.0.1 every second, listening on loopback only, its
// configuration and data in a folder of its own.
class TPrometheus {
public:
    bool Start(quint16 targetPort, const char* job) {
        Port = FreePort();
        const QString config = Dir.filePath(QStringLiteral("prometheus.yml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QTextStream(&file) << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                           << "scrape_configs:\n  - job_name: " << job << "\n    static_configs:\n"
                           << "      - targets: ['127.0.0.1:" << targetPort << "']\n";
        file.close();
        if (!Server.Start(QStringLiteral("prometheus"),
                          {QStringLiteral("--config.file=") + config,
                           QStringLiteral("--storage.tsdb.path=") + Dir.filePath(QStringLiteral("data")),
                           QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(Port)}) ||
            !Server.WaitListening(Port))
            return false;
        for (const QString& socket : ListeningSockets(Server.Process.processId()))
            EXPECT_TRUE(IsLoopbackProcAddress(socket)) << "prometheus listens on " << socket.toStdString();
        return true;
    }
    QByteArray Output() { return Server.Output(); }

    QTemporaryDir Dir;
    TServer Server;
    quint16 Port = 0;
};

// The value of a query's single sample, or empty.
inline QString QueryValue(quint16 port, const QString& query) {
    const TRunResult run = RunProgram(QStringLiteral("curl"),
                                      {QStringLiteral("-sS"), QStringLiteral("--get"),
                                       QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(port),
                                       QStringLiteral("--data-urlencode"), QStringLiteral("query=") + query});
    const QJsonArray result = QJsonDocument::fromJson(run.Out)
                                  .object()[QStringLiteral("data")]
                                  .toObject()[QStringLiteral("result")]
                                  .toArray();
    if (result.size() != 1)
        return {};
    return result[0].toObject()[QStringLiteral("value")].toArray()[1].toString();
}

} // namespace tolvane::test
