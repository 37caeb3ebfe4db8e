#pragma once
// Bringing our window to the front when asked from outside (a second start), and finishing
// that start's start-up notice.

#include <QByteArray>

class QWidget;

// On Wayland, lets the window's next activation request carry the launcher's token `id`, as
// the compositor asks of a window that comes to the front for a start it did not see end.
void useActivationToken(const QByteArray &id);

// Gives `window` the focus as the user's own request: through the window manager when one
// runs, else directly, when it is on screen. Then ends the start-up notice `startupId` (if
// any) so that the desktop stops showing a start in progress. Only on X11; on every platform
// it drops what useActivationToken left unused.
void activateOnX11(QWidget *window, const QByteArray &startupId);
