#include "ui/form1.h"

#include "core/system_error.h"
#include "core/texts.h"
#include "text/qt_text.h"
#include "ui/control_bar.h"
#include "ui/controls.h"
#include "ui/window_style.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace tolvane {
namespace {

// A label given its font here is sized in it: sized first in another, it would keep that
// size, and measuring in the application's font loads a font file the window never draws with.
QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y, const QFont* font = nullptr) {
    auto* label = new QLabel(text, parent);
    if (font)
        label->setFont(*font);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, int x, int y, int width, const QString& hint) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(x, y, width, 20);
    edit->setToolTip(hint);
    return edit;
}

QAction* AddButton(QToolBar* bar, QAction* action) {
    auto* button = new QToolButton(bar);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(23, 22);
    QAction* holder = bar->addWidget(button);
    holder->setObjectName(action->objectName() + QStringLiteral("Button"));
    return holder;
}

QToolBar* MakeToolBar(const QString& caption, const char* name) {
    auto* bar = new QToolBar(caption);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(16, 16));
    return bar;
}

void SetTextColor(QWidget* control, QColor color) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, color);
    control->setPalette(palette);
}

} // namespace

TForm1::TForm1(TForm1Options options, QWidget* parent) : QMainWindow(parent), Options(std::move(options)) {
    if (Options.ExecutablePath.isEmpty())
        Options.ExecutablePath = QCoreApplication::applicationFilePath();
    if (Options.SettingsFile.isEmpty())
        Options.SettingsFile = SettingsFilePathFor(Options.ExecutablePath);
    if (!Options.Clock)
        Options.Clock = [] { return QTime::currentTime(); };
    if (!Options.Quit)
        Options.Quit = [this] { QCoreApplication::exit(ExitStatus); };
    if (Options.Monitor) {
        LineMonitor = Options.Monitor;
    } else {
        TLineMonitorOptions monitor;
        monitor.Link = Options.Http;
        OwnMonitor = std::make_unique<TLineMonitor>(monitor);
        LineMonitor = OwnMonitor.get();
    }
    LineMonitor->SetView(this);
    LineMonitor->SetCredentials([this] { return THeaderInfo{ToSjis(Model.UserId), ToSjis(Model.Password)}; });
    // Nothing reads the reply header file: the check goes on without it, and the log says why once.
    connect(LineMonitor, &TLineMonitor::HeaderFileFailed, this, [this](const QString& path, int error) {
        AddLogLine(TimeStamp() +
                   FromUtf8(Utf8With(TText::LogHeaderFile, path.toStdString(), SystemErrorJapanese(error))));
    });
    if (Options.Tray) {
        Tray = Options.Tray;
    } else {
        OwnTray = std::make_unique<TSystemTrayLayer>();
        Tray = OwnTray.get();
    }
    Model.AppTitle = QGuiApplication::applicationDisplayName();

    ImageList1 = StateIcons();
    ImageList2 = CommandImages();
    QApplication::setWindowIcon(ApplicationIcon());

    setObjectName(QStringLiteral("Form1"));
    SetCaption(Text(TText::DesignCaption));
    setFont(WindowFont());

    CreateActions();
    AddMenuItems();
    Tray->SetMenu(PopupMenu1);
    Tray->TrayChanged = [this] { Guarded([&] { TrayHostChanged(); }); };

    // The automatic checks start at a second, until start-up reads the interval.
    LineMonitor->SetPollingIntervalMs(1000);
    TrayWait = new QTimer(this);
    TrayWait->setInterval(3000);

    ConnectHandlers();

    SetWindowWidth(431);
    SetWindowHeight(333);
    SetWindowLeft(201);
    SetWindowTop(132);

    if (Options.RunFormCreate)
        FormCreate();
}

TForm1::~TForm1() {
    // Outcomes and tray events must find nothing to do from here on.
    Closed = true;
    LineMonitor->SetView(nullptr);
    LineMonitor->SetCredentials({});
    if (TrayWait)
        TrayWait->stop();
    if (Tray)
        Tray->TrayChanged = nullptr;
    // The controls go while the window is whole; what they report on the way is no edit.
    Mirroring = true;
    delete takeCentralWidget();
}

void TForm1::MakeControls() {
    if (ControlsBuilt)
        return;
    CreateMainMenu();
    CreateControls();
    ControlsBuilt = true;

    // The controls take the model's values in the order the settings are loaded; the
    // window mode comes last, as at start-up.
    for (TField field : {TField::UserId, TField::Password, TField::Ip, TField::TimerText, TField::Screen,
                         TField::Notify, TField::Status, TField::Warning, TField::Log, TField::ToolBars})
        Mirror(field);
    ControlBar1->SetFloatingVisible(isVisible());
    BindControls();

    // The caption has moved on since the mode was chosen (the checks set it); it stays.
    if (std::exchange(Model.ModePending, false)) {
        const QString caption = windowTitle();
        ApplyWindowMode(false);
        SetCaption(caption);
    }
    for (const auto& build : OtherPageParts)
        build(TabSheet4);
    AddSettingsPages();
    ShowInternetLine();
}

// The history's page goes after ﾛｸﾞ; until the pages are built it waits, hidden, with the window.
void TForm1::AddHistoryPage(QWidget* page, const QString& title) {
    HistoryPage = page;
    HistoryTitle = title;
    if (!ControlsBuilt) {
        page->setParent(this);
        page->hide();
        return;
    }
    PageControl1->insertTab(PageControl1->indexOf(TabSheet3) + 1, page, title);
}

void TForm1::AddToOtherPage(std::function<void(QWidget* page)> build) {
    if (ControlsBuilt)
        build(TabSheet4);
    OtherPageParts.push_back(std::move(build));
}

// Said as the settings' messages are: it may come before start-up's first check has cleared
// the message line.
void TForm1::TellHistoryProblem(const QString& message) {
    ShowSettingsMessage(message);
    AddLogLine(TimeStamp() + QLatin1Char(' ') + message);
}

void TForm1::setVisible(bool visible) {
    if (visible)
        MakeControls();
    QMainWindow::setVisible(visible);
}

// Top and Left are the frame's outer corner. A native window made while hidden (the tray menu
// or a box owned by the window makes one) and resized since would be placed by its client area
// at the next show, a frame's width and caption up and left of where it was; asking for the
// frame's place again, after the layout has settled the size and before the window is mapped,
// keeps it where it is.
void TForm1::KeepFramePlace() {
    QWindow* window = windowHandle();
    if (!window || !window->handle())
        return;
    // The size first: a hidden window's native size lags behind, and showing would set both
    // again by the client area.
    window->resize(size());
    window->setFramePosition(pos());
}

void TForm1::Mirror(TField field) {
    if (!ControlsBuilt)
        return;
    const QScopedValueRollback mirroring(Mirroring, true);
    switch (field) {
    case TField::UserId:
    case TField::Password:
    case TField::Ip: {
        const auto [edit, text] = RouterField(field);
        edit->setText(*text);
        break;
    }
    case TField::TimerText:
        edtTimer->SetText(Model.TimerText);
        break;
    case TField::Status:
        lblStatus->setText(StatusText());
        lblStatus->adjustSize();
        break;
    case TField::Screen:
        rdgScreen->SetItemIndex(Model.Screen);
        break;
    case TField::Log:
        ShowLog();
        break;
    case TField::Notify:
        chkNotify->setChecked(Model.NotifyStateChange);
        break;
    case TField::ToolBars:
        // Only places given from outside; the others are where the control bar put them.
        for (int toolBar = 1; toolBar <= 2; ++toolBar) {
            const TToolBarPlace& place = Model.ToolBars[static_cast<std::size_t>(ToolBarSlot(toolBar))];
            if (!place.Placed)
                continue;
            if (place.Floating)
                ControlBar1->Float(ToolBarNo(toolBar), place.Rect);
            else
                ControlBar1->Dock(ToolBarNo(toolBar), place.Rect);
        }
        // The control bar may have moved them to make room.
        TakeToolBarPlaces();
        break;
    case TField::Warning:
        lblWarning->setText(Model.Warning);
        break;
    }
}

std::pair<QLineEdit*, QString*> TForm1::RouterField(TField field) {
    switch (field) {
    case TField::UserId:
        return {edtUserID, &Model.UserId};
    case TField::Password:
        return {edtPassword, &Model.Password};
    default:
        return {edtIP, &Model.Ip};
    }
}

void TForm1::Edited(TField field) {
    if (Mirroring)
        return;
    switch (field) {
    case TField::UserId:
    case TField::Password:
    case TField::Ip: {
        const auto [edit, text] = RouterField(field);
        *text = edit->text();
        break;
    }
    case TField::TimerText:
        Model.TimerText = edtTimer->Text();
        edtTimerChange();
        break;
    case TField::Screen:
        Model.Screen = rdgScreen->ItemIndex();
        break;
    case TField::Notify:
        Model.NotifyStateChange = chkNotify->isChecked();
        break;
    case TField::Log:
        Memo1Change();
        break;
    case TField::Status:
    case TField::Warning:
        break; // labels: the user does not edit them
    case TField::ToolBars:
        TakeToolBarPlaces();
        break;
    }
}

void TForm1::BindControls() {
    const auto bind = [this](auto* control, auto signal, TField field) {
        connect(control, signal, this, [this, field] { Guarded([&] { Edited(field); }); });
    };
    bind(edtUserID, &QLineEdit::textChanged, TField::UserId);
    bind(edtPassword, &QLineEdit::textChanged, TField::Password);
    bind(edtIP, &QLineEdit::textChanged, TField::Ip);
    bind(edtTimer, &TSpinEdit::TextChanged, TField::TimerText);
    bind(rdgScreen, &TRadioGroup::ItemIndexChanged, TField::Screen);
    bind(chkNotify, &QCheckBox::toggled, TField::Notify);
    bind(Memo1, &QPlainTextEdit::textChanged, TField::Log);
    // The toolbars move without their values being set: dragged, floated, docked, arranged.
    connect(ControlBar1, &TControlBar::ToolBarsMoved, this, [this] { Edited(TField::ToolBars); });
}

void TForm1::TakeToolBarPlaces() {
    for (int toolBar = 1; toolBar <= 2; ++toolBar)
        Model.ToolBars[static_cast<std::size_t>(ToolBarSlot(toolBar))] = {
            ControlBar1->ToolBarRect(ToolBarNo(toolBar)), ControlBar1->IsFloating(ToolBarNo(toolBar)), false};
}

void TForm1::CreateActions() {
    struct TActionRow {
        QAction** Field;
        const char* Name;
        const char* Caption;
        const char* Hint;
        TCommandImage Image;
    };
    const TActionRow rows[] = {
        {&actExit, "actExit", "終了(&X)", "ﾌﾟﾛｸﾞﾗﾑを終了します。", kImageExit},
        {&actTaskTray, "actTaskTray", "ﾀｽｸﾄﾚｲ(&T)", "ﾀｽｸﾄﾚｲに格納します。", kImageToTray},
        {&actSyudou, "actSyudou", "手動更新(&S)", "状態を手動で更新します。", kImageManual},
        {&actConnect, "actConnect", "接続(&C)", "接続先に接続します。", kImageConnect},
        {&actDisconnect, "actDisconnect", "切断(&D)", "切断します。", kImageDisconnect},
        {&actHelp, "actHelp", "ﾍﾙﾌﾟ(&P)", "ヘルプを表示します。", kImageHelp},
        {&actRemove, "actRemove", "ｻｲｽﾞ変更(&R)", "通常画面と小さな画面を切り替えます。", kImageResize},
    };
    for (const TActionRow& row : rows) {
        auto* action = new QAction(QString::fromUtf8(row.Caption), this);
        action->setObjectName(QString::fromLatin1(row.Name));
        action->setToolTip(QString::fromUtf8(row.Hint));
        action->setStatusTip(QString::fromUtf8(row.Hint));
        action->setIcon(ImageList2[static_cast<std::size_t>(row.Image)]);
        action->setProperty("imageIndex", row.Image);
        *row.Field = action;
        ActionList1.append(action);
    }
}

// The window: the toolbars, the state box, the pages and the version panel, top to bottom.
void TForm1::CreateControls() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    CreateToolBars(central);
    column->addWidget(ControlBar1);
    CreateStateBox(central);
    column->addWidget(GroupBox1);

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The pages are made inside the page control, so that their labels are sized in the
    // window's font and not in the application's.
    CreateRouterPage();
    CreateIntervalPage();
    CreateLogPage();
    if (HistoryPage)
        PageControl1->addTab(HistoryPage, HistoryTitle);
    CreateOtherPage();
    PageControl1->setCurrentWidget(TabSheet4);
    column->addWidget(PageControl1, 1);

    CreateVersionPanel(central);
    column->addWidget(Panel1);
}

void TForm1::CreateToolBars(QWidget* central) {
    ControlBar1 = new TControlBar(central);
    ControlBar1->setObjectName(QStringLiteral("ControlBar1"));
    ToolBar1 = MakeToolBar(QStringLiteral("標準"), "ToolBar1");
    ExitButton = AddButton(ToolBar1, actExit);
    SeparatorAfterExit = ToolBar1->addSeparator();
    TaskTrayButton = AddButton(ToolBar1, actTaskTray);
    SyudouButton = AddButton(ToolBar1, actSyudou);
    SeparatorBeforeConnect = ToolBar1->addSeparator();
    ConnectButton = AddButton(ToolBar1, actConnect);
    DisconnectButton = AddButton(ToolBar1, actDisconnect);
    SeparatorAfterDisconnect = ToolBar1->addSeparator();
    HelpButton = AddButton(ToolBar1, actHelp);
    ToolBar2 = MakeToolBar(QStringLiteral("ｻｲｽﾞ変更"), "ToolBar2");
    ToolBar2->addSeparator();
    RemoveButton = AddButton(ToolBar2, actRemove);
    ToolBar2->addSeparator();
    // Flat toolbars, group boxes with the caption on the frame line, and a narrow password
    // mask: drawn by a style of the window's own rather than by style sheets, which would
    // load the style sheet engine and its parser for these few rules.
    ControlStyle = std::make_unique<TControlStyle>();
    ControlStyle->Apply(ToolBar1);
    ControlStyle->Apply(ToolBar2);
    ControlBar1->AddToolBar(ToolBar1, kToolBar1Home);
    ControlBar1->AddToolBar(ToolBar2, kToolBar2Home);
}

void TForm1::CreateStateBox(QWidget* central) {
    GroupBox1 = new QGroupBox(QStringLiteral("状態"), central);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(63);
    ControlStyle->Apply(GroupBox1);
    // The box's controls are given the window's font explicitly, whatever font the application
    // has.
    const QFont windowFont = font();
    // The state line is bold: drawn thickened in the window's face at 16 px, so that no bold
    // font file is loaded for it.
    QFont statusFont = windowFont;
    statusFont.setPixelSize(16);
    Label1 = AddLabel(GroupBox1, QStringLiteral("AirStationの状態 ："), 24, 16, &windowFont);
    lblStatus = new TEmboldenedLabel(QStringLiteral("Status"), GroupBox1);
    lblStatus->setFont(statusFont);
    lblStatus->move(130, 14);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    SetTextColor(lblStatus, QColor(0x00, 0x00, 0xff));
    lblStatus->setMinimumWidth(280);
    lblStatus->adjustSize();
    Label2 = AddLabel(GroupBox1, QStringLiteral("ﾌﾟﾛｸﾞﾗﾑﾒｯｾｰｼﾞ   ："), 24, 37, &windowFont);
    lblWarning = AddLabel(GroupBox1, QStringLiteral("Warning"), 129, 37, &windowFont);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setMinimumWidth(280);
    lblWarning->adjustSize();
}

// "AirStation情報"
void TForm1::CreateRouterPage() {
    const QFont windowFont = font();
    TabSheet1 = new QWidget(PageControl1);
    auto* userLabel = AddLabel(TabSheet1, QStringLiteral("ﾕｰｻﾞｰID(&U)"), 8, 16);
    auto* passwordLabel = AddLabel(TabSheet1, QStringLiteral("ﾊﾟｽﾜｰﾄﾞ(&P)"), 8, 40);
    auto* ipLabel = AddLabel(TabSheet1, QStringLiteral("IPｱﾄﾞﾚｽ(&I)"), 8, 64);
    for (int y : {16, 40, 64})
        AddLabel(TabSheet1, QStringLiteral("："), 80, y);
    edtUserID = AddEdit(TabSheet1, "edtUserID", 96, 12, 97,
                        QStringLiteral("AirConnectionの管理ﾕｰｻﾞ名です。通常はrootです。"));
    edtPassword = AddEdit(TabSheet1, "edtPassword", 96, 36, 97,
                          QStringLiteral("AirConnentionの管理ﾕｰｻﾞのﾊﾟｽﾜｰﾄﾞです。1文字以上必要です。"));
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setFont(windowFont);
    ControlStyle->Apply(edtPassword); // one '*' per character typed
    edtIP = AddEdit(TabSheet1, "edtIP", 96, 60, 121, QStringLiteral("AirConnectionのIPｱﾄﾞﾚｽです。"));
    userLabel->setBuddy(edtUserID);
    passwordLabel->setBuddy(edtPassword);
    ipLabel->setBuddy(edtIP);
    PageControl1->addTab(TabSheet1, QStringLiteral("AirStation情報"));
}

// "更新間隔"
void TForm1::CreateIntervalPage() {
    TabSheet2 = new QWidget(PageControl1);
    auto* timerLabel = AddLabel(TabSheet2, QStringLiteral("情報の更新間隔(&T)"), 8, 16);
    AddLabel(TabSheet2, QStringLiteral("："), 120, 16);
    edtTimer = new TSpinEdit(TabSheet2);
    edtTimer->setObjectName(QStringLiteral("edtTimer"));
    edtTimer->setRange(0, 3600);
    edtTimer->setSingleStep(1);
    edtTimer->setGeometry(136, 12, 57, 21);
    edtTimer->setToolTip(QStringLiteral("状態を更新する間隔です。0にすると自動更新しません。"));
    timerLabel->setBuddy(edtTimer);
    AddLabel(TabSheet2, QStringLiteral("秒"), 200, 16);
    AddLabel(TabSheet2, QStringLiteral("（０にすると自動更新しない。）"), 72, 40);
    PageControl1->addTab(TabSheet2, QStringLiteral("更新間隔"));
}

// "ﾛｸﾞ"
void TForm1::CreateLogPage() {
    TabSheet3 = new QWidget(PageControl1);
    auto* logLayout = new QVBoxLayout(TabSheet3);
    logLayout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(TabSheet3);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logLayout->addWidget(Memo1);
    PageControl1->addTab(TabSheet3, QStringLiteral("ﾛｸﾞ"));
}

// "その他"
void TForm1::CreateOtherPage() {
    const QFont windowFont = font();
    TabSheet4 = new QWidget(PageControl1);
    rdgScreen = new TRadioGroup(QStringLiteral("初期画面"),
                                {QStringLiteral("ﾀｽｸﾄﾚｲ(&R)"), QStringLiteral("通常画面(&G)")}, TabSheet4);
    rdgScreen->setObjectName(QStringLiteral("rdgScreen"));
    rdgScreen->setGeometry(8, 8, 145, 57);
    ControlStyle->Apply(rdgScreen);
    rdgScreen->setFont(windowFont);
    for (QWidget* item : rdgScreen->findChildren<QWidget*>())
        item->setFont(windowFont);
    chkNotify = new QCheckBox(Text(TText::NotifyCheckBox), TabSheet4);
    chkNotify->setObjectName(QStringLiteral("chkNotify"));
    chkNotify->setToolTip(Text(TText::TipNotify));
    chkNotify->move(8, 72);
    chkNotify->adjustSize();
    PageControl1->addTab(TabSheet4, QStringLiteral("その他"));
}

void TForm1::CreateVersionPanel(QWidget* central) {
    Panel1 = new QFrame(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setFixedHeight(15);
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(1, 0, 1, 0);
    Label13 = new QLabel(QStringLiteral("Tolvane Version 0.0.2   "), Panel1);
    Label13->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont panelFont = Label13->font();
    panelFont.setItalic(true);
    Label13->setFont(panelFont);
    SetTextColor(Label13, QColor(0x80, 0x00, 0x00));
    panelLayout->addWidget(Label13);
}

void TForm1::AddMenuItems() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PlainMenuItem(QStringLiteral("画面表示(&E)"), "N1");
    About1 = PlainMenuItem(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)"), "About1");
    PopupMenu1->addAction(N1);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(MenuItemFor(actConnect, "PopupConnect"));
    PopupMenu1->addAction(MenuItemFor(actDisconnect, "PopupDisconnect"));
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(MenuItemFor(actHelp, "PopupHelp"));
    PopupMenu1->addAction(About1);
    PopupMenu1->addAction(MenuItemFor(actExit, "PopupExit"));
    // The window's menu bar is built with the other controls.
    About2 = PlainMenuItem(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)..."), "About2");
}

TMenuItem* TForm1::MenuItemFor(QAction* action, const char* name) {
    auto* entry = new TMenuItem(action, this);
    entry->setObjectName(QString::fromLatin1(name));
    return entry;
}

TMenuItem* TForm1::PlainMenuItem(const QString& caption, const char* name) {
    auto* entry = new TMenuItem(nullptr, this);
    entry->setText(caption);
    entry->setObjectName(QString::fromLatin1(name));
    return entry;
}

void TForm1::CreateMainMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    S2 = bar->addMenu(QStringLiteral("システム(&F)"));
    S2->setObjectName(QStringLiteral("S2"));
    Exit2 = MenuItemFor(actExit, "Exit2");
    S2->addAction(Exit2);
    Show1 = bar->addMenu(QStringLiteral("表示(&V)"));
    Show1->setObjectName(QStringLiteral("Show1"));
    T1 = MenuItemFor(actTaskTray, "T1");
    R1 = MenuItemFor(actRemove, "R1");
    S3 = MenuItemFor(actSyudou, "S3");
    Show1->addActions({T1, R1, S3});
    S1 = bar->addMenu(QStringLiteral("回線(&K)"));
    S1->setObjectName(QStringLiteral("S1"));
    C1 = MenuItemFor(actConnect, "C1");
    D1 = MenuItemFor(actDisconnect, "D1");
    S1->addActions({C1, D1});
    Help2 = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    Help2->setObjectName(QStringLiteral("Help2"));
    Help3 = MenuItemFor(actHelp, "Help3");
    Help2->addActions({Help3, About2});
}

} // namespace tolvane
