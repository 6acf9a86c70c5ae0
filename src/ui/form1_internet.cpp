#include "ui/form1.h"

#include "core/texts.h"
#include "text/qt_text.h"

#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

namespace tolvane {
namespace {

// The state box as it is, and with the internet's line under the line's state.
constexpr int kStateBoxHeight = 63;
constexpr int kLineStep = 21;

} // namespace

void TForm1::ShowInternet(const QString& line, const QString& tip, const QIcon& trayIcon) {
    const bool iconChanged = trayIcon.cacheKey() != InternetTrayIcon.cacheKey();
    const bool trayChanged = tip != InternetTip || iconChanged;
    InternetLine = line;
    InternetTip = tip;
    InternetTrayIcon = trayIcon;
    ShowInternetLine();
    // Only an icon the last reading of an up line set takes the look, never the failure icon of a
    // check that did not reach the router.
    if (iconChanged && AppIconCategory == TLineCategory::Up)
        SetApplicationIcon(TLineCategory::Up);
    if (trayChanged)
        TrayUpdate();
}

// Without probing the box stays exactly as it was; with it, the internet's line goes under the
// line's state and the message line moves down one line.
void TForm1::ShowInternetLine() {
    if (!ControlsBuilt)
        return;
    const bool shown = !InternetLine.isEmpty();
    if (shown && !lblInternet) {
        const QFont windowFont = font();
        Label3 = new QLabel(Text(TText::InternetLabel), GroupBox1);
        Label3->setFont(windowFont);
        Label3->move(Label1->x(), Label2->y());
        Label3->adjustSize();
        lblInternet = new QLabel(GroupBox1);
        lblInternet->setObjectName(QStringLiteral("lblInternet"));
        lblInternet->setFont(windowFont);
        lblInternet->move(lblWarning->x(), lblWarning->y());
        lblInternet->setMinimumWidth(280);
    }
    if (!lblInternet)
        return;
    lblInternet->setText(InternetLine);
    lblInternet->adjustSize();
    Label3->setVisible(shown);
    lblInternet->setVisible(shown);
    const int warningY = Label3->y() + (shown ? kLineStep : 0);
    Label2->move(Label2->x(), warningY);
    lblWarning->move(lblWarning->x(), warningY);
    GroupBox1->setFixedHeight(kStateBoxHeight + (shown ? kLineStep : 0));
}

void TForm1::AddSettingsPage(QWidget* page, const QString& title) {
    SettingsPages.emplace_back(page, title);
    if (!ControlsBuilt) {
        page->setParent(this);
        page->hide();
        return;
    }
    AddSettingsPages();
}

void TForm1::AddSettingsPages() {
    for (auto& [page, title] : SettingsPages) {
        if (page && PageControl1->indexOf(page) < 0)
            PageControl1->insertTab(PageControl1->indexOf(TabSheet4) + 1, page, title);
    }
}

} // namespace tolvane
