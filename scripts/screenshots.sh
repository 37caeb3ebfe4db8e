#!/usr/bin/env bash
# Takes the README's screenshots of the real program: it runs on a virtual X display with a
# window manager (openbox) and a notification area (trayer), inside the private test network,
# and is driven by keyboard and mouse (xdotool). Writes docs/screenshots/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZOLPING_BUILD:-build} # a build folder of your own, if you have one
export ZOLPING_BUILD=$build

if [ -z "${ZOLPING_SHOTS_INSIDE:-}" ]; then
    scripts/install-deps.sh --tests
    command -v openbox >/dev/null || { echo "screenshots.sh: needs openbox (apt-get install openbox)" >&2; exit 2; }
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target zolping lab_responder
    mkdir -p docs/screenshots
    exec tests/netlab/lab.sh --responder "$build"/tests/netlab/lab_responder -- \
        env ZOLPING_SHOTS_INSIDE=1 xvfb-run -a -s "-screen 0 640x480x24" "$0"
fi

out=docs/screenshots
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
chmod 700 "$work"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb

xsetroot -solid '#3b4252' 2>/dev/null || true
openbox >/dev/null 2>&1 &
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    --transparent false >/dev/null 2>&1 &
sleep 1

"$ZOLPING_BUILD"/app/zolping >"$work/zolping.log" 2>&1 &
for _ in $(seq 100); do
    window=$(xdotool search --name "^Zol Utils\$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && xwininfo -id "$window" | grep -q IsViewable && break
    sleep 0.1
done
[ -n "$window" ] || { echo "screenshots.sh: no window"; cat "$work/zolping.log"; exit 1; }
xdotool windowmove "$window" 40 40
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.5

# shot NAME X Y W H: a part of the screen.
shot() { import -window root -crop "$4x$5+$2+$3" +repage "$out/$1.png"; echo "wrote $out/$1.png"; }
# A window with the frame the window manager gave it.
window_shot() { import -frame -window "$2" "$out/$1.png"; echo "wrote $out/$1.png"; }

add() { # ADDRESS NAME
    xdotool type --delay 15 "$1"; xdotool key Return
    xdotool type --delay 15 "$2"; xdotool key Return
    sleep 0.3
}
. tests/netlab/labhosts.sh
add "${lab[Fast]}" "Frankfurt #1"
add "${lab[Slow]}" "London #2"
add "${lab[Bogus]}" "New York #3"
add "${lab[Late]}" "Tokyo #4"
add "${lab[Flaky]}" "Sydney #5"
add "${lab[Fast6]}" "Frankfurt IPv6"
add "${lab[PathRateLimited]}" "Paris #6"
# London goes quiet for a while: its icon turns lossy, then down; its history shows the gap.
sleep 13
ip -n slow link set eth0 down
sleep 20
ip -n slow link set eth0 up
sleep 13 # a few passes more
window_shot main "$window"

# A row's statistics in its tool tip.
xdotool mousemove --window "$window" 60 75
sleep 2.5
shot tooltip 30 26 420 300

# The history of the quiet server: click its row, then the list menu's last entry.
xdotool mousemove --window "$window" 60 93 click 1
xdotool mousemove --window "$window" 60 93 click 3
sleep 0.4
xdotool key Up Return
sleep 1
history=$(xdotool search --name "^History" | head -n 1)
xdotool windowmove "$history" 270 60
sleep 0.5
window_shot history "$history"
xdotool windowclose "$history" 2>/dev/null || xdotool windowactivate --sync "$history" key Escape

# The path to the last server, behind a chain of routers whose second limits its replies: its
# row, then "Path..." in the list menu (the entry above History); two minutes of rounds fill
# its strips.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool mousemove --window "$window" 60 75 click 1
xdotool key End Menu
sleep 0.5
xdotool key Up Up Return
sleep 1
path=$(xdotool search --name "^Path - " | head -n 1)
xdotool windowmove "$path" 0 60
xdotool windowsize "$path" 636 280
sleep 120
window_shot path "$path"
xdotool windowactivate --sync "$path" 2>/dev/null || true
xdotool key Escape
sleep 0.3

# The list menu on a row.
xdotool mousemove --window "$window" 60 78 click 1
xdotool mousemove --window "$window" 60 78 click 3
sleep 0.5
shot list-menu 30 26 300 432
xdotool key Escape

# The About box, from the second menu.
xdotool key alt+h Up Return
sleep 1
about=$(xdotool search --name "^About Zol Software" | head -n 1)
window_shot about "$about"
xdotool windowactivate --sync "$about" 2>/dev/null || true
xdotool key Return
sleep 0.3

# The Settings dialog, the last entry of Tools.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key alt+t Up Return
sleep 1
settings=$(xdotool search --name "^Settings\$" | head -n 1)
xdotool windowmove "$settings" 0 20
sleep 0.5
window_shot settings "$settings"
xdotool windowactivate --sync "$settings" 2>/dev/null || true
xdotool key Escape
sleep 0.3

# Into the tray, and the tray icon's menu: Tools' third entry.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key alt+t Down Down Return
sleep 1
# trayer sits in the screen's top right corner, our icon its only one.
xdotool mousemove $((640 - 12)) 12 click 3
sleep 0.8
shot tray-menu $((640 - 260)) 0 260 140
xdotool key Escape
