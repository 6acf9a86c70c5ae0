#include "system_metrics.h"

#include <QStyle>
#include <QWidget>

namespace tolvane {

int CaptionHeight(const QWidget* widget) {
    return widget->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, widget);
}

// The frame of a window that can be resized, the nearest thing Qt's styles have to a
// top-level sizing border.
int SizeFrameWidth(const QWidget* widget) {
    return widget->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, widget);
}

} // namespace tolvane
