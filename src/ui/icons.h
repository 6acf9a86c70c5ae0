#pragma once

#include <QIcon>

#include <array>

namespace tolvane {

// The pictures the window draws with, rendered at build time from our own SVG drawings at
// 1x and 2x so that they stay crisp on both kinds of screen.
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
TImageList2 CommandImages();
// The program's own 32x32 yellow sun, the application icon until a state is known.
QIcon ApplicationIcon();

} // namespace tolvane
