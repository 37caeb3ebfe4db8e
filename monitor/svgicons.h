#pragma once

// The window's icons, from the SVG files in the program's resources (":/icons/NAME.svg").

#include <QIcon>

// The icon called `name`. Nothing is read until it is first drawn (many are in menus that may
// never open); then its file is parsed once, and each size drawn is kept. The same QIcon for
// every use of a name.
QIcon svgIcon(const char *name);
