#!/usr/bin/env bash
# zolping-filechooser on a virtual X display, driven by keyboard as a user would: each row
# starts it in a scratch folder, waits for its dialog, presses keys and compares what comes out
# byte for byte; a chooser whose caller is killed ends; bad arguments are each refused with a
# line and status 2.
#
#   tests/monitor/filechooser.sh PATH/TO/zolping-filechooser
set -euo pipefail
chooser=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "filechooser.sh: $tool is missing" >&2; exit 2; }
done
if [ -z "${FILECHOOSER_DISPLAY:-}" ]; then
    FILECHOOSER_DISPLAY=1 exec "$here/../support/xvfb.sh" -screen 0 1024x768x24 -- "$0" "$@"
fi
# shellcheck source=../support/xwindows.sh
source "$here/../support/xwindows.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Qt's runtime folder, so that nothing else is said on stderr.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
failures=0

# row NAME MODE START EXPECTED KEYS...: runs the chooser in MODE (open or save) from START,
# types the text of each KEY that starts with "type:" and presses each other one, and expects
# EXPECTED followed by a NUL byte on standard output (nothing at all when EXPECTED is empty),
# status 0 and nothing on standard error.
row() {
    local name=$1 mode=$2 start=$3 expected=$4
    shift 4
    local caption="Chooser $name" status=0 window key
    "$chooser" "--$mode" "--caption=$caption" "--start=$start" \
        "--filter=Text files (*.txt);;All files (*)" >"$work/out" 2>"$work/err" &
    local pid=$!
    if ! window=$(waitForWindow "$caption" 30); then
        echo "FAIL $name: no dialog"
        kill "$pid" 2>/dev/null || true
        cat "$work/err"
        failures=$((failures + 1))
        return
    fi
    timeout 10 xdotool windowfocus --sync "$window"
    for key in "$@"; do
        sleep 0.3 # the dialog has read its folder and taken the last key
        case $key in
        type:*) timeout 10 xdotool type --delay 20 "${key#type:}" ;;
        *) timeout 10 xdotool key "$key" ;;
        esac
    done
    waitForExit "$pid" 30 || status=$?
    if [ -n "$expected" ]; then printf '%s\0' "$expected"; fi >"$work/expected"
    if [ "$status" -eq 0 ] && cmp -s "$work/expected" "$work/out" && [ ! -s "$work/err" ]; then
        echo "ok   $name"
    else
        echo "FAIL $name: status $status, out: $(od -c "$work/out" | head -5)"
        cat "$work/err"
        failures=$((failures + 1))
    fi
}

folder="$work/folder"
mkdir "$folder"
touch "$folder/hosts.txt" "$folder/other.txt"
odd="$folder/$(printf 'two\nlines ünïcødé.txt')"
touch "$odd"

row "open typed" open "$folder" "$folder/hosts.txt" "type:hosts.txt" Return
row "open escape" open "$folder" "" Escape
row "save typed" save "$folder/hosts.txt" "$folder/new list.txt" ctrl+a "type:new list.txt" Return
row "open odd name" open "$odd" "$odd" Return
row "save odd name" save "$folder/ünïcødé $(printf 'a\nb').txt" "$folder/ünïcødé $(printf 'a\nb').txt" Return

# A chooser whose caller ends goes too, without an answer for anyone.
bash -c '"$1" --open --caption=Orphan >/dev/null 2>&1 & echo $! >"$2"; wait' _ "$chooser" "$work/orphan" &
caller=$!
if waitForWindow Orphan 30 >/dev/null; then
    kill -KILL "$caller"
    wait "$caller" 2>/dev/null || true
    if waitUntil 30 processGone "$(cat "$work/orphan")"; then
        echo "ok   gone with its caller"
    else
        echo "FAIL still up after its caller ended"
        kill "$(cat "$work/orphan")"
        failures=$((failures + 1))
    fi
else
    echo "FAIL orphan: no dialog"
    kill "$caller"
    failures=$((failures + 1))
fi

# bad NAME ARGUMENT...: refused at once, before any window shows.
bad() {
    local name=$1 status=0
    shift
    timeout 30 "$chooser" "$@" >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && [ ! -s "$work/out" ]; then
        echo "ok   bad arguments: $name ($(cat "$work/err"))"
    else
        echo "FAIL bad arguments: $name: status $status"
        cat "$work/err"
        failures=$((failures + 1))
    fi
}
bad "no mode" --caption=x
bad "both modes" --open --save
bad "unknown option" --open --colour=red
bad "a stray argument" --open file.txt
bad "a window id that is none" --save --parent=twelve

[ "$failures" -eq 0 ] || { echo "filechooser.sh: $failures failed"; exit 1; }
