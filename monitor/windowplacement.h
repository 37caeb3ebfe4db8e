#pragma once
// Where a window goes whose place was stored: where it was, unless that is now off every screen
// (the monitor it was on has been unplugged, the desktop has shrunk).

#include <QList>
#include <QRect>

class WindowPlacement {
public:
    // `stored` is the window's outer rectangle, `screens` the screens' available areas. A
    // rectangle that meets one of them comes back exactly as it is. One that meets none is
    // moved, its size kept, into the nearest area: wholly inside it where it fits, its top
    // left corner in the area where it does not. Without screens it stays where it is.
    static QRect place(const QRect &stored, const QList<QRect> &screens);
};
