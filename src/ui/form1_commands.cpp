#include "settings/settings_place.h"
#include "text/qt_text.h"
#include "ui/form1.h"

#include "core/texts.h"
#include "ui/about_box.h"
#include "ui/control_bar.h"
#include "ui/controls.h"
#include "ui/help_viewer.h"
#include "ui/system_metrics.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tolvane {

void TForm1::ConnectHandlers() {
    auto route = [this](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    route(actExit, &TForm1::actExitExecute);
    route(actTaskTray, &TForm1::actTaskTrayExecute);
    route(actSyudou, &TForm1::actSyudouExecute);
    route(actConnect, &TForm1::actConnectExecute);
    route(actDisconnect, &TForm1::actDisconnectExecute);
    route(actHelp, &TForm1::actHelpExecute);
    route(actRemove, &TForm1::actRemoveExecute);
    route(N1, &TForm1::N1Click);
    route(About1, &TForm1::About1Click);
    route(About2, &TForm1::About2Click);
    connect(TrayWait, &QTimer::timeout, this, [this] { Guarded([&] { TrayWaitTimer(); }); });
    // Whatever ends the event loop without the quit command, the settings are still saved.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (Closed)
            return;
        Closed = true;
        Guarded([&] {
            TrayDelete();
            SaveSettings(Options.SettingsFile, *this, Options.KeyDir);
        });
    });
}

void TForm1::FormCreate() {
    try {
        LoadSettings(Options.SettingsFile, *this, Options.KeyDir);
        Model.SavedNormalHeight = WindowHeight();
        Model.SavedNormalWidth = WindowWidth();
        ApplyWindowMode(false);
        // The router's address is read once: a changed one takes effect at the next start.
        Monitor().SetRouter(TRouterAddress::Parse(ToSjis(Ip())));
        // Beside the settings: the packaged program's folder is no place to write.
        Monitor().SetRequestBodyFile(
            QFileInfo(Options.SettingsFile).absoluteDir().filePath(QStringLiteral("http1.tmp")));
        Monitor().SetPollingInterval(TimerText().toStdString(), TConversion::Strict);
        // Nothing shows the window by itself: the last step decides between tray and window.
        StartCaption = windowTitle();
        FirstCheckPending = true;
        CheckStatus();
        if (!SettingsMessages.isEmpty()) {
            if (WarningText().isEmpty())
                SetWarning(SettingsMessages.last());
            for (const QString& message : std::exchange(SettingsMessages, {}))
                AddLogLine(TimeStamp() + QLatin1Char(' ') + message);
        }
        if (Screen() == 0)
            GoToTray();
        else
            LeaveTray();
    } catch (const std::exception& error) {
        // The rest of the start-up does not run; the window still comes up, without polling.
        ReportError(QString::fromUtf8(error.what()));
        show();
    }
}

// The tray icon goes first, then the settings are written. When they cannot be written the
// error is reported and the user chooses: quit without saving, or keep the program running
// with its window back on screen so that it stays within reach and the save can be tried again.
bool TForm1::FormClose() {
    TrayDelete();
    try {
        SaveSettings(Options.SettingsFile, *this, Options.KeyDir);
    } catch (const std::exception& error) {
        ReportError(QString::fromUtf8(error.what()));
        // A signal that came while a box was open has ended the program meanwhile.
        if (Closed || AskQuitUnsaved() || Closed)
            return true;
        TrayWait->stop();
        show();
        raise();
        activateWindow();
        return false;
    }
    return true;
}

bool TForm1::AskQuitUnsaved() {
    if (Options.AskQuitUnsaved)
        return Options.AskQuitUnsaved();
    QMessageBox box(QMessageBox::Warning, Model.AppTitle, Text(TText::QuitUnsavedQuestion),
                    QMessageBox::NoButton, isVisible() ? this : nullptr);
    QPushButton* quit = box.addButton(Text(TText::QuitUnsavedButton), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(Text(TText::KeepRunningButton), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == quit;
}

void TForm1::actExitExecute() {
    if (Closing || Closed)
        return;
    Closing = true;
    const bool closed = FormClose();
    Closing = false;
    if (!closed || Closed)
        return;
    EndRun();
    hide();
    Options.Quit();
}

// What every way of ending does first: nothing more is checked or waited for, and the history
// records an orderly stop.
void TForm1::EndRun() {
    Closed = true;
    Monitor().Stop();
    TrayWait->stop();
}

// Also while the quit command waits for an answer: the program ends all the same, and the
// box's own loop ends with the program's.
void TForm1::Terminate() {
    if (Closed)
        return;
    EndRun();
    TrayDelete();
    try {
        SaveSettings(Options.SettingsFile, *this, Options.KeyDir);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), error.what());
        std::fflush(stderr);
        ExitStatus = 1;
    }
    hide();
    Options.Quit();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The title bar's close button is the quit command.
    event->ignore();
    Guarded([&] { actExitExecute(); });
}

void TForm1::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        KeepFramePlace();
    QMainWindow::showEvent(event);
    if (ControlBar1)
        ControlBar1->SetFloatingVisible(true);
}

void TForm1::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (ControlBar1)
        ControlBar1->SetFloatingVisible(false);
}

void TForm1::actTaskTrayExecute() {
    GoToTray();
}

void TForm1::actSyudouExecute() {
    AddLogLine(TimeStamp() + Text(TText::LogManualUpdate));
    CheckStatus();
}

void TForm1::actConnectExecute() {
    ConnectLine();
}

void TForm1::actDisconnectExecute() {
    DisconnectLine();
}

QString TForm1::HelpFilePath() const {
    return HelpDocumentFor(Options.ExecutablePath);
}

void TForm1::actHelpExecute() {
    if (!HelpViewer)
        HelpViewer = new THelpViewer(this);
    HelpViewer->Open(HelpFilePath());
}

void TForm1::actRemoveExecute() {
    ApplyWindowMode(true);
}

void TForm1::N1Click() {
    LeaveTray();
}

// A second start means "bring it here": a minimised window comes back too.
void TForm1::BringToFront() {
    N1Click();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
}

void TForm1::About1Click() {
    if (AboutBox)
        AboutBox->close();
    AboutBox = ShowAboutBox(this);
}

void TForm1::About2Click() {
    About1Click();
}

void TForm1::Timer1Timer() {
    CheckStatus();
}

void TForm1::edtTimerChange() {
    Monitor().SetPollingInterval(TimerText().toStdString(), TConversion::Lenient);
}

void TForm1::ReportError(const QString& message) {
    try {
        if (Options.ReportError) {
            Options.ReportError(message);
            return;
        }
        QMessageBox::critical(isVisible() ? this : nullptr, Model.AppTitle, message);
    } catch (...) {
        qWarning("%s", qPrintable(message));
    }
}

} // namespace tolvane
