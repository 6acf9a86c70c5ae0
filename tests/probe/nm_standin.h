#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

namespace tolvane::test {

// The stand-in NetworkManager on the test's own bus.
class TStandIn {
public:
    TStandIn(const QString& busAddress, int connectivity) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("disabled:"));
        Process.setProcessEnvironment(env);
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(QStringLiteral(TOLVANE_PYTHON),
                      {QStringLiteral(TOLVANE_NM_STANDIN), QString::number(connectivity)});
        Ready = WaitFor("ready");
    }
    ~TStandIn() {
        Quit();
        if (!Process.waitForFinished(5000)) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }
    bool WaitFor(const QByteArray& line) {
        return QTest::qWaitFor(
            [&] {
                Out += Process.readAllStandardOutput();
                return Out.contains(line + "\n");
            },
            15'000);
    }
    void Set(int connectivity) {
        Process.write("set " + QByteArray::number(connectivity) + "\n");
        WaitFor("set " + QByteArray::number(connectivity));
    }
    void Quit() {
        if (Process.state() == QProcess::Running)
            Process.write("quit\n");
    }

    QProcess Process;
    QByteArray Out;
    bool Ready = false;
};

} // namespace tolvane::test
