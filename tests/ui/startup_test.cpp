#include "ui_fixture.h"

#include "ui/controls.h"
#include "ui/help_viewer.h"
#include "ui/qt_text.h"
#include "ui/signal_watcher.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace tolvane;
using namespace tolvane::test;

namespace {

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TStartupTest : public QObject {
    Q_OBJECT

private slots:
    void defaultsCheckFirstThenShowTheWindow() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        QCOMPARE(fixture.Http.Requests.size(), std::size_t{1});
        QVERIFY(!fixture.Http.Requests[0].WindowVisible); // the check went out before the window came
        QCOMPARE(fixture.Http.Requests[0].Url, std::string("http://192.168.0.1/diag/line.cgi"));
        QCOMPARE(fixture.Http.Requests[0].Credentials.UserId, std::string("root"));
        QVERIFY(form.isVisible());
        QVERIFY(fixture.Tray.Calls.empty());
        QCOMPARE(form.Timer1->interval(), 100000);
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(form.RequestBodyFile, fixture.Path(QStringLiteral("http1.tmp")));
        QCOMPARE(form.LineStateTable[0], std::string("http://192.168.0.1/"));
        // Slot 11 holds the caption the mode gave the window until a check succeeds.
        QCOMPARE(form.LineStateTable[11], Utf8ToCp932("AirStation Status ： "));
        QCOMPARE(form.windowTitle(), QStringLiteral("AirStation Status ： "));
        QCOMPARE(form.WindowLeft(), 100);
        QCOMPARE(form.WindowTop(), 100);
        QCOMPARE(form.WindowHeight(), 342);
        QCOMPARE(form.WindowWidth(), 506);
        QVERIFY(fixture.Errors.isEmpty());
    }

    void screenZeroStartsInTheTray() {
        TFormFixture fixture;
        fixture.WriteSettings("[Settings]\nScreen=0\n");
        TForm1& form = fixture.Create();
        QVERIFY(!form.isVisible());
        QCOMPARE(fixture.Tray.Calls.size(), std::size_t{1});
        QCOMPARE(fixture.Tray.Calls[0].Message, TNotifyMessage::Add);
        QCOMPARE(fixture.Tray.Calls[0].Data.Tip, Utf8ToCp932("AirStation Status ： "));
        QVERIFY(!fixture.Http.Requests[0].WindowVisible);
        fixture.Http.Succeed(StatusPage("通信中"));
        QCOMPARE(fixture.Tray.Calls.back().Message, TNotifyMessage::Modify);
        QCOMPARE(fixture.Tray.Calls.back().Data.Tip, Utf8ToCp932("通信中"));
        QVERIFY(!form.isVisible());
    }

    // The icon is in the tray before the first check comes back. A failed first check gives
    // it the white state icon, as if it had been added afterwards; later failures leave it be.
    void failedFirstCheckInTheTray_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("failure reply") << false;
        QTest::newRow("request error") << true;
    }
    void failedFirstCheckInTheTray() {
        QFETCH(bool, refused);
        TFormFixture fixture;
        fixture.WriteSettings("[Settings]\nScreen=0\n");
        TForm1& form = fixture.Create();
        QCOMPARE(fixture.Tray.Calls.size(), std::size_t{1});
        QVERIFY(fixture.Tray.Calls[0].Data.Icon.cacheKey() != form.ImageList1[0].cacheKey());
        refused ? fixture.Http.Error() : fixture.Http.Fail();
        QCOMPARE(fixture.Tray.Calls.size(), std::size_t{2});
        QCOMPARE(fixture.Tray.Calls[1].Message, TNotifyMessage::Modify);
        QCOMPARE(fixture.Tray.Calls[1].Data.Icon.cacheKey(), form.ImageList1[0].cacheKey());
        QCOMPARE(fixture.Tray.Calls[1].Data.Tip, Utf8ToCp932("AirStation Status ： "));

        form.CheckStatus();
        fixture.Http.Succeed(StatusPage("通信中"));
        QCOMPARE(fixture.Tray.Calls.size(), std::size_t{3});
        form.CheckStatus();
        refused ? fixture.Http.Error() : fixture.Http.Fail();
        QCOMPARE(fixture.Tray.Calls.size(), std::size_t{3});
        QCOMPARE(fixture.Tray.Calls.back().Data.Icon.cacheKey(), form.ImageList1[2].cacheKey());
    }

    void baseUrlIsBuiltOnce() {
        TFormFixture fixture;
        fixture.WriteSettings("[Settings]\nIP=127.0.0.1:8080\n");
        TForm1& form = fixture.Create();
        fixture.Http.Succeed();
        form.edtIP->setText(QStringLiteral("127.0.0.2"));
        form.actSyudou->trigger();
        QCOMPARE(fixture.Http.Requests.back().Url, std::string("http://127.0.0.1:8080/diag/line.cgi"));
        fixture.Http.Succeed();
        // Shutdown saves the new address; the next start asks it.
        form.actExit->trigger();
        TFakeHttp next;
        TForm1Options options = fixture.Options();
        options.Http = &next;
        options.RunFormCreate = false;
        TForm1 again(options);
        again.FormCreate();
        QCOMPARE(next.Requests.back().Url, std::string("http://127.0.0.2/diag/line.cgi"));
        next.Succeed();
    }

    void strictIntervalFailure() {
        TFormFixture fixture;
        // A Japanese text in the file is CP932; the error names it as it was written.
        fixture.WriteSettings("[Settings]\nTimer=" + QByteArray::fromStdString(Utf8ToCp932("百")) +
                              "\nScreen=0\n");
        TForm1& form = fixture.Create();
        QCOMPARE(fixture.Errors, QStringList({QStringLiteral("'百' は整数値ではありません")}));
        QVERIFY(form.isVisible());
        QVERIFY(!form.Timer1->isActive());
        QVERIFY(fixture.Http.Requests.empty());
        QVERIFY(fixture.Tray.Calls.empty());
        QVERIFY(form.LineStateTable[11].empty());
    }

    // The first check clears the label as it starts; the message about a stored password that
    // does not open must still reach the user, once, in the label and the log.
    void unreadablePasswordIsReportedOnce() {
        TFormFixture fixture;
        fixture.WriteSettings("[Settings]\nPassword=sodium:v1:bm90IGEgc2VhbGVkIHZhbHVl\n");
        TForm1& form = fixture.Create();
        const QString message = Text(TText::PasswordUnreadable);
        QCOMPARE(form.edtPassword->text(), QString());
        QCOMPARE(form.lblWarning->text(), message);
        QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("09:05:07 ") + message);
        QCOMPARE(fixture.Http.Requests[0].Credentials.Password, std::string());
        fixture.Http.Fail(); // 401 for the missing password: the check's own message follows
        QCOMPARE(form.lblWarning->text(), QStringLiteral("HTTP GET Failure （失敗しました。）"));
        form.actSyudou->trigger();
        fixture.Http.Succeed(StatusPage("未通信"));
        QCOMPARE(form.Memo1->toPlainText().count(message), 1);
    }

    void intervalFieldSetsThePolling() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        form.edtTimer->SetText(QStringLiteral("5"));
        QCOMPARE(form.Timer1->interval(), 5000);
        QVERIFY(form.Timer1->isActive());
        form.edtTimer->SetText(QStringLiteral("0"));
        QVERIFY(!form.Timer1->isActive());
        form.edtTimer->SetText(QStringLiteral("x"));
        QVERIFY(!form.Timer1->isActive());
        fixture.Http.Succeed();
    }

    void quittingRemovesTheIconThenSaves() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        fixture.Http.Succeed(StatusPage("通信中"));
        form.GoToTray();
        bool savedBeforeDelete = true;
        fixture.Tray.OnCall = [&](TNotifyMessage message) {
            if (message == TNotifyMessage::Delete)
                savedBeforeDelete = QFile::exists(fixture.SettingsFile());
        };
        form.edtUserID->setText(QStringLiteral("admin"));
        // Quit from the tray menu.
        QAction* quit = form.PopupMenu1->actions().last();
        quit->trigger();
        QCOMPARE(fixture.Tray.Calls.back().Message, TNotifyMessage::Delete);
        QVERIFY(!savedBeforeDelete);
        QVERIFY(ReadFile(fixture.SettingsFile()).contains("UserID=admin"));
        QCOMPARE(fixture.Quits, 1);
        QVERIFY(!form.TrayIconShown);
        QVERIFY(fixture.Errors.isEmpty());
    }

    void closingTheWindowIsQuitting() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        fixture.Http.Succeed();
        form.close();
        QCOMPARE(fixture.Quits, 1);
        QVERIFY(QFile::exists(fixture.SettingsFile()));
    }

    void sigtermGoesThroughTheShutdown() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        fixture.Http.Succeed();
        form.GoToTray();
        TSignalWatcher watcher;
        connect(&watcher, &TSignalWatcher::Terminated, &form, &TForm1::Terminate);
        QVERIFY(::raise(SIGTERM) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.Quits, 1, 30000);
        QCOMPARE(fixture.Tray.Calls.back().Message, TNotifyMessage::Delete);
        QVERIFY(QFile::exists(fixture.SettingsFile()));
    }

    void unwritableSettingsKeepTheProgramReachable() {
        TFormFixture fixture;
        TForm1Options options = fixture.Options();
        options.SettingsFile = fixture.Path(QStringLiteral("missing-folder/meskudo.ini"));
        TForm1& form = fixture.CreateStarted(options);
        fixture.Http.Succeed();
        form.GoToTray();
        QVERIFY(!form.isVisible());
        form.actExit->trigger();
        QCOMPARE(fixture.Errors.size(), 1);
        QVERIFY(fixture.Errors[0].contains(QStringLiteral("に書き込めません")));
        QCOMPARE(fixture.Quits, 0);
        QVERIFY(form.isVisible());
        QVERIFY(!form.TrayIconShown);
    }

    void helpOpensTheDocumentBesideTheProgram() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        fixture.Http.Succeed();
        form.actHelp->trigger();
        QCOMPARE(fixture.Errors.size(), 1);
        QVERIFY(fixture.Errors[0].contains(fixture.Path(QStringLiteral("meskudo.html"))));

        QFile help(fixture.Path(QStringLiteral("meskudo.html")));
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.write("<html><body><h1><a name=\"contents\"></a>目次</h1></body></html>");
        help.close();
        form.actHelp->trigger();
        QCOMPARE(fixture.Errors.size(), 1);
        QVERIFY(form.HelpViewer && form.HelpViewer->isVisible());
        QCOMPARE(form.HelpViewer->Source(), help.fileName());
    }

    void aboutBox() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        fixture.Http.Succeed();
        for (QAction* about : {static_cast<QAction*>(form.About1), static_cast<QAction*>(form.About2)}) {
            about->trigger();
            QVERIFY(form.AboutBox);
            QCOMPARE(form.AboutBox->text(), QStringLiteral("Meskudo.exe Ver.0.0.2"));
            QCOMPARE(form.AboutBox->informativeText(), QString());
            QCOMPARE(form.AboutBox->icon(), QMessageBox::NoIcon);
            QVERIFY(form.AboutBox->isVisible());
        }
    }
};

QTEST_MAIN(TStartupTest)
#include "startup_test.moc"
