#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, as `xvfb-run -a` does, but with the display
# number chosen by Xvfb itself (-displayfd): displays started at the same moment (tests run in
# parallel, other builds on the machine) never pick the same number, which xvfb-run's look at
# the lock files cannot promise. The display admits every local client (-ac), as the program
# may run as another user; XAUTHORITY is unset.
#
#   tests/support/xvfb.sh [XVFB-OPTION...] -- COMMAND [ARGS...]
set -euo pipefail
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
done
[ $# -ge 2 ] || { echo "usage: $0 [XVFB-OPTION...] -- COMMAND [ARGS...]" >&2; exit 2; }
shift
# shellcheck source=xwindows.sh
source "$(dirname "$(readlink -f "$0")")/xwindows.sh"
folder=$(mktemp -d)
Xvfb -displayfd 3 -ac "${options[@]}" 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$folder"' EXIT
# The number comes once the server takes connections.
if ! waitUntil 60 grep -q '[0-9]' "$folder/display"; then
    echo "xvfb.sh: Xvfb did not start:" >&2
    cat "$folder/xvfb.log" >&2
    exit 1
fi
number=$(head -n 1 "$folder/display")
# Xvfb takes no lock file for a number it chose itself, so servers that go by the lock files
# (xvfb-run, the XWayland of mutter and weston in other tests) could take the same number and,
# ending, remove its socket. Take the lock for it, in the format they read: the server's pid.
lock=/tmp/.X$number-lock
if (set -o noclobber; printf '%10d\n' "$xvfb" >"$lock") 2>/dev/null; then
    trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$lock"; rm -rf "$folder"' EXIT
fi
export DISPLAY=":$number"
unset XAUTHORITY
status=0
"$@" || status=$?
exit $status
