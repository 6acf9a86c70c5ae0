#pragma once

class QWidget;

namespace tolvane {

// The platform's caption bar height and sizable frame width, as the widget style reports
// them. The window's outer size (what the settings store and the compact size is made of)
// is its client size plus these.
int CaptionHeight(const QWidget* widget);
int SizeFrameWidth(const QWidget* widget);

} // namespace tolvane
