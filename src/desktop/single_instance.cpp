#include "desktop/single_instance.h"

#include "desktop/bus_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>

namespace tolvane {
namespace {

// The first one may be busy starting up; it answers from its event loop.
constexpr int kShowWindowTimeoutMs = 25000;

} // namespace

TSingleInstance::TSingleInstance(const QDBusConnection& connection, const QString& lockFile)
    : Connection(connection), LockPath(lockFile) {}

TSingleInstance::~TSingleInstance() {
    if (OwnsName)
        Connection.unregisterService(QString::fromLatin1(kBusServiceName));
}

QString TSingleInstance::LockFileFor(const QString& settingsFile) {
    const QFileInfo settings(settingsFile);
    return settings.absoluteDir().filePath(settings.completeBaseName() + QStringLiteral(".lock"));
}

TSingleInstance::TClaim TSingleInstance::Claim() {
    QDBusConnectionInterface* bus = Connection.isConnected() ? Connection.interface() : nullptr;
    if (!bus)
        return ClaimLock();
    const QString name = QString::fromLatin1(kBusServiceName);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        // A bus that does not let us own the name is no help in finding the other one.
        Text = QStringLiteral("the session bus refused the name %1 (%2)").arg(name, reply.error().message());
        return ClaimLock();
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        OwnsName = true;
        return TClaim::First;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(name, QString::fromLatin1(kBusObjectPath),
                                       QString::fromLatin1(kBusInterface), QStringLiteral("ShowWindow"));
    const QDBusMessage answer = Connection.call(call, QDBus::Block, kShowWindowTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        Text = QStringLiteral(
                   "meskudo is already running, but did not answer the request to show its window: %1")
                   .arg(answer.errorMessage());
        return TClaim::Refused;
    }
    Text = QStringLiteral("meskudo is already running; its window has been shown");
    return TClaim::HandedOver;
}

TSingleInstance::TClaim TSingleInstance::ClaimLock() {
    Lock = std::make_unique<QLockFile>(LockPath);
    // Held for as long as the program runs: never stale by age, only when its holder is gone.
    Lock->setStaleLockTime(0);
    if (Lock->tryLock(0))
        return TClaim::First;
    if (Lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        Lock->getLockInfo(&pid, &host, &application);
        Text =
            QStringLiteral("meskudo is already running (process %1; lock file %2), and without a session bus "
                           "it cannot be asked to show its window")
                .arg(pid)
                .arg(QDir::toNativeSeparators(LockPath));
        Lock.reset();
        return TClaim::Refused;
    }
    // A folder we cannot write to: the settings cannot be saved there either, which the
    // program reports itself; the lock must not keep the user from running it.
    Text = QStringLiteral("cannot create the lock file %1; not checking for another running meskudo")
               .arg(QDir::toNativeSeparators(LockPath));
    Lock.reset();
    return TClaim::First;
}

} // namespace tolvane
