#include "../ui/ui_fixture.h"
#include "desktop/dbus_menu.h"
#include "desktop/status_notifier_item.h"
#include "private_bus.h"
#include "ui/icons.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const QString kItem = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenu = QStringLiteral("com.canonical.dbusmenu");

// Counts a bus signal (Qt D-Bus delivers bus signals to slots named by their signature).
class TSignalCount : public QObject {
    Q_OBJECT
public:
    int Count = 0;
public slots:
    void Seen() { ++Count; }
};

} // namespace

// The item on a private session bus with the stand-in watcher (a process of its own, as a
// panel is), and the window's tray on it where no XEmbed tray exists (as on Wayland).
class TStatusNotifierTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(Bus.Running(), "dbus-daemon did not start");
        qputenv("DBUS_SESSION_BUS_ADDRESS", Bus.Address.toUtf8());
        Client = QDBusConnection::connectToBus(Bus.Address, QStringLiteral("client"));
        QVERIFY(Client.isConnected());
    }
    void cleanup() { StopWatcher(); }
    void cleanupTestCase() { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

    void labelsMarkTheAccessKeyTheWayOfTheMenu_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("label");
        QTest::newRow("access key") << QStringLiteral("画面表示(&E)") << QStringLiteral("画面表示(_E)");
        QTest::newRow("half-width kana") << QStringLiteral("ﾍﾙﾌﾟ(&P)") << QStringLiteral("ﾍﾙﾌﾟ(_P)");
        QTest::newRow("ampersand") << QStringLiteral("A&&B") << QStringLiteral("A&B");
        QTest::newRow("underscore") << QStringLiteral("a_b") << QStringLiteral("a__b");
        QTest::newRow("trailing ampersand") << QStringLiteral("x&") << QStringLiteral("x&");
    }
    void labelsMarkTheAccessKeyTheWayOfTheMenu() {
        QFETCH(QString, caption);
        QFETCH(QString, label);
        QCOMPARE(TDBusMenu::Label(caption), label);
    }

    // The hosts get the menu to open at the icon, the icon at the sizes trays draw, and a
    // new icon or tip only when it differs; choosing an entry runs its action.
    void theItemHandsItsMenuAndIconToTheTray() {
        StartWatcher();
        QAction show(QStringLiteral("画面表示(&E)"));
        QAction separator;
        separator.setSeparator(true);
        QAction disconnect(StateIcons()[kImageDown], QStringLiteral("切断(&D)"));
        disconnect.setEnabled(false);
        TStatusNotifierItem item(QStringLiteral("meskudo"), QStringLiteral("meskudo"));
        item.SetMenu({&show, &separator, &disconnect});
        const TImageList1 icons = StateIcons();
        item.SetIcon(icons[kImageUp]);
        item.SetToolTip(QStringLiteral("通信中"));
        QVERIFY(item.Available());
        QVERIFY(item.Show());
        const QString name = WaitRegistered();

        const TTarget props{name, QStringLiteral("/StatusNotifierItem"),
                            QStringLiteral("org.freedesktop.DBus.Properties")};
        auto get = [&](const QString& property) {
            const QDBusReply<QDBusVariant> reply = Call(props, QStringLiteral("Get"), {kItem, property});
            return reply.value().variant();
        };
        QCOMPARE(get(QStringLiteral("ItemIsMenu")).toBool(), true);
        QCOMPARE(qvariant_cast<QDBusObjectPath>(get(QStringLiteral("Menu"))).path(), QStringLiteral("/Menu"));
        const auto pixmaps = qdbus_cast<TSniPixmaps>(get(QStringLiteral("IconPixmap")));
        QList<int> sides;
        for (const TSniPixmap& pixmap : pixmaps) {
            sides << pixmap.Width;
            QCOMPARE(pixmap.Argb.size(), pixmap.Width * pixmap.Height * 4);
        }
        QCOMPARE(sides, (QList<int>{16, 22, 24, 32, 48}));
        QCOMPARE(qdbus_cast<TSniToolTip>(get(QStringLiteral("ToolTip"))).Title, QStringLiteral("通信中"));

        TSignalCount newIcon, newTip, layout;
        const QString path = QStringLiteral("/StatusNotifierItem");
        QVERIFY(Client.connect(name, path, kItem, QStringLiteral("NewIcon"), &newIcon, SLOT(Seen())));
        QVERIFY(Client.connect(name, path, kItem, QStringLiteral("NewToolTip"), &newTip, SLOT(Seen())));
        QVERIFY(Client.connect(name, QStringLiteral("/Menu"), kMenu, QStringLiteral("LayoutUpdated"), &layout,
                               SLOT(Seen())));
        item.SetIcon(icons[kImageUp]);
        item.SetToolTip(QStringLiteral("通信中"));
        item.SetIcon(icons[kImageDown]);
        item.SetToolTip(QStringLiteral("未通信"));
        QTRY_COMPARE(newIcon.Count, 1);
        QTRY_COMPARE(newTip.Count, 1);
        item.SetIcon(icons[kImageDown]);
        item.SetToolTip(QStringLiteral("未通信"));
        QTest::qWait(300);
        QCOMPARE(newIcon.Count, 1);
        QCOMPARE(newTip.Count, 1);

        const TTarget menu{name, QStringLiteral("/Menu"), kMenu};
        const QDBusMessage reply = Call(menu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const auto root = qdbus_cast<TDBusMenuLayout>(reply.arguments().at(1));
        QCOMPARE(root.Children.size(), 3);
        QCOMPARE(root.Children[0].Properties.value(QStringLiteral("label")).toString(),
                 QStringLiteral("画面表示(_E)"));
        QCOMPARE(root.Children[1].Properties.value(QStringLiteral("type")).toString(),
                 QStringLiteral("separator"));
        QCOMPARE(root.Children[2].Properties.value(QStringLiteral("enabled")).toBool(), false);
        QVERIFY(root.Children[2]
                    .Properties.value(QStringLiteral("icon-data"))
                    .toByteArray()
                    .startsWith("\x89PNG"));

        QSignalSpy shown(&show, &QAction::triggered);
        QSignalSpy disconnected(&disconnect, &QAction::triggered);
        const QVariant data = QVariant::fromValue(QDBusVariant(0));
        QCOMPARE(Call(menu, QStringLiteral("Event"), {3, QStringLiteral("clicked"), data, 0u}).type(),
                 QDBusMessage::ReplyMessage);
        TDBusMenuEvent click{1, QStringLiteral("clicked"), QDBusVariant(0), 0};
        const QDBusMessage group =
            Call(menu, QStringLiteral("EventGroup"), {QVariant::fromValue(QList<TDBusMenuEvent>{click})});
        QCOMPARE(group.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(disconnected.size(), 0); // disabled: not run

        disconnect.setEnabled(true);
        QTRY_COMPARE(layout.Count, 1);

        item.Hide();
        QTRY_VERIFY(!Client.interface()->isServiceRegistered(name).value());
    }

    // A tray that comes after the program takes the icon; one that goes and stays away brings
    // the window back, and when a tray comes again the icon goes there and the window hides.
    // A tray that restarts at once moves nothing.
    void theWindowFollowsTheTrayComingAndGoing() {
        TFormFixture fixture;
        TSystemTrayLayer layer;
        TForm1Options options = fixture.Options();
        options.Tray = &layer;
        TForm1& form = fixture.CreateStarted(options);
        fixture.Http.Succeed(StatusPage("通信中"));

        form.GoToTray();
        QVERIFY(form.isVisible()); // no tray yet: the window stays and says why
        QVERIFY(!form.WarningText().isEmpty());
        StartWatcher();
        QTRY_VERIFY(!form.isVisible());
        QVERIFY(form.WarningText().isEmpty());
        const QString name = WaitRegistered();

        // The menu over the bus reaches the window's own commands: 画面表示 brings it back.
        const TTarget menu{name, QStringLiteral("/Menu"), kMenu};
        const QDBusMessage reply = Call(menu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const auto root = qdbus_cast<TDBusMenuLayout>(reply.arguments().at(1));
        QStringList labels;
        for (const TDBusMenuLayout& child : root.Children)
            labels << child.Properties.value(QStringLiteral("label")).toString();
        QCOMPARE(labels, (QStringList{"画面表示(_E)", "", "接続(_C)", "切断(_D)", "", "ﾍﾙﾌﾟ(_P)",
                                      "ﾊﾞｰｼﾞｮﾝ情報(_A)", "終了(_X)"}));
        QCOMPARE(root.Children[2].Properties.value(QStringLiteral("enabled")).toBool(), false); // line up
        // No balloons in such a tray: a message from the icon is its tip's text for a while.
        layer.ShowMessage(QStringLiteral("Tolvane"), QStringLiteral("回線が切断されました：未通信"));
        const TTarget props{name, QStringLiteral("/StatusNotifierItem"),
                            QStringLiteral("org.freedesktop.DBus.Properties")};
        const QDBusMessage tip = Call(props, QStringLiteral("Get"), {kItem, QStringLiteral("ToolTip")});
        QCOMPARE(tip.type(), QDBusMessage::ReplyMessage);
        const auto tooltip =
            qdbus_cast<TSniToolTip>(qvariant_cast<QDBusVariant>(tip.arguments().at(0)).variant());
        QCOMPARE(tooltip.Title, QStringLiteral("通信中"));
        QCOMPARE(tooltip.Text, QStringLiteral("回線が切断されました：未通信"));
        Call(menu, QStringLiteral("Event"),
             {1, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        QTRY_VERIFY(form.isVisible());
        QTRY_VERIFY(!Client.interface()->isServiceRegistered(name).value());
        form.GoToTray();
        QVERIFY(!form.isVisible());
        const QString again = WaitRegistered(2);

        StopWatcher();
        StartWatcher(); // back at once: nothing to see
        const QString third = WaitRegistered();
        QCOMPARE(third, again);
        QTest::qWait(TStatusNotifierItem::kGoneGraceMs + 500);
        QVERIFY(!form.isVisible());

        StopWatcher();
        QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), TStatusNotifierItem::kGoneGraceMs + 5000);
        QVERIFY(!form.WarningText().isEmpty());
        QVERIFY(form.TrayIconShown);
        StartWatcher();
        QTRY_VERIFY(!form.isVisible());
        QVERIFY(form.WarningText().isEmpty());
        WaitRegistered();
    }

private:
    // The item answers from this thread: the test waits for it with the event loop running.
    // (A QDBusInterface would ask for the introspection the same blocking way.)
    struct TTarget {
        QString Service;
        QString Path;
        QString Interface;
    };
    QDBusMessage Call(const TTarget& target, const QString& method, const QVariantList& args) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(target.Service, target.Path, target.Interface, method);
        call.setArguments(args);
        return Client.call(call, QDBus::BlockWithGui);
    }
    void StartWatcher() {
        Watcher = std::make_unique<QProcess>();
        Watcher->setProgram(QStringLiteral("/usr/bin/python3"));
        Watcher->setArguments({QStringLiteral(TOLVANE_SNI_WATCHER)});
        Watcher->setProcessChannelMode(QProcess::MergedChannels);
        Watcher->start();
        QTRY_VERIFY_WITH_TIMEOUT((Output += Watcher->readAll()).contains("ready"), 30000);
    }
    void StopWatcher() {
        if (!Watcher)
            return;
        Watcher->terminate();
        if (!Watcher->waitForFinished(10000))
            Watcher->kill();
        Watcher.reset();
        Output.clear();
    }
    // The name of the item registered (the count-th registration with this watcher).
    QString WaitRegistered(int count = 1) {
        QString name;
        const auto registered = [&] {
            Output += Watcher->readAll();
            const QList<QByteArray> lines = Output.split('\n');
            QList<QByteArray> found;
            for (const QByteArray& line : lines)
                if (line.startsWith("registered "))
                    found << line;
            if (found.size() < count)
                return false;
            name = QString::fromUtf8(found[count - 1].split(' ').value(1));
            return true;
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(registered(), 30000); }();
        return name;
    }
    TPrivateBus Bus{TPrivateBus::TActivation::None};
    QDBusConnection Client{QString()};
    std::unique_ptr<QProcess> Watcher;
    QByteArray Output;
};

QTEST_MAIN(TStatusNotifierTest)
#include "status_notifier_test.moc"
