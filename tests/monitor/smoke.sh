#!/usr/bin/env bash
# The real zolping, started as a user would start it, inside the test network:
#   1. without a display it says so and exits non-zero;
#   2. as a user who may not ping at all (no ping sockets, an echo helper without its
#      capability) it names both remedies and exits non-zero;
#   3. as an ordinary user (no privilege; ping sockets allowed) on a virtual X display it adds
#      a host by keyboard, records it as a favourite and closes with its "Close" button:
#      exit status 0, and the store file alone (without its log) holds the favourite and the
#      window's geometry.
#
#   tests/monitor/smoke.sh PATH/TO/zolping
set -euo pipefail
zolping=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=../support/realprogram.sh
source "$here/../support/realprogram.sh" smoke.sh xvfb-run
# shellcheck source=../netlab/labhosts.sh
source "$here/../netlab/labhosts.sh"

echo "== without a display"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$zolping" 2>"$work/nodisplay.log" || status=$?
cat "$work/nodisplay.log"
[ "$status" -ne 0 ] && grep -q "no display" "$work/nodisplay.log" ||
    { echo "smoke: expected a clear failure without a display (status $status)"; exit 1; }

# The display admits every local user (-ac): the program runs as nobody below.
export ZOLPING_SMOKE_BIN="$zolping" ZOLPING_SMOKE_WORK="$work" ZOLPING_SMOKE_HERE="$here"
export ZOLPING_SMOKE_HOST="${lab[Fast]}"
export ZOLPING_SMOKE_HELPER="$(dirname "$zolping")/../libexec/zolping/zolping-echo"
xvfb-run -a -s "-ac -screen 0 1024x768x24" bash -euo pipefail -c '
    as_user() { "$ZOLPING_SMOKE_HERE/../netlab/as-user.sh" "$@"; }
    unset XAUTHORITY

    echo "== as a user without ping sockets"
    "$ZOLPING_SMOKE_HERE/../netlab/helper-copy.sh" "$ZOLPING_SMOKE_HELPER" -- \
        "$ZOLPING_SMOKE_HERE/../netlab/as-user.sh" 65534 1 "$ZOLPING_SMOKE_BIN" \
        >"$ZOLPING_SMOKE_WORK/noping.log" 2>&1 &
    pid=$!
    for _ in $(seq 100); do grep -q ping_group_range "$ZOLPING_SMOKE_WORK/noping.log" && break; sleep 0.1; done
    sleep 0.5
    box=$(xdotool search --name "^Zol Ping\$" 2>/dev/null | head -n 1 || true)
    [ -n "$box" ] && xdotool windowfocus --sync "$box" key Return || true
    status=0
    wait $pid || status=$?
    cat "$ZOLPING_SMOKE_WORK/noping.log"
    # The failure, then both remedies: the capability on the helper, a file under /etc/sysctl.d/.
    [ $status -ne 0 ] && grep -q "Unable to get ping handle (Operation not permitted)" "$ZOLPING_SMOKE_WORK/noping.log" &&
        grep -q "sudo tee /etc/sysctl.d/60-zolping-ping.conf" "$ZOLPING_SMOKE_WORK/noping.log" &&
        grep -q "sudo setcap cap_net_raw+ep /.*/zolping-echo\$" "$ZOLPING_SMOKE_WORK/noping.log" ||
        { echo "smoke: expected the ping handle failure with its remedies (status $status)"; exit 1; }

    echo "== as an ordinary user"
    as_user 65534 65534 "$ZOLPING_SMOKE_BIN" >"$ZOLPING_SMOKE_WORK/out.log" 2>&1 &
    pid=$!
    # The splash comes first; the main window is the one captioned "Zol Utils".
    window=""
    for _ in $(seq 300); do # up to 30 s: the splash takes 3 s, a busy machine more
        window=$(xdotool search --name "^Zol Utils\$" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && xwininfo -id "$window" | grep -q "IsViewable" && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "smoke: no main window"; cat "$ZOLPING_SMOKE_WORK/out.log"; exit 1; }
    xdotool windowfocus --sync "$window"
    sleep 0.3
    # The address field has the focus from the start.
    xdotool type --delay 20 "$ZOLPING_SMOKE_HOST"
    xdotool key Return
    xdotool type --delay 20 "Smoke"
    xdotool key Return
    sleep 0.5
    # Click the new row (remembers it), then record it through the list menu by keyboard.
    xdotool mousemove --window "$window" 40 75 click 1
    sleep 0.2
    xdotool key Menu Down Return
    sleep 0.3
    # Back to the address field, then Tab along the tool bar to "Close".
    xdotool mousemove --window "$window" 150 292 click 1
    sleep 0.2
    xdotool key --delay 50 Tab Tab Tab Tab Tab space
    for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then echo "smoke: still running after Close"; kill $pid; exit 1; fi
    status=0
    wait $pid || status=$?
    cat "$ZOLPING_SMOKE_WORK/out.log"
    echo "smoke: zolping exited with status $status"
    exit $status
'
# The store file alone, copied without its log as a backup takes it, must hold everything.
mkdir "$work/backup"
cp "$XDG_CONFIG_HOME/zolping/registry.db" "$work/backup/"
/usr/bin/python3 - "$work/backup/registry.db" "${lab[Fast]}" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = db.execute("SELECT name FROM sqlite_master WHERE type='table'").fetchall()
def cell(value):  # texts are stored as UTF-16
    return value.decode("utf-16-le") if isinstance(value, bytes) else str(value)
text = "\n".join(" ".join(map(cell, r)) for t, in rows for r in db.execute(f"SELECT * FROM {t}"))
for needed in (sys.argv[2], "Smoke", "ScreenPosition", "Width"):
    if needed not in text:
        sys.exit(f"smoke: the store lacks {needed!r}:\n{text}")
print("smoke: favourite and geometry stored")
PY
