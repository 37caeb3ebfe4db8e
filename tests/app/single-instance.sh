#!/usr/bin/env bash
# The real zolping started twice over one store, as an ordinary user on a virtual X display
# with a tray (run through tests/monitor/with-tray.sh, inside tests/netlab/lab.sh): the second
# start brings the first window back and to the front and exits 0; another configuration
# folder is another copy; a socket left by a killed copy does not block a start; two starts at
# the same moment make one window. Without a window manager, and with one (openbox). Then:
# a first copy that is stopped is named by every later start, which exits non-zero; a start
# handed over has its start-up notice ended; a first copy at its descriptor limit keeps
# listening; two copies on the offscreen platform; SIGTERM,
# SIGINT and SIGHUP end the program as closing it does, its store whole in its file.
#
#   tests/monitor/with-tray.sh tests/app/single-instance.sh PATH/TO/zolping PATH/TO/startupnotices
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
startupnotices=$(readlink -f "$2")
# shellcheck source=../support/xwindows.sh
source "$here/../support/xwindows.sh"
# Our copies only: other tests may run zolping as the same user meanwhile.
zolpingPids() { pgrep -u "$user" -f "^$zolping\$"; }
endAll() {
    local pid
    for pid in $(zolpingPids); do kill -KILL "$pid"; done
}
trap 'endAll; wait; rm -rf "$work"' EXIT

# A private runtime folder, as the user's session has one.
runtime="$work/runtime"
mkdir -m 700 "$runtime"
chown "$user:$user" "$runtime"

# start NAME CONFIG [VARIABLE=VALUE...]: starts zolping as the user over CONFIG in the
# background, with the signals a desktop leaves it; its log is $work/NAME.log and, once it
# ends, its exit status is in $work/NAME.status.
start() {
    local name=$1 config=$2
    shift 2
    (
        status=0
        "$here/../netlab/as-user.sh" "$user" "$user" env --default-signal=INT,HUP \
            XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$config" "$@" \
            "$zolping" \
            >"$work/$name.log" 2>&1 || status=$?
        echo "$status" >"$work/$name.status"
    ) &
}

# The main windows ("Zol Utils") on screen.
visibleWindows() { xdotool search --onlyvisible --name '^Zol Utils$' 2>/dev/null; }
# Our windows on screen, menus too (Qt names its windows' class after the program).
ourWindowCount() { xdotool search --onlyvisible --class '^zolping$' 2>/dev/null | wc -l; }
windowCount() { [ "$(visibleWindows | wc -l)" -eq "$1" ]; }
ended() { [ -e "$work/$1.status" ]; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
mapped() { xwininfo -id "$1" | grep -q "Map State: IsViewable"; }
unmapped() { xwininfo -id "$1" | grep -q "Map State: IsUnMapped"; }
wmReady() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
socketThere() { compgen -G "$runtime/zolping-*[0-9a-f]" >/dev/null; }
socketCount() { compgen -G "$runtime/zolping-*[0-9a-f]" | wc -l; }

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
        waitUntil 60 wmReady
    fi

    start "$name-1" "$config"
    waitUntil 60 windowCount 1 || problem="the first start shows no window"
    local window
    window=$(visibleWindows | head -n 1)
    if [ -z "$problem" ]; then
        case $first in
        shown)
            timeout 10 xdotool windowfocus "$(xwininfo -root | awk '/Window id:/ { print $4 }')"
            ;;
        tray)
            local before
            before=$(ourWindowCount)
            timeout 10 xdotool windowfocus --sync "$window" key alt+t
            menuOpen() { [ "$(ourWindowCount)" -gt "$before" ]; }
            waitUntil 60 menuOpen || problem="the Tools menu did not open"
            xdotool key Down Down Return # "Minimize To Tray", past "Remove IP" and "Delete IP List"
            waitUntil 60 unmapped "$window" || problem="the first window did not go to the tray"
            ;;
        killed)
            kill -KILL "$(xdotool getwindowpid "$window")"
            waitUntil 60 ended "$name-1"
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
        waitUntil 60 windowCount "$want" || problem="$(visibleWindows | wc -l) window(s) on screen, expected $want"
        ended "$name-2" && problem+="${problem:+; }the second start ended ($(cat "$work/$name-2.status"))"
    else
        # The first copy's window comes back and to the front; the second start leaves with 0.
        waitUntil 60 ended "$name-2" || problem="the second start is still running"
        [ -z "$problem" ] && [ "$(cat "$work/$name-2.status")" != 0 ] &&
            problem="the second start exited with $(cat "$work/$name-2.status")"
        waitUntil 60 mapped "$window" || problem+="${problem:+; }the first window is not back on screen"
        waitUntil 60 focused "$window" || problem+="${problem:+; }the first window does not have the focus"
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
    waitUntil 60 windowCount 0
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
waitUntil 60 windowCount 1 || problem="no window"
oneEnded() { ended together-1 || ended together-2; }
waitUntil 60 oneEnded || problem+="${problem:+; }neither start ended"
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

endAll
waitUntil 60 windowCount 0

# report NAME PROBLEM: the verdict of a case below, with its starts' logs when it failed.
report() {
    if [ -n "$2" ]; then
        echo "FAIL: $1: $2"
        for log in "$work/$1"-*.log; do sed "s|^|    $(basename "$log"): |" "$log"; done
        failures=$((failures + 1))
    else
        echo "ok:   $1"
    fi
}
# fresh NAME: a new configuration folder for case NAME.
fresh() {
    mkdir -p "$work/$1/config"
    chown -R "$user:$user" "$work/$1"
    echo "$work/$1/config"
}
statusOf() { cat "$work/$1.status" 2>/dev/null; }

# A first copy that is stopped (as one stuck in a long task is): the kernel still takes the
# connections. Each later start names it, on stderr and in a box, and exits non-zero; running
# again, it answers the next start.
config=$(fresh stopped)
problem=""
start stopped-1 "$config"
waitUntil 60 windowCount 1 || problem="the first start shows no window"
first=$(zolpingPids)
kill -STOP "$first"
for n in 2 3 4; do
    [ -z "$problem" ] || break
    start "stopped-$n" "$config"
    if box=$(waitForWindow "Zol Ping"); then
        timeout 10 xdotool windowfocus --sync "$box" key Return || true
    else
        problem="start $n shows no box"
    fi
    waitUntil 60 ended "stopped-$n" || { problem+="${problem:+; }start $n is still running"; break; }
    [ "$(statusOf "stopped-$n")" != 0 ] || problem+="${problem:+; }start $n exited with 0"
    grep -q "Zol Ping is already running (process $first) but does not answer" "$work/stopped-$n.log" ||
        problem+="${problem:+; }start $n does not name process $first on stderr"
done
kill -CONT "$first"
if [ -z "$problem" ]; then
    start stopped-5 "$config"
    waitUntil 60 ended stopped-5 || problem="the start after the first woke is still running"
    [ "$(statusOf stopped-5)" = 0 ] || problem+="${problem:+; }the start after the first woke exited with $(statusOf stopped-5)"
    windowCount 1 || problem+="${problem:+; }$(visibleWindows | wc -l) windows on screen"
fi
report stopped "$problem"
endAll
waitUntil 60 windowCount 0

# A start from a desktop's menu while the program runs: its start-up notice ("starting...")
# is ended by the running copy, whose window comes to the front.
config=$(fresh notice)
problem=""
"$startupnotices" >"$work/notices.txt" &
listener=$!
waitUntil 60 grep -qs listening "$work/notices.txt" || problem="the notice listener did not start"
start notice-1 "$config"
waitUntil 60 windowCount 1 || problem="the first start shows no window"
id="menu-zolping-$$-0_TIME$(date +%s)"
start notice-2 "$config" DESKTOP_STARTUP_ID="$id"
waitUntil 60 ended notice-2 || problem+="${problem:+; }the second start is still running"
[ "$(statusOf notice-2)" = 0 ] || problem+="${problem:+; }the second start exited with $(statusOf notice-2)"
waitUntil 60 grep -qxF "remove: ID=$id" "$work/notices.txt" ||
    problem+="${problem:+; }no notice ended: $(tr '\n' '|' <"$work/notices.txt")"
kill "$listener"
wait "$listener" 2>/dev/null
report notice "$problem"
endAll
waitUntil 60 windowCount 0

# Two copies on the offscreen platform (no X11 connection): the first answers, its window up
# or not yet (the splash), and keeps running. Hand-overs for a while after its start cover
# both.
config=$(fresh offscreen)
problem=""
sockets=$(socketCount)
start offscreen-1 "$config" QT_QPA_PLATFORM=offscreen
# It listens before anything else starts (no window to see here).
listening() { [ "$(socketCount)" -gt "$sockets" ]; }
waitUntil 60 listening || problem="the first copy does not listen"
until="$((SECONDS + 12))"
n=1
while [ -z "$problem" ] && [ "$SECONDS" -lt "$until" ]; do
    n=$((n + 1))
    start "offscreen-$n" "$config" QT_QPA_PLATFORM=offscreen
    waitUntil 60 ended "offscreen-$n" || { problem="start $n is still running"; break; }
    [ "$(statusOf "offscreen-$n")" = 0 ] || problem="start $n exited with $(statusOf "offscreen-$n")"
    ended offscreen-1 && problem+="${problem:+; }the first copy ended ($(statusOf offscreen-1))"
done
[ -n "$problem" ] || kill -TERM "$(zolpingPids)"
waitUntil 60 ended offscreen-1 || problem+="${problem:+; }the first copy does not end on SIGTERM"
[ -n "$problem" ] || [ "$(statusOf offscreen-1)" = 0 ] || problem="the first copy exited with $(statusOf offscreen-1)"
report offscreen "$problem"
endAll

# A first copy at its descriptor limit, with connections that say nothing queued up: it drops
# them in time and keeps listening. No later start runs a copy of its own (those on the
# offscreen platform show no box when the first cannot answer yet), and one hands over.
config=$(fresh descriptors)
problem=""
# start's VARIABLE=VALUE words end in a command for env to run: prlimit, which runs zolping.
start descriptors-1 "$config" prlimit --nofile=256:256
waitUntil 60 windowCount 1 || problem="the first start shows no window"
first=$(zolpingPids)
socket=$(ls -t "$runtime"/zolping-*[0-9a-f] | head -n 1)
# More than it has descriptors left.
idle=$((256 - $(find "/proc/$first/fd" -mindepth 1 | wc -l) + 10))
/usr/bin/python3 -c '
import socket, sys, time
held = []
for _ in range(int(sys.argv[2])):
    connection = socket.socket(socket.AF_UNIX)
    connection.connect(sys.argv[1])
    held.append(connection)
print("held", len(held), flush=True)
time.sleep(600)
' "$socket" "$idle" >"$work/held.txt" 2>&1 &
holder=$!
waitUntil 60 grep -qs held "$work/held.txt" || problem+="${problem:+; }the idle connections were refused"
handedOver=0
until="$((SECONDS + 90))"
n=1
while [ -z "$problem" ] && [ $handedOver -eq 0 ] && [ "$SECONDS" -lt "$until" ]; do
    n=$((n + 1))
    start "descriptors-$n" "$config" QT_QPA_PLATFORM=offscreen
    if ! waitUntil 60 ended "descriptors-$n"; then
        problem="start $n runs a copy of its own"
    elif [ "$(statusOf "descriptors-$n")" = 0 ]; then
        handedOver=1
    else
        grep -q "does not answer" "$work/descriptors-$n.log" ||
            problem="start $n exited with $(statusOf "descriptors-$n")"
    fi
done
[ -n "$problem" ] || [ $handedOver -eq 1 ] || problem="no start was handed over"
[ -e "$socket" ] || problem+="${problem:+; }the socket is gone"
[ "$(zolpingPids | wc -l)" -eq 1 ] || problem+="${problem:+; }$(zolpingPids | wc -l) copies running"
kill "$holder"
wait "$holder" 2>/dev/null
report descriptors "$problem"
endAll
waitUntil 60 windowCount 0

# The signals that end a session (a shutdown, Ctrl+C, a terminal's hangup) end the program as
# closing it does: exit status 0, and the store file alone holds the window's last place.
for signal in TERM INT HUP; do
    config=$(fresh "signal-$signal")
    problem=""
    start "signal-$signal-1" "$config"
    window=$(waitForWindow "Zol Utils") || problem="no window"
    width=$((500 + ${#signal} * 7)) # one of its own for each signal
    # storeHasWidth [--with-log]: what it read is in $work/store.txt.
    storeHasWidth() {
        [ -e "$config/zolping/registry.db" ] &&
            "$here/../support/storetext.sh" "$@" "$config/zolping/registry.db" >"$work/store.txt" 2>&1 &&
            grep -qE "Width width ${width}\$" "$work/store.txt"
    }
    if [ -z "$problem" ]; then
        xdotool windowsize "$window" "$width" 330
        waitUntil 60 storeHasWidth --with-log || problem="the new width never reached the store"
    fi
    if [ -z "$problem" ]; then
        kill -"$signal" "$(zolpingPids)"
        waitUntil 60 ended "signal-$signal-1" || problem="still running after SIG$signal"
    fi
    [ -n "$problem" ] || [ "$(statusOf "signal-$signal-1")" = 0 ] ||
        problem="exited with $(statusOf "signal-$signal-1") after SIG$signal"
    [ -n "$problem" ] || storeHasWidth ||
        problem="registry.db alone lacks the new width $width: $(tr '\n' '|' <"$work/store.txt") $(ls "$config/zolping" | tr '\n' ' ')"
    report "signal-$signal" "$problem"
    endAll
    waitUntil 60 windowCount 0
done

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
