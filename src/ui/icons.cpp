#include "icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The drawings live in this static library's resource file, which the linker would drop
// unless something names it.
static void InitIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace tolvane {
namespace {

QPixmap Render(QSvgRenderer& svg, int size, qreal ratio) {
    const int device = qRound(size * ratio);
    QPixmap pixmap(device, device);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, device, device));
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Every size is rendered from the drawing itself rather than scaled from another pixmap.
QIcon FromSvg(const QString& name, int size) {
    InitIconResources();
    QSvgRenderer svg(QStringLiteral(":/icons/") + name);
    QIcon icon;
    icon.addPixmap(Render(svg, size, 1.0));
    icon.addPixmap(Render(svg, size, 2.0));
    if (size < 32)
        icon.addPixmap(Render(svg, 32, 1.0));
    return icon;
}

} // namespace

TImageList1 StateIcons() {
    return {FromSvg(QStringLiteral("state_down.svg"), 16), FromSvg(QStringLiteral("state_changing.svg"), 16),
            FromSvg(QStringLiteral("state_up.svg"), 16)};
}

TImageList2 CommandImages() {
    return {FromSvg(QStringLiteral("exit.svg"), 16),       FromSvg(QStringLiteral("connect.svg"), 16),
            FromSvg(QStringLiteral("disconnect.svg"), 16), FromSvg(QStringLiteral("totray.svg"), 16),
            FromSvg(QStringLiteral("search.svg"), 16),     FromSvg(QStringLiteral("help.svg"), 16),
            FromSvg(QStringLiteral("windows.svg"), 16)};
}

QIcon ApplicationIcon() {
    InitIconResources();
    QSvgRenderer svg(QStringLiteral(":/icons/app.svg"));
    QIcon icon;
    icon.addPixmap(Render(svg, 16, 1.0));
    icon.addPixmap(Render(svg, 32, 1.0));
    icon.addPixmap(Render(svg, 32, 2.0));
    return icon;
}

} // namespace tolvane
