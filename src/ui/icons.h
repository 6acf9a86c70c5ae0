#pragma once

#include <QIcon>

#include <array>

namespace tolvane {

// The pictures the window draws with, rendered at build time from our own SVG drawings at
// 1x and 2x so that they stay crisp on both kinds of screen.
using TImageList1 = std::array<QIcon, 3>; // state icons, indexed by state category
using TImageList2 = std::array<QIcon, 7>; // command images

TImageList1 StateIcons();
TImageList2 CommandImages();
// The program's own 32x32 yellow sun, the application icon until a state is known.
QIcon ApplicationIcon();

} // namespace tolvane
