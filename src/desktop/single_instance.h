#pragma once

#include <QDBusConnection>
#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane {

// One running meskudo per user. On the session bus the first one owns the bus name and a
// later start asks it to show its window; without a session bus a lock file beside the
// settings file keeps the second one out (a lock left by a crashed program is taken over).
class TSingleInstance {
public:
    enum class TClaim {
        First,      // this one runs; it owns the bus name or the lock
        HandedOver, // another one runs and has been asked to show its window
        Refused,    // another one runs and could not be asked (Message says why)
    };

    // connection: the session bus, or a connection that is not connected when there is none.
    TSingleInstance(const QDBusConnection& connection, const QString& lockFile);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    TClaim Claim();
    QString Message() const { return Text; }
    // Whether this one owns the bus name (so the service is reachable there).
    bool OnBus() const { return OwnsName; }

    // The lock file that goes with a settings file: beside it, named after it.
    static QString LockFileFor(const QString& settingsFile);

private:
    TClaim ClaimLock();

    QDBusConnection Connection;
    QString LockPath;
    std::unique_ptr<QLockFile> Lock;
    bool OwnsName = false;
    QString Text;
};

} // namespace tolvane
