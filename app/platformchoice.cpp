/*
 * Gathers the platform environment variables and whether a -platform argument was given, then
 * derives two things from that one snapshot: the platform list to hand Qt, and the note shown when
 * the window ends up a Wayland client. current() runs first on the command line, and
 * preferredPlatform and waylandLimitsNote both read its result, so the note's advice matches the
 * branch that made the choice.
 */
#include "platformchoice.h"

#include <cstring>

PlatformEnvironment PlatformEnvironment::current(int argc, char *argv[]) {
    PlatformEnvironment environment;
    environment.qtQpaPlatform = qgetenv("QT_QPA_PLATFORM");
    environment.display = qgetenv("DISPLAY");
    environment.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        // Qt reads "-platform" and "--platform"; our own parser also lets "=value" through.
        if (argument[0] == '-' && argument[1] == '-')
            ++argument;
        // After the shift, "--platform=wayland" reads as "-platform=wayland" and passes the
        // 10-character prefix test, while "-platformx" matches neither test.
        if (std::strcmp(argument, "-platform") == 0 ||
            std::strncmp(argument, "-platform=", 10) == 0)
            environment.platformArgument = true;
    }
    return environment;
}

QByteArray preferredPlatform(const PlatformEnvironment &environment) {
    // Returns empty when the user chose a platform or there is no X display. With DISPLAY and
    // WAYLAND_DISPLAY both set, the result is "xcb;wayland".
    if (environment.platformArgument || !environment.qtQpaPlatform.isEmpty() ||
        environment.display.isEmpty())
        return {};
    // Should the X display not answer, Qt goes on to the next in the list.
    return environment.waylandDisplay.isEmpty() ? QByteArrayLiteral("xcb")
                                                : QByteArrayLiteral("xcb;wayland");
}

bool isWaylandPlatform(const QString &platformName) {
    // A prefix test, so any platform name that begins with "wayland" counts as well.
    return platformName.startsWith(QLatin1String("wayland"));
}

QString waylandLimitsNote(const PlatformEnvironment &environment) {
    const QString limits = QStringLiteral("Running as a Wayland client: the window cannot be "
                                          "kept on top and its position is not restored there");
    if (environment.platformArgument)
        return limits + QStringLiteral("; start it without -platform (or with -platform xcb) to "
                                       "run it through XWayland.");
    if (!environment.qtQpaPlatform.isEmpty())
        return limits + QStringLiteral("; unset QT_QPA_PLATFORM (or set it to xcb) to run it "
                                       "through XWayland.");
    if (environment.display.isEmpty())
        return limits + QStringLiteral("; no X display was found (DISPLAY is not set), so it "
                                       "cannot run through XWayland in this session.");
    // Reached only when nothing was chosen and DISPLAY is set, so the xcb entry was tried first
    // and Qt fell through to wayland.
    return limits + QStringLiteral("; the X display %1 did not answer, so it could not run "
                                   "through XWayland.")
                        .arg(QString::fromLocal8Bit(environment.display));
}
