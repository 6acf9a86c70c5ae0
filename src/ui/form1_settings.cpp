#include "ui/form1.h"

#include "ui/system_metrics.h"

#include <algorithm>

namespace tolvane {

// Settings target. The stored sizes are outer sizes: the client area with the caption bar
// and the frame around it, as the platform metrics give them.
int TForm1::WindowTop() const {
    return pos().y();
}
int TForm1::WindowLeft() const {
    return pos().x();
}
int TForm1::WindowHeight() const {
    return height() + CaptionHeight(this) + 2 * SizeFrameWidth(this);
}
int TForm1::WindowWidth() const {
    return width() + 2 * SizeFrameWidth(this);
}
void TForm1::SetWindowTop(int top) {
    move(pos().x(), top);
}
void TForm1::SetWindowLeft(int left) {
    move(left, pos().y());
}
void TForm1::SetWindowHeight(int height) {
    resize(width(), std::max(0, height - CaptionHeight(this) - 2 * SizeFrameWidth(this)));
}
void TForm1::SetWindowWidth(int width) {
    resize(std::max(0, width - 2 * SizeFrameWidth(this)), height());
}

// Built before the window's size is read: a window mode waiting for them resizes it.
bool TForm1::HasCompactSize() const {
    NeedControls();
    return WindowHeight() == CompactHeight() && WindowWidth() == CompactWidth();
}

// The field's change handler runs when its text changes.
void TForm1::SetTimerText(const QString& text) {
    if (text == Model.TimerText)
        return;
    Model.TimerText = text;
    Mirror(TField::TimerText);
    Guarded([&] { edtTimerChange(); });
}
// The group has two items: below -1 is -1 (none), 2 and above is the last.
void TForm1::SetScreen(int item) {
    Model.Screen = std::clamp(item, -1, 1);
    Mirror(TField::Screen);
}

QToolBar* TForm1::ToolBarNo(int toolBar) const {
    return toolBar == 2 ? ToolBar2 : ToolBar1;
}

void TForm1::SettleToolBars() const {
    if (!ControlsBuilt && Model.ModePending)
        NeedControls();
}

QRect TForm1::ToolBarRect(int toolBar) const {
    SettleToolBars();
    return Model.ToolBars[static_cast<std::size_t>(ToolBarSlot(toolBar))].Rect;
}

bool TForm1::ToolBarFloating(int toolBar) const {
    SettleToolBars();
    return Model.ToolBars[static_cast<std::size_t>(ToolBarSlot(toolBar))].Floating;
}

void TForm1::PlaceToolBar(int toolBar, const QRect& rect, bool floating) {
    Model.ToolBars[static_cast<std::size_t>(ToolBarSlot(toolBar))] = {rect, floating, true};
    Mirror(TField::ToolBars);
}

// Loading comes before the first check, which clears the label as it starts; the message
// is kept until then so that it survives that first clear.
void TForm1::ShowSettingsMessage(const QString& message) {
    SetWarning(message);
    SettingsMessages << message;
}

} // namespace tolvane
