#!/usr/bin/env bash
# Installs the Debian packages that building and testing Zol Ping needs.
# Only missing packages are fetched, so a second run costs a second.
set -euo pipefail

packages=(
    # build; the layout check
    cmake ninja-build g++ qt6-base-dev qt6-svg-dev libsqlite3-dev libxcb1-dev clang-format-14
    # sanitizer and fuzzer builds
    clang-14 libclang-rt-14-dev
    # the private test network and its reference pinger
    iproute2 util-linux iputils-ping libcap2-bin
    # the real window on a virtual display, with a tray, driven by keyboard and mouse;
    # screenshots; checking the desktop entry
    xvfb xauth trayer xdotool x11-utils imagemagick desktop-file-utils fonts-dejavu-core openbox
    # a Wayland session with XWayland, and Qt's Wayland platform
    weston xwayland qt6-wayland
    # the Debian package (cpack -G DEB) and its checks
    dpkg-dev lintian appstream man-db file
)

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
