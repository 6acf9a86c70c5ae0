#include "service/service_notifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>
#include <dlfcn.h>

namespace tolvane {
namespace {

// libsystemd is opened only when a service manager hands the program a notify socket: started
// by hand, from cron or by another init, it maps none of it (nor the compression and crypto
// libraries that libsystemd brings).
struct TSdDaemon {
    decltype(&sd_notify) Notify = nullptr;
    decltype(&sd_watchdog_enabled) WatchdogEnabled = nullptr;
    QString Error;
};

const TSdDaemon& SdDaemon() {
    static const TSdDaemon lib = [] {
        TSdDaemon found;
        void* handle = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            found.Error = QString::fromLocal8Bit(::dlerror());
            return found;
        }
        found.Notify = reinterpret_cast<decltype(&sd_notify)>(::dlsym(handle, "sd_notify"));
        found.WatchdogEnabled =
            reinterpret_cast<decltype(&sd_watchdog_enabled)>(::dlsym(handle, "sd_watchdog_enabled"));
        if (!found.Notify || !found.WatchdogEnabled) {
            found.Notify = nullptr;
            found.Error = QStringLiteral("libsystemd.so.0 has no sd_notify");
        }
        return found;
    }();
    return lib;
}

bool UnderServiceManager() {
    return !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
}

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

bool TServiceNotifier::Send(const QByteArray& state) {
    if (!UnderServiceManager())
        return false;
    const TSdDaemon& lib = SdDaemon();
    if (!lib.Notify) {
        if (!Said) {
            Said = true;
            emit Problem(QStringLiteral("the service manager cannot be told how the program is: ") + lib.Error);
        }
        return false;
    }
    lib.Notify(0, state.constData());
    return true;
}

void TServiceNotifier::Ready(const QString& status) {
    if (!Send(status.isEmpty() ? QByteArray("READY=1") : "READY=1\nSTATUS=" + OneLine(status)))
        return;
    std::uint64_t usec = 0;
    if (SdDaemon().WatchdogEnabled(0, &usec) > 0 && usec > 0) {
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
