#!/usr/bin/env bash
# Runs a command on a virtual X display whose notification area is trayer's:
#
#   tests/monitor/with-tray.sh COMMAND [ARGS...]
#
# The command finds trayer's process id in ZOLPING_TRAY_PID.
set -euo pipefail
command -v Xvfb >/dev/null && command -v trayer >/dev/null ||
    { echo "with-tray.sh: needs Xvfb and trayer" >&2; exit 2; }
export ZOLPING_TRAY_RUNTIME=$(mktemp -d)
chmod 700 "$ZOLPING_TRAY_RUNTIME"
trap 'rm -rf "$ZOLPING_TRAY_RUNTIME"' EXIT
exec "$(dirname "$(readlink -f "$0")")/../support/xvfb.sh" -screen 0 1024x768x24 -- bash -euo pipefail -c '
    trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
        --transparent false >/dev/null 2>&1 &
    tray=$!
    export ZOLPING_TRAY_PID=$tray # for a test that takes the tray away
    trap "kill $tray 2>/dev/null || true" EXIT
    export XDG_RUNTIME_DIR=$ZOLPING_TRAY_RUNTIME QT_QPA_PLATFORM=xcb
    "$@"
' with-tray "$@"
