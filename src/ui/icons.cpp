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

const TIconPixels& Pixels(const char* file, int size, int ratio) {
    for (const TIconPixels& pixels : kIconPixels)
        if (std::strcmp(pixels.File, file) == 0 && pixels.Size == size && pixels.Ratio == ratio)
            return pixels;
    throw std::logic_error(std::string("no rendering of ") + file + " at " + std::to_string(size) + "x" +
                           std::to_string(ratio));
}

// The image reads the pixels where the program keeps them.
QImage Image(const TIconPixels& pixels) {
    const int side = pixels.Size * pixels.Ratio;
    return QImage(reinterpret_cast<const uchar*>(pixels.Argb), side, side, side * 4,
                  QImage::Format_ARGB32_Premultiplied);
}

QPixmap Pixmap(const char* file, int size, int ratio) {
    QPixmap pixmap = QPixmap::fromImage(Image(Pixels(file, size, ratio)));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Every size was rendered from the drawing itself rather than scaled from another pixmap.
// Larger renderings than an icon is drawn at are left to those who ask for them.
constexpr int kLargestIconSide = 48;

QIcon ImageIcon(const char* file) {
    QIcon icon;
    for (const TIconPixels& pixels : kIconPixels) {
        if (std::strcmp(pixels.File, file) != 0 || pixels.Size * pixels.Ratio > kLargestIconSide)
            continue;
        QPixmap pixmap = QPixmap::fromImage(Image(pixels));
        pixmap.setDevicePixelRatio(pixels.Ratio);
        icon.addPixmap(pixmap);
    }
    return icon;
}

const char* const kStateFiles[] = {"state_down.svg", "state_changing.svg", "state_up.svg"};

} // namespace

TImageList1 StateIcons() {
    return {ImageIcon(kStateFiles[0]), ImageIcon(kStateFiles[1]), ImageIcon(kStateFiles[2])};
}

QImage StateImage(int category, int side) {
    if (category < 0 || category > 2)
        throw std::logic_error("no state icon for category " + std::to_string(category));
    return Image(Pixels(kStateFiles[category], side, 1));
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
