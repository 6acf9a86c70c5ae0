#include "ui_fixture.h"

#include "core/cp932.h"
#include "router/nmhttp.h"
#include "ui/controls.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <cerrno>

using namespace tolvane;
using namespace tolvane::test;

namespace {

QString LastLogLine(const TForm1& form) {
    return form.Controls().Memo1->toPlainText().split(QLatin1Char('\n')).last();
}

qint64 AppIconKey() {
    return QApplication::windowIcon().cacheKey();
}

} // namespace

class TStatusTest : public QObject {
    Q_OBJECT

private slots:
    // The window after start-up with the first check answered by a router whose line is down.
    void init() {
        Fixture = std::make_unique<TFormFixture>();
        Form = &Fixture->Create();
        QCOMPARE(Fixture->Http.Requests.size(), std::size_t{1});
        Fixture->Http.Succeed(StatusPage("未通信"));
    }
    void cleanup() { Fixture.reset(); }

    void checkSucceeds_data() {
        QTest::addColumn<QString>("state"); // in the page; empty for a page without a known name
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("category");
        QTest::newRow("up") << "通信中"
                            << "通信中" << 4 << 2;
        QTest::newRow("dialling") << "ダイヤル中"
                                  << "ダイヤル中" << 2 << 1;
        QTest::newRow("disconnecting") << "切断処理中"
                                       << "切断処理中" << 5 << 1;
        QTest::newRow("not communicating") << "未通信"
                                           << "未通信" << 6 << 0;
        QTest::newRow("charge limit") << "課金制限のため接続不可"
                                      << "課金制限のため接続不可" << 7 << 0;
        QTest::newRow("unknown") << ""
                                 << "不明" << -1 << 0;
    }
    void checkSucceeds() {
        QFETCH(QString, state);
        QFETCH(QString, shown);
        QFETCH(int, index);
        QFETCH(int, category);
        Form->Controls().lblWarning->setText(QStringLiteral("older"));
        Form->actSyudouExecute();
        QCOMPARE(Form->Controls().lblWarning->text(), QString()); // a check clears the label when it starts
        Fixture->Http.Succeed(StatusPage(state.toStdString()));

        QCOMPARE(Form->Monitor().LastReading()->StateIndex, index);
        QCOMPARE(ToSjis(Form->CurrentStateText()), Utf8ToCp932(shown.toStdString()));
        QCOMPARE(Form->Controls().lblStatus->text(), shown);
        QCOMPARE(Form->windowTitle(), QStringLiteral("AirStation Status ： ") + shown);
        QCOMPARE(Form->ApplicationTitle(), QStringLiteral("AirStation Status ： ") + shown);
        QCOMPARE(Form->windowIconText(), QStringLiteral("AirStation Status ： ") + shown);
        QCOMPARE(Form->Controls().actConnect->isEnabled(), category != 2);
        QCOMPARE(Form->Controls().actDisconnect->isEnabled(), category == 2);
        QCOMPARE(AppIconKey(), Form->ImageList1[static_cast<std::size_t>(category)].cacheKey());
        QCOMPARE(LastLogLine(*Form), QStringLiteral("09:05:07 HTTP GET Success : Status=") + shown);
        QCOMPARE(Form->Controls().lblWarning->text(), QString());
    }

    void manualUpdateLogsFirst() {
        Form->Controls().Memo1->clear();
        Form->actSyudouExecute();
        QCOMPARE(Form->Controls().Memo1->toPlainText(), QStringLiteral("09:05:07 手動更新"));
        Fixture->Http.Succeed(StatusPage("通信中"));
        QCOMPARE(Form->Controls().Memo1->toPlainText(),
                 QStringLiteral("09:05:07 手動更新\n09:05:07 HTTP GET Success : Status=通信中"));
    }

    void compactCaptionIsTheStateAlone() {
        Form->actRemoveExecute();
        Form->CheckStatus();
        Fixture->Http.Succeed(StatusPage("通信中"));
        QCOMPARE(Form->windowTitle(), QStringLiteral("通信中"));
        QCOMPARE(Form->ApplicationTitle(), QStringLiteral("AirStation Status ： 通信中"));
    }

    void checkFails() {
        Form->CheckStatus();
        Fixture->Http.Succeed(StatusPage("通信中"));
        Form->CheckStatus();
        Fixture->Http.Fail();
        QCOMPARE(Form->Controls().lblWarning->text(), QStringLiteral("HTTP GET Failure （失敗しました。）"));
        QCOMPARE(LastLogLine(*Form), QStringLiteral("09:05:07 HTTP GET Failure （失敗しました。）"));
        QCOMPARE(AppIconKey(), Form->ImageList1[0].cacheKey());
        // The shown state and the commands stay as the last good check left them.
        QCOMPARE(Form->Controls().lblStatus->text(), QStringLiteral("通信中"));
        QVERIFY(!Form->Controls().actConnect->isEnabled());
        QVERIFY(Form->Controls().actDisconnect->isEnabled());
    }

    void checkRaisesError() {
        const int lines = Form->Controls().Memo1->document()->blockCount();
        Form->CheckStatus();
        Fixture->Http.Error();
        QCOMPARE(Form->Controls().lblWarning->text(), QStringLiteral("チェックに失敗しました。"));
        QCOMPARE(AppIconKey(), Form->ImageList1[0].cacheKey());
        QCOMPARE(Form->Controls().Memo1->document()->blockCount(), lines);
    }

    void checkSendsCredentialsAsCp932() {
        Form->Controls().edtUserID->setText(QStringLiteral("管理者"));
        Form->Controls().edtPassword->setText(QStringLiteral("ﾊﾟｽ"));
        Form->CheckStatus();
        const TFakeHttp::TRequest& request = Fixture->Http.Requests.back();
        QCOMPARE(request.Method, std::string("GET"));
        QCOMPARE(request.Url, std::string("http://192.168.0.1/diag/line.cgi"));
        QCOMPARE(request.Credentials.UserId, Utf8ToCp932("管理者"));
        QCOMPARE(request.Credentials.Password, std::string("\xCA\xDF\xBD"));
        Fixture->Http.Succeed();
    }

    void postOutcomes_data() {
        QTest::addColumn<bool>("connect");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("log"); // empty: no log line
        for (bool connect : {true, false}) {
            const char* name = connect ? "connect " : "disconnect ";
            QTest::newRow((std::string(name) + "success").c_str())
                << connect << "success"
                << "HTTP Post Success"
                << "09:05:07 HTTP POST Success : Status=通信中";
            QTest::newRow((std::string(name) + "failure").c_str())
                << connect << "failure"
                << "HTTP Post Failure （失敗しました。）"
                << "09:05:07 HTTP POST Failure （失敗しました。）";
            QTest::newRow((std::string(name) + "error").c_str()) << connect << "error"
                                                                 << "ﾀｲﾑｱｳﾄしました。"
                                                                 << "";
        }
    }
    void postOutcomes() {
        QFETCH(bool, connect);
        QFETCH(QString, outcome);
        QFETCH(QString, label);
        QFETCH(QString, log);
        Form->CheckStatus();
        Fixture->Http.Succeed(StatusPage("通信中"));
        Form->Controls().lblWarning->setText(QStringLiteral("HTTP GET Failure （失敗しました。）"));
        const QString logBefore = Form->Controls().Memo1->toPlainText();

        connect ? Form->actConnectExecute() : Form->actDisconnectExecute();
        // Connect leaves the older message until its outcome; disconnect clears it first.
        QCOMPARE(Form->Controls().lblWarning->text(),
                 connect ? QStringLiteral("HTTP GET Failure （失敗しました。）") : QString());
        const TFakeHttp::TRequest& request = Fixture->Http.Requests.back();
        QCOMPARE(request.Method, std::string("POST"));
        QCOMPARE(request.Url, std::string("http://192.168.0.1/diag/line.cgi"));
        QCOMPARE(request.Body, connect ? std::string("SEL_CONNECT=1&CONNECT=TRUE\r\n")
                                       : std::string("DISCONNECT=TRUE\r\n"));

        if (outcome == QStringLiteral("success"))
            Fixture->Http.Succeed();
        else if (outcome == QStringLiteral("failure"))
            Fixture->Http.Fail();
        else
            Fixture->Http.Error();

        QCOMPARE(Form->Controls().lblWarning->text(), label);
        QCOMPARE(Form->Controls().Memo1->toPlainText(),
                 log.isEmpty() ? logBefore : logBefore + QLatin1Char('\n') + log);
        // The displayed state waits for the next check.
        QCOMPARE(Form->Controls().lblStatus->text(), QStringLiteral("通信中"));
        QVERIFY(Form->Controls().actDisconnect->isEnabled());
        QCOMPARE(QFile::exists(Form->Monitor().RequestBodyFile()), outcome != QStringLiteral("success"));
        QVERIFY(Fixture->Errors.isEmpty());
    }

    void postSuccessBeforeAnyCheckLogsTheCaption() {
        TFormFixture fresh;
        TForm1& form = fresh.Create();
        fresh.Http.Error(); // the first check never got through
        form.actConnectExecute();
        fresh.Http.Succeed();
        QCOMPARE(LastLogLine(form),
                 QStringLiteral("09:05:07 HTTP POST Success : Status=AirStation Status ： "));
    }

    void bodyFileErrorGoesToTheErrorReport() {
        // A folder where the request body file should be: it cannot be written.
        QVERIFY(QDir().mkpath(Form->Monitor().RequestBodyFile() + QStringLiteral("/blocker")));
        Form->Controls().lblWarning->setText(QStringLiteral("before"));
        const std::size_t requests = Fixture->Http.Requests.size();
        Form->Controls().actConnect->trigger();
        QCOMPARE(Fixture->Errors.size(), 1);
        QVERIFY2(!Fixture->Errors.first().isEmpty(), "the report carries the error text");
        QCOMPARE(Form->Controls().lblWarning->text(), QStringLiteral("before"));
        QCOMPARE(Fixture->Http.Requests.size(), requests);
        Form->CheckStatus();
        Fixture->Http.Succeed(StatusPage("通信中")); // only now is disconnect offered
        Form->Controls().lblWarning->setText(QStringLiteral("before"));
        Form->Controls().actDisconnect->trigger();
        QCOMPARE(Fixture->Errors.size(), 2);
        QCOMPARE(Form->Controls().lblWarning->text(), QString()); // disconnect cleared it before writing
    }

    void busyClientIsAnErrorOfTheNewRequest() {
        Form->CheckStatus();
        Form->actConnectExecute();
        QCOMPARE(Form->Controls().lblWarning->text(), QStringLiteral("ﾀｲﾑｱｳﾄしました。"));
        Fixture->Http.Succeed(StatusPage("認証中"));
        QCOMPARE(Form->Controls().lblStatus->text(), QStringLiteral("認証中"));
    }

    // A tick that falls into a running check finds nothing: the window says the check failed as
    // ever, but whoever follows the checks (history, alerts, watchdog, bus) hears nothing of it.
    void tickIntoARunningCheckIsNoObservation() {
        std::vector<TCheckOutcome> ended;
        connect(&Form->Monitor(), &TLineMonitor::CheckEnded, this,
                [&ended](const TCheckOutcome& outcome) { ended.push_back(outcome); });
        Form->CheckStatus();
        Form->Timer1Timer();
        QCOMPARE(Form->Controls().lblWarning->text(), QStringLiteral("チェックに失敗しました。"));
        Form->actSyudouExecute();
        QCOMPARE(LastLogLine(*Form), QStringLiteral("09:05:07 手動更新"));
        QCoreApplication::processEvents();
        QCOMPARE(ended.size(), std::size_t{0});
        Fixture->Http.Succeed(StatusPage("通信中"));
        QCOMPARE(ended.size(), std::size_t{1});
        QCOMPARE(ended[0].Kind, TOutcomeKind::Success);
        // A router not reached is an observation of its own.
        Form->CheckStatus();
        Fixture->Http.Error("No connection to the router");
        QCoreApplication::processEvents();
        QCOMPARE(ended.size(), std::size_t{2});
        QCOMPARE(ended[1].Kind, TOutcomeKind::Error);
    }

    void timerTickChecks() {
        const std::size_t requests = Fixture->Http.Requests.size();
        Form->Controls().edtTimer->SetText(QStringLiteral("1"));
        QCOMPARE(Form->Monitor().PollTimer().interval(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(Fixture->Http.Requests.size(), requests + 1, 30000);
        QCOMPARE(Fixture->Http.Requests.back().Method, std::string("GET"));
        Form->Controls().edtTimer->SetText(QStringLiteral("0"));
        QVERIFY(!Form->Monitor().PollTimer().isActive());
        Fixture->Http.Succeed();
    }

    // The reply header file is read by nothing: that it cannot be written goes to the log, in
    // the window's words, with the file and why.
    void headerFileFailureIsALogLine() {
        TFormFixture fixture;
        fixture.WriteSettings("[Settings]\r\nIP=127.0.0.1:1\r\nTimer=0\r\n");
        TNMHTTP http;
        TForm1Options options = fixture.Options();
        options.Http = &http;
        TForm1& form = fixture.CreateStarted(options);
        emit http.HeaderFileFailed(QStringLiteral("/header.txt"), EACCES);
        QVERIFY2(form.LogText().endsWith(QStringLiteral(
                     "09:05:07 応答ヘッダーファイル /header.txt "
                     "を書き込めません（権限がありません）。このファイルなしで確認を続けます")),
                 qPrintable(form.LogText()));
    }

private:
    std::unique_ptr<TFormFixture> Fixture;
    TForm1* Form = nullptr;
};

QTEST_MAIN(TStatusTest)
#include "status_test.moc"
