#!/usr/bin/env bash
# The real zolping in a Wayland session that also offers XWayland: weston, nested in a virtual
# X display, with an XWayland server under it. For each way the platform may be chosen, where the
# window opens and what is said:
#   - nothing chosen: an X11 window (on XWayland) marked to stay on top, and no note (on
#     weston's own rootless XWayland, whose window manager keeps no such mark: an X11 window);
#   - Wayland chosen (QT_QPA_PLATFORM=wayland or -platform wayland): a Wayland window, no X11
#     one, and one line on stderr naming what is lost;
#   - X11 chosen: as with nothing chosen.
#
#   tests/app/wayland.sh PATH/TO/zolping
set -euo pipefail
zolping=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=../support/realprogram.sh
source "$here/../support/realprogram.sh" wayland.sh Xvfb weston Xwayland xdotool xprop openbox

mkdir -m 700 "$work/runtime"
export ZOLPING_WL_BIN="$zolping" ZOLPING_WL_WORK="$work" ZOLPING_WL_HERE="$here"

"$here/../support/xvfb.sh" -screen 0 1280x1024x24 -- bash -euo pipefail -c '
    export XDG_RUNTIME_DIR="$ZOLPING_WL_WORK/runtime"
    weston --backend=x11-backend.so --socket=wl-zolping --idle-time=0 --xwayland --width=1024 \
        --height=768 >"$ZOLPING_WL_WORK/weston.log" 2>&1 &
    weston=$!
    trap "kill $weston 2>/dev/null || true" EXIT
    for _ in $(seq 100); do grep -q "weston-desktop-shell" "$ZOLPING_WL_WORK/weston.log" && break; sleep 0.1; done
    # XWayland as a whole X screen in a weston window, managed by openbox: weston manages
    # rootless X windows itself and keeps no _NET_WM_STATE_ABOVE, where openbox (like the big
    # desktops) does.
    WAYLAND_DISPLAY=wl-zolping Xwayland -ac -displayfd 3 3>"$ZOLPING_WL_WORK/xdisplay" \
        >"$ZOLPING_WL_WORK/xwayland.log" 2>&1 &
    xwayland=$!
    trap "kill $xwayland $weston 2>/dev/null || true" EXIT
    xdisplay=""
    for _ in $(seq 100); do
        [ -s "$ZOLPING_WL_WORK/xdisplay" ] && xdisplay=:$(head -n 1 "$ZOLPING_WL_WORK/xdisplay") && break
        sleep 0.1
    done
    [ -n "$xdisplay" ] || { echo "wayland: XWayland did not start"; cat "$ZOLPING_WL_WORK"/*.log; exit 1; }
    DISPLAY=$xdisplay openbox >/dev/null 2>&1 &
    for _ in $(seq 100); do DISPLAY=$xdisplay xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
    # The XWayland of weston itself, rootless as on the big desktops, starts at its first client.
    rootless=$(sed -n "s/.*xserver listening on display \(:[0-9]*\).*/\1/p" "$ZOLPING_WL_WORK/weston.log")
    [ -n "$rootless" ] || { echo "wayland: weston offers no XWayland"; cat "$ZOLPING_WL_WORK/weston.log"; exit 1; }
    echo "weston: WAYLAND_DISPLAY=wl-zolping, XWayland on $xdisplay (openbox), rootless on $rootless"

    source "$ZOLPING_WL_HERE/../support/xwindows.sh"
    # The main window on XWayland, or nothing after SECONDS.
    x_window() { DISPLAY=$xdisplay waitForWindow "Zol Utils" "$1" || true; }

    failures=0
    run_case() { # NAME EXPECTED(x11|wayland) QT_QPA_PLATFORM [ARGS...]; $note: what a note must say
        name=$1 expected=$2 platform=$3
        shift 3
        xdisplay=$screen
        log="$ZOLPING_WL_WORK/$name.log"
        rm -rf "$ZOLPING_WL_WORK/config"
        env -u QT_QPA_PLATFORM -u DISPLAY ${platform:+QT_QPA_PLATFORM=$platform} ${xdisplay:+DISPLAY=$xdisplay} \
            WAYLAND_DISPLAY=wl-zolping XDG_CONFIG_HOME="$ZOLPING_WL_WORK/config" \
            "$ZOLPING_WL_BIN" "$@" 2>"$log" &
        pid=$!
        verdict=ok
        if [ "$expected" != wayland ]; then
            window=$(x_window 60)
            if [ -z "$window" ]; then
                verdict="no X11 window"
            elif [ "$expected" = x11 ] && ! DISPLAY=$xdisplay xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; then
                verdict="X11 window not kept on top: $(DISPLAY=$xdisplay xprop -id "$window" _NET_WM_STATE)"
            elif grep -q "Wayland client" "$log"; then
                verdict="said it runs on Wayland"
            fi
        else
            waitUntil 60 grep -q "Wayland client" "$log" || true
            if ! grep -q "Running as a Wayland client: the window cannot be kept on top" "$log"; then
                verdict="no note on stderr"
            elif ! grep -q "${note:-}" "$log"; then
                verdict="the note does not say: ${note:-}"
            elif [ -n "$(x_window 4)" ]; then
                verdict="opened an X11 window"
            elif ! kill -0 $pid 2>/dev/null; then
                verdict="did not keep running"
            fi
        fi
        kill $pid 2>/dev/null || true
        wait $pid 2>/dev/null || true
        if [ "$verdict" = ok ]; then
            echo "ok   $name"
        else
            echo "FAIL $name: $verdict"; sed "s/^/     | /" "$log"
            failures=$((failures + 1))
        fi
    }

    whole=$xdisplay screen=$xdisplay
    run_case nothing-chosen       x11     ""
    note="unset QT_QPA_PLATFORM" run_case wayland-by-variable wayland wayland
    note="start it without -platform" run_case wayland-by-argument wayland "" -platform wayland
    # No X display at all: Qt goes to Wayland by itself, and the note says why.
    screen="" note="no X display was found" run_case wayland-without-x wayland ""
    screen=$whole
    run_case x11-by-variable      x11     xcb
    # weston keeps no _NET_WM_STATE of its rootless windows: only the kind of window is checked.
    screen=$rootless
    run_case rootless-nothing-chosen x11-rootless ""
    note="unset QT_QPA_PLATFORM" run_case rootless-wayland-chosen wayland wayland
    [ $failures -eq 0 ]
'
