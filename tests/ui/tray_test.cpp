#include "ui_fixture.h"

#include "core/cp932.h"
#include "probe/simulated_time.h"
#include "ui/internet_view.h"
#include "ui/watch_link.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

class TTrayTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        Fixture = std::make_unique<TFormFixture>();
        Form = &Fixture->Create();
        Fixture->Http.Succeed(StatusPage("通信中"));
        Tray().Calls.clear();
    }
    void cleanup() { Fixture.reset(); }

    void goToTrayAddsTheIconOnce() {
        QVERIFY(Form->isVisible());
        Form->actTaskTrayExecute();
        QVERIFY(!Form->isVisible());
        QVERIFY(Form->TrayIconShown);
        QCOMPARE(Tray().Calls.size(), std::size_t{1});
        const TFakeTray::TCall& add = Tray().Calls.front();
        QCOMPARE(add.Message, TNotifyMessage::Add);
        QCOMPARE(add.Data.Size, 88u);
        QCOMPARE(add.Data.Window.data(), static_cast<QWidget*>(Form));
        QCOMPARE(add.Data.Id, 1u);
        QCOMPARE(add.Data.Flags, 7u);
        QCOMPARE(add.Data.CallbackMessage, 1124u);
        QCOMPARE(add.Data.Icon.cacheKey(), Form->ImageList1[2].cacheKey());
        QCOMPARE(add.Data.Tip, Utf8ToCp932("通信中"));

        Form->GoToTray();
        QCOMPARE(Tray().Calls.size(), std::size_t{1});
    }

    void updateOnlyWhileInTheTray() {
        Form->CheckStatus();
        Fixture->Http.Succeed(StatusPage("ダイヤル中"));
        QVERIFY(Tray().Calls.empty()); // shown: nothing to update
        Form->GoToTray();
        QCOMPARE(Tray().Calls.back().Data.Tip, Utf8ToCp932("ダイヤル中")); // the then current tip and icon
        QCOMPARE(Tray().Calls.back().Data.Icon.cacheKey(), Form->ImageList1[1].cacheKey());

        Form->CheckStatus();
        Fixture->Http.Succeed(StatusPage("通信中"));
        QCOMPARE(Tray().Calls.size(), std::size_t{2});
        QCOMPARE(Tray().Calls.back().Message, TNotifyMessage::Modify);
        QCOMPARE(Tray().Calls.back().Data.Tip, Utf8ToCp932("通信中"));
        QCOMPARE(Tray().Calls.back().Data.Icon.cacheKey(), Form->ImageList1[2].cacheKey());

        // A failed check or a check error changes the window's icon but not the tray's.
        Form->CheckStatus();
        Fixture->Http.Fail();
        Form->CheckStatus();
        Fixture->Http.Error();
        QCOMPARE(Tray().Calls.size(), std::size_t{2});
        QCOMPARE(QApplication::windowIcon().cacheKey(), Form->ImageList1[0].cacheKey());
    }

    // Probing on: the tip gains the internet's state and round trip, and a line up whose
    // internet is not reached gets an icon of its own; turned off, the tray is as it was.
    void internetInTheTipAndIcon() {
        TSimulatedTime time;
        bool reached = true;
        TInternetLinkOptions options;
        options.Probe.Time = &time;
        options.Probe.PingPermitted = [] { return false; };
        options.Probe.MakeProber = [&](TProbeMethod, const std::string&) {
            return std::make_unique<TScriptedProber>(time, [&](const TProbeTarget&) {
                return reached ? std::optional(Answered(20)) : std::nullopt;
            });
        };
        Form->FeatureSettings.Reachability.Enabled = true;
        Form->FeatureSettings.Reachability.Targets = QStringLiteral("127.0.0.1:9");
        Form->FeatureSettings.Reachability.Reliability = 1;
        TInternetLink link(Form->Monitor(), nullptr, nullptr, Form->FeatureSettings.Reachability, options);
        TInternetView view(link, *Form, nullptr);
        Form->GoToTray();
        time.Advance(1000);
        QCOMPARE(Tray().Calls.back().Data.Tip, Utf8ToCp932("通信中／ネット：正常　20 ms"));
        QCOMPARE(Tray().Calls.back().Data.Icon.cacheKey(), Form->ImageList1[2].cacheKey());

        reached = false;
        time.Advance(30'000);
        QCOMPARE(Tray().Calls.back().Data.Tip, Utf8ToCp932("通信中／ネット：不通（回線の先）"));
        const QIcon notReached = Tray().Calls.back().Data.Icon;
        QVERIFY(!notReached.isNull());
        QVERIFY(notReached.cacheKey() != Form->ImageList1[2].cacheKey());
        QVERIFY(notReached.pixmap(22, 22).toImage() != Form->ImageList1[2].pixmap(22, 22).toImage());
        // The taskbar shows the same look as the tray.
        QCOMPARE(QApplication::windowIcon().cacheKey(), notReached.cacheKey());
        // A check that fails gives the window the failure icon, never the look.
        Form->CheckStatus();
        Fixture->Http.Fail();
        QCOMPARE(QApplication::windowIcon().cacheKey(), Form->ImageList1[0].cacheKey());
        time.Advance(30'000);
        QCOMPARE(QApplication::windowIcon().cacheKey(), Form->ImageList1[0].cacheKey());
        // The line read down: its own icon and state, probing paused.
        Form->CheckStatus();
        Fixture->Http.Succeed(StatusPage("未通信"));
        QCOMPARE(Tray().Calls.back().Data.Icon.cacheKey(), Form->ImageList1[0].cacheKey());
        QCOMPARE(Tray().Calls.back().Data.Tip, Utf8ToCp932("未通信／ネット：未確認"));

        Form->FeatureSettings.Reachability.Enabled = false;
        view.ApplySettings();
        QCOMPARE(QApplication::windowIcon().cacheKey(), Form->ImageList1[0].cacheKey());
        QCOMPARE(Tray().Calls.back().Data.Tip, Utf8ToCp932("未通信"));
        Form->CheckStatus();
        Fixture->Http.Succeed(StatusPage("通信中"));
        QCOMPARE(Tray().Calls.back().Data.Tip, Utf8ToCp932("通信中"));
        QCOMPARE(Tray().Calls.back().Data.Icon.cacheKey(), Form->ImageList1[2].cacheKey());
        QCOMPARE(QApplication::windowIcon().cacheKey(), Form->ImageList1[2].cacheKey());
    }

    void leaveTrayDeletesTheIcon() {
        Form->GoToTray();
        Form->N1Click();
        QVERIFY(Form->isVisible());
        QVERIFY(!Form->TrayIconShown);
        QCOMPARE(Tray().Calls.size(), std::size_t{2});
        QCOMPARE(Tray().Calls.back().Message, TNotifyMessage::Delete);
        QCOMPARE(Tray().Calls.back().Data.Id, 1u);
        Form->TrayDelete();
        QCOMPARE(Tray().Calls.size(), std::size_t{2});
    }

    void tipIsCutAtACharacterBoundary_data() {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QByteArray>("tip");
        const QByteArray ascii(70, 'a');
        QTest::newRow("short") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("single bytes") << ascii << ascii.left(63);
        // Byte 63 would be the first half of a double-byte character: the tip stops before it.
        const QByteArray kanji = QByteArray::fromStdString(Utf8ToCp932("通"));
        QTest::newRow("double byte at 63") << QByteArray(62, 'a') + kanji + "b" << QByteArray(62, 'a');
        QTest::newRow("double byte ends at 63")
            << QByteArray(61, 'a') + kanji + "bb" << QByteArray(61, 'a') + kanji;
        QTest::newRow("half-width kana") << QByteArray(64, '\xB1') << QByteArray(63, '\xB1');
    }
    void tipIsCutAtACharacterBoundary() {
        QFETCH(QByteArray, slot);
        QFETCH(QByteArray, tip);
        // The state text's bytes, cut as the tray icon gets them.
        QCOMPARE(QByteArray::fromStdString(TrayTip(FromSjis(slot.toStdString()))), tip);
    }

    void pressesOpenTheMenu_data() {
        QTest::addColumn<uint>("mouseEvent");
        QTest::addColumn<bool>("opens");
        QTest::newRow("left press") << 513u << true;
        QTest::newRow("right press") << 516u << true;
        QTest::newRow("left release") << 514u << false;
        QTest::newRow("right release") << 517u << false;
        QTest::newRow("double click") << 515u << false;
        QTest::newRow("move") << 512u << false;
    }
    void pressesOpenTheMenu() {
        QFETCH(uint, mouseEvent);
        QFETCH(bool, opens);
        Form->GoToTray();
        QVERIFY(!Form->Controls().PopupMenu1->isVisible());
        TTrayCallbackEvent event(1124, mouseEvent);
        QCoreApplication::sendEvent(Form, &event);
        QCOMPARE(Form->Controls().PopupMenu1->isVisible(), opens);
        Form->Controls().PopupMenu1->hide();
    }

    // The line comes up, goes down and starts changing: a change is announced once it has
    // held for two checks (the default), while in the tray and with the option on; a single
    // different check, a failed check in between, the same category again, the option off or
    // the window shown announce nothing. Without a session bus the tray icon shows it.
    void stateChangesAreAnnouncedOnlyWhenAskedFor() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        TWatchLink link(Form->Monitor(), *Form);
        auto check = [this](const char* state) {
            Form->CheckStatus();
            Fixture->Http.Succeed(StatusPage(state));
        };
        Form->GoToTray();
        check("通信中");
        check("通信中");
        check("未通信");
        check("未通信");
        QVERIFY(Tray().Notifications.isEmpty()); // option off by default

        Form->SetNotifyStateChange(true);
        check("通信中");
        check("通信中");
        QCOMPARE(Tray().Notifications.size(), 1);
        QVERIFY2(Tray().Notifications[0].startsWith(
                     QStringLiteral("Tolvane|回線が接続されました：通信中（切断時間 ")),
                 qPrintable(Tray().Notifications[0]));
        check("切断処理中");
        Form->CheckStatus();
        Fixture->Http.Fail();
        check("未通信");
        QCOMPARE(Tray().Notifications.size(), 1);
        check("未通信");
        check("未設定");
        check("未設定");
        QCOMPARE(Tray().Notifications.size(), 2);
        QCOMPARE(Tray().Notifications[1], QStringLiteral("Tolvane|回線が切断されました：未通信"));

        Form->LeaveTray(); // the window shows the change itself
        check("ダイヤル中");
        check("ダイヤル中");
        QCOMPARE(Tray().Notifications.size(), 2);
    }

    void withoutATrayTheWindowStays() {
        Tray().Available = false;
        Form->GoToTray();
        QVERIFY(Form->isVisible());
        QVERIFY(Form->TrayIconShown);
        QVERIFY(!Form->Controls().lblWarning->text().isEmpty());
        // A tray comes later: the icon is there, the window goes.
        Tray().Available = true;
        QTRY_VERIFY_WITH_TIMEOUT(!Form->isVisible(), 30000);
        QVERIFY(Form->Controls().lblWarning->text().isEmpty());
        QVERIFY(Form->TrayIconShown);

        // The tray goes with the icon in it: the window comes back and says why; a tray that
        // comes again (as the layer tells) takes the icon, and the window goes at once.
        Tray().Available = false;
        Tray().TrayChanged();
        QVERIFY(Form->isVisible());
        QVERIFY(!Form->Controls().lblWarning->text().isEmpty());
        Tray().Available = true;
        Tray().TrayChanged();
        QVERIFY(!Form->isVisible());
        QVERIFY(Form->Controls().lblWarning->text().isEmpty());
        // Shown by the user, the window stays when a tray comes or goes.
        Form->LeaveTray();
        Tray().TrayChanged();
        QVERIFY(Form->isVisible());
        QCOMPARE(Tray().Menu, Form->Controls().PopupMenu1);
    }

private:
    TFakeTray& Tray() { return Fixture->Tray; }
    std::unique_ptr<TFormFixture> Fixture;
    TForm1* Form = nullptr;
};

QTEST_MAIN(TTrayTest)
#include "tray_test.moc"
