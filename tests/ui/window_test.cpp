#include "ui_fixture.h"

#include "ui/control_bar.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/qt_language.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// What a menu or toolbar holds, one word per entry: an action's name, "-" for a separator,
// or the object name of an entry that is not an action's.
QStringList Entries(const QList<QAction*>& actions, QToolBar* bar = nullptr) {
    QStringList entries;
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            entries << QStringLiteral("-");
        } else if (auto* item = qobject_cast<TMenuItem*>(action); item && item->Action()) {
            entries << item->Action()->objectName();
        } else if (bar) {
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            entries << (button && button->defaultAction() ? button->defaultAction()->objectName()
                                                          : QStringLiteral("?"));
        } else {
            entries << action->objectName();
        }
    }
    return entries;
}

QStringList LabelTexts(QWidget* parent) {
    QStringList texts;
    for (QLabel* label : parent->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

QStringList Lines(const QPlainTextEdit* memo) {
    return memo->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

class TWindowTest : public QObject {
    Q_OBJECT

private slots:
    void actions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<int>("image");
        QTest::newRow("exit") << "actExit"
                              << "終了(&X)"
                              << "ﾌﾟﾛｸﾞﾗﾑを終了します。" << 0;
        QTest::newRow("tray") << "actTaskTray"
                              << "ﾀｽｸﾄﾚｲ(&T)"
                              << "ﾀｽｸﾄﾚｲに格納します。" << 3;
        QTest::newRow("manual") << "actSyudou"
                                << "手動更新(&S)"
                                << "状態を手動で更新します。" << 4;
        QTest::newRow("connect") << "actConnect"
                                 << "接続(&C)"
                                 << "接続先に接続します。" << 1;
        QTest::newRow("disconnect") << "actDisconnect"
                                    << "切断(&D)"
                                    << "切断します。" << 2;
        QTest::newRow("help") << "actHelp"
                              << "ﾍﾙﾌﾟ(&P)"
                              << "ヘルプを表示します。" << 5;
        QTest::newRow("size") << "actRemove"
                              << "ｻｲｽﾞ変更(&R)"
                              << "通常画面と小さな画面を切り替えます。" << 6;
    }
    void actions() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(int, image);
        TFormFixture fixture;
        TForm1& form = fixture.Create(WithoutStartUp(fixture));
        QAction* action = form.findChild<QAction*>(name);
        QVERIFY(action);
        QVERIFY(form.Controls().ActionList1.contains(action));
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->toolTip(), hint);
        QCOMPARE(action->statusTip(), hint);
        QCOMPARE(action->icon().cacheKey(), form.ImageList2[static_cast<std::size_t>(image)].cacheKey());
        // Every menu entry standing for the action shows what the action carries.
        for (TMenuItem* item : form.findChildren<TMenuItem*>())
            if (item->Action() == action) {
                QCOMPARE(item->text(), caption);
                QCOMPARE(item->icon().cacheKey(), action->icon().cacheKey());
            }
    }

    // Every picture comes at 16 px (1x and 2x) and 32 px, each a drawing and no two alike.
    void imagesAreDrawn() {
        std::vector<QIcon> icons;
        for (const QIcon& icon : StateIcons())
            icons.push_back(icon);
        for (const QIcon& icon : CommandImages())
            icons.push_back(icon);
        icons.push_back(ApplicationIcon());
        std::vector<QImage> seen;
        for (const QIcon& icon : icons) {
            QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
            QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
            for (qreal ratio : {1.0, 2.0}) {
                const QImage image = icon.pixmap(QSize(16, 16), ratio).toImage();
                QCOMPARE(image.size(), QSize(16, 16) * ratio);
                int opaque = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        opaque += qAlpha(image.pixel(x, y)) >= 128;
                QVERIFY2(opaque >= image.width(), "a picture is (nearly) empty");
                if (ratio == 1.0) {
                    for (const QImage& other : seen)
                        QVERIFY(image != other);
                    seen.push_back(image);
                }
            }
        }
    }

    void toolbarsAndMenus() {
        TFormFixture fixture;
        TForm1& form = fixture.Create(WithoutStartUp(fixture));
        QCOMPARE(form.Controls().ToolBar1->windowTitle(), QStringLiteral("標準"));
        QCOMPARE(form.Controls().ToolBar2->windowTitle(), QStringLiteral("ｻｲｽﾞ変更"));
        QCOMPARE(Entries(form.Controls().ToolBar1->actions(), form.Controls().ToolBar1),
                 QStringList({"actExit", "-", "actTaskTray", "actSyudou", "-", "actConnect", "actDisconnect",
                              "-", "actHelp"}));
        QCOMPARE(Entries(form.Controls().ToolBar2->actions(), form.Controls().ToolBar2),
                 QStringList({"-", "actRemove", "-"}));
        for (QToolBar* bar : {form.Controls().ToolBar1,
                              form.Controls().ToolBar2}) // docked in the strip, not windows of their own
            QCOMPARE(bar->parentWidget(), static_cast<QWidget*>(form.Controls().ControlBar1));
        QCOMPARE(form.Controls().ToolBar1->geometry(), QRect(11, 2, 162, 22));
        QCOMPARE(form.Controls().ControlBar1->height(), 26);

        QStringList titles;
        for (QAction* menu : form.menuBar()->actions())
            titles << menu->text();
        QCOMPARE(titles, QStringList({"システム(&F)", "表示(&V)", "回線(&K)", "ヘルプ(&H)"}));
        QCOMPARE(Entries(form.Controls().S2->actions()), QStringList({"actExit"}));
        QCOMPARE(Entries(form.Controls().Show1->actions()),
                 QStringList({"actTaskTray", "actRemove", "actSyudou"}));
        QCOMPARE(Entries(form.Controls().S1->actions()), QStringList({"actConnect", "actDisconnect"}));
        QCOMPARE(Entries(form.Controls().Help2->actions()), QStringList({"actHelp", "About2"}));
        QCOMPARE(form.Controls().About2->text(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)..."));
        QCOMPARE(form.Controls().Exit2->objectName(), QStringLiteral("Exit2"));

        QCOMPARE(
            Entries(form.Controls().PopupMenu1->actions()),
            QStringList({"N1", "-", "actConnect", "actDisconnect", "-", "actHelp", "About1", "actExit"}));
        QCOMPARE(form.Controls().N1->text(), QStringLiteral("画面表示(&E)"));
        QCOMPARE(form.Controls().About1->text(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)"));

        // A disabled action disables its toolbar button and every menu entry with it.
        form.Controls().actConnect->setEnabled(false);
        QVERIFY(!form.Controls().C1->isEnabled());
        QVERIFY(!form.Controls().ToolBar1->widgetForAction(form.Controls().ConnectButton)->isEnabled());
    }

    void texts() {
        TFormFixture fixture;
        TForm1& form = fixture.Create(WithoutStartUp(fixture));
        QCOMPARE(form.windowTitle(), QStringLiteral("Tolvane ～AirStationの接続・切断～  Version 0.0.2"));
        QCOMPARE(form.Controls().GroupBox1->title(), QStringLiteral("状態"));
        const QStringList stateBox = LabelTexts(form.Controls().GroupBox1);
        QVERIFY(stateBox.contains(QStringLiteral("AirStationの状態 ：")));
        QVERIFY(stateBox.contains(QStringLiteral("ﾌﾟﾛｸﾞﾗﾑﾒｯｾｰｼﾞ   ：")));
        QStringList pages;
        for (int i = 0; i < form.Controls().PageControl1->count(); ++i)
            pages << form.Controls().PageControl1->tabText(i);
        QCOMPARE(pages, QStringList({"AirStation情報", "更新間隔", "ﾛｸﾞ", "その他"}));
        QCOMPARE(form.Controls().PageControl1->currentWidget(), form.Controls().TabSheet4);
        const QStringList router = LabelTexts(form.Controls().TabSheet1);
        for (const char* text : {"ﾕｰｻﾞｰID(&U)", "ﾊﾟｽﾜｰﾄﾞ(&P)", "IPｱﾄﾞﾚｽ(&I)"})
            QVERIFY2(router.contains(QString::fromUtf8(text)), text);
        QCOMPARE(router.count(QStringLiteral("：")), 3);
        QCOMPARE(form.Controls().edtUserID->toolTip(),
                 QStringLiteral("AirConnectionの管理ﾕｰｻﾞ名です。通常はrootです。"));
        QCOMPARE(form.Controls().edtPassword->toolTip(),
                 QStringLiteral("AirConnentionの管理ﾕｰｻﾞのﾊﾟｽﾜｰﾄﾞです。1文字以上必要です。"));
        QCOMPARE(form.Controls().edtIP->toolTip(), QStringLiteral("AirConnectionのIPｱﾄﾞﾚｽです。"));
        QCOMPARE(form.Controls().edtPassword->echoMode(), QLineEdit::Password);
        const QStringList interval = LabelTexts(form.Controls().TabSheet2);
        for (const char* text : {"情報の更新間隔(&T)", "：", "秒", "（０にすると自動更新しない。）"})
            QVERIFY2(interval.contains(QString::fromUtf8(text)), text);
        QCOMPARE(form.Controls().edtTimer->minimum(), 0);
        QCOMPARE(form.Controls().edtTimer->maximum(), 3600);
        QCOMPARE(form.Controls().edtTimer->toolTip(),
                 QStringLiteral("状態を更新する間隔です。0にすると自動更新しません。"));
        QCOMPARE(form.Controls().rdgScreen->title(), QStringLiteral("初期画面"));
        QStringList items;
        for (QRadioButton* button : form.Controls().rdgScreen->findChildren<QRadioButton*>())
            items << button->text();
        QCOMPARE(items, QStringList({"ﾀｽｸﾄﾚｲ(&R)", "通常画面(&G)"}));
        QCOMPARE(form.Controls().Label13->text(), QStringLiteral("Tolvane Version 0.0.2   "));
        QCOMPARE(form.Controls().Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(!form.Controls().Memo1->isReadOnly());
        QVERIFY(form.Controls().Memo1->toPlainText().isEmpty());
    }

    void radioGroupClamps_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("selected");
        QTest::newRow("tray") << 0 << 0;
        QTest::newRow("window") << 1 << 1;
        QTest::newRow("past the last") << 5 << 1;
        QTest::newRow("none") << -1 << -1;
        QTest::newRow("below none") << -3 << -1;
    }
    void radioGroupClamps() {
        QFETCH(int, value);
        QFETCH(int, selected);
        TFormFixture fixture;
        TForm1& form = fixture.Create(WithoutStartUp(fixture));
        form.SetScreen(1 - std::clamp(selected, 0, 1)); // start from the other item
        form.SetScreen(value);
        QCOMPARE(form.Screen(), selected);
    }

    void logLineHasTimeStamp() {
        TFormFixture fixture;
        TForm1& form = fixture.Create(WithoutStartUp(fixture));
        form.AddLogLine(form.TimeStamp() + QStringLiteral(" 手動更新"));
        QCOMPARE(form.Controls().Memo1->toPlainText(), QStringLiteral("09:05:07 手動更新"));
    }

    void logKeepsHundredLines() {
        TFormFixture fixture;
        TForm1& form = fixture.Create(WithoutStartUp(fixture));
        for (int i = 1; i <= 101; ++i)
            form.AddLogLine(QString::number(i));
        const QStringList lines = Lines(form.Controls().Memo1);
        QCOMPARE(lines.size(), 100);
        QCOMPARE(lines.first(), QStringLiteral("2"));
        QCOMPARE(lines.last(), QStringLiteral("101"));
    }

    void pasteLosesOneLine() {
        TFormFixture fixture;
        TForm1& form = fixture.Create(WithoutStartUp(fixture));
        for (int i = 1; i <= 100; ++i)
            form.AddLogLine(QString::number(i));
        QTextCursor end(form.Controls().Memo1->document());
        end.movePosition(QTextCursor::End);
        form.Controls().Memo1->setTextCursor(end);
        QStringList pasted;
        for (int i = 101; i <= 110; ++i)
            pasted << QString::number(i);
        form.Controls().Memo1->insertPlainText(QLatin1Char('\n') +
                                               pasted.join(QLatin1Char('\n'))); // one change
        QStringList lines = Lines(form.Controls().Memo1);
        QCOMPARE(lines.size(), 109);
        QCOMPARE(lines.first(), QStringLiteral("2"));
        // The next line written still removes only one.
        form.AddLogLine(QStringLiteral("111"));
        lines = Lines(form.Controls().Memo1);
        QCOMPARE(lines.size(), 109);
        QCOMPARE(lines.first(), QStringLiteral("3"));
        QCOMPARE(lines.last(), QStringLiteral("111"));
    }

    // The program's own lines and trims are no edits of the user's: an undo history of them
    // would grow with every check for as long as the program runs.
    void logKeepsNoUndoHistoryOfItsOwnLines() {
        TFormFixture fixture;
        TForm1& form = fixture.Create(WithoutStartUp(fixture));
        QTextDocument* document = form.Controls().Memo1->document();
        for (int i = 1; i <= 1000; ++i)
            form.AddLogLine(QString::number(i));
        QCOMPARE(Lines(form.Controls().Memo1).size(), 100);
        QCOMPARE(document->availableUndoSteps(), 0);
        // What the user types can still be undone.
        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        form.Controls().Memo1->setTextCursor(end);
        form.Controls().Memo1->insertPlainText(QStringLiteral(" typed"));
        QVERIFY(document->isUndoAvailable());
        form.Controls().Memo1->undo();
        QCOMPARE(Lines(form.Controls().Memo1).last(), QStringLiteral("1000"));
    }

    void logLineAfterTrailingLineBreak() {
        TFormFixture fixture;
        TForm1& form = fixture.Create(WithoutStartUp(fixture));
        form.Controls().Memo1->setPlainText(QStringLiteral("typed\n"));
        form.AddLogLine(QStringLiteral("next"));
        QCOMPARE(form.Controls().Memo1->toPlainText(), QStringLiteral("typed\nnext"));
    }

    // What the user changes in a control is what the settings read, the same moment.
    void userEditsReachTheSettings() {
        TFormFixture fixture;
        TForm1& form = fixture.Create(WithoutStartUp(fixture));
        QTest::keyClicks(form.Controls().edtUserID, QStringLiteral("admin"));
        QTest::keyClicks(form.Controls().edtPassword, QStringLiteral("pw"));
        QTest::keyClicks(form.Controls().edtIP, QStringLiteral("127.0.0.1:8080"));
        form.Controls().edtTimer->selectAll();
        QTest::keyClicks(form.Controls().edtTimer, QStringLiteral("5"));
        form.Controls().rdgScreen->findChildren<QRadioButton*>().first()->click();
        form.Controls().chkNotify->click();
        QTest::keyClicks(form.Controls().Memo1, QStringLiteral("typed"));
        QCOMPARE(form.UserId(), QStringLiteral("admin"));
        QCOMPARE(form.Password(), QStringLiteral("pw"));
        QCOMPARE(form.Ip(), QStringLiteral("127.0.0.1:8080"));
        QCOMPARE(form.TimerText(), QStringLiteral("5"));
        QCOMPARE(form.Monitor().PollTimer().interval(), 5000);
        QCOMPARE(form.Screen(), 0);
        QVERIFY(form.NotifyStateChange());
        QCOMPARE(form.LogText(), QStringLiteral("typed"));
        form.Controls().rdgScreen->findChildren<QRadioButton*>().last()->click();
        QCOMPARE(form.Screen(), 1);
    }

    // A line break inside a log line begins another line in the field; the window counts and
    // keeps the lines as the field does, built or not.
    void logLineBreaksAsTheFieldReadsThem_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines"); // one line goes per change, however many it added
        QTest::newRow("LF") << QStringLiteral("a\nb") << 100;
        QTest::newRow("CR") << QStringLiteral("a\rb") << 100;
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << 100;
        QTest::newRow("LF CR") << QStringLiteral("a\n\rb") << 101;
        QTest::newRow("paragraph separator")
            << QStringLiteral("a") + QChar(QChar::ParagraphSeparator) + "b" << 100;
        QTest::newRow("ending in a break") << QStringLiteral("a\r") << 100;
    }
    void logLineBreaksAsTheFieldReadsThem() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        TFormFixture built;
        TFormFixture unbuilt;
        TForm1& shown = built.Create(WithoutStartUp(built));
        unbuilt.Form = std::make_unique<TForm1>(WithoutStartUp(unbuilt));
        TForm1& kept = *unbuilt.Form;
        for (int i = 1; i <= 99; ++i)
            for (TForm1* form : {&shown, &kept})
                form->AddLogLine(QString::number(i));
        for (TForm1* form : {&shown, &kept}) {
            form->AddLogLine(text);
            form->AddLogLine(QStringLiteral("last"));
        }
        QVERIFY(!kept.ControlsMade());
        QCOMPARE(shown.LogText(), shown.Controls().Memo1->toPlainText());
        QCOMPARE(kept.LogText(), shown.LogText());
        QCOMPARE(Lines(shown.Controls().Memo1).last(), QStringLiteral("last"));
        QCOMPARE(Lines(shown.Controls().Memo1).size(), lines);
    }

    // Qt's own texts in the window are Japanese too: the fields' and the log's context menus
    // come from the system's translations of Qt. A dialog's title is its command's caption
    // without the accelerator and the dots.
    void qtsOwnTextsAreJapanese() {
        QVERIFY2(UseJapaneseQtTexts(), "the system's Qt translations (qt6-translations-l10n) are missing");
        for (QWidget* control :
             {static_cast<QWidget*>(new QLineEdit), static_cast<QWidget*>(new QPlainTextEdit)}) {
            std::unique_ptr<QWidget> owner(control);
            QMenu* menu = qobject_cast<QLineEdit*>(control)
                              ? qobject_cast<QLineEdit*>(control)->createStandardContextMenu()
                              : qobject_cast<QPlainTextEdit*>(control)->createStandardContextMenu();
            std::unique_ptr<QMenu> owned(menu);
            QStringList texts;
            for (const QAction* action : menu->actions())
                if (!action->isSeparator())
                    texts << action->text().section(u'\t', 0, 0); // without its shortcut
            QVERIFY(!texts.isEmpty());
            for (const QString& text : texts)
                QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))),
                         qPrintable(texts.join(u'|')));
        }
        QCOMPARE(DialogTitle(QStringLiteral("CSV形式で保存(&C)...")), QStringLiteral("CSV形式で保存"));
        QCOMPARE(DialogTitle(QStringLiteral("バージョン情報(&A)…")), QStringLiteral("バージョン情報"));
        QCOMPARE(DialogTitle(QStringLiteral("ヘルプ")), QStringLiteral("ヘルプ"));
    }

private:
    static TForm1Options WithoutStartUp(TFormFixture& fixture) {
        TForm1Options options = fixture.Options();
        options.RunFormCreate = false;
        return options;
    }
};

QTEST_MAIN(TWindowTest)
#include "window_test.moc"
