#!/usr/bin/env bash
# Installs the Debian packages that building and running Zol Ping needs; with --tests, those
# that its tests need as well.
#
#   scripts/install-deps.sh [--tests]
#
# Only missing packages are fetched, so a second run costs a second.
set -euo pipefail

program=(
    # build
    cmake ninja-build g++ qt6-base-dev qt6-svg-dev libsqlite3-dev libxcb1-dev
    # the desktop's event sounds: libcanberra, found through pkg-config, and the sound theme
    pkg-config libcanberra-dev libcanberra0 sound-theme-freedesktop
    # setcap: the echo helper's capability, where ping sockets are refused
    libcap2-bin
    # the font the window's layout is measured with where the designed one is missing
    fonts-dejavu-core
)
tests=(
    # the layout check
    clang-format-14
    # sanitizer and fuzzer builds
    clang-14 libclang-rt-14-dev
    # the private test network and its reference pinger; the reference the chains of routers
    # are checked and the path prober measured against
    iproute2 procps util-linux iputils-ping mtr-tiny
    # the real window on a virtual display, with a tray, driven by keyboard and mouse;
    # screenshots; checking the desktop entry
    xvfb xauth trayer xdotool x11-utils imagemagick desktop-file-utils openbox dbus-daemon
    # a Wayland session with XWayland, and Qt's Wayland platform; GNOME's window manager
    weston xwayland qt6-wayland mutter
    # the Debian package (cpack -G DEB) and its checks
    dpkg-dev lintian appstream man-db file
    # the benchmarks' yardstick for an import: the sqlite3 shell's .import
    sqlite3
    # the event sound's test: a PulseAudio server with a null sink, recorded with parec, and
    # libcanberra's way to it
    pulseaudio pulseaudio-utils libcanberra-pulse
)

case "${1:-}" in
"") packages=("${program[@]}") ;;
--tests) packages=("${program[@]}" "${tests[@]}") ;;
*) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
