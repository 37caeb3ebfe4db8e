#pragma once

// Icons from the desktop's icon theme, for entries that have none of ours.

#include <QIcon>

// The theme's icon called `name`. The theme is not searched until the icon is first drawn or
// asked about (looking up the first theme icon reads the theme's index, which would otherwise
// cost the window's first frame several milliseconds for icons in menus not yet open). A null
// icon where the theme has no such icon, as QIcon::fromTheme gives.
QIcon themeIcon(const QString &name);
