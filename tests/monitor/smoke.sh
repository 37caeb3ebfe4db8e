#!/usr/bin/env bash
# Starts the real zolping on a virtual X display inside the test network, adds a host by
# keyboard, records it as a favourite and closes the window with its "Close" button.
# Passes when the program exits with status 0 and the store holds the favourite and the
# window's geometry.
#
#   tests/monitor/smoke.sh PATH/TO/zolping
set -euo pipefail
zolping=$(readlink -f "$1")
[ -n "${ZOLPING_LAB:-}" ] || { echo "smoke.sh: run inside tests/netlab/lab.sh" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "smoke.sh: xvfb-run is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work"
export ZOLPING_SMOKE_BIN="$zolping" ZOLPING_SMOKE_WORK="$work"

xvfb-run -a -s "-screen 0 1024x768x24" bash -euo pipefail -c '
    "$ZOLPING_SMOKE_BIN" >"$ZOLPING_SMOKE_WORK/out.log" 2>&1 &
    pid=$!
    # The splash comes first; the main window is the one captioned "Zol Utils".
    for _ in $(seq 100); do
        window=$(xdotool search --name "^Zol Utils\$" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && xwininfo -id "$window" | grep -q "IsViewable" && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "smoke: no main window"; cat "$ZOLPING_SMOKE_WORK/out.log"; exit 1; }
    xdotool windowfocus --sync "$window"
    sleep 0.3
    xdotool type --delay 20 "198.18.0.10"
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
    status=0
    for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then echo "smoke: still running after Close"; kill $pid; exit 1; fi
    wait $pid || status=$?
    cat "$ZOLPING_SMOKE_WORK/out.log"
    echo "smoke: zolping exited with status $status"
    exit $status
'
/usr/bin/python3 - "$XDG_CONFIG_HOME/zolping/registry.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = db.execute("SELECT name FROM sqlite_master WHERE type='table'").fetchall()
def cell(value):  # texts are stored as UTF-16
    return value.decode("utf-16-le") if isinstance(value, bytes) else str(value)
text = "\n".join(" ".join(map(cell, r)) for t, in rows for r in db.execute(f"SELECT * FROM {t}"))
for needed in ("198.18.0.10", "Smoke", "ScreenPosition", "Width"):
    if needed not in text:
        sys.exit(f"smoke: the store lacks {needed!r}:\n{text}")
print("smoke: favourite and geometry stored")
PY
