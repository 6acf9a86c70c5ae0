#include "ui_fixture.h"

#include "core/texts.h"
#include "history/history_store.h"
#include "text/qt_text.h"
#include "ui/history_link.h"
#include "ui/history_page.h"
#include "ui/internet_view.h"
#include "ui/watch_link.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontInfo>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTest>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <QtMath>

#include <functional>
#include <map>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// What a control shows: the rectangle its text (or, for a field, a bar or a box, the control
// itself) takes, in the control's coordinates. Two siblings' rectangles must not meet, and
// each must stay inside every widget that holds it.
struct TShown {
    QWidget* Control;
    QRect Box;
    QString What;
};

QString Name(const QWidget* control, const QString& text = {}) {
    QString name = control->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(control->metaObject()->className());
    return text.isEmpty() ? name : name + QStringLiteral(" \"") + text + QStringLiteral("\"");
}

QString Caption(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* box = qobject_cast<const QGroupBox*>(control))
        return box->title();
    return {};
}

QString WithoutMnemonics(const QString& text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

QString Show(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// One line of text drawn into room as Qt draws it: as wide as its advance across, and as
// tall as its glyphs' ink (a line box taller than its control is harmless while the glyphs
// are whole; the window's 12 pixel CJK font has a line box of 17 or 18).
QRect LineBox(const QFont& font, const QString& text, const QRect& room, Qt::Alignment alignment) {
    const QString plain = WithoutMnemonics(text);
    QTextLayout layout(plain, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const QSize size(qCeil(line.naturalTextWidth()), qCeil(line.height()));
    const QRect placed = QStyle::alignedRect(Qt::LeftToRight, alignment, size, room);
    const QRect ink = QFontMetrics(font).tightBoundingRect(plain); // from the baseline
    return QRect(placed.left(), placed.top() + qRound(line.ascent()) + ink.top(), size.width(), ink.height());
}

// Where a line edit draws its text: inside its frame and text margins, less the two pixels
// it keeps free on each side.
QRect FieldRoom(QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    room = room.marginsRemoved(edit->textMargins());
    constexpr int kSideMargin = 2;
    return room.adjusted(kSideMargin, 0, -kSideMargin, 0);
}

class TWalk {
public:
    explicit TWalk(QWidget* window) : Window(window), WindowFamily(QFontInfo(window->font()).family()) {}

    QStringList Problems;
    QStringList Inspected; // object names of the controls looked at

    // The window's problems as it stands once pending events are done, and each control named in
    // among that the walk did not meet.
    static QStringList ProblemsOf(QWidget* window, const QStringList& among) {
        QCoreApplication::processEvents();
        TWalk walker(window);
        walker.Run();
        for (const QString& name : among) {
            if (!walker.Inspected.contains(name))
                walker.Problems << QStringLiteral("the walk did not meet ") + name;
        }
        return walker.Problems;
    }

    void Run() {
        for (QWidget* control : Window->findChildren<QWidget*>()) {
            if (control->isVisible() && control->window() == Window)
                Inspect(control);
        }
        Overlaps();
    }

private:
    void Inspect(QWidget* control) {
        if (auto* label = qobject_cast<QLabel*>(control)) {
            InspectLabel(label);
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
            InspectSpinBox(spin);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()))
                return; // the spin box's own
            InspectField(edit);
        } else if (auto* tool = qobject_cast<QToolButton*>(control)) {
            if (!InspectToolButton(tool))
                return; // a picture only
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            InspectButton(button);
        } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
            InspectGroupBox(box);
        } else if (auto* tabs = qobject_cast<QTabBar*>(control)) {
            InspectTabBar(tabs);
        } else if (auto* menu = qobject_cast<QMenuBar*>(control)) {
            InspectMenuBar(menu);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            InspectComboBox(combo);
        } else if (auto* chart = qobject_cast<TTimelineChart*>(control)) {
            Add(chart, chart->rect(), Name(chart));
            Inspected << chart->objectName();
            return;
        } else if (auto* latency = qobject_cast<TLatencyChart*>(control)) {
            Add(latency, latency->rect(), Name(latency));
            Inspected << latency->objectName();
            return;
        } else if (qobject_cast<QToolBar*>(control)) {
            Add(control, control->rect(), Name(control));
            Inspected << control->objectName();
            return;
        } else {
            return;
        }
        Inspected << control->objectName();
        const QString family = QFontInfo(control->font()).family();
        if (family != WindowFamily)
            Problems << QStringLiteral("%1 is drawn in %2, not in the window's %3")
                            .arg(Name(control, Caption(control)), family, WindowFamily);
    }

    // A text inside the room its control gives it, and inside whatever holds the control.
    void Fit(QWidget* control, const QString& what, const QRect& text, const QRect& room) {
        if (text.left() < room.left() || text.right() > room.right())
            Problems << QStringLiteral("%1 is wider than its control: text %2, room %3")
                            .arg(what, Show(text), Show(room));
        else if (text.top() < room.top() || text.bottom() > room.bottom())
            Problems << QStringLiteral("%1 is cut off above or below: text %2, room %3")
                            .arg(what, Show(text), Show(room));
        Visible(control, what, text);
    }

    // Each widget clips what it holds; the innermost one that cuts the rectangle is named.
    void Visible(QWidget* control, const QString& what, const QRect& rect) {
        const QRect inWindow(control->mapTo(Window, rect.topLeft()), rect.size());
        for (QWidget* holder = control->parentWidget(); holder; holder = holder->parentWidget()) {
            const QRect held(holder == Window ? QPoint() : holder->mapTo(Window, QPoint()), holder->size());
            if (!held.contains(inWindow)) {
                Problems << QStringLiteral("%1 runs out of %2: %3 in the window, %2 is %4")
                                .arg(what, Name(holder), Show(inWindow), Show(held));
                return;
            }
            if (holder == Window)
                return;
        }
    }

    void Add(QWidget* control, const QRect& box, const QString& what) {
        Shown.push_back({control, box, what});
        Visible(control, what, box);
    }

    void InspectLabel(QLabel* label) {
        if (label->text().isEmpty())
            return;
        const int margin = label->margin();
        const QRect room = label->contentsRect().marginsRemoved(QMargins(margin, margin, margin, margin));
        const QRect text = LineBox(label->font(), label->text(), room, label->alignment());
        const QString what = Name(label, label->text());
        Fit(label, what, text, room);
        Add(label, text, what);
    }

    // The line edit scrolls its text once text and cursor do not fit side by side.
    void FitFieldText(QWidget* field, QLineEdit* edit, const QString& text) {
        if (text.isEmpty())
            return;
        QRect room = FieldRoom(edit);
        room.translate(edit->mapTo(field, QPoint()));
        QRect box = LineBox(edit->font(), text, room, edit->alignment());
        box.setWidth(box.width() + 1);
        Fit(field, Name(field, text), box, room);
    }

    void InspectField(QLineEdit* edit) {
        FitFieldText(edit, edit, edit->displayText());
        Add(edit, edit->rect(), Name(edit, edit->displayText()));
    }

    // Every value the field takes must be readable, the widest included.
    void InspectSpinBox(QAbstractSpinBox* spin) {
        QLineEdit* edit = spin->findChild<QLineEdit*>();
        FitFieldText(spin, edit, spin->text());
        if (auto* numbers = qobject_cast<QSpinBox*>(spin)) {
            for (int value : {numbers->minimum(), numbers->maximum()})
                FitFieldText(spin, edit, numbers->prefix() + QString::number(value) + numbers->suffix());
        }
        Add(spin, spin->rect(), Name(spin, spin->text()));
    }

    // The text goes into the room the style leaves beside the indicator (or inside the frame).
    void InspectButton(QAbstractButton* button) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        QStyle::SubElement indicator = QStyle::SE_PushButtonContents;
        Qt::Alignment alignment = Qt::AlignCenter;
        if (qobject_cast<QRadioButton*>(button)) {
            contents = QStyle::SE_RadioButtonContents;
            indicator = QStyle::SE_RadioButtonIndicator;
            alignment = Qt::AlignLeft | Qt::AlignVCenter;
        } else if (qobject_cast<QCheckBox*>(button)) {
            contents = QStyle::SE_CheckBoxContents;
            indicator = QStyle::SE_CheckBoxIndicator;
            alignment = Qt::AlignLeft | Qt::AlignVCenter;
        }
        const QRect room = button->style()->subElementRect(contents, &option, button) & button->rect();
        const QRect text = LineBox(button->font(), button->text(), room, alignment);
        const QString what = Name(button, button->text());
        Fit(button, what, text, room);
        Add(button, text | (button->style()->subElementRect(indicator, &option, button) & button->rect()),
            what);
    }

    // Whether the button shows a text.
    bool InspectToolButton(QToolButton* button) {
        if (qobject_cast<QTabBar*>(button->parentWidget())) {
            Problems << QStringLiteral("the tabs of %1 do not all fit: it shows its scroll buttons")
                            .arg(Name(button->parentWidget()->parentWidget()));
        } else if (button->objectName() == QStringLiteral("qt_toolbar_ext_button")) {
            Problems << QStringLiteral("%1 hides buttons behind its extension button")
                            .arg(Name(button->parentWidget()));
        } else if (button->toolButtonStyle() != Qt::ToolButtonIconOnly && !button->text().isEmpty()) {
            InspectButton(button);
            return true;
        } else if (button->iconSize().width() > button->width() ||
                   button->iconSize().height() > button->height()) {
            Problems << QStringLiteral("the picture of %1 is larger than the button").arg(Name(button));
        }
        Add(button, button->rect(), Name(button));
        return false;
    }

    void InspectGroupBox(QGroupBox* box) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.midLineWidth = 0;
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const QString what = Name(box, box->title());
        Fit(box, what, LineBox(box->font(), box->title(), title, Qt::AlignLeft | Qt::AlignVCenter),
            box->rect());
        Add(box, box->rect(), what);
    }

    void InspectTabBar(QTabBar* tabs) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            const QRect tab = tabs->tabRect(i);
            const QString what = Name(tabs, tabs->tabText(i));
            Fit(tabs, what, LineBox(tabs->font(), tabs->tabText(i), tab, Qt::AlignCenter), tab);
            Fit(tabs, what, tab, tabs->rect());
        }
        Add(tabs, tabs->rect(), Name(tabs));
    }

    // Every choice must be readable in the closed box, the widest included.
    void InspectComboBox(QComboBox* combo) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect room =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i)
            Fit(combo, Name(combo, combo->itemText(i)),
                LineBox(combo->font(), combo->itemText(i), room, Qt::AlignLeft | Qt::AlignVCenter), room);
        Add(combo, combo->rect(), Name(combo, combo->currentText()));
    }

    void InspectMenuBar(QMenuBar* menu) {
        for (QAction* action : menu->actions()) {
            if (!action->isVisible())
                continue;
            const QRect item = menu->actionGeometry(action);
            const QString what = Name(menu, action->text());
            if (item.isEmpty())
                Problems << QStringLiteral("%1 has no room in the menu bar").arg(what);
            else
                Fit(menu, what, LineBox(menu->font(), action->text(), item, Qt::AlignCenter), item);
        }
        Add(menu, menu->rect(), Name(menu));
    }

    void Overlaps() {
        std::map<QWidget*, std::vector<const TShown*>> siblings;
        for (const TShown& shown : Shown)
            siblings[shown.Control->parentWidget()].push_back(&shown);
        for (const auto& [parent, group] : siblings) {
            for (std::size_t i = 0; i < group.size(); ++i) {
                for (std::size_t j = i + 1; j < group.size(); ++j) {
                    const QRect a = group[i]->Box.translated(group[i]->Control->pos());
                    const QRect b = group[j]->Box.translated(group[j]->Control->pos());
                    if (a.intersects(b))
                        Problems << QStringLiteral("%1 at %2 and %3 at %4 overlap in %5")
                                        .arg(group[i]->What, Show(a), group[j]->What, Show(b), Name(parent));
                }
            }
        }
    }

    QWidget* Window;
    QString WindowFamily;
    std::vector<TShown> Shown;
};

} // namespace

class TLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // The walk means something only with the fonts the program uses on this system.
    void initTestCase() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        const QFontInfo used(form.font());
        QVERIFY2(used.family().startsWith(QStringLiteral("Noto Sans CJK")), qPrintable(used.family()));
        QCOMPARE(used.pixelSize(), 12);
        QVERIFY(QFontMetrics(form.font()).inFontUcs4(U'状'));
    }

    // The looks the window gives a few controls of its own: the narrow password mask, and the
    // coloured labels, the state line thickened to bold in the window's face.
    void controlsLookAsDesigned() {
        TFormFixture fixture;
        TForm1& form = fixture.Create();
        form.MakeControls();
        form.Controls().edtPassword->setText(QStringLiteral("pw12"));
        QCOMPARE(form.Controls().edtPassword->displayText(), QStringLiteral("****"));

        // Ink: pixels clearly darker than the background, and their colour's share.
        const auto ink = [](QWidget* control, const QColor& expected, int* inked) {
            const QImage image = control->grab().toImage();
            const QColor background = control->palette().color(QPalette::Window);
            int count = 0;
            int near = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (qAbs(pixel.lightness() - background.lightness()) < 96)
                        continue;
                    ++count;
                    // Blended with the background, ink keeps the hue of its colour: the
                    // channel that leads in the colour leads in the pixel.
                    const auto lead = [](const QColor& c) {
                        const int r = c.red(), g = c.green(), b = c.blue();
                        return r > qMax(g, b) + 24   ? 0
                               : g > qMax(r, b) + 24 ? 1
                               : b > qMax(r, g) + 24 ? 2
                                                     : -1;
                    };
                    if (lead(pixel) == lead(expected))
                        ++near;
                }
            }
            *inked = count;
            return count > 0 && near * 10 >= count * 9;
        };
        int statusInk = 0;
        int versionInk = 0;
        form.Controls().actSyudou->trigger();
        fixture.Http.Succeed(StatusPage("未通信"));
        QCOMPARE(form.StatusText(), QStringLiteral("未通信"));
        QVERIFY(ink(form.Controls().lblStatus, QColor(0x00, 0x00, 0xff), &statusInk));
        QVERIFY(ink(form.Controls().Label13, QColor(0x80, 0x00, 0x00), &versionInk));

        // The same text, drawn plain in the same face and size: the state line has clearly more ink.
        QLabel plain(QStringLiteral("未通信"));
        plain.setFont(form.Controls().lblStatus->font());
        plain.setPalette(form.Controls().lblStatus->palette());
        plain.adjustSize();
        int plainInk = 0;
        QVERIFY(ink(&plain, QColor(0x00, 0x00, 0xff), &plainInk));
        QVERIFY2(statusInk * 10 >= plainInk * 12,
                 qPrintable(QStringLiteral("%1 vs %2").arg(statusInk).arg(plainInk)));
        QVERIFY(form.Controls().lblStatus->width() >= plain.width());
    }

    void textsFit_data() {
        QTest::addColumn<bool>("normal");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("among"); // some of the controls the walk must meet
        const QStringList box{QStringLiteral("GroupBox1"), QStringLiteral("lblStatus"),
                              QStringLiteral("lblWarning"), QStringLiteral("MainMenu1")};
        QTest::newRow("normal, page 1")
            << true << 0
            << box + QStringList{QStringLiteral("edtUserID"), QStringLiteral("edtPassword"),
                                 QStringLiteral("edtIP")};
        QTest::newRow("normal, page 2") << true << 1 << box + QStringList{QStringLiteral("edtTimer")};
        QTest::newRow("normal, page 3") << true << 2 << box;
        QTest::newRow("normal, history page") << true << 3 << box;
        QTest::newRow("normal, page 5")
            << true << 4
            << box + QStringList{QStringLiteral("rdgScreen"),        QStringLiteral("chkNotify"),
                                 QStringLiteral("chkWatchdog"),      QStringLiteral("edtWatchdogSeconds"),
                                 QStringLiteral("chkNotifyAddress"), QStringLiteral("edtHook"),
                                 QStringLiteral("lblHookProblem")};
        QTest::newRow("compact") << false << -1
                                 << QStringList{QStringLiteral("ToolBar1"), QStringLiteral("ToolBar2")};
    }

    // Every visible label, button, field, tab and menu of the shown window, with each text
    // that the state box can hold.
    void textsFit() {
        QFETCH(bool, normal);
        QFETCH(int, page);
        QFETCH(QStringList, among);
        TFormFixture fixture;
        fixture.WriteSettings(
            "[Settings]\r\nScreen=1\r\nUserID=administrator\r\nIP=192.168.100.100\r\nTimer=3600\r\n"
            // A hook the page says it would refuse, under its field.
            "[Hooks]\r\nOnChange=/home/someone-else/bin/line-changed\r\n");
        TForm1& form = fixture.Create();
        TWatchLink watch(form.Monitor(), form); // its options join the その他 page, as in the program
        fixture.Http.Succeed(StatusPage("通信中"));
        form.Controls().edtPassword->setText(QStringLiteral("password"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (!normal)
            form.Controls().actRemove->trigger();
        QCOMPARE(form.WindowModel().NormalScreen, normal);
        if (page >= 0)
            form.Controls().PageControl1->setCurrentIndex(page);

        // Each fault once, with the first situation that shows it.
        QStringList problems;
        QHash<QString, QString> seen;
        const auto walk = [&](const QString& situation) {
            for (const QString& problem : TWalk::ProblemsOf(&form, among)) {
                if (!seen.contains(problem)) {
                    problems << problem;
                    seen.insert(problem, situation);
                }
            }
        };
        walk(QStringLiteral("after start-up"));
        // Each message of the state box, as the commands and their outcomes leave it.
        TFakeHttp& http = fixture.Http;
        const std::function<void()> messages[] = {
            [&] { form.Controls().actSyudou->trigger(), http.Error(); },
            [&] { form.Controls().actSyudou->trigger(), http.Fail(); },
            [&] { form.Controls().actDisconnect->trigger(), http.Succeed(); },
            [&] { form.Controls().actDisconnect->trigger(), http.Fail(); },
            [&] { form.Controls().actDisconnect->trigger(), http.Error(); },
            [&] { fixture.Tray.Available = false, form.Controls().actTaskTray->trigger(); },
        };
        QStringList shown;
        for (const auto& message : messages) {
            message();
            shown << form.WarningText();
            walk(form.WarningText());
        }
        QCOMPARE(shown, QStringList({Text(TText::MsgCheckFailed), Text(TText::MsgGetFailure),
                                     Text(TText::MsgPostSuccess), Text(TText::MsgPostFailure),
                                     Text(TText::MsgTimeout), Text(TText::NoTray)}));
        for (TText state : {TText::State1, TText::State2, TText::State3, TText::State4, TText::State5,
                            TText::State6, TText::State7, TText::UnknownState}) {
            form.Controls().actSyudou->trigger();
            http.Succeed(StatusPage(std::string(Utf8(state))));
            QCOMPARE(form.StatusText(), Text(state));
            walk(form.StatusText());
        }
        for (const QString& problem : problems)
            qInfo().noquote() << seen.value(problem) + QStringLiteral(": ") + problem;
        QVERIFY2(problems.isEmpty(),
                 qPrintable(QString::number(problems.size()) + QStringLiteral(" problems, listed above")));
    }

    void historyPageFits_data() {
        QTest::addColumn<int>("span");
        QTest::addColumn<bool>("probed");
        QTest::newRow("the last 24 hours") << 0 << false;
        QTest::newRow("30 days") << 2 << false;
        QTest::newRow("a month, a day chosen") << int(THistoryPage::kMonthly) << false;
        QTest::newRow("probed, the last 24 hours") << 0 << true;
        QTest::newRow("probed, a month, a day chosen") << int(THistoryPage::kMonthly) << true;
    }

    // The page 履歴 at the window's normal size, with figures as long as a bad month makes them:
    // hours of downtime, outages in three digits, the legend, the month's buttons and a day.
    void historyPageFits() {
        QFETCH(int, span);
        QFETCH(bool, probed);
        TFormFixture fixture;
        {
            THistoryStore store;
            store.Open(HistoryPathFor(fixture.SettingsFile().toStdString()), THistoryStore::TMode::ReadWrite);
            const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
            const auto check = [&](std::int64_t at, int category, const char* state) {
                THistoryEvent event;
                event.TimeMs = at;
                event.Kind = THistoryKind::Check;
                event.Category = category;
                event.StateIndex = category == 2 ? 4 : 6;
                event.State = state;
                event.Status = 200;
                store.Append(event);
            };
            THistoryEvent start;
            start.Kind = THistoryKind::Start;
            start.TimeMs = now - 40 * 86'400'000LL;
            store.Append(start);
            // Probed, past the line as bad as the line: the internet lost and degraded in turn
            // while the line is up, and minutes of quality all along, slow and lossy.
            const auto internet = [&](std::int64_t at, int state) {
                THistoryEvent event;
                event.Kind = THistoryKind::Internet;
                event.TimeMs = at;
                event.Detail = state;
                if (probed)
                    store.Append(event);
            };
            for (std::int64_t at = start.TimeMs; at < now - 3'600'000; at += 2'000'000) {
                check(at, 2, "通信中");
                internet(at, kInternetReached);
                internet(at + 400'000, kInternetNotReached);
                internet(at + 600'000, kInternetDegraded);
                internet(at + 900'000, kInternetReached);
                check(at + 1'500'000, 0, "未通信");
            }
            check(now - 3'000'000, 2, "通信中");
            if (probed) {
                store.Begin();
                for (std::int64_t at = start.TimeMs; at < now; at += 60'000)
                    store.AppendQuality(
                        {MinuteStartMs(at), 4, 3, 180'000, 950'000, 2'400'000, 2'400'000, 1'835'000});
                store.Commit();
            }
            store.SetHeartbeat(now);
        }
        TForm1& form = fixture.Create();
        THistoryLink link(form.Monitor(), form, fixture.SettingsFile(), *form.Features());
        fixture.Http.Succeed(StatusPage("通信中"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Controls().PageControl1->setCurrentIndex(3);
        THistoryPage* page = link.Page();
        QVERIFY(page);
        QSignalSpy loaded(page, &THistoryPage::Loaded);
        QVERIFY(loaded.wait(10'000));
        QStringList among{QStringLiteral("cmbHistorySpan"),    QStringLiteral("HistoryChart"),
                          QStringLiteral("btnHistoryExport"),  QStringLiteral("lblHistoryFigure1"),
                          QStringLiteral("lblHistoryLegend1"), QStringLiteral("lblHistoryLegend2"),
                          QStringLiteral("lblHistoryLegend3"), QStringLiteral("lblHistoryLegend4"),
                          QStringLiteral("lblHistoryLegend5")};
        if (span != 0) {
            page->SetSpanIndex(span);
            QVERIFY(loaded.wait(10'000));
        }
        if (span == THistoryPage::kMonthly) {
            page->PreviousButton()->click(); // last month: every day of it watched
            QVERIFY(loaded.wait(10'000));
            page->ChooseDay(27);
            among << QStringLiteral("btnHistoryPrevious") << QStringLiteral("btnHistoryNext")
                  << QStringLiteral("lblHistoryFigure2");
        } else {
            among << QStringLiteral("lblHistoryFigure2") << QStringLiteral("lblHistoryFigure3")
                  << QStringLiteral("lblHistoryLegend6");
        }
        QVERIFY2(page->FigureTexts().join(QString()).contains(QStringLiteral("時間")),
                 qPrintable(page->FigureTexts().join(u'\n')));
        // Probed, the page is walked as it opens and again with what lies past the line shown.
        QStringList beyond{QStringLiteral("cmbHistorySpan"),      QStringLiteral("HistoryChart"),
                           QStringLiteral("btnHistoryExport"),    QStringLiteral("btnHistoryBeyond"),
                           QStringLiteral("lblHistoryFigure4"),   QStringLiteral("lblHistoryLatency"),
                           QStringLiteral("HistoryLatencyChart"), QStringLiteral("lblHistoryLoss")};
        for (int i = 1; i <= TLatencyChart::kLossClasses; ++i)
            beyond << QStringLiteral("lblHistoryLoss%1").arg(i);
        if (probed)
            among << QStringLiteral("btnHistoryBeyond");
        for (int shown = 0; shown < (probed ? 2 : 1); ++shown) {
            if (probed)
                page->BeyondButton()->setChecked(shown == 1);
            if (shown == 1)
                among = beyond;
            const QStringList problems = TWalk::ProblemsOf(&form, among);
            for (const QString& problem : problems)
                qInfo().noquote() << problem;
            QVERIFY2(problems.isEmpty(), qPrintable(QString::number(problems.size()) +
                                                    QStringLiteral(" problems, listed above")));
        }
        QVERIFY(page->Chart()->TickCount() >= 3);
    }

    // The internet's line under the line's state, with each state and figures as long as they
    // get, beside each message; its settings page; and without probing, the box as it always was.
    void internetLineFits() {
        TFormFixture fixture;
        fixture.WriteSettings("[Settings]\r\nScreen=1\r\n");
        TForm1& form = fixture.Create();
        TWatchLink watch(form.Monitor(), form);
        TInternetLinkOptions options;
        TInternetLink link(form.Monitor(), nullptr, nullptr, form.FeatureSettings.Reachability, options);
        TInternetView view(link, form, nullptr);
        fixture.Http.Succeed(StatusPage("通信中"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QGroupBox* box = form.Controls().GroupBox1;
        const QRect boxBefore = box->geometry();
        const QPoint warningBefore = form.Controls().lblWarning->pos();
        QVERIFY(!form.findChild<QLabel*>(QStringLiteral("lblInternet")));

        QStringList problems;
        const auto walk = [&](const QString& situation, const QStringList& among) {
            for (const QString& problem : TWalk::ProblemsOf(&form, among))
                problems << situation + QStringLiteral(": ") + problem;
        };
        struct TShown {
            TInternetState State;
            std::optional<std::int64_t> RoundTripUs;
            std::optional<double> Loss;
            TFaultLocation Fault;
        };
        const TShown shown[] = {
            {TInternetState::Unknown, {}, {}, TFaultLocation::None},
            {TInternetState::Normal, 1'999'949, 0.0, TFaultLocation::None},
            {TInternetState::Degraded, 29'999'000, 100.0, TFaultLocation::Quality},
            {TInternetState::Down, {}, 100.0, TFaultLocation::BeyondLine},
            {TInternetState::LoginPage, 45'000, {}, TFaultLocation::BeyondLine},
        };
        TInternetViewWindow& window = form;
        for (const TShown& s : shown) {
            TInternetReading reading;
            reading.Enabled = true;
            reading.State = s.State;
            reading.RoundTripUs = s.RoundTripUs;
            reading.LossPercent = s.Loss;
            const QString line = InternetLineText(reading, s.Fault);
            window.ShowInternet(line, line, {});
            // No message, then the longest ones the commands leave.
            TFakeHttp& http = fixture.Http;
            const std::function<void()> messages[] = {
                [&] { form.Controls().actSyudou->trigger(), http.Succeed(StatusPage("通信中")); },
                [&] { form.Controls().actSyudou->trigger(), http.Error(); },
                [&] { form.Controls().actDisconnect->trigger(), http.Fail(); },
            };
            for (const auto& message : messages) {
                message();
                walk(line + QStringLiteral(" / ") + form.WarningText(),
                     {QStringLiteral("lblStatus"), QStringLiteral("lblInternet"),
                      QStringLiteral("lblWarning")});
            }
            QCOMPARE(form.findChild<QLabel*>(QStringLiteral("lblInternet"))->text(), line);
        }
        QVERIFY(box->height() > boxBefore.height());

        form.Controls().PageControl1->setCurrentWidget(
            form.findChild<QWidget*>(QStringLiteral("InternetPage")));
        walk(QStringLiteral("the page"),
             {QStringLiteral("chkReachability"), QStringLiteral("cmbMethod"), QStringLiteral("edtTargets"),
              QStringLiteral("edtInterval"), QStringLiteral("chkOnInternetDown")});
        for (const QString& problem : problems)
            qInfo().noquote() << problem;
        QVERIFY2(problems.isEmpty(),
                 qPrintable(QString::number(problems.size()) + QStringLiteral(" problems, listed above")));
        // The page's switch is the settings' and the link's.
        QVERIFY(!link.Enabled());
        view.chkReachability->click();
        QVERIFY(form.FeatureSettings.Reachability.Enabled);
        QVERIFY(link.Enabled());
        view.chkOnInternetDown->click();
        QVERIFY(form.FeatureSettings.WatchdogOnInternetDown);
        view.chkReachability->click();
        QVERIFY(!link.Enabled());

        window.ShowInternet({}, {}, {});
        QCoreApplication::processEvents();
        QCOMPARE(box->geometry(), boxBefore);
        QCOMPARE(form.Controls().lblWarning->pos(), warningBefore);
        QVERIFY(!form.findChild<QLabel*>(QStringLiteral("lblInternet"))->isVisible());
    }
};

QTEST_MAIN(TLayoutTest)
#include "layout_test.moc"
