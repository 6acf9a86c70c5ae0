#include "desktop/notifications.h"
#include "private_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// org.freedesktop.Notifications as a test wants it: it keeps what it was sent and answers
// with a new id, or (hanging) never answers.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct TCall {
        QString App;
        uint Replaces = 0;
        QString Icon;
        QString Summary;
        QString Body;
        QVariantMap Hints;
    };
    QList<TCall> Calls;
    bool Hanging = false;
    uint NextId = 41;

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& hints,
                int /*timeout*/, const QDBusMessage& message) {
        Calls << TCall{app, replaces, icon, summary, body, hints};
        if (Hanging)
            message.setDelayedReply(true); // and no reply ever comes
        return ++NextId;
    }
};

} // namespace

class TNotificationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(Bus.Running(), "dbus-daemon did not start");
        qputenv("DBUS_SESSION_BUS_ADDRESS", Bus.Address.toUtf8());
        Service = QDBusConnection::connectToBus(Bus.Address, QStringLiteral("notifications-service"));
        QVERIFY(Service.isConnected());
        QVERIFY(Service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &Daemon,
                                       QDBusConnection::ExportAllSlots));
    }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus(QStringLiteral("notifications-service")); }

    // With no service on the bus the fallback shows the text; with one, the service alone
    // shows it, under the names the desktop has installed, with the image as it was given,
    // each notification replacing the one before.
    void oneWayForEachMessage() {
        QStringList fallback;
        TDesktopNotifier notifier(
            QStringLiteral("Tolvane"),
            [&](const QString& title, const QString& body) { fallback << title + "|" + body; }, nullptr, 500);
        QSignalSpy delivered(&notifier, &TDesktopNotifier::Delivered);

        notifier.Show(QStringLiteral("Tolvane"), QStringLiteral("first"), Image(64, Qt::white));
        QVERIFY(delivered.wait(5000));
        QCOMPARE(delivered.takeFirst().at(0).toUInt(), 0u);
        QCOMPARE(fallback, QStringList{QStringLiteral("Tolvane|first")});

        QVERIFY(Service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        notifier.Show(QStringLiteral("Tolvane"), QStringLiteral("down"), Image(64, QColor(0xf8, 0xf8, 0xf8)));
        QVERIFY(delivered.wait(5000));
        notifier.Show(QStringLiteral("Tolvane"), QStringLiteral("up"), Image(64, Qt::yellow));
        QTRY_COMPARE(delivered.size(), 2);
        QCOMPARE(fallback.size(), 1);
        QCOMPARE(Daemon.Calls.size(), 2);
        const TFakeNotifications::TCall& down = Daemon.Calls[0];
        QCOMPARE(down.App, QStringLiteral("Tolvane"));
        QCOMPARE(down.Icon, QStringLiteral("org.tolvane.Meskudo"));
        QCOMPARE(down.Hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("org.tolvane.Meskudo"));
        QCOMPARE(down.Body, QStringLiteral("down"));
        QCOMPARE(down.Replaces, 0u);
        const auto image = qvariant_cast<QDBusArgument>(down.Hints.value(QStringLiteral("image-data")));
        int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
        bool alpha = false;
        QByteArray pixels;
        image.beginStructure();
        image >> width >> height >> stride >> alpha >> bits >> channels >> pixels;
        image.endStructure();
        QCOMPARE((QList<int>{width, height, stride, bits, channels}), (QList<int>{64, 64, 256, 8, 4}));
        QVERIFY(alpha);
        QCOMPARE(pixels.size(), 64 * 256);
        QCOMPARE(pixels.left(4), QByteArray("\xf8\xf8\xf8\xff", 4)); // RGBA
        QCOMPARE(Daemon.Calls[1].Replaces, delivered.at(0).at(0).toUInt());
        QVERIFY(Daemon.Calls[1].Replaces != 0);
        QVERIFY(Service.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    }

    // A service that takes the call and does not answer may show it yet: nothing else
    // shows it, and the next message goes to the service again.
    void aHangingServiceGetsNoSecondCopy() {
        QStringList fallback;
        TDesktopNotifier notifier(
            QStringLiteral("Tolvane"),
            [&](const QString& title, const QString& body) { fallback << title + "|" + body; }, nullptr, 300);
        QSignalSpy unanswered(&notifier, &TDesktopNotifier::Unanswered);
        Daemon.Calls.clear();
        Daemon.Hanging = true;
        QVERIFY(Service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        notifier.Show(QStringLiteral("Tolvane"), QStringLiteral("down"));
        notifier.Show(QStringLiteral("Tolvane"), QStringLiteral("up"));
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.size(), 2, 5000);
        QCOMPARE(Daemon.Calls.size(), 2);
        QVERIFY(fallback.isEmpty());
        Daemon.Hanging = false;
        QVERIFY(Service.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    }

private:
    static QImage Image(int side, const QColor& colour) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        return image;
    }

    // No service is started on demand: the machine may have a notification daemon installed.
    TPrivateBus Bus{TPrivateBus::TActivation::None};
    QDBusConnection Service{QString()};
    TFakeNotifications Daemon;
};

QTEST_GUILESS_MAIN(TNotificationsTest)
#include "notifications_test.moc"
