#pragma once

#include "probe/probe_types.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace tolvane {

// NetworkManager's own verdict on the internet (its Connectivity property), read from the bus
// it is given (the system bus in the program, a private one in tests) and followed as it
// changes; Absent while NetworkManager is not on that bus.
class TNmConnectivityWatch : public QObject {
    Q_OBJECT
public:
    explicit TNmConnectivityWatch(const QDBusConnection& bus, QObject* parent = nullptr);
    TNmConnectivity Connectivity() const { return Value; }

signals:
    void Changed(tolvane::TNmConnectivity connectivity);

private slots:
    // org.freedesktop.DBus.Properties.PropertiesChanged, which Qt D-Bus delivers only to a slot
    // named by its signature.
    void OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);

private:
    void Read();
    void Set(TNmConnectivity value);

    QDBusConnection Bus;
    QDBusServiceWatcher* Watcher = nullptr;
    TNmConnectivity Value = TNmConnectivity::Absent;
    std::uint64_t Reads = 0; // an answer to an older read is dropped
};

// The Connectivity property's number as the opinion (anything unknown is Unknown).
TNmConnectivity NmConnectivityFromNumber(unsigned number);

} // namespace tolvane
