#pragma once

// Which of Qt's window-system platforms the program asks for.
//
// A Wayland session usually offers XWayland as well. There the window can be kept on top, hide
// in the X tray and come back where it was; as a native Wayland client it can do none of these
// (the compositor decides). So unless the user chose a platform, an available X display wins.

#include <QByteArray>
#include <QString>

struct PlatformEnvironment {
    QByteArray qtQpaPlatform;      // QT_QPA_PLATFORM
    QByteArray display;            // DISPLAY
    QByteArray waylandDisplay;     // WAYLAND_DISPLAY
    bool platformArgument = false; // -platform on the command line

    static PlatformEnvironment current(int argc, char *argv[]);
};

// The platform list to hand to Qt before the application object is made, or empty to leave
// the choice to Qt (the user made it, or there is no X display to prefer).
QByteArray preferredPlatform(const PlatformEnvironment &environment);

bool isWaylandPlatform(const QString &platformName);

// What the user learns when the window runs as a Wayland client (on stderr, and once in the
// status bar, since a menu launch has no terminal): what is lost, and what to do about it for
// the way the choice came about (a variable, an argument, no X display, an X display that did
// not answer).
QString waylandLimitsNote(const PlatformEnvironment &environment);
