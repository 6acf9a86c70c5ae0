#include "probe/nm_connectivity.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace tolvane {
namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kConnectivity = QStringLiteral("Connectivity");

} // namespace

TNmConnectivity NmConnectivityFromNumber(unsigned number) {
    return number <= 4 ? static_cast<TNmConnectivity>(number) : TNmConnectivity::Unknown;
}

TNmConnectivityWatch::TNmConnectivityWatch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), Bus(bus) {
    if (!Bus.isConnected())
        return;
    Watcher = new QDBusServiceWatcher(
        kService, Bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(Watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { Read(); });
    connect(Watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        ++Reads;
        Set(TNmConnectivity::Absent);
    });
    Bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    Read();
}

void TNmConnectivityWatch::Read() {
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kInterface << kConnectivity;
    auto* call = new QDBusPendingCallWatcher(Bus.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, read = ++Reads] {
        call->deleteLater();
        if (read != Reads)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) {
            // Not on the bus (or not answering): no opinion.
            Set(TNmConnectivity::Absent);
            return;
        }
        bool ok = false;
        const unsigned number = reply.value().variant().toUInt(&ok);
        Set(ok ? NmConnectivityFromNumber(number) : TNmConnectivity::Unknown);
    });
}

void TNmConnectivityWatch::OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                               const QStringList& invalidated) {
    if (interface != kInterface)
        return;
    if (const auto it = changed.find(kConnectivity); it != changed.end()) {
        ++Reads; // newer than any read still on its way
        bool ok = false;
        const unsigned number = it->toUInt(&ok);
        Set(ok ? NmConnectivityFromNumber(number) : TNmConnectivity::Unknown);
    } else if (invalidated.contains(kConnectivity)) {
        Read();
    }
}

void TNmConnectivityWatch::Set(TNmConnectivity value) {
    if (value == Value)
        return;
    Value = value;
    emit Changed(Value);
}

} // namespace tolvane
