#pragma once

#include "desktop/bus_link.h"
#include "monitor/line_monitor.h"
#include "settings/settings.h"
#include "text/qt_text.h"
#include "ui/history_link.h"
#include "ui/icons.h"
#include "ui/internet_view.h"
#include "ui/tray_layer.h"
#include "ui/watch_link.h"
#include "ui/window_model.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

namespace tolvane {

class TControlBar;
class THelpViewer;
class TMenuItem;
class TRadioGroup;
class TSpinEdit;
class TControlStyle;

// Where the window finds its files and the services it talks to. The defaults are the real
// ones; tests put temporary files and fakes in their place.
struct TForm1Options {
    QString ExecutablePath;          // default: the running program; the help is found from it
    QString SettingsFile;            // default: SettingsFilePathFor(ExecutablePath); http1.tmp beside it
    QString KeyDir;                  // folder of the password key; default: the user's
    TLineMonitor* Monitor = nullptr; // the line it shows and commands; must outlive the window.
                                     // Default: one of its own over Http
    TRouterLink* Http = nullptr;     // for a monitor of its own: used instead of an own client
    TTrayLayer* Tray = nullptr;      // used instead of the system tray; must outlive the window
    std::function<void(const QString& message)> ReportError; // default: a message box
    std::function<QTime()> Clock;                            // default: the local time
    std::function<void()> Quit;                              // default: ends the event loop
    // After the settings could not be saved at the quit command: true quits without saving,
    // false keeps the program running. Default: a message box with those two choices.
    std::function<bool()> AskQuitUnsaved;
    bool RunFormCreate = true; // run the start-up sequence from the constructor
};

// The window's controls, with the short names the handlers know them by. They are the
// window's own: the links beside it see it through their interfaces, never these.
//
// The menus:
//   MainMenu1 (the menu bar):
//     S2 "システム(&F)"  { Exit2 (actExit) }
//     Show1 "表示(&V)"   { T1 (actTaskTray), R1 (actRemove), S3 (actSyudou) }
//     S1 "回線(&K)"      { C1 (actConnect), D1 (actDisconnect) }
//     Help2 "ヘルプ(&H)" { Help3 (actHelp), About2 "ﾊﾞｰｼﾞｮﾝ情報(&A)..." }
//   PopupMenu1 (the tray icon's): N1 "画面表示(&E)", -, actConnect, actDisconnect, -, actHelp,
//     About1 "ﾊﾞｰｼﾞｮﾝ情報(&A)", actExit
struct TForm1Controls {
    TControlBar* ControlBar1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr; // "AirStationの状態 ："
    QLabel* lblStatus = nullptr;
    QLabel* Label2 = nullptr; // "ﾌﾟﾛｸﾞﾗﾑﾒｯｾｰｼﾞ   ："
    QLabel* lblWarning = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr; // "AirStation情報"
    QWidget* TabSheet2 = nullptr; // "更新間隔"
    QWidget* TabSheet3 = nullptr; // "ﾛｸﾞ"
    QWidget* TabSheet4 = nullptr; // "その他"
    QLineEdit* edtUserID = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtIP = nullptr;
    TSpinEdit* edtTimer = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    TRadioGroup* rdgScreen = nullptr;
    QCheckBox* chkNotify = nullptr; // announce a changed line state
    QFrame* Panel1 = nullptr;
    QLabel* Label13 = nullptr; // "Tolvane Version 0.0.2   "

    // ToolBar1's separators and buttons, left to right, and ToolBar2's
    QAction* ExitButton = nullptr;
    QAction* SeparatorAfterExit = nullptr;
    QAction* TaskTrayButton = nullptr;
    QAction* SyudouButton = nullptr;
    QAction* SeparatorBeforeConnect = nullptr;
    QAction* ConnectButton = nullptr;
    QAction* DisconnectButton = nullptr;
    QAction* SeparatorAfterDisconnect = nullptr;
    QAction* HelpButton = nullptr;
    QAction* RemoveButton = nullptr;

    QMenu* PopupMenu1 = nullptr;
    TMenuItem* N1 = nullptr;     // "画面表示(&E)"
    TMenuItem* About1 = nullptr; // "ﾊﾞｰｼﾞｮﾝ情報(&A)"

    // MainMenu1 is the window's menu bar (built with the controls; About2 exists from the start)
    QMenu* S2 = nullptr; // "システム(&F)"
    TMenuItem* Exit2 = nullptr;
    QMenu* Show1 = nullptr; // "表示(&V)"
    TMenuItem* T1 = nullptr;
    TMenuItem* R1 = nullptr;
    TMenuItem* S3 = nullptr;
    QMenu* S1 = nullptr; // "回線(&K)"
    TMenuItem* C1 = nullptr;
    TMenuItem* D1 = nullptr;
    QMenu* Help2 = nullptr; // "ヘルプ(&H)"
    TMenuItem* Help3 = nullptr;
    TMenuItem* About2 = nullptr;

    // ActionList1
    QAction* actExit = nullptr;
    QAction* actTaskTray = nullptr;
    QAction* actSyudou = nullptr;
    QAction* actConnect = nullptr;
    QAction* actDisconnect = nullptr;
    QAction* actHelp = nullptr;
    QAction* actRemove = nullptr;
    QList<QAction*> ActionList1;
};

// The main window: a view of the line monitor and a source of its commands. Its values
// (fields, labels, log, toolbar places, mode) live in one TWindowModel and the line's state in
// the monitor; the controls only mirror them. They are built when the window is first shown or
// something needs them laid out: a program that starts in the tray and stays there never lays
// them out or loads a font for them.
//
// ImageList1 holds a state icon per state category (TStateImage), ImageList2 the commands'
// images (TCommandImage).
class TForm1 : public QMainWindow,
               private TForm1Controls,
               public TSettingsTarget,
               public TLineView,
               public THistoryLinkWindow,
               public TWatchLinkWindow,
               public TBusLinkWindow,
               public TInternetViewWindow {
    Q_OBJECT
public:
    explicit TForm1(TForm1Options options = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // Builds the controls and sets them from the model. Building them twice does nothing.
    void MakeControls();
    bool ControlsMade() const { return ControlsBuilt; }
    // The controls, for tests and the window's own files (null until built).
    const TForm1Controls& Controls() const { return *this; }
    const TWindowModel& WindowModel() const { return Model; }
    TLineMonitor& Monitor() const { return *LineMonitor; }
    QString StatusText() const;                           // lblStatus
    QString WarningText() const { return Model.Warning; } // lblWarning
    QString LogText() const { return Model.Log.Text(); }  // Memo1
    // The text that names the line's state in the tray tip and the connect's log line: the
    // state the last check read, or until one has, the caption start-up gave the window.
    QString CurrentStateText() const;

    TImageList1 ImageList1;
    TImageList2 ImageList2;

    // Main window state
    bool TrayIconShown = false;
    TNotifyIconData NotifyIconData;

    // Layout and log
    void AddLogLine(const QString& line);
    void Memo1Change();
    QString TimeStamp() const; // HH:MM:SS, the start of every log line

    // Tray residence
    void TrayAdd();
    void TrayDelete();
    void TrayUpdate();
    void GoToTray();
    void LeaveTray();
    // A notification from the tray icon; false (nothing shown) when the icon is not there.
    bool ShowTrayMessage(const QString& title, const QString& text) override;
    QString SettingsPath() const override {
        return Options.SettingsFile;
    } // the file the window reads and writes

    // Status display and request reactions: the commands go to the monitor, which tells the
    // window how each request goes (TLineView).
    void CheckStatus();
    void ConnectLine(TCommandOrigin origin = TCommandOrigin::User);
    void DisconnectLine(TCommandOrigin origin = TCommandOrigin::User);
    void NMHTTP1Success(int cmd);
    void NMHTTP1Failure(int cmd);
    // The taskbar text of the program; the window carries it as its icon text.
    QString ApplicationTitle() const { return Model.AppTitle; }

    // Window modes
    void ApplyWindowMode(bool toggle);
    int CompactHeight() const;
    int CompactWidth() const;

    // Commands, start-up and shutdown
    void FormCreate();
    bool FormClose(); // false when the settings could not be saved: the program goes on
    void actExitExecute();
    void actTaskTrayExecute();
    void actSyudouExecute();
    void actConnectExecute();
    void actDisconnectExecute();
    void actHelpExecute();
    void actRemoveExecute();
    void N1Click();
    void About1Click();
    void About2Click();
    void Timer1Timer();
    void edtTimerChange();
    // Ends the program through the shutdown sequence (SIGTERM, the session ending), whether
    // the settings can be saved or not: nobody is there to answer a box. A failed save is
    // written to standard error and makes the exit status 1.
    void Terminate();
    int ExitCode() const { return ExitStatus; }
    QString HelpFilePath() const;
    QPointer<THelpViewer> HelpViewer;
    QPointer<QMessageBox> AboutBox;

    // TSettingsTarget: sizes are outer sizes, the client area plus caption and frame.
    int WindowTop() const override;
    int WindowLeft() const override;
    int WindowHeight() const override;
    int WindowWidth() const override;
    void SetWindowTop(int top) override;
    void SetWindowLeft(int left) override;
    void SetWindowHeight(int height) override;
    void SetWindowWidth(int width) override;
    bool HasCompactSize() const override;
    // The values: read from the model; set into the model and mirrored into their controls.
    QString UserId() const override { return Model.UserId; }
    QString Password() const override { return Model.Password; }
    QString Ip() const override { return Model.Ip; }
    QString TimerText() const override { return Model.TimerText; }
    int Screen() const override { return Model.Screen; }
    bool NormalMode() const override { return Model.NormalScreen; }
    bool NotifyStateChange() const override { return Model.NotifyStateChange; }
    void SetUserId(const QString& text) override { Change(Model.UserId, text, TField::UserId); }
    void SetPassword(const QString& text) override { Change(Model.Password, text, TField::Password); }
    void SetIp(const QString& text) override { Change(Model.Ip, text, TField::Ip); }
    void SetTimerText(const QString& text) override;
    void SetScreen(int item) override;
    void SetNormalMode(bool normal) override { Model.NormalScreen = normal; }
    void SetNotifyStateChange(bool on) override { Change(Model.NotifyStateChange, on, TField::Notify); }
    QRect ToolBarRect(int toolBar) const override;
    bool ToolBarFloating(int toolBar) const override;
    void PlaceToolBar(int toolBar, const QRect& rect, bool floating) override;
    void ShowSettingsMessage(const QString& message) override;
    const TFeatureSettings* Features() const override { return &Model.Features; }
    void SetFeatures(const TFeatureSettings& features) override { Model.Features = features; }
    // The model's feature settings, read and set where the tests and the window need them.
    TFeatureSettings& FeatureSettings = Model.Features;

    // The standard error report: every error that no command catches ends here.
    void ReportError(const QString& message) override;

protected:
    bool event(QEvent* event) override; // the tray icon's callback message arrives here
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void setVisible(bool visible) override; // builds the controls before the first show
    void hideEvent(QHideEvent* event) override;

private:
    // TLineView: how the monitor's requests go.
    void RequestStarting(TLineRequest request) override;
    void RequestEnded(TLineRequest request, const TCheckOutcome& outcome) override;
    // THistoryLinkWindow, TWatchLinkWindow, TBusLinkWindow: what the links beside the window ask.
    void AddHistoryPage(QWidget* page, const QString& title) override;
    void TellHistoryProblem(const QString& message) override;
    QString RouterAddressText() const override { return Model.Ip; }
    void AddToOtherPage(std::function<void(QWidget* page)> build) override;
    bool InTray() const override { return TrayIconShown; }
    void AddStampedLogLine(const QString& text) override { AddLogLine(TimeStamp() + text); }
    void ManualUpdate() override { actSyudouExecute(); }
    void BringToFront() override;
    // TInternetViewWindow (form1_internet.cpp)
    void ShowInternet(const QString& line, const QString& tip, const QIcon& trayIcon) override;
    void AddSettingsPage(QWidget* page, const QString& title) override;
    void ShowInternetLine();
    void AddSettingsPages();

    // The values the controls show; each is mirrored by one control.
    enum class TField { UserId, Password, Ip, TimerText, Screen, Notify, Status, Warning, Log, ToolBars };
    TWindowModel Model;
    bool ControlsBuilt = false;
    bool Mirroring = false; // a control is being set from the model: its change is no edit
    // Sets the field's control from the model; nothing before the controls are built.
    void Mirror(TField field);
    // A value changes: in the model, then in its control.
    template <class T> void Change(T& value, const T& to, TField field) {
        value = to;
        Mirror(field);
    }
    // The one way back: the user (or anyone) changed the field's control.
    void Edited(TField field);
    void BindControls();
    // The line edit of the router page that shows the field, and the model's text for it.
    std::pair<QLineEdit*, QString*> RouterField(TField field);
    // The model takes the toolbars' places from the control bar.
    void TakeToolBarPlaces();
    // For what needs the controls laid out, from a const accessor: building them changes
    // none of the values the window holds.
    void NeedControls() const { const_cast<TForm1*>(this)->MakeControls(); }
    // A window mode waiting for the controls moves the toolbars once they are built; whoever
    // reads the toolbars' places has them built first.
    void SettleToolBars() const;
    static int ToolBarSlot(int toolBar) { return toolBar == 2 ? 1 : 0; }
    void KeepFramePlace();
    bool AskQuitUnsaved();
    void SetWarning(const QString& text) { Change(Model.Warning, text, TField::Warning); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    // The caption that names the line's state, as the window mode shows it.
    void ShowStateCaption();
    QString CaptionStateName() const;
    void ShowLog();
    void RemoveFirstLogLine();
    void CreateControls();
    void CreateToolBars(QWidget* central);
    void CreateStateBox(QWidget* central);
    void CreateRouterPage();
    void CreateIntervalPage();
    void CreateLogPage();
    void CreateOtherPage();
    void CreateVersionPanel(QWidget* central);
    void CreateActions();
    void AddMenuItems();   // the tray's menu and the items the window's handlers route
    void CreateMainMenu(); // the menu bar, built with the controls
    TMenuItem* MenuItemFor(QAction* action, const char* name);
    TMenuItem* PlainMenuItem(const QString& caption, const char* name);
    void ConnectHandlers();
    void FillNotifyIconData();
    void SetApplicationIcon(TLineCategory category);
    void CheckFailed();
    void FirstCheckEnded();
    void PostFailed();
    void EndRun();
    void WaitForTray();
    void TrayWaitTimer();
    void TrayHostChanged();
    QToolBar* ToolBarNo(int toolBar) const;

    // Runs a handler so that no exception leaves it for the event loop.
    template <class F> void Guarded(F&& handler) noexcept;

    TForm1Options Options;
    std::unique_ptr<TLineMonitor> OwnMonitor;
    TLineMonitor* LineMonitor = nullptr;
    std::unique_ptr<TControlStyle> ControlStyle; // made with the controls
    std::unique_ptr<TTrayLayer> OwnTray;
    TTrayLayer* Tray = nullptr;
    QTimer* TrayWait = nullptr;
    QString StartCaption; // the caption start-up gave the window, its state text until a check reads one
    QStringList SettingsMessages;  // from loading the settings: logged, the last shown again after the first
                                   // check starts
    QPointer<QWidget> HistoryPage; // the history's page, waiting for the controls until they are built
    QString HistoryTitle;
    std::vector<std::function<void(QWidget*)>> OtherPageParts;        // what the links add to "その他"
    std::vector<std::pair<QPointer<QWidget>, QString>> SettingsPages; // pages after "その他", until built
    // The internet's line in the state box and in the tray (all empty while probing is off).
    QString InternetLine;
    QString InternetTip;
    QIcon InternetTrayIcon;
    QLabel* Label3 = nullptr; // "インターネット ："
    QLabel* lblInternet = nullptr;
    bool FirstCheckPending = false;               // start-up's check has not come back yet
    std::optional<TLineCategory> AppIconCategory; // the category the window's icon shows
    bool Closing = false;
    bool Closed = false;
    int ExitStatus = 0;
};

template <class F> void TForm1::Guarded(F&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& error) {
        ReportError(QString::fromUtf8(error.what()));
    } catch (...) {
        ReportError(Text(TText::UnexpectedError));
    }
}

} // namespace tolvane
