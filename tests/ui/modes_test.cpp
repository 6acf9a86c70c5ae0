#include "ui_fixture.h"

#include "ui/control_bar.h"
#include "ui/system_metrics.h"

#include <QFrame>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

using namespace tolvane;
using namespace tolvane::test;

namespace {

bool Shown(QToolBar* bar, QAction* entry) {
    QWidget* widget = bar->widgetForAction(entry);
    return entry->isVisible() && widget && !widget->isHidden();
}

} // namespace

class TModesTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        Fixture = std::make_unique<TFormFixture>();
        Form = &Fixture->Create();
        Fixture->Http.Succeed(StatusPage("通信中"));
        Caption = CaptionHeight(Form);
        Frame = SizeFrameWidth(Form);
    }
    void cleanup() { Fixture.reset(); }

    void compactRoundTrip() {
        Form->SetWindowWidth(600);
        Form->SetWindowHeight(420);
        QCOMPARE(Form->WindowWidth(), 600);
        QCOMPARE(Form->WindowHeight(), 420);

        Form->Controls().actRemove->trigger();
        QVERIFY(!Form->WindowModel().NormalScreen);
        QCOMPARE(Form->windowTitle(), QStringLiteral("通信中"));
        QCOMPARE(Form->Controls().ControlBar1->height(), 26);
        const int width =
            2 * Frame + Form->Controls().ToolBar1->width() + Form->Controls().ToolBar2->width() + 24;
        QCOMPARE(Form->WindowHeight(), Caption + 2 * Frame + 26);
        QCOMPARE(Form->WindowWidth(), width);
        QVERIFY(Form->HasCompactSize());
        QCOMPARE(Form->minimumSize(), Form->maximumSize()); // not resizable
        QCOMPARE(Form->WindowModel().SavedNormalWidth, 600);
        QCOMPARE(Form->WindowModel().SavedNormalHeight, 420);

        for (QWidget* hidden :
             {static_cast<QWidget*>(Form->Controls().GroupBox1),
              static_cast<QWidget*>(Form->Controls().PageControl1),
              static_cast<QWidget*>(Form->Controls().Panel1), static_cast<QWidget*>(Form->menuBar())})
            QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
        for (QMenu* menu :
             {Form->Controls().S2, Form->Controls().Show1, Form->Controls().S1, Form->Controls().Help2})
            QVERIFY(!menu->menuAction()->isVisible());
        QVERIFY(Shown(Form->Controls().ToolBar1, Form->Controls().ExitButton));
        QVERIFY(Shown(Form->Controls().ToolBar1, Form->Controls().ConnectButton));
        QVERIFY(Shown(Form->Controls().ToolBar1, Form->Controls().DisconnectButton));
        for (QAction* gone : {Form->Controls().SeparatorAfterExit, Form->Controls().TaskTrayButton,
                              Form->Controls().SyudouButton, Form->Controls().SeparatorBeforeConnect,
                              Form->Controls().SeparatorAfterDisconnect, Form->Controls().HelpButton})
            QVERIFY(!gone->isVisible());
        QVERIFY(Shown(Form->Controls().ToolBar2, Form->Controls().RemoveButton));
        // The toolbars sit side by side inside the small window, nothing cut off.
        QVERIFY(Form->Controls().ToolBar2->x() >=
                Form->Controls().ToolBar1->x() + Form->Controls().ToolBar1->width());
        QVERIFY(Form->Controls().ToolBar2->geometry().right() < Form->width());
        // The actions themselves stay: the tray menu still offers help.
        QVERIFY(Form->Controls().actHelp->isVisible());

        Form->Controls().actRemove->trigger();
        QVERIFY(Form->WindowModel().NormalScreen);
        QCOMPARE(Form->WindowWidth(), 600);
        QCOMPARE(Form->WindowHeight(), 420);
        QCOMPARE(Form->windowTitle(), QStringLiteral("AirStation Status ： 通信中"));
        QVERIFY(Form->minimumSize() != Form->maximumSize());
        QVERIFY(!Form->Controls().GroupBox1->isHidden());
        QVERIFY(!Form->menuBar()->isHidden());
        QVERIFY(Form->Controls().HelpButton->isVisible());
        QCOMPARE(Form->Controls().ToolBar1->geometry(), QRect(11, 2, 162, 22));
        QVERIFY(!Form->HasCompactSize());
    }

    void floatingToolBarIsDockedByCompactMode() {
        const QPoint screenPlace(300, 250);
        Form->PlaceToolBar(2, QRect(screenPlace, QSize(39, 22)), true);
        QVERIFY(Form->ToolBarFloating(2));
        QCOMPARE(Form->ToolBarRect(2), QRect(screenPlace, QSize(39, 22)));
        QVERIFY(Form->Controls().ToolBar2->window() != Form);

        Form->actRemoveExecute();
        QVERIFY(!Form->ToolBarFloating(2));
        QCOMPARE(Form->Controls().ToolBar2->window(), static_cast<QWidget*>(Form));
        Form->actRemoveExecute();
        QVERIFY(!Form->ToolBarFloating(2));
        QCOMPARE(Form->Controls().ToolBar2->window(), static_cast<QWidget*>(Form));
        QVERIFY(Form->Controls().ToolBar2->isVisible());
    }

    // The program ends with a toolbar still floating: its tool window goes with the main
    // window (this used to crash while the toolbar was being taken back into the strip).
    void closingWithAFloatingToolBar() {
        Form->show();
        Form->PlaceToolBar(2, QRect(QPoint(300, 250), QSize(39, 22)), true);
        QPointer<QWidget> tool = Form->Controls().ToolBar2->window();
        QVERIFY(tool != Form);
        QVERIFY(tool->isVisible());
        Fixture.reset();
        Form = nullptr;
        QVERIFY(tool.isNull());
    }

    void dockedToolBarsNeverOverlap() {
        Form->PlaceToolBar(2, QRect(20, 2, 39, 22), false);
        const QRect first = Form->Controls().ToolBar1->geometry();
        const QRect second = Form->Controls().ToolBar2->geometry();
        QVERIFY(!first.intersects(second));
        QVERIFY(second.left() >= TControlBar::kGripWidth);
    }

    // Where the user drags a toolbar, or the window manager moves a floating one, is the
    // place the settings read.
    void movedToolBarsReachTheSettings() {
        Form->show();
        QWidget* strip = Form->Controls().ControlBar1;
        const QPoint grip =
            Form->Controls().ToolBar2->geometry().topLeft() + QPoint(-TControlBar::kGripWidth / 2, 5);
        QTest::mousePress(strip, Qt::LeftButton, {}, grip);
        QTest::mouseMove(strip, grip + QPoint(-60, 0));
        QTest::mouseRelease(strip, Qt::LeftButton, {}, grip + QPoint(-60, 0));
        QCOMPARE(Form->Controls().ToolBar2->x(), 358 - 60);
        QCOMPARE(Form->ToolBarRect(2), Form->Controls().ToolBar2->geometry());
        QVERIFY(!Form->ToolBarFloating(2));

        Form->PlaceToolBar(1, QRect(QPoint(300, 250), QSize(162, 22)), true);
        QWidget* tool = Form->Controls().ToolBar1->window();
        tool->move(320, 270);
        QVERIFY(Form->ToolBarFloating(1));
        QCOMPARE(Form->ToolBarRect(1), QRect(QPoint(320, 270), QSize(162, 22)));
    }

    void startingCompactRestoresTheSettingsSize() {
        TFormFixture fixture;
        fixture.WriteSettings("[Settings]\nHeight=400\nWidth=560\nNomalScreenSize=0\n");
        TForm1& form = fixture.Create();
        fixture.Http.Succeed(StatusPage("通信中"));
        QVERIFY(form.HasCompactSize());
        QCOMPARE(form.WindowModel().SavedNormalHeight, 400);
        QCOMPARE(form.WindowModel().SavedNormalWidth, 560);
        form.actRemoveExecute();
        QCOMPARE(form.WindowHeight(), 400);
        QCOMPARE(form.WindowWidth(), 560);
    }

private:
    std::unique_ptr<TFormFixture> Fixture;
    TForm1* Form = nullptr;
    int Caption = 0;
    int Frame = 0;
};

QTEST_MAIN(TModesTest)
#include "modes_test.moc"
