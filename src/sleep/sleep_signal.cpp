#include "sleep/sleep_signal.h"

#include <QDBusConnection>

namespace tolvane {

TSleepSignal::TSleepSignal(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    Heard = bus.isConnected() &&
            bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                        this, SLOT(PrepareForSleep(bool)));
}

void TSleepSignal::PrepareForSleep(bool sleeping) {
    emit Sleeping(sleeping);
}

} // namespace tolvane
