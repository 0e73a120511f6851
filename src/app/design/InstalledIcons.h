#pragma once

#include "app/design/IconState.h"

#include <QIcon>
#include <QString>

namespace velmora::InstalledIcons {

// The application's icon as the desktop is told of it: its name in the icon
// theme where the program runs installed, else the build's drawing of it as
// a file address.
QString application();

// The application's icon for its windows: the icon theme's, or the
// application's own drawing where the theme has none (a program run from
// its build, a theme without it).
QIcon windowIcon();

// The theme name of the tray's icon of a state where the program runs
// installed; empty otherwise, where the tray shows only its own drawing.
QString tray(IconState state);

} // namespace velmora::InstalledIcons
