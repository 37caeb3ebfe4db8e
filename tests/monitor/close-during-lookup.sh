#!/usr/bin/env bash
# The real zolping, closed while a host-name lookup hangs: the lookup goes to the lab's name
# server that never answers (a resolver time-out of 30 s), the user clicks "Close", and the
# process must be gone promptly, exit status 0, rather than linger unseen until the resolver
# gives up. The bound below is generous: it tells "ends" from "hangs", it measures nothing.
#
#   tests/monitor/close-during-lookup.sh PATH/TO/zolping
set -euo pipefail
zolping=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=../support/realprogram.sh
source "$here/../support/realprogram.sh" close-during-lookup.sh Xvfb xdotool
# shellcheck source=../netlab/labhosts.sh
source "$here/../netlab/labhosts.sh"

# Only zolping asks the deaf name server: its own mount namespace gets these two files.
printf 'nameserver %s\noptions timeout:30 attempts:1\n' "${lab[DeafDns]}" >"$work/resolv.conf"
printf 'hosts: files dns\n' >"$work/nsswitch.conf"
chmod 644 "$work/resolv.conf" "$work/nsswitch.conf"

export ZOLPING_SMOKE_BIN="$zolping" ZOLPING_SMOKE_WORK="$work" ZOLPING_SMOKE_HERE="$here"
"$here/../support/xvfb.sh" -screen 0 1024x768x24 -- bash -euo pipefail -c '
    source "$ZOLPING_SMOKE_HERE/../support/xwindows.sh"
    unshare --mount --propagation private bash -euo pipefail -c "
        mount --bind \"\$ZOLPING_SMOKE_WORK/resolv.conf\" /etc/resolv.conf
        mount --bind \"\$ZOLPING_SMOKE_WORK/nsswitch.conf\" /etc/nsswitch.conf
        exec \"\$ZOLPING_SMOKE_HERE/../netlab/as-user.sh\" 65534 65534 \"\$ZOLPING_SMOKE_BIN\"
    " >"$ZOLPING_SMOKE_WORK/out.log" 2>&1 &
    pid=$!
    # The splash comes first (3 s); the main window is the one captioned "Zol Utils".
    window=$(waitForWindow "Zol Utils") || { echo "lookup: no main window"; cat "$ZOLPING_SMOKE_WORK/out.log"; kill $pid; exit 1; }
    timeout 10 xdotool windowfocus --sync "$window"
    sleep 0.3
    # A name in no hosts file: the lookup goes to the name server, which keeps it waiting.
    xdotool type --delay 20 "stuck.lab"
    xdotool key Return Return
    heard() { grep -a -q stuck "$ZOLPING_LAB_RUN/deafdns.heard" 2>/dev/null; }
    waitUntil 30 heard ||
        { echo "lookup: the name server never heard the lookup"; kill $pid; exit 1; }
    echo "lookup: the lookup of stuck.lab is pending; closing"
    # Back to the address field, then Tab along the tool bar to the Close button.
    xdotool mousemove --window "$window" 150 292 click 1
    sleep 0.2
    xdotool key --delay 50 Tab Tab Tab Tab Tab space
    closed=$(date +%s%N)
    # Well before the resolver would give up (30 s).
    status=0
    waitForExit $pid 15 || status=$?
    cat "$ZOLPING_SMOKE_WORK/out.log"
    [ $status -ne 124 ] || { echo "lookup: still running 15 s after Close"; exit 1; }
    echo "lookup: zolping ended $(( ($(date +%s%N) - closed) / 1000000 )) ms after Close, status $status"
    exit $status
'
