#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace tolvane {

// Speaks systemd's notify protocol (through sd_notify) for a Type=notify service: ready,
// a status line, stopping, and the watchdog's keep-alive at half of WATCHDOG_USEC. Outside
// systemd (no NOTIFY_SOCKET) every call does nothing, and libsystemd is never loaded.
class TServiceNotifier : public QObject {
    Q_OBJECT
public:
    explicit TServiceNotifier(QObject* parent = nullptr);

    // READY=1, with the status line when given; starts the keep-alive when systemd asked for
    // one (WATCHDOG_USEC, for this process).
    void Ready(const QString& status = {});
    void Status(const QString& status);
    void Stopping();
    // The keep-alive's period in milliseconds, 0 when systemd asked for none.
    int WatchdogIntervalMs() const { return Keepalive.isActive() ? Keepalive.interval() : 0; }

signals:
    // libsystemd could not be loaded under a service manager (said once).
    void Problem(const QString& message);

private:
    bool Send(const QByteArray& state); // false: nothing was sent
    QTimer Keepalive;
    bool Said = false;
};

} // namespace tolvane
