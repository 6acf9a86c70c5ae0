#include "text/qt_text.h"
#include "ui/form1.h"

#include "core/texts.h"
#include "ui/control_bar.h"
#include "ui/controls.h"
#include "ui/system_metrics.h"

#include <QFrame>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolBar>

namespace tolvane {

// Both sizes come from the laid-out controls, which are built for them if need be.
int TForm1::CompactHeight() const {
    NeedControls();
    return CaptionHeight(this) + 2 * SizeFrameWidth(this) + ControlBar1->height();
}

int TForm1::CompactWidth() const {
    NeedControls();
    return 2 * SizeFrameWidth(this) + ToolBar1->width() + ToolBar2->width() + 24;
}

// The normal window says what it shows; the compact one has room for the state alone.
void TForm1::ShowStateCaption() {
    const QString stateName = CaptionStateName();
    SetCaption(Model.NormalScreen ? Text(TText::StatusCaptionPrefix) + stateName : stateName);
}

void TForm1::ApplyWindowMode(bool toggle) {
    if (!ControlsMade()) {
        if (!toggle) {
            // Applied in full when the controls are built; the caption follows the mode now.
            Model.ModePending = true;
            ShowStateCaption();
            return;
        }
        MakeControls();
    }
    if (toggle)
        Model.NormalScreen = !Model.NormalScreen;
    const bool normal = Model.NormalScreen;

    // The control bar and the state box follow each other from the top in the window's
    // column layout, so there is nothing to move here.

    for (QAction* part : {SeparatorAfterExit, TaskTrayButton, SyudouButton, SeparatorBeforeConnect,
                          SeparatorAfterDisconnect, HelpButton})
        part->setVisible(normal);
    Panel1->setVisible(normal);
    PageControl1->setVisible(normal);
    GroupBox1->setVisible(normal);
    for (QAction* entry : {S2->menuAction(), static_cast<QAction*>(Exit2), Show1->menuAction(),
                           static_cast<QAction*>(T1), static_cast<QAction*>(R1), static_cast<QAction*>(S3),
                           S1->menuAction(), static_cast<QAction*>(C1), static_cast<QAction*>(D1),
                           static_cast<QAction*>(About2), Help2->menuAction(), static_cast<QAction*>(Help3)})
        entry->setVisible(normal);
    // An empty menu bar takes no room at all, as in the compact window it must not.
    menuBar()->setVisible(normal);
    ShowStateCaption();

    if (normal) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        SetWindowHeight(Model.SavedNormalHeight);
        SetWindowWidth(Model.SavedNormalWidth);
        if (ControlBar1->IsFloating(ToolBar1)) {
            ToolBar1->resize(kToolBar1Home.size());
            TakeToolBarPlaces();
        } else
            ControlBar1->Dock(ToolBar1, kToolBar1Home);
        return;
    }

    ControlBar1->Dock(ToolBar1, QRect(11, 2, TControlBar::NaturalWidth(ToolBar1), 22));
    ControlBar1->Dock(ToolBar2,
                      QRect(ToolBar1->x() + ToolBar1->width(), 2, TControlBar::NaturalWidth(ToolBar2), 22));
    Model.SavedNormalHeight = WindowHeight();
    Model.SavedNormalWidth = WindowWidth();
    const int height = CompactHeight();
    SetWindowHeight(height);
    SetWindowWidth(155);
    const int width = CompactWidth();
    // A fixed size is the single, not sizable border.
    const int caption = CaptionHeight(this);
    const int frame = SizeFrameWidth(this);
    setFixedSize(width - 2 * frame, height - caption - 2 * frame);
}

} // namespace tolvane
