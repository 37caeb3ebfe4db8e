#pragma once
// WindowPlace: where the main window stands, and keeping it there between runs. The window
// starts at its designed size in the middle of its screen; after that the place the user gives
// it is saved in the store as it changes and comes back whenever the window becomes active. The
// outer rectangle, frame included, is what is stored.

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;
class Store;

class WindowPlace {
public:
    // `window` and `store` outlive this object.
    WindowPlace(QWidget *window, const Store &store, QSize designedSize);

    // The designed outer size, in the middle of the window's screen.
    void applyDesigned();
    // Stores the window's outer rectangle. Saves come with every mouse movement: a store that
    // cannot take them throws once, and again only after a save has worked in between.
    void save();
    // Applies the stored rectangle, brought wholly onto a screen where it is not; a value that
    // is not a whole number leaves the designed size. A failure throws the first time only:
    // this runs at every activation, and closing the message box activates the window again.
    void restore();
    // Whether a resize now is the user's: the window is shown and no restore is under way. Only
    // those are saved; a restore's own steps would overwrite the values it has still to read.
    bool isUserResize() const;

    // Where a window goes whose place was stored: where it was, unless some of it is now off
    // the screens (the monitor it was on has been unplugged, the desktop has shrunk, the scale
    // has grown). `stored` is the window's outer rectangle, `screens` the screens' available
    // areas. A rectangle wholly inside them (on one screen or across several) comes back exactly
    // as it is. Any other is moved, as little as it takes, wholly into the area that shows most
    // of it, or the nearest where none shows any; its size is kept where it fits and cut to
    // the area's where it does not. Without screens it stays where it is.
    static QRect onScreen(const QRect &stored, const QList<QRect> &screens);

private:
    QWidget *m_window;
    const Store &m_store;
    QSize m_designedSize;
    bool m_restoring = false;
    bool m_restoreErrorShown = false;
    bool m_saveErrorShown = false;
};
