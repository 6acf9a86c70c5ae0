#include "ui/window_style.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>

#include <initializer_list>

namespace tolvane {

TWindowStyle::TWindowStyle(QStyle* base) : QProxyStyle(base) {}

QIcon TWindowStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    const auto images = [](const char* stem, std::initializer_list<int> sizes) {
        QIcon result;
        for (int size : sizes) {
            // Told the format and not to guess, the reader asks no plugin whether it knows it.
            QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png")
                                    .arg(QLatin1String(stem))
                                    .arg(size),
                                "png");
            reader.setAutoDetectImageFormat(false);
            result.addPixmap(QPixmap::fromImage(reader.read()));
        }
        return result;
    };
    const bool rightToLeft = widget ? widget->isRightToLeft() : QApplication::isRightToLeft();
    switch (icon) {
    case SP_ToolBarHorizontalExtensionButton:
        return images(rightToLeft ? "toolbar-ext-h-rtl" : "toolbar-ext-h", {8, 16, 32});
    case SP_ToolBarVerticalExtensionButton:
        return images("toolbar-ext-v", {5, 10, 20});
    default:
        return QProxyStyle::standardIcon(icon, option, widget);
    }
}

} // namespace tolvane
