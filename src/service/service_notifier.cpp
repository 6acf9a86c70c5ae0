#include "service/service_notifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace tolvane {
namespace {

// A status line is one line.
QByteArray OneLine(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace('\n', ' ');
    bytes.replace('\r', ' ');
    return bytes;
}

} // namespace

TServiceNotifier::TServiceNotifier(QObject* parent) : QObject(parent) {
    connect(&Keepalive, &QTimer::timeout, this, [this] { Send("WATCHDOG=1"); });
}

void TServiceNotifier::Send(const QByteArray& state) {
    sd_notify(0, state.constData());
}

void TServiceNotifier::Ready(const QString& status) {
    Send(status.isEmpty() ? QByteArray("READY=1") : "READY=1\nSTATUS=" + OneLine(status));
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        const auto halfMs = static_cast<int>(std::clamp<std::uint64_t>(usec / 2000, 1, INT32_MAX));
        Keepalive.start(halfMs);
    }
}

void TServiceNotifier::Status(const QString& status) {
    Send("STATUS=" + OneLine(status));
}

void TServiceNotifier::Stopping() {
    Keepalive.stop();
    Send("STOPPING=1");
}

} // namespace tolvane
