#pragma once

#include "settings/feature_settings.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <array>

namespace tolvane {

// Where the control bar starts its two toolbars.
inline constexpr QRect kToolBar1Home{11, 2, 162, 22};
inline constexpr QRect kToolBar2Home{358, 2, 39, 22};

// A toolbar's place: in the control bar's coordinates when docked, on the screen when
// floating. Placed marks a place given from outside (the settings) that the control bar
// still has to take when it is built.
struct TToolBarPlace {
    QRect Rect;
    bool Floating = false;
    bool Placed = false;
};

// The log as its text field keeps it: a list of lines (blocks), the last of them empty
// when the text ends with a line break. It counts its lines as the field does: an empty
// log holds none, and a line break at the very end does not begin another line.
class TLogLines {
public:
    static constexpr int kMaxLines = 100;

    // Into the empty line that ends the log, or a new one; a line break in the text (LF, CR,
    // CR LF or the paragraph separator, as the field reads them) begins another line.
    void Add(const QString& line);
    // The rule for one change: past kMaxLines, the first line goes. True when it went.
    bool TrimOne();
    int Lines() const;
    QString Text() const { return Blocks.join(QLatin1Char('\n')); }
    const QStringList& AllBlocks() const { return Blocks; }
    void SetBlocks(QStringList blocks);

private:
    QStringList Blocks{QString()};
};

// Every value the window shows or is set to, held here once; the line's state is the line
// monitor's, and the caption is the window's title. The window's controls mirror it: they are
// set from it when they are built and whenever a value changes, and what the user changes in
// them comes back into it. Until the controls are built (a program that stays in the tray
// never builds them) this is all there is.
struct TWindowModel {
    // Page "AirStation情報"
    QString UserId;
    QString Password;
    QString Ip;
    // Page "更新間隔": the interval field's text, the value of record
    QString TimerText = QStringLiteral("0");
    // Page "その他"
    int Screen = -1; // item of the initial-screen group, -1 for none
    bool NotifyStateChange = false;
    // The state box: the message line (the state's label shows the line monitor's state)
    QString Warning = QStringLiteral("Warning");
    // Page "ﾛｸﾞ"
    TLogLines Log;
    // The control bar: ToolBar1, ToolBar2
    std::array<TToolBarPlace, 2> ToolBars{{{kToolBar1Home}, {kToolBar2Home}}};
    // The window mode, and the normal window's outer size while it is compact
    bool NormalScreen = true;
    bool ModePending = false; // chosen before the controls existed; applied when they are built
    int SavedNormalHeight = 0;
    int SavedNormalWidth = 0;
    // The program's taskbar text (the caption is the window's title)
    QString AppTitle;
    // The settings of the history, alerts, watchdog and hooks
    TFeatureSettings Features;
};

} // namespace tolvane
