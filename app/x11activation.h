#pragma once
// Bringing our window to the front when asked from outside (a second start), on X11.

class QWidget;

// Gives `window` the focus as the user's own request: through the window manager when one
// runs, else directly. Does nothing off X11 or while the window is not on screen.
void activateOnX11(QWidget *window);
