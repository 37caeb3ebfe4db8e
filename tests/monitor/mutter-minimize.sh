#!/usr/bin/env bash
# "Minimize To Tray" on GNOME's window manager without a tray: the real zolping on XWayland
# under mutter, run headless as a Wayland compositor (no notification area there). Several
# rounds of:
#   1. "Minimize To Tray" from the "Tools" menu: the window is minimized (WM_STATE Iconic,
#      _NET_WM_STATE_HIDDEN) as a normal window with a task-bar entry to return by;
#   2. brought back as the task bar would (_NET_ACTIVE_WINDOW): on screen, a utility window
#      again, still _NET_WM_STATE_ABOVE, and above another window that then takes the focus.
#
#   tests/monitor/mutter-minimize.sh PATH/TO/zolping
set -euo pipefail
zolping=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=../support/realprogram.sh
source "$here/../support/realprogram.sh" mutter-minimize.sh mutter Xwayland dbus-run-session \
    xdotool xprop xwininfo xmessage

mkdir -m 700 "$work/runtime"
export ZOLPING_MM_BIN="$zolping" ZOLPING_MM_WORK="$work" XDG_RUNTIME_DIR="$work/runtime"
# mutter runs the command below with DISPLAY naming its XWayland, and ends with it. Its own
# talk goes to a log; the command reports into another, and leaves its status beside it.
dbus-run-session -- mutter --headless --wayland --wayland-display=wl-zolping \
    --virtual-monitor 1024x768 -- bash -euo pipefail -c '
    exec >"$ZOLPING_MM_WORK/report" 2>&1
    trap "echo \$? >\"\$ZOLPING_MM_WORK/status\"" EXIT
    # Waits up to 10 s for a condition (a command and its arguments).
    waitFor() { for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done; "$@"; }
    wmReady() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
    props() { xprop -id "$1" WM_STATE _NET_WM_STATE _NET_WM_WINDOW_TYPE 2>/dev/null; }
    minimized() { props "$1" | grep -q "window state: Iconic" && props "$1" | grep -q _NET_WM_STATE_HIDDEN; }
    shownOnTop() {
        xwininfo -id "$1" | grep -q IsViewable && props "$1" | grep -q "window state: Normal" &&
            props "$1" | grep -q _NET_WM_STATE_ABOVE && ! props "$1" | grep -q _NET_WM_STATE_HIDDEN
    }
    focused() { props "$1" | grep -q _NET_WM_STATE_FOCUSED; }
    # Whether window $1 stacks above window $2 (the list runs from the bottom up).
    above() {
        local order
        order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed "s/.*# //; s/, / /g")
        local lower=-1 upper=-1 i=0
        for id in $order; do
            [ "$((id))" = "$(($1))" ] && upper=$i
            [ "$((id))" = "$(($2))" ] && lower=$i
            i=$((i + 1))
        done
        [ "$upper" -gt "$lower" ] && [ "$lower" -ge 0 ]
    }

    waitFor wmReady || { echo "mutter-minimize: no window manager on $DISPLAY"; exit 1; }
    echo "mutter on XWayland $DISPLAY"
    env -u WAYLAND_DISPLAY "$ZOLPING_MM_BIN" >"$ZOLPING_MM_WORK/zolping.log" 2>&1 &
    pid=$!
    trap "st=\$?; kill $pid 2>/dev/null || true; echo \$st >\"\$ZOLPING_MM_WORK/status\"" EXIT
    appWindow() {
        window=$(xdotool search --pid "$pid" --name "^Zol Utils\$" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && xwininfo -id "$window" | grep -q IsViewable
    }
    window=""
    for _ in $(seq 300); do appWindow && break; sleep 0.1; done # past the splash
    [ -n "$window" ] || { echo "FAIL: no window"; cat "$ZOLPING_MM_WORK/zolping.log"; exit 1; }
    waitFor shownOnTop "$window" || { echo "FAIL: not on top at the start"; props "$window"; exit 1; }
    # Another window, to be covered.
    xmessage -geometry 300x200+0+0 "another window" &
    other=""
    for _ in $(seq 100); do
        other=$(xdotool search --name "^xmessage\$" 2>/dev/null | head -n 1 || true)
        [ -n "$other" ] && break
        sleep 0.1
    done
    [ -n "$other" ] || { echo "FAIL: no other window"; exit 1; }

    failures=0
    for round in 1 2 3 4 5 6; do
        problem=""
        xdotool windowactivate --sync "$window" 2>/dev/null || true
        waitFor focused "$window" || problem="no focus before the menu"
        xdotool key --clearmodifiers alt+t
        sleep 0.3
        xdotool key Down Down Return # "Minimize To Tray", past "Remove IP" and "Delete IP List"
        if ! waitFor minimized "$window"; then
            problem+="${problem:+; }not minimized: $(props "$window" | tr "\n" " ")"
        elif props "$window" | grep -q _NET_WM_STATE_SKIP_TASKBAR; then
            problem+="${problem:+; }minimized without a task-bar entry"
        fi
        xdotool windowactivate "$window" 2>/dev/null || true # the task-bar entry, clicked
        waitFor shownOnTop "$window" ||
            problem+="${problem:+; }not back on top: $(props "$window" | tr "\n" " ")"
        props "$window" | grep -q _NET_WM_WINDOW_TYPE_UTILITY ||
            problem+="${problem:+; }not a utility window again"
        xdotool windowactivate "$other" 2>/dev/null || true
        waitFor focused "$other" || problem+="${problem:+; }the other window took no focus"
        waitFor above "$window" "$other" || problem+="${problem:+; }under the other window"
        if [ -n "$problem" ]; then
            echo "FAIL: round $round: $problem"
            failures=$((failures + 1))
        else
            echo "ok:   round $round"
        fi
    done
    kill "$pid" 2>/dev/null || true
    [ "$failures" -eq 0 ] || { cat "$ZOLPING_MM_WORK/zolping.log"; exit 1; }
' >"$work/mutter.log" 2>&1 || true
cat "$work/report" 2>/dev/null || true
status=$(cat "$work/status" 2>/dev/null || echo 1)
[ "$status" -eq 0 ] || { echo "mutter's log:"; tail -n 20 "$work/mutter.log"; }
exit "$status"
