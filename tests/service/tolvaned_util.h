#pragma once

#include "export/export_test_util.h"
#include "sim/sim_process.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace tolvane::test {

inline QString TolvanedPath() {
    return QStringLiteral(TOLVANE_BINARY_DIR "/bin/tolvaned");
}

inline bool WriteFile(const QString& path, const QByteArray& bytes,
                      QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.setPermissions(permissions);
}

// The settings of a service watching the simulator, with its password in a file of mode 0600.
inline QByteArray ServiceIni(const QTemporaryDir& dir, const TSimProcess& sim, const QByteArray& more = {},
                             int timerSeconds = 2) {
    const QString passwordFile = dir.filePath(QStringLiteral("router.pw"));
    WriteFile(passwordFile, "pw\n");
    return "[Settings]\r\nIP=" + sim.Address().toUtf8() +
           "\r\nUserID=root\r\nTimer=" + QByteArray::number(timerSeconds) +
           "\r\nPasswordFile=" + passwordFile.toUtf8() + "\r\n" + more;
}

// [Reachability] probing a TCP target on this machine every 5 s, a state after one round.
inline QByteArray ProbingIni(quint16 targetPort) {
    return "[Reachability]\r\nEnabled=1\r\nMethod=tcp\r\nTargets=127.0.0.1:" +
           QByteArray::number(targetPort) +
           "\r\nReliability=1\r\nIntervalSeconds=5\r\nTimeoutMs=500\r\nUpRounds=1\r\nDownRounds=1\r\n";
}

// tolvaned as systemd would run it, its standard error kept.
class TDaemon {
public:
    ~TDaemon() { Kill(); }
    bool Start(const QString& ini,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        Process.setProcessEnvironment(env);
        Process.start(TolvanedPath(), {QStringLiteral("--settings"), ini});
        return Process.waitForStarted(kBoundMs);
    }
    QByteArray Err() { return Said += Process.readAllStandardError(); }
    bool WaitSaid(const QByteArray& text, int boundMs = kBoundMs) {
        return WaitFor([&] { return Err().contains(text); }, boundMs);
    }
    void Signal(int number) { ::kill(static_cast<pid_t>(Process.processId()), number); }
    // Waits for its end; true when it ended by itself with the status.
    bool Ended(int status, int boundMs = kBoundMs) {
        const bool ended = WaitFor([&] { return Process.state() == QProcess::NotRunning; }, boundMs);
        Err();
        return ended && Process.exitStatus() == QProcess::NormalExit && Process.exitCode() == status;
    }
    void Kill() {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(kBoundMs);
        }
    }
    QProcess Process;
    QByteArray Said;
};

// A stand-in for systemd's notify socket: a datagram socket in a folder of the test.
class TNotifyListener {
public:
    explicit TNotifyListener(const QString& path) : Path(path) {
        Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        std::memcpy(address.sun_path, bytes.constData(),
                    std::min<std::size_t>(bytes.size(), sizeof address.sun_path - 1));
        Bound = ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TNotifyListener() { ::close(Fd); }
    void Read() {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(Fd, buffer, sizeof buffer, 0)) > 0;)
            Messages.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    // Waits for a message that holds the text; true when one came.
    bool WaitMessage(const std::string& text, int boundMs = kBoundMs) {
        return WaitFor(
            [&] {
                Read();
                return std::any_of(Messages.begin(), Messages.end(),
                                   [&](const std::string& m) { return m.find(text) != std::string::npos; });
            },
            boundMs);
    }
    std::size_t Count(const std::string& text) {
        Read();
        return static_cast<std::size_t>(
            std::count_if(Messages.begin(), Messages.end(), [&](const std::string& m) { return m == text; }));
    }
    QString Path;
    int Fd = -1;
    bool Bound = false;
    std::vector<std::string> Messages;
};

} // namespace tolvane::test
