#include "ui_fixture.h"

#include "app/signal_watcher.h"
#include "text/qt_text.h"
#include "ui/controls.h"
#include "ui/help_viewer.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Standard error of this process, caught in a file while the object lives.
class TStderrCapture {
public:
    explicit TStderrCapture(const QString& path) : Path(path) {
        std::fflush(stderr);
        Saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~TStderrCapture() { Restore(); }
    QByteArray Text() {
        Restore();
        return ReadFile(Path);
    }

private:
    void Restore() {
        if (Saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(Saved, 2);
        ::close(Saved);
        Saved = -1;
    }
    QString Path;
    int Saved = -1;
};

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
        QCOMPARE(form.Monitor().PollTimer().interval(), 100000);
        QVERIFY(form.Monitor().PollTimer().isActive());
        QCOMPARE(form.Monitor().RequestBodyFile(), fixture.Path(QStringLiteral("http1.tmp")));
        QCOMPARE(form.Monitor().BaseUrl(), std::string("http://192.168.0.1/"));
        // The state text is the caption the mode gave the window until a check succeeds.
        QCOMPARE(ToSjis(form.CurrentStateText()), Utf8ToCp932("AirStation Status ： "));
        QCOMPARE(form.windowTitle(), QStringLiteral("AirStation Status ： "));
        QCOMPARE(form.WindowLeft(), 100);
        QCOMPARE(form.WindowTop(), 100);
        QCOMPARE(form.WindowHeight(), 342);
        QCOMPARE(form.WindowWidth(), 506);
        QVERIFY(fixture.Errors.isEmpty());
    }

    void theRequestBodyFileFollowsTheSettingsFile() {
        // Installed in the system's folder, the program keeps its files where its settings are.
        TFormFixture fixture;
        TForm1Options options = fixture.Options();
        options.ExecutablePath = fixture.Path(QStringLiteral("usr/bin/meskudo"));
        TForm1& form = fixture.CreateStarted(std::move(options));
        QCOMPARE(form.Monitor().RequestBodyFile(), fixture.Path(QStringLiteral("http1.tmp")));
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

    // In the tray the window keeps what its controls would hold and builds them only when
    // it is first shown; they then hold exactly that, and the saved mode and toolbar apply.
    void trayStartBuildsTheControlsWhenShown() {
        TFormFixture fixture;
        fixture.WriteSettings("[Settings]\nScreen=0\nNomalScreenSize=0\nUserID=admin\nIP=127.0.0.1:8080\n"
                              "Timer=5\nNotifyStateChange=1\n"
                              "[ToolBar2]\nFloating=1\nLeft=300\nTop=200\nWidth=39\nHeight=22\n");
        TForm1& form = fixture.Create();
        QVERIFY(!form.ControlsMade());
        QVERIFY(!form.Controls().ControlBar1 && !form.Controls().edtUserID && !form.Controls().Memo1 &&
                !form.Controls().S2);
        QCOMPARE(form.Monitor().PollTimer().interval(), 5000);
        QCOMPARE(fixture.Http.Requests[0].Credentials.UserId, std::string("admin"));
        fixture.Http.Succeed(StatusPage("通信中"));
        for (int check = 0; check < 104; ++check) {
            form.Controls().actSyudou->trigger();
            fixture.Http.Succeed(StatusPage("通信中"));
        }
        QCOMPARE(form.StatusText(), QStringLiteral("通信中"));
        QCOMPARE(form.WarningText(), QString());
        const QString log = form.LogText();
        QCOMPARE(log.count(QLatin1Char('\n')), 99); // the log keeps its last 100 lines
        QVERIFY(log.endsWith(QStringLiteral("\n09:05:07 HTTP GET Success : Status=通信中")));
        QVERIFY(!form.ControlsMade());
        QCOMPARE(form.windowTitle(), QStringLiteral("通信中"));

        form.N1Click();
        QVERIFY(form.ControlsMade());
        QVERIFY(form.isVisible());
        QCOMPARE(form.Controls().edtUserID->text(), QStringLiteral("admin"));
        QCOMPARE(form.Controls().edtIP->text(), QStringLiteral("127.0.0.1:8080"));
        QCOMPARE(form.Controls().edtTimer->Text(), QStringLiteral("5"));
        QCOMPARE(form.Controls().rdgScreen->ItemIndex(), 0);
        QVERIFY(form.Controls().chkNotify->isChecked());
        QCOMPARE(form.Controls().lblStatus->text(), QStringLiteral("通信中"));
        QCOMPARE(form.Controls().lblWarning->text(), QString());
        QCOMPARE(form.Controls().Memo1->toPlainText(), log);
        QCOMPARE(form.windowTitle(), QStringLiteral("通信中"));
        QVERIFY(!form.NormalMode());
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(form.HasCompactSize());
        QVERIFY(!form.Controls().PageControl1->isVisibleTo(&form));
        // The compact window docks every toolbar, the one saved floating too.
        QVERIFY(!form.ToolBarFloating(2));
        QVERIFY(form.Controls().ToolBar2->x() >=
                form.Controls().ToolBar1->x() + form.Controls().ToolBar1->width());
        // The controls' handlers are connected: the field still sets the interval.
        form.Controls().edtTimer->SetText(QStringLiteral("7"));
        QCOMPARE(form.Monitor().PollTimer().interval(), 7000);
    }

    // A window whose controls were never built and one built from the start end up the same
    // after the same start-up, checks and log lines, and save the same file.
    void unbuiltAndBuiltWindowsAgree_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("defaults") << QByteArray("[Settings]\nScreen=0\n");
        QTest::newRow("everything set")
            << QByteArray("[Settings]\nTop=40\nLeft=50\nHeight=300\nWidth=480\nUserID=admin\nPassword=pw\n"
                          "IP=127.0.0.1:8080\nTimer=0x20\nScreen=0\nNotifyStateChange=1\n"
                          "[ToolBar1]\nFloating=1\nLeft=400\nTop=300\nWidth=162\nHeight=22\n"
                          "[ToolBar2]\nLeft=200\nTop=2\n");
        QTest::newRow("compact") << QByteArray("[Settings]\nScreen=0\nNomalScreenSize=0\n");
        QTest::newRow("odd values") << QByteArray(
            "[Settings]\nScreen=0\nNomalScreenSize=2\nTimer=0\nHeight=-5\nWidth=99999\n"
            "[ToolBar2]\nFloating=7\nLeft=-3\n");
    }
    void unbuiltAndBuiltWindowsAgree() {
        QFETCH(QByteArray, settings);
        TFormFixture unbuilt;
        TFormFixture built;
        for (TFormFixture* fixture : {&unbuilt, &built}) {
            fixture->WriteSettings(settings);
            TForm1Options options = fixture->Options();
            options.RunFormCreate = false;
            fixture->Form = std::make_unique<TForm1>(options);
            fixture->Http.Window = fixture->Form.get();
            if (fixture == &built)
                fixture->Form->MakeControls();
            fixture->Form->FormCreate();
            QVERIFY(fixture->Http.Busy());
            fixture->Http.Fail();
            fixture->Form->AddLogLine(QStringLiteral("two\nlines"));
            fixture->Form->AddLogLine(QString());
            fixture->Form->AddLogLine(QStringLiteral("after an empty one"));
            for (int check = 0; check < 101; ++check) {
                fixture->Form->CheckStatus();
                fixture->Http.Succeed(StatusPage(check % 2 ? "通信中" : "未通信"));
            }
        }
        TForm1& a = *unbuilt.Form;
        TForm1& b = *built.Form;
        QVERIFY(!a.ControlsMade());
        QCOMPARE(a.UserId(), b.UserId());
        QCOMPARE(a.Password(), b.Password());
        QCOMPARE(a.Ip(), b.Ip());
        QCOMPARE(a.TimerText(), b.TimerText());
        QCOMPARE(a.Monitor().PollTimer().interval(), b.Monitor().PollTimer().interval());
        QCOMPARE(a.Monitor().PollTimer().isActive(), b.Monitor().PollTimer().isActive());
        QCOMPARE(a.Screen(), b.Screen());
        QCOMPARE(a.NormalMode(), b.NormalMode());
        QCOMPARE(a.NotifyStateChange(), b.NotifyStateChange());
        QCOMPARE(a.StatusText(), b.StatusText());
        QCOMPARE(a.WarningText(), b.WarningText());
        QCOMPARE(a.LogText(), b.LogText());
        QCOMPARE(a.windowTitle(), b.windowTitle());
        for (int toolBar : {1, 2}) {
            QCOMPARE(a.ToolBarRect(toolBar), b.ToolBarRect(toolBar));
            QCOMPARE(a.ToolBarFloating(toolBar), b.ToolBarFloating(toolBar));
        }
        QCOMPARE(unbuilt.Errors, built.Errors);

        const auto saved = [](TFormFixture& fixture) {
            fixture.Form->Controls().actExit->trigger();
            QByteArrayList lines = ReadFile(fixture.SettingsFile()).split('\n');
            // The protected password differs by its random nonce only.
            lines.removeIf([](const QByteArray& line) { return line.startsWith("Password="); });
            return lines;
        };
        QCOMPARE(saved(unbuilt), saved(built));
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
        form.Controls().edtIP->setText(QStringLiteral("127.0.0.2"));
        form.Controls().actSyudou->trigger();
        QCOMPARE(fixture.Http.Requests.back().Url, std::string("http://127.0.0.1:8080/diag/line.cgi"));
        fixture.Http.Succeed();
        // Shutdown saves the new address; the next start asks it.
        form.Controls().actExit->trigger();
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
        QVERIFY(!form.Monitor().PollTimer().isActive());
        QVERIFY(fixture.Http.Requests.empty());
        QVERIFY(fixture.Tray.Calls.empty());
        QVERIFY(form.CurrentStateText().isEmpty());
    }

    // The first check clears the label as it starts; the message about a stored password that
    // does not open must still reach the user, once, in the label and the log.
    void unreadablePasswordIsReportedOnce() {
        TFormFixture fixture;
        fixture.WriteSettings("[Settings]\nPassword=sodium:v1:bm90IGEgc2VhbGVkIHZhbHVl\n");
        TForm1& form = fixture.Create();
        const QString message = Text(TText::PasswordUnreadable);
        QCOMPARE(form.Controls().edtPassword->text(), QString());
        QCOMPARE(form.Controls().lblWarning->text(), message);
        QCOMPARE(form.Controls().Memo1->toPlainText(), QStringLiteral("09:05:07 ") + message);
        QCOMPARE(fixture.Http.Requests[0].Credentials.Password, std::string());
        fixture.Http.Fail(); // 401 for the missing password: the check's own message follows
        QCOMPARE(form.Controls().lblWarning->text(), QStringLiteral("HTTP GET Failure （失敗しました。）"));
        form.Controls().actSyudou->trigger();
        fixture.Http.Succeed(StatusPage("未通信"));
        QCOMPARE(form.Controls().Memo1->toPlainText().count(message), 1);
    }

    // Several messages from the settings: each reaches the log at start, the last the label.
    // A daily reconnect time that cannot be read is one of them.
    void everySettingsMessageIsLoggedAtStart() {
        TFormFixture fixture;
        fixture.WriteSettings(
            "[Settings]\nPassword=sodium:v1:bm90IGEgc2VhbGVkIHZhbHVl\n[Watchdog]\nDailyAt=25:00\n");
        TForm1& form = fixture.Create();
        const QString dailyAt =
            QStringLiteral("定時再接続の時刻「25:00」を読めないため、定時再接続はしません。"
                           "設定ファイルの [Watchdog] DailyAt を HH:MM の形で書いてください。");
        QCOMPARE(form.Controls().Memo1->toPlainText(), QStringLiteral("09:05:07 ") +
                                                           Text(TText::PasswordUnreadable) +
                                                           QStringLiteral("\n09:05:07 ") + dailyAt);
        QCOMPARE(form.Controls().lblWarning->text(), dailyAt);
        QCOMPARE(form.FeatureSettings.WatchdogDailyAt, QString());
        fixture.Http.Succeed(StatusPage("未通信"));
    }

    void intervalFieldSetsThePolling() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        form.Controls().edtTimer->SetText(QStringLiteral("5"));
        QCOMPARE(form.Monitor().PollTimer().interval(), 5000);
        QVERIFY(form.Monitor().PollTimer().isActive());
        form.Controls().edtTimer->SetText(QStringLiteral("0"));
        QVERIFY(!form.Monitor().PollTimer().isActive());
        form.Controls().edtTimer->SetText(QStringLiteral("x"));
        QVERIFY(!form.Monitor().PollTimer().isActive());
        fixture.Http.Succeed();
    }

    // Typed with real key presses: every digit is taken, and a value out of range is brought
    // into it when the field loses the focus.
    void typedIntervalIsCorrectedOnLeaving_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("left");
        QTest::newRow("above the range") << QStringLiteral("5000") << QStringLiteral("3600");
        QTest::newRow("the largest") << QStringLiteral("3600") << QStringLiteral("3600");
        QTest::newRow("in range") << QStringLiteral("250") << QStringLiteral("250");
        QTest::newRow("off") << QStringLiteral("0") << QStringLiteral("0");
    }
    void typedIntervalIsCorrectedOnLeaving() {
        QFETCH(QString, typed);
        QFETCH(QString, left);
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        fixture.Http.Succeed();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Controls().PageControl1->setCurrentWidget(form.Controls().TabSheet2);
        form.activateWindow();
        form.Controls().edtTimer->setFocus();
        QTRY_VERIFY(form.Controls().edtTimer->hasFocus());
        form.Controls().edtTimer->selectAll();
        QTest::keyClicks(form.Controls().edtTimer, typed);
        QCOMPARE(form.Controls().edtTimer->Text(), typed);
        form.Controls().PageControl1->setCurrentWidget(form.Controls().TabSheet1);
        form.Controls().edtUserID->setFocus();
        QTRY_VERIFY(!form.Controls().edtTimer->hasFocus());
        QCOMPARE(form.Controls().edtTimer->Text(), left);
        QCOMPARE(form.Monitor().PollTimer().interval(), left.toInt() * 1000);
        QCOMPARE(form.TimerText(), left);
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
        form.Controls().edtUserID->setText(QStringLiteral("admin"));
        // Quit from the tray menu.
        QAction* quit = form.Controls().PopupMenu1->actions().last();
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
        form.Controls().actExit->trigger();
        QCOMPARE(fixture.Errors.size(), 1);
        QVERIFY(fixture.Errors[0].contains(QStringLiteral("に書き込めません")));
        QCOMPARE(fixture.Quits, 0);
        QVERIFY(form.isVisible());
        QVERIFY(!form.TrayIconShown);
    }

    // Every time the save fails the user is asked; keeping the program running leaves it
    // within reach, quitting without saving ends it, from the quit command or the window's close.
    void unsavedSettingsLetTheUserChoose_data() {
        QTest::addColumn<bool>("fromClose");
        QTest::newRow("quit command") << false;
        QTest::newRow("window close") << true;
    }
    void unsavedSettingsLetTheUserChoose() {
        QFETCH(bool, fromClose);
        TFormFixture fixture;
        TForm1Options options = fixture.Options();
        options.SettingsFile = fixture.Path(QStringLiteral("missing-folder/meskudo.ini"));
        TForm1& form = fixture.CreateStarted(options);
        fixture.Http.Succeed();
        auto quit = [&] {
            if (fromClose)
                form.close();
            else
                form.Controls().actExit->trigger();
        };
        quit();
        QCOMPARE(fixture.QuitUnsavedAsked, 1);
        QCOMPARE(fixture.Quits, 0);
        QVERIFY(form.isVisible());

        fixture.QuitUnsaved = true;
        quit();
        QCOMPARE(fixture.Errors.size(), 2);
        QVERIFY(fixture.Errors[1].contains(QStringLiteral("に書き込めません")));
        QCOMPARE(fixture.QuitUnsavedAsked, 2);
        QCOMPARE(fixture.Quits, 1);
        QVERIFY(!form.isVisible());
        QVERIFY(!form.TrayIconShown);
        QVERIFY(!form.Monitor().PollTimer().isActive());
        QVERIFY(!QFile::exists(options.SettingsFile));
        // Ended: nothing more is asked or quit.
        quit();
        QCOMPARE(fixture.QuitUnsavedAsked, 2);
        QCOMPARE(fixture.Quits, 1);
    }

    // A signal ends the program although the settings cannot be saved: no box, the error on
    // standard error, exit status 1; what can be saved is saved, exit status 0.
    void signalEndsTheProgramWhateverTheSave_data() {
        QTest::addColumn<bool>("writable");
        QTest::newRow("unwritable") << false;
        QTest::newRow("writable") << true;
    }
    void signalEndsTheProgramWhateverTheSave() {
        QFETCH(bool, writable);
        TFormFixture fixture;
        TForm1Options options = fixture.Options();
        if (!writable)
            options.SettingsFile = fixture.Path(QStringLiteral("missing-folder/meskudo.ini"));
        TForm1& form = fixture.CreateStarted(options);
        fixture.Http.Succeed();
        form.GoToTray();
        form.Controls().edtUserID->setText(QStringLiteral("admin"));
        TSignalWatcher watcher;
        connect(&watcher, &TSignalWatcher::Terminated, &form, &TForm1::Terminate);
        TStderrCapture capture(fixture.Path(QStringLiteral("stderr.txt")));
        QVERIFY(::raise(SIGTERM) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.Quits, 1, 30000);
        const QByteArray errorOutput = capture.Text();
        QVERIFY(fixture.Errors.isEmpty());
        QCOMPARE(fixture.QuitUnsavedAsked, 0);
        QVERIFY(!form.isVisible());
        QCOMPARE(fixture.Tray.Calls.back().Message, TNotifyMessage::Delete);
        if (writable) {
            QCOMPARE(form.ExitCode(), 0);
            QVERIFY(ReadFile(options.SettingsFile).contains("UserID=admin"));
            QVERIFY(errorOutput.isEmpty());
        } else {
            QCOMPARE(form.ExitCode(), 1);
            QVERIFY2(errorOutput.contains(QFile::encodeName(options.SettingsFile)), errorOutput.constData());
            QVERIFY(QString::fromUtf8(errorOutput).contains(QStringLiteral("に書き込めません")));
        }
    }

    // The session ends while the user is being asked: the program ends, and the answer that
    // comes back from the closed box does not bring the window back.
    void signalWhileAskingEndsTheProgram() {
        TFormFixture fixture;
        TForm1Options options = fixture.Options();
        options.SettingsFile = fixture.Path(QStringLiteral("missing-folder/meskudo.ini"));
        TForm1& form = fixture.CreateStarted(options);
        fixture.Http.Succeed();
        TStderrCapture capture(fixture.Path(QStringLiteral("stderr.txt")));
        fixture.WhileAsking = [&] { form.Terminate(); };
        form.Controls().actExit->trigger();
        QVERIFY(!capture.Text().isEmpty());
        QCOMPARE(fixture.QuitUnsavedAsked, 1);
        QCOMPARE(fixture.Quits, 1);
        QCOMPARE(form.ExitCode(), 1);
        QVERIFY(!form.isVisible());
    }

    void helpOpensTheDocumentBesideTheProgram() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        fixture.Http.Succeed();
        form.Controls().actHelp->trigger();
        QCOMPARE(fixture.Errors.size(), 1);
        QVERIFY(fixture.Errors[0].contains(fixture.Path(QStringLiteral("meskudo.html"))));

        QFile help(fixture.Path(QStringLiteral("meskudo.html")));
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.write("<html><body><h1><a name=\"contents\"></a>目次</h1></body></html>");
        help.close();
        form.Controls().actHelp->trigger();
        QCOMPARE(fixture.Errors.size(), 1);
        QVERIFY(form.HelpViewer && form.HelpViewer->isVisible());
        QCOMPARE(form.HelpViewer->Source(), help.fileName());
    }

    void aboutBox() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        fixture.Http.Succeed();
        for (QAction* about :
             {static_cast<QAction*>(form.Controls().About1), static_cast<QAction*>(form.Controls().About2)}) {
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
