#include "ui_fixture.h"

#include "ui/watch_link.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

// The alerts, the watchdog and the hooks beside a window with a fake router: what the page
// sets, and what the watchdog sends through the window.
class TWatchLinkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:"); }
    void init() {
        Fixture = std::make_unique<TFormFixture>();
        Form = &Fixture->Create();
        Fixture->Http.Succeed(StatusPage("通信中"));
        Offset = 0;
        TWatchLinkOptions options;
        options.Clock = [this] { return QDateTime::currentDateTime().addSecs(Offset); };
        options.Notify = [this](const QString& title, const QString& body, int category) {
            Shown << title + "|" + body + "|" + QString::number(category);
        };
        Link = std::make_unique<TWatchLink>(Form->Monitor(), *Form, options);
    }
    void cleanup() {
        Link.reset();
        Fixture.reset();
    }

    void thePageSetsTheFeatureSettings() {
        Form->FeatureSettings.WatchdogDownSeconds = 300;
        Form->FeatureSettings.HookOnChange = QStringLiteral("/usr/local/bin/line-changed");
        Link->ApplySettings();
        Form->show();
        QVERIFY(Link->chkWatchdog);
        QCOMPARE(Link->chkWatchdog->parentWidget(), Form->Controls().TabSheet4);
        QVERIFY(!Link->chkWatchdog->isChecked()); // off until the user turns it on
        QCOMPARE(Link->edtWatchdogSeconds->value(), 300);
        QCOMPARE(Link->edtHook->text(), QStringLiteral("/usr/local/bin/line-changed"));

        Link->chkWatchdog->setChecked(true);
        Link->edtWatchdogSeconds->setValue(30);
        Link->chkNotifyAddress->setChecked(true);
        Link->edtHook->setText(QStringLiteral("  /opt/hook  "));
        emit Link->edtHook->editingFinished();
        QVERIFY(Form->FeatureSettings.WatchdogEnabled);
        QCOMPARE(Form->FeatureSettings.WatchdogDownSeconds, 30);
        QVERIFY(Form->FeatureSettings.NotifyAddressChange);
        QCOMPARE(Form->FeatureSettings.HookOnChange, QStringLiteral("/opt/hook"));
        QVERIFY(Link->Watchdog().Options().Enabled);
        QCOMPARE(Link->Watchdog().Options().DownSeconds, 30);
        Link->edtWatchdogSeconds->setValue(1); // the smallest wait the page allows
        QCOMPARE(Form->FeatureSettings.WatchdogDownSeconds, kWatchdogMinDownSeconds);
    }

    // Down for DownSeconds: the watchdog sends the connect through the window, says so in the
    // log and tells the history; a disconnect of the user's puts it to rest.
    void theWatchdogConnectsThroughTheWindow() {
        Form->FeatureSettings.WatchdogEnabled = true;
        Form->FeatureSettings.WatchdogDownSeconds = 10;
        Link->ApplySettings();
        QList<TWatchdogNote> notes;
        connect(&Link->Watch(), &TLineWatch::WatchdogNoted, this,
                [&](const TWatchdogNote& n) { notes << n; });
        QList<bool> sent;
        connect(&Form->Monitor(), &TLineMonitor::CommandSent, this, [&](bool connect, TCommandOrigin origin) {
            sent << (connect && origin == TCommandOrigin::Watchdog);
        });
        Check("未通信");
        Offset = 5;
        Check("未通信");
        QVERIFY(sent.isEmpty());
        Offset = 11;
        Check("未通信");
        QCOMPARE(sent, QList<bool>{true});
        QCOMPARE(Fixture->Http.Requests.back().Method, std::string("POST"));
        QVERIFY(Fixture->Http.Requests.back().Body.find("CONNECT=TRUE") != std::string::npos);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].Kind, TWatchdogNote::TKind::Connect);
        QVERIFY2(Form->LogText().contains(QStringLiteral("自動接続しました（切断から1")),
                 qPrintable(Form->LogText()));
        Fixture->Http.Succeed();

        // While a request is in flight nothing is sent; the user's disconnect rests it.
        Form->actDisconnectExecute();
        Fixture->Http.Succeed();
        Offset = 1000;
        Check("未通信");
        Check("未通信");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1], false);
        QVERIFY(Link->Watchdog().Resting());
        QVERIFY(Form->LogText().contains(QStringLiteral("自動接続を休止します")));
    }

    // The watchdog reconnects from its own timer; a request body file that cannot be written
    // goes to the standard error report, and the program goes on.
    void aReconnectThatCannotBeWrittenIsReported() {
        Form->FeatureSettings.WatchdogEnabled = true;
        Form->FeatureSettings.WatchdogDownSeconds = kWatchdogMinDownSeconds;
        Link->ApplySettings();
        QVERIFY(QDir().mkpath(Form->Monitor().RequestBodyFile() + QStringLiteral("/blocker")));
        Check("未通信");
        Offset = kWatchdogMinDownSeconds - 1; // the last second is waited for on the timer
        Check("未通信");
        QVERIFY(Fixture->Errors.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(Fixture->Errors.size(), 1, 30000);
        QVERIFY2(Fixture->Errors[0].contains(QStringLiteral("に書き込めません")),
                 qPrintable(Fixture->Errors[0]));
        QVERIFY(!Fixture->Http.Busy());
        Check("未通信");
    }

    void announcementsReachTheNotifierAndTheHistory() {
        Form->SetNotifyStateChange(true);
        Form->GoToTray();
        QList<TLineEvent> events;
        connect(&Link->Watch(), &TLineWatch::Announced, this,
                [&](const TAnnouncement& a) { events << a.Event; });
        Check("通信中");
        Check("通信中");
        Check("未通信");
        Check("未通信");
        QCOMPARE(events, QList<TLineEvent>{TLineEvent::LineDown});
        QCOMPARE(Shown, QStringList{QStringLiteral("Tolvane|回線が切断されました：未通信|0")});

        // Each announcement carries the icon the window shows for it: the sun for the line
        // back up, the tan disc while it changes, the white disc for a router that refuses.
        Check("ダイヤル中");
        Check("ダイヤル中");
        Check("通信中");
        Check("通信中");
        Form->CheckStatus();
        Fixture->Http.Fail();
        Form->CheckStatus();
        Fixture->Http.Fail();
        QCOMPARE(events.size(), 4);
        QStringList icons;
        for (const QString& shown : Shown.mid(1))
            icons << shown.section(QLatin1Char('|'), -1);
        QCOMPARE(icons, (QStringList{"1", "2", "0"}));
    }

    // The page says why a hook would be refused as its path is typed; every new control says
    // what it is for when the pointer rests on it.
    void thePageChecksTheHookAsItIsTyped() {
        Form->show();
        QVERIFY(Link->lblHookProblem);
        QCOMPARE(Link->lblHookProblem->text(), QString());
        const struct {
            QString Typed;
            QString Said;
        } cases[] = {
            {QStringLiteral("bin/line-changed"),
             QStringLiteral("フックを実行しません：絶対パスではありません")},
            {QStringLiteral("/nonexistent/line-changed"),
             QStringLiteral("フックを実行しません：/nonexistent/line-changed がありません")},
            {QStringLiteral("/bin/true"), QString()},
            {QString(), QString()},
        };
        for (const auto& c : cases) {
            QTest::keyClick(Link->edtHook, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(Link->edtHook, Qt::Key_Delete);
            QTest::keyClicks(Link->edtHook, c.Typed);
            QCOMPARE(Link->lblHookProblem->text(), c.Said);
        }
        for (QWidget* control :
             {static_cast<QWidget*>(Link->chkWatchdog), static_cast<QWidget*>(Link->edtWatchdogSeconds),
              static_cast<QWidget*>(Link->chkNotifyAddress), static_cast<QWidget*>(Link->edtHook),
              static_cast<QWidget*>(Form->Controls().chkNotify)})
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
    }

private:
    void Check(const char* state) {
        Form->CheckStatus();
        Fixture->Http.Succeed(StatusPage(state));
    }

    std::unique_ptr<TFormFixture> Fixture;
    TForm1* Form = nullptr;
    std::unique_ptr<TWatchLink> Link;
    int Offset = 0;
    QStringList Shown;
};

QTEST_MAIN(TWatchLinkTest)
#include "watch_link_test.moc"
