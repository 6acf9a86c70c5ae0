#include "icons.h"

#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tolvane {
namespace {

// One drawing rendered at one size at build time: Size*Ratio pixels a side.
struct TIconPixels {
    const char* File;
    int Size;
    int Ratio;
    const std::uint32_t* Argb;
};

#include "icon_pixels.inc"

// The pixels stay where the program keeps them; only the pixmap made from them is new.
QPixmap Pixmap(const char* file, int size, int ratio) {
    for (const TIconPixels& pixels : kIconPixels) {
        if (std::strcmp(pixels.File, file) != 0 || pixels.Size != size || pixels.Ratio != ratio)
            continue;
        const int side = size * ratio;
        const QImage image(reinterpret_cast<const uchar*>(pixels.Argb), side, side, side * 4,
                           QImage::Format_ARGB32_Premultiplied);
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    }
    throw std::logic_error(std::string("no rendering of ") + file + " at " + std::to_string(size) + "x" +
                           std::to_string(ratio));
}

// Every size was rendered from the drawing itself rather than scaled from another pixmap.
QIcon ImageIcon(const char* file) {
    QIcon icon;
    icon.addPixmap(Pixmap(file, 16, 1));
    icon.addPixmap(Pixmap(file, 16, 2));
    icon.addPixmap(Pixmap(file, 32, 1));
    return icon;
}

} // namespace

TImageList1 StateIcons() {
    return {ImageIcon("state_down.svg"), ImageIcon("state_changing.svg"), ImageIcon("state_up.svg")};
}

TImageList2 CommandImages() {
    return {ImageIcon("exit.svg"),   ImageIcon("connect.svg"), ImageIcon("disconnect.svg"),
            ImageIcon("totray.svg"), ImageIcon("search.svg"),  ImageIcon("help.svg"),
            ImageIcon("windows.svg")};
}

QIcon ApplicationIcon() {
    QIcon icon;
    icon.addPixmap(Pixmap("app.svg", 16, 1));
    icon.addPixmap(Pixmap("app.svg", 32, 1));
    icon.addPixmap(Pixmap("app.svg", 32, 2));
    return icon;
}

} // namespace tolvane
