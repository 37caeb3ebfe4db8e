#!/usr/bin/env bash
# The real zolping started twice over one store, as an ordinary user on a virtual X display
# with a tray (run through tests/monitor/with-tray.sh, inside tests/netlab/lab.sh): the second
# start brings the first window back and to the front and exits 0; another configuration
# folder is another copy; a socket left by a killed copy does not block a start; two starts at
# the same moment make one window. Without a window manager, and with one (openbox).
#
#   tests/monitor/with-tray.sh tests/app/single-instance.sh PATH/TO/zolping
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
[ -n "${ZOLPING_LAB_RUN:-}" ] || { echo "single-instance.sh: run inside tests/netlab/lab.sh" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "single-instance.sh: run through with-tray.sh" >&2; exit 2; }
command -v openbox >/dev/null || { echo "single-instance.sh: needs openbox" >&2; exit 2; }

user=65534
work=$(mktemp -d "$ZOLPING_LAB_RUN/single.XXXXXX")
chmod 755 "$work"
zolping="$work/zolping" # a copy the user may run
cp "$(readlink -f "$1")" "$zolping"
chmod 755 "$zolping"
# Our copies only: other tests may run zolping as the same user meanwhile.
zolpingPids() { pgrep -u "$user" -f "^$zolping\$"; }
endAll() {
    local pid
    for pid in $(zolpingPids); do kill -KILL "$pid"; done
}
trap 'endAll; wait; rm -rf "$work"' EXIT
# The display's key, for a user who cannot read ours.
cp "${XAUTHORITY:?}" "$work/xauth"
chown "$user" "$work/xauth"

# A private runtime folder, as the user's session has one.
runtime="$work/runtime"
mkdir -m 700 "$runtime"
chown "$user:$user" "$runtime"

# start NAME CONFIG: starts zolping as the user over CONFIG in the background; its log is
# $work/NAME.log and, once it ends, its exit status is in $work/NAME.status.
start() {
    local name=$1 config=$2
    (
        status=0
        "$here/../netlab/as-user.sh" "$user" "$user" env XAUTHORITY="$work/xauth" \
            XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$config" "$zolping" \
            >"$work/$name.log" 2>&1 || status=$?
        echo "$status" >"$work/$name.status"
    ) &
}

# The main windows ("Zol Utils") on screen.
visibleWindows() { xdotool search --onlyvisible --name '^Zol Utils$' 2>/dev/null; }
# waitFor COMMAND...: runs COMMAND until it succeeds, for at most 30 s (the splash takes 3 s).
waitFor() {
    for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
    return 1
}
windowCount() { [ "$(visibleWindows | wc -l)" -eq "$1" ]; }
ended() { [ -e "$work/$1.status" ]; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
mapped() { xwininfo -id "$1" | grep -q "Map State: IsViewable"; }
unmapped() { xwininfo -id "$1" | grep -q "Map State: IsUnMapped"; }
wmReady() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
socketThere() { compgen -G "$runtime/zolping-*[0-9a-f]" >/dev/null; }

failures=0
# check NAME WM FIRST SECOND: under window manager WM (none or openbox), a first start over a
# fresh folder, brought into state FIRST
#   shown   on screen, with the focus elsewhere (the root window has it)
#   tray    minimized to the tray by its "Tools" menu
#   killed  killed with SIGKILL, leaving its socket behind
# then a second start over the SECOND folder (same or other); what must follow depends on both.
check() {
    local name=$1 wm=$2 first=$3 second=$4 problem="" wmPid=""
    local config="$work/$name/config" other="$work/$name/other"
    mkdir -p "$config" "$other"
    chown -R "$user:$user" "$work/$name"
    if [ "$wm" = openbox ]; then
        openbox --sm-disable >/dev/null 2>&1 &
        wmPid=$!
        waitFor wmReady
    fi

    start "$name-1" "$config"
    waitFor windowCount 1 || problem="the first start shows no window"
    local window
    window=$(visibleWindows | head -n 1)
    if [ -z "$problem" ]; then
        case $first in
        shown)
            xdotool windowfocus "$(xwininfo -root | awk '/Window id:/ { print $4 }')"
            ;;
        tray)
            xdotool windowfocus --sync "$window" key alt+t
            sleep 0.3
            xdotool key Down Down Return # "Minimize To Tray", past "Remove IP" and "Delete IP List"
            waitFor unmapped "$window" || problem="the first window did not go to the tray"
            ;;
        killed)
            kill -KILL "$(xdotool getwindowpid "$window")"
            waitFor ended "$name-1"
            socketThere || problem="no socket left behind to test with"
            ;;
        esac
    fi

    [ -z "$problem" ] && start "$name-2" "$([ "$second" = same ] && echo "$config" || echo "$other")"
    if [ -n "$problem" ]; then
        :
    elif [ "$first" = killed ] || [ "$second" = other ]; then
        # Another copy: its own window, and it keeps running.
        local want=2
        [ "$first" = killed ] && want=1
        waitFor windowCount "$want" || problem="$(visibleWindows | wc -l) window(s) on screen, expected $want"
        ended "$name-2" && problem+="${problem:+; }the second start ended ($(cat "$work/$name-2.status"))"
    else
        # The first copy's window comes back and to the front; the second start leaves with 0.
        waitFor ended "$name-2" || problem="the second start is still running"
        [ -z "$problem" ] && [ "$(cat "$work/$name-2.status")" != 0 ] &&
            problem="the second start exited with $(cat "$work/$name-2.status")"
        waitFor mapped "$window" || problem+="${problem:+; }the first window is not back on screen"
        waitFor focused "$window" || problem+="${problem:+; }the first window does not have the focus"
        windowCount 1 || problem+="${problem:+; }$(visibleWindows | wc -l) windows on screen"
    fi

    if [ -n "$problem" ]; then
        echo "FAIL: $name: $problem"
        for log in "$work/$name"-*.log; do sed "s|^|    $(basename "$log"): |" "$log"; done
        failures=$((failures + 1))
    else
        echo "ok:   $name"
    fi
    # The next case starts from an empty screen.
    endAll
    waitFor windowCount 0
    if [ -n "$wmPid" ]; then
        kill "$wmPid"
        wait "$wmPid"
    fi
}

#     case                   window manager   first start   second start's folder
check "window-shown-wm"      openbox          shown         same
check "window-in-tray-wm"    openbox          tray          same
check "window-shown"         none             shown         same
check "window-in-tray"       none             tray          same
check "another-folder"       none             shown         other
check "stale-socket"         none             killed        same

# Two starts at the same moment: one window, one start hands over.
mkdir -p "$work/together/config"
chown -R "$user:$user" "$work/together"
start together-1 "$work/together/config"
start together-2 "$work/together/config"
problem=""
waitFor windowCount 1 || problem="no window"
oneEnded() { ended together-1 || ended together-2; }
waitFor oneEnded || problem+="${problem:+; }neither start ended"
windowCount 1 || problem+="${problem:+; }$(visibleWindows | wc -l) windows on screen"
[ "$(zolpingPids | wc -l)" -eq 1 ] || problem+="${problem:+; }$(zolpingPids | wc -l) copies running"
for n in 1 2; do
    ended together-$n && [ "$(cat "$work/together-$n.status")" != 0 ] &&
        problem+="${problem:+; }a start exited with $(cat "$work/together-$n.status")"
done
if [ -n "$problem" ]; then
    echo "FAIL: together: $problem"
    failures=$((failures + 1))
else
    echo "ok:   together"
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
