#include "desktop/private_bus.h"
#include "history/history_store.h"
#include "ui/form1.h"
#include "ui/history_link.h"
#include "ui/ui_fixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

namespace tolvane::test {
namespace {

// logind's PrepareForSleep, heard on a bus of the test's own standing in for the system bus:
// the time asleep is recorded as not watched.
class SleepSignalTest : public QObject {
    Q_OBJECT
    TPrivateBus SystemBus;

    static std::vector<THistoryEvent> Events(const QString& settingsFile) {
        THistoryStore reader;
        reader.Open(HistoryPathFor(settingsFile.toStdString()), THistoryStore::TMode::ReadOnly);
        return reader.LoadSince(-1);
    }

private slots:
    void initTestCase() {
        QVERIFY(SystemBus.Running());
        // Before the program's first use of the system bus, which Qt keeps for the process.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", SystemBus.Address.toUtf8());
    }

    void SleepAndWakeArePauseAndResume() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        THistoryLink history(form.Monitor(), form, fixture.SettingsFile(), *form.Features());
        QDBusConnection logind = QDBusConnection::connectToBus(SystemBus.Address, QStringLiteral("logind"));
        QVERIFY(logind.isConnected());
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        for (const bool sleeping : {true, false}) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << sleeping;
            QVERIFY(logind.send(signal));
            const THistoryKind expected = sleeping ? THistoryKind::Pause : THistoryKind::Resume;
            QTRY_VERIFY_WITH_TIMEOUT(!Events(fixture.SettingsFile()).empty() &&
                                         Events(fixture.SettingsFile()).back().Kind == expected,
                                     10'000);
            QCOMPARE(Events(fixture.SettingsFile()).back().Detail, kPauseSleep);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    }
};

} // namespace
} // namespace tolvane::test

QTEST_MAIN(tolvane::test::SleepSignalTest)
#include "sleep_signal_test.moc"
