#pragma once
// The program's own pictures, drawn rather than shipped: they stay sharp at any size and need
// no files beside the program.

#include <QPixmap>
#include <QSize>

// The splash background: a night-blue field with ping rings spreading from a server.
QPixmap splashPicture(const QSize &size);

// The program's picture in the About box: a screen with a ping wave and signal bars.
QPixmap programPicture(const QSize &size);
