#include "desktop/private_bus.h"
#include "sim/sim_process.h"
#include "ui/ui_fixture.h"

#include "desktop/bus_link.h"
#include "desktop/bus_service.h"
#include "desktop/single_instance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QXmlStreamReader>

#include <atomic>
#include <thread>

namespace tolvane::test {
namespace {

constexpr int kWaitMs = 30000;

// What an introspection text says of one interface, one sorted line per member.
QStringList Members(const QString& xml, const QString& interfaceName) {
    QStringList members;
    QXmlStreamReader reader(xml);
    bool inside = false;
    QString current;
    while (!reader.atEnd()) {
        reader.readNext();
        const QString element = reader.name().toString();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.isStartElement() && element == QLatin1String("interface"))
            inside = attributes.value(QLatin1String("name")) == interfaceName;
        else if (reader.isEndElement() && element == QLatin1String("interface"))
            inside = false;
        if (!inside || !reader.isStartElement())
            continue;
        if (element == QLatin1String("property"))
            members << QStringLiteral("property %1 %2 %3")
                           .arg(attributes.value(QLatin1String("name")),
                                attributes.value(QLatin1String("type")),
                                attributes.value(QLatin1String("access")));
        else if (element == QLatin1String("method") || element == QLatin1String("signal"))
            members << (current =
                            element + QLatin1Char(' ') + attributes.value(QLatin1String("name")).toString());
        else if (element == QLatin1String("arg"))
            members << current + QStringLiteral(" arg %1 %2 %3")
                                     .arg(attributes.value(QLatin1String("name")),
                                          attributes.value(QLatin1String("type")),
                                          attributes.value(QLatin1String("direction")));
    }
    members.sort();
    return members;
}

} // namespace

// Signals as a client on the bus sees them.
class TBusListener : public QObject {
    Q_OBJECT
public:
    struct TChange {
        int Index;
        QString State;
        int Category;
    };
    QList<TChange> StateChanges;
    QList<QVariantMap> PropertyChanges;
    QStringList InternetChanges;

public slots:
    void OnStateChanged(int index, const QString& state, int category) {
        StateChanges.append({index, state, category});
    }
    void OnInternetChanged(const QString& state) { InternetChanges.append(state); }
    void OnPropertiesChanged(const QString& interfaceName, const QVariantMap& changed, const QStringList&) {
        if (interfaceName == QLatin1String(kBusInterface))
            PropertyChanges.append(changed);
    }
};

// The window with its bus service on a private bus, the real router client against the
// simulator, and a second connection that calls it as any program on the desktop would.
class BusServiceTest : public QObject {
    Q_OBJECT

private:
    struct TSetup {
        TPrivateBus Bus;
        TSimProcess Sim;
        TFormFixture Fixture;
        std::unique_ptr<TBusService> Service;
        std::unique_ptr<TBusLink> Link;
        std::optional<QDBusConnection> Server;
        std::optional<QDBusConnection> Client;
        TBusListener Listener;
        QString Name = QStringLiteral("busservice%1").arg(++Count);
        static inline int Count = 0;

        ~TSetup() {
            Link.reset();
            Service.reset();
            Fixture.Form.reset();
            if (Server)
                QDBusConnection::disconnectFromBus(Name + QStringLiteral("-server"));
            if (Client)
                QDBusConnection::disconnectFromBus(Name + QStringLiteral("-client"));
        }
    };

    // Everything up to the window's start-up sequence, which the test runs itself.
    std::unique_ptr<TSetup> Setup(const QStringList& simOptions, const QString& address = {}) {
        auto setup = std::make_unique<TSetup>();
        if (!setup->Bus.Running())
            return nullptr;
        QString error;
        if (!setup->Sim.Start(QStringList{QStringLiteral("--password"), QStringLiteral("pw")} + simOptions,
                              &error)) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        const QString ip = address.isEmpty() ? setup->Sim.Address() : address;
        setup->Fixture.WriteSettings("[Settings]\r\nUserID=root\r\nPassword=pw\r\nIP=" + ip.toLatin1() +
                                     "\r\nTimer=0\r\nScreen=1\r\n");
        setup->Server =
            QDBusConnection::connectToBus(setup->Bus.Address, setup->Name + QStringLiteral("-server"));
        setup->Client =
            QDBusConnection::connectToBus(setup->Bus.Address, setup->Name + QStringLiteral("-client"));
        if (!setup->Server->isConnected() || !setup->Client->isConnected())
            return nullptr;
        setup->Service = std::make_unique<TBusService>();
        if (!setup->Service->Register(*setup->Server) ||
            !setup->Server->registerService(QString::fromLatin1(kBusServiceName)))
            return nullptr;
        const QString service = QString::fromLatin1(kBusServiceName);
        const QString path = QString::fromLatin1(kBusObjectPath);
        setup->Client->connect(service, path, QString::fromLatin1(kBusInterface),
                               QStringLiteral("StateChanged"), &setup->Listener,
                               SLOT(OnStateChanged(int, QString, int)));
        setup->Client->connect(service, path, QString::fromLatin1(kBusInterface),
                               QStringLiteral("InternetChanged"), &setup->Listener,
                               SLOT(OnInternetChanged(QString)));
        setup->Client->connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                               QStringLiteral("PropertiesChanged"), &setup->Listener,
                               SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
        TForm1Options options = setup->Fixture.Options();
        options.Http = nullptr;
        options.RunFormCreate = false;
        setup->Fixture.Form = std::make_unique<TForm1>(std::move(options));
        setup->Link = std::make_unique<TBusLink>(setup->Fixture.Form->Monitor(), *setup->Service,
                                                 setup->Fixture.Form.get());
        return setup;
    }

    static QDBusMessage Call(TSetup& setup, const QString& method, const QString& interfaceName = {},
                             const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(kBusServiceName), QString::fromLatin1(kBusObjectPath),
            interfaceName.isEmpty() ? QString::fromLatin1(kBusInterface) : interfaceName, method);
        message.setArguments(arguments);
        QDBusPendingCall call = setup.Client->asyncCall(message);
        if (!QTest::qWaitFor([&] { return call.isFinished(); }, kWaitMs))
            return {};
        return call.reply();
    }

    static QVariantMap Properties(TSetup& setup) {
        const QDBusMessage reply =
            Call(setup, QStringLiteral("GetAll"), QStringLiteral("org.freedesktop.DBus.Properties"),
                 {QString::fromLatin1(kBusInterface)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    }

    // Asks for a check over the bus and waits until the window has told the service its end.
    static bool CheckOverBus(TSetup& setup) {
        const qsizetype before = setup.Listener.PropertyChanges.size();
        const QDBusMessage reply = Call(setup, QStringLiteral("Check"));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning("Check: %s", qPrintable(reply.errorMessage()));
            return false;
        }
        return QTest::qWaitFor(
            [&] {
                for (qsizetype i = before; i < setup.Listener.PropertyChanges.size(); ++i)
                    if (setup.Listener.PropertyChanges[i].contains(QStringLiteral("LastCheck")))
                        return true;
                return false;
            },
            kWaitMs);
    }

private slots:
    void LiveInterfaceMatchesItsDescription() {
        auto setup = Setup({});
        QVERIFY(setup);
        QFile file(QStringLiteral(TOLVANE_BUS_XML));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString described = QString::fromUtf8(file.readAll());
        const QDBusMessage reply =
            Call(*setup, QStringLiteral("Introspect"), QStringLiteral("org.freedesktop.DBus.Introspectable"));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const QStringList expected = Members(described, QString::fromLatin1(kBusInterface));
        QVERIFY(expected.size() >= 11);
        QCOMPARE(Members(reply.arguments().constFirst().toString(), QString::fromLatin1(kBusInterface)),
                 expected);
    }

    void PropertiesBeforeAnyCheck() {
        auto setup = Setup({});
        QVERIFY(setup);
        const QVariantMap properties = Properties(*setup);
        QCOMPARE(properties.value(QStringLiteral("State")).toString(), QString());
        QCOMPARE(properties.value(QStringLiteral("StateIndex")).toInt(), -1);
        QCOMPARE(properties.value(QStringLiteral("Category")).toInt(), 0);
        QCOMPARE(properties.value(QStringLiteral("Address")).toString(), QString());
        QCOMPARE(properties.value(QStringLiteral("LastCheck")).toLongLong(), 0);
        QCOMPARE(properties.value(QStringLiteral("Availability24h")).toDouble(), -1.0);
        QCOMPARE(properties.value(QStringLiteral("LastCheck")).metaType(), QMetaType::fromType<qlonglong>());
        QCOMPARE(properties.value(QStringLiteral("Availability24h")).metaType(),
                 QMetaType::fromType<double>());
    }

    // Every state the router can show, then the same one again: the properties follow each
    // check, StateChanged comes once per change and not for a check that finds no change.
    void ChecksOverTheBusFollowTheRouter() {
        auto setup = Setup({});
        QVERIFY(setup);
        setup->Fixture.Form->FormCreate();
        QVERIFY(QTest::qWaitFor([&] { return !setup->Listener.StateChanges.isEmpty(); }, kWaitMs));
        const struct {
            int Index;
            const char* Name;
            int Category;
        } cases[] = {{4, "通信中", 2}, {2, "ダイヤル中", 1},
                     {6, "未通信", 0}, {7, "課金制限のため接続不可", 0},
                     {3, "認証中", 1}, {4, "通信中", 2}};
        qlonglong lastCheck = Properties(*setup).value(QStringLiteral("LastCheck")).toLongLong();
        QVERIFY(lastCheck > 0);
        for (const auto& c : cases) {
            const QString name = QString::fromUtf8(c.Name);
            QVERIFY(SetSimState(setup->Sim.Port, c.Index));
            const qsizetype changes = setup->Listener.StateChanges.size();
            const QString logBefore = setup->Fixture.Form->LogText();
            QVERIFY(CheckOverBus(*setup));
            QVERIFY(QTest::qWaitFor([&] { return setup->Listener.StateChanges.size() > changes; }, kWaitMs));
            QCOMPARE(setup->Listener.StateChanges.size(), changes + 1);
            const TBusListener::TChange change = setup->Listener.StateChanges.constLast();
            QCOMPARE(change.Index, c.Index);
            QCOMPARE(change.State, name);
            QCOMPARE(change.Category, c.Category);
            const QVariantMap properties = Properties(*setup);
            QCOMPARE(properties.value(QStringLiteral("State")).toString(), name);
            QCOMPARE(properties.value(QStringLiteral("StateIndex")).toInt(), c.Index);
            QCOMPARE(properties.value(QStringLiteral("Category")).toInt(), c.Category);
            QVERIFY(properties.value(QStringLiteral("LastCheck")).toLongLong() >= lastCheck);
            lastCheck = properties.value(QStringLiteral("LastCheck")).toLongLong();
            // The changed properties came with the signal that announced them.
            const QVariantMap& announced = setup->Listener.PropertyChanges.constLast();
            QCOMPARE(announced.value(QStringLiteral("StateIndex"), c.Index).toInt(), c.Index);
            // The window shows and logs it as its own manual update.
            QCOMPARE(setup->Fixture.Form->StatusText(), name);
            QVERIFY(setup->Fixture.Form->LogText().size() > logBefore.size());
        }
        // The same state again: the check's time moves, the state does not.
        const qsizetype changes = setup->Listener.StateChanges.size();
        const qsizetype propertyChanges = setup->Listener.PropertyChanges.size();
        QVERIFY(CheckOverBus(*setup));
        QCOMPARE(setup->Listener.StateChanges.size(), changes);
        const QVariantMap& announced = setup->Listener.PropertyChanges.at(propertyChanges);
        QCOMPARE(announced.keys(), QStringList{QStringLiteral("LastCheck")});
    }

    // Connect and Disconnect reach the router as the user's own commands; the checks after
    // them see the line follow.
    void ConnectAndDisconnectOverTheBus() {
        auto setup = Setup({QStringLiteral("--state"), QStringLiteral("未通信")});
        QVERIFY(setup);
        QSignalSpy sent(&setup->Fixture.Form->Monitor(), &TLineMonitor::CommandSent);
        QSignalSpy posts(&setup->Fixture.Form->Monitor(), &TLineMonitor::PostEnded);
        setup->Fixture.Form->FormCreate();
        QVERIFY(QTest::qWaitFor([&] { return !setup->Listener.StateChanges.isEmpty(); }, kWaitMs));
        QCOMPARE(setup->Listener.StateChanges.constLast().Index, 6);

        QCOMPARE(Call(*setup, QStringLiteral("Connect")).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).at(0).toBool(), true);
        QCOMPARE(sent.at(0).at(1).value<TCommandOrigin>(), TCommandOrigin::User);
        QVERIFY(QTest::qWaitFor([&] { return posts.size() == 1; }, kWaitMs));
        QCOMPARE(posts.at(0).at(0).value<TCheckOutcome>().Kind, TOutcomeKind::Success);
        QVERIFY(QTest::qWaitFor([&] { return SimState(setup->Sim.Port) == 4; }, kWaitMs));
        QVERIFY(CheckOverBus(*setup));
        QCOMPARE(Properties(*setup).value(QStringLiteral("Category")).toInt(), 2);

        QCOMPARE(Call(*setup, QStringLiteral("Disconnect")).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).at(0).toBool(), false);
        QCOMPARE(sent.at(1).at(1).value<TCommandOrigin>(), TCommandOrigin::User);
        QVERIFY(QTest::qWaitFor([&] { return posts.size() == 2; }, kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return SimState(setup->Sim.Port) == 6; }, kWaitMs));
        QVERIFY(CheckOverBus(*setup));
        QCOMPARE(Properties(*setup).value(QStringLiteral("Category")).toInt(), 0);
        QVERIFY(setup->Fixture.Errors.isEmpty());
    }

    // While a request is in flight each of the three fails with Busy and leaves it alone.
    void RequestsWhileOneIsInFlightAreBusy() {
        auto setup = Setup({QStringLiteral("--delay"), QStringLiteral("3000")});
        QVERIFY(setup);
        setup->Fixture.Form->FormCreate();
        QVERIFY(setup->Fixture.Form->Monitor().Busy());
        for (const QString method :
             {QStringLiteral("Check"), QStringLiteral("Connect"), QStringLiteral("Disconnect")}) {
            const QDBusMessage reply = Call(*setup, method);
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), QString::fromLatin1(kBusErrorBusy));
            QVERIFY(!reply.errorMessage().isEmpty());
        }
        // The first check ends as if nobody had asked.
        QVERIFY(QTest::qWaitFor([&] { return !setup->Listener.StateChanges.isEmpty(); }, kWaitMs));
        QCOMPARE(setup->Listener.StateChanges.constLast().Index, SimState(setup->Sim.Port));
        QVERIFY(setup->Fixture.Errors.isEmpty());
    }

    // A request the client refuses before sending anything fails with its reason; the state
    // it leaves is unknown, announced once.
    void RequestThatCannotStartFailsWithItsReason() {
        auto setup = Setup({}, QStringLiteral("127.0.0.1:99999"));
        QVERIFY(setup);
        setup->Fixture.Form->FormCreate();
        QVERIFY(QTest::qWaitFor([&] { return !setup->Listener.PropertyChanges.isEmpty(); }, kWaitMs));
        for (const QString method : {QStringLiteral("Check"), QStringLiteral("Connect")}) {
            const QDBusMessage reply = Call(*setup, method);
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), QString::fromLatin1(kBusErrorFailed));
            QVERIFY2(reply.errorMessage().contains(QLatin1String("port")), qPrintable(reply.errorMessage()));
        }
        const QVariantMap properties = Properties(*setup);
        QCOMPARE(properties.value(QStringLiteral("StateIndex")).toInt(), -1);
        QCOMPARE(properties.value(QStringLiteral("State")).toString(), QString());
        QVERIFY(properties.value(QStringLiteral("LastCheck")).toLongLong() > 0);
        QVERIFY(setup->Listener.StateChanges.isEmpty());
    }

    // A line known to be up, then a router that refuses us: the state becomes unknown.
    void FailedCheckMakesTheStateUnknown() {
        auto setup = Setup({});
        QVERIFY(setup);
        setup->Fixture.Form->FormCreate();
        QVERIFY(QTest::qWaitFor([&] { return !setup->Listener.StateChanges.isEmpty(); }, kWaitMs));
        setup->Sim.Stop();
        QVERIFY(CheckOverBus(*setup));
        QVERIFY(QTest::qWaitFor([&] { return setup->Listener.StateChanges.size() == 2; }, kWaitMs));
        const TBusListener::TChange change = setup->Listener.StateChanges.constLast();
        QCOMPARE(change.Index, -1);
        QCOMPARE(change.State, QString());
        QCOMPARE(change.Category, 0);
    }

    void ShowWindowBringsTheWindowOutOfTheTray() {
        auto setup = Setup({});
        QVERIFY(setup);
        setup->Fixture.WriteSettings("[Settings]\r\nUserID=root\r\nPassword=pw\r\nIP=" +
                                     setup->Sim.Address().toLatin1() + "\r\nTimer=0\r\nScreen=0\r\n");
        setup->Fixture.Form->FormCreate();
        QVERIFY(!setup->Fixture.Form->isVisible());
        QVERIFY(setup->Fixture.Form->TrayIconShown);
        QCOMPARE(Call(*setup, QStringLiteral("ShowWindow")).type(), QDBusMessage::ReplyMessage);
        QVERIFY(setup->Fixture.Form->isVisible());
        QVERIFY(!setup->Fixture.Form->TrayIconShown);
    }

    // A second start on the bus asks the first to show its window; a name whose owner does
    // not answer is refused with the reason.
    void SecondInstanceOnTheBusHandsOver() {
        auto setup = Setup({});
        QVERIFY(setup);
        // The setup's server owns the name already; a fresh connection is a second start.
        setup->Fixture.WriteSettings("[Settings]\r\nUserID=root\r\nPassword=pw\r\nIP=" +
                                     setup->Sim.Address().toLatin1() + "\r\nTimer=0\r\nScreen=0\r\n");
        setup->Fixture.Form->FormCreate();
        QVERIFY(!setup->Fixture.Form->isVisible());
        const QString lock = setup->Fixture.Path(QStringLiteral("meskudo.lock"));
        std::atomic<bool> handedOver = false;
        std::thread second([&] {
            // Its own thread: the blocking call is answered by this thread's event loop.
            QDBusConnection connection =
                QDBusConnection::connectToBus(setup->Bus.Address, QStringLiteral("second"));
            {
                TSingleInstance instance(connection, lock);
                handedOver = instance.Claim() == TSingleInstance::TClaim::HandedOver && !instance.OnBus();
            }
            QDBusConnection::disconnectFromBus(QStringLiteral("second"));
        });
        QVERIFY(QTest::qWaitFor([&] { return setup->Fixture.Form->isVisible(); }, kWaitMs));
        second.join();
        QVERIFY(handedOver);
        QVERIFY(!QFile::exists(lock));

        // The name held by someone with no such object: refused, saying why.
        setup->Link.reset();
        setup->Service.reset();
        std::atomic<bool> refused = false;
        std::atomic<bool> done = false;
        std::thread third([&] {
            QDBusConnection connection =
                QDBusConnection::connectToBus(setup->Bus.Address, QStringLiteral("third"));
            {
                TSingleInstance instance(connection, lock);
                refused = instance.Claim() == TSingleInstance::TClaim::Refused &&
                          instance.Message().contains(QLatin1String("did not answer"));
            }
            QDBusConnection::disconnectFromBus(QStringLiteral("third"));
            done = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return done.load(); }, kWaitMs));
        third.join();
        QVERIFY(refused);
        QVERIFY(setup->Fixture.Errors.isEmpty());
    }

    // Without a bus the lock file decides: the second is refused and told where the lock is;
    // once the first has gone, the next one runs.
    void WithoutABusTheLockFileDecides() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString lock = TSingleInstance::LockFileFor(dir.filePath(QStringLiteral("meskudo.ini")));
        QCOMPARE(lock, dir.filePath(QStringLiteral("meskudo.lock")));
        const QDBusConnection none(QStringLiteral("no bus"));
        QVERIFY(!none.isConnected());
        auto first = std::make_unique<TSingleInstance>(none, lock);
        QCOMPARE(first->Claim(), TSingleInstance::TClaim::First);
        QVERIFY(!first->OnBus());
        {
            TSingleInstance second(none, lock);
            QCOMPARE(second.Claim(), TSingleInstance::TClaim::Refused);
            QVERIFY2(second.Message().contains(lock), qPrintable(second.Message()));
            QVERIFY(second.Message().contains(QString::number(QCoreApplication::applicationPid())));
        }
        first.reset();
        QVERIFY(!QFile::exists(lock));
        TSingleInstance next(none, lock);
        QCOMPARE(next.Claim(), TSingleInstance::TClaim::First);
    }

    void AvailabilityIsSetByTheHistory() {
        auto setup = Setup({});
        QVERIFY(setup);
        setup->Service->SetAvailability24h(0.875);
        QVERIFY(QTest::qWaitFor([&] { return !setup->Listener.PropertyChanges.isEmpty(); }, kWaitMs));
        QCOMPARE(setup->Listener.PropertyChanges.constFirst(),
                 (QVariantMap{{QStringLiteral("Availability24h"), 0.875}}));
        QCOMPARE(Properties(*setup).value(QStringLiteral("Availability24h")).toDouble(), 0.875);
    }

    // The internet's figures: off ("" and -1) until probing tells them; a new state is sent as a
    // changed property and InternetChanged, once; the round trip and loss are read, never sent.
    void InternetFiguresAndTheirSignal() {
        auto setup = Setup({});
        QVERIFY(setup);
        QVariantMap properties = Properties(*setup);
        QCOMPARE(properties.value(QStringLiteral("Internet")).toString(), QString());
        QCOMPARE(properties.value(QStringLiteral("InternetRoundTrip")).toDouble(), -1.0);
        QCOMPARE(properties.value(QStringLiteral("InternetLoss")).toDouble(), -1.0);
        setup->Service->SetInternet(QStringLiteral("internet-up"), 0.018, 0.0);
        setup->Service->SetInternet(QStringLiteral("internet-up"), 0.021, 0.0);
        setup->Service->SetInternet(QStringLiteral("internet-down"), -1, 0.25);
        QVERIFY(QTest::qWaitFor([&] { return setup->Listener.PropertyChanges.size() >= 2; }, kWaitMs));
        QTest::qWait(50);
        QCOMPARE(setup->Listener.PropertyChanges,
                 (QList<QVariantMap>{{{QStringLiteral("Internet"), QStringLiteral("internet-up")}},
                                     {{QStringLiteral("Internet"), QStringLiteral("internet-down")}}}));
        QCOMPARE(setup->Listener.InternetChanges,
                 (QStringList{QStringLiteral("internet-up"), QStringLiteral("internet-down")}));
        properties = Properties(*setup);
        QCOMPARE(properties.value(QStringLiteral("Internet")).toString(), QStringLiteral("internet-down"));
        QCOMPARE(properties.value(QStringLiteral("InternetLoss")).toDouble(), 0.25);
        QCOMPARE(properties.value(QStringLiteral("InternetRoundTrip")).toDouble(), -1.0);
        setup->Service->SetInternet(QStringLiteral("internet-up"), 0.018, 0.0);
        QCOMPARE(Properties(*setup).value(QStringLiteral("InternetRoundTrip")).toDouble(), 0.018);
    }
};

} // namespace tolvane::test

QTEST_MAIN(tolvane::test::BusServiceTest)
#include "bus_service_test.moc"
