#pragma once

#include <QIcon>
#include <QImage>

#include <array>

namespace tolvane {

// The pictures the window draws with, rendered at build time from our own SVG drawings at
// 1x and 2x so that they stay crisp on both kinds of screen. The state icons also carry the
// sizes trays draw them at (22, 24, 48).
using TImageList1 = std::array<QIcon, 3>; // state icons, indexed by state category
using TImageList2 = std::array<QIcon, 7>; // command images

// ImageList1's slots: the state categories.
enum TStateImage : int { kImageDown = 0, kImageChanging = 1, kImageUp = 2 };
// ImageList2's slots.
enum TCommandImage : int {
    kImageExit = 0,
    kImageConnect = 1,
    kImageDisconnect = 2,
    kImageToTray = 3,
    kImageManual = 4,
    kImageHelp = 5,
    kImageResize = 6,
};

TImageList1 StateIcons();
// The state icon of a category as one image of side pixels (16, 22, 24, 32, 48 or 64), for
// those who send pixels rather than draw (notifications). Throws std::logic_error for a side
// that was not rendered.
QImage StateImage(int category, int side);
TImageList2 CommandImages();
// The program's own 32x32 yellow sun, the application icon until a state is known.
QIcon ApplicationIcon();

} // namespace tolvane
