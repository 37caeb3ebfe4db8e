#!/usr/bin/env bash
# The program started by an ordinary user (nobody) with a style plugin of the user's choosing
# in QT_PLUGIN_PATH: without any privilege the plugin loads; with cap_net_raw on the program's
# file (the old advice) the program refuses to start, says how to undo it, and the plugin is
# never loaded, so the capability never reaches it.
#
#   tests/app/raised-privilege.sh PATH/TO/zolping PATH/TO/libmarkingstyle.so
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
source "$here/../support/realprogram.sh" raised-privilege.sh setcap setpriv
program=$1 plugin=$2

mkdir -p "$work/bin" "$work/plugins/styles"
cp "$program" "$work/bin/zolping"
cp "$plugin" "$work/plugins/styles/"
chmod -R a+rX "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# start NAME: runs the copy as nobody with the plugin offered, for at most 20 s; its exit
# status in $status, its stderr in $work/NAME.err.
start() {
    local name=$1
    rm -f "$work/mark"
    status=0
    timeout 20 env -i HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" \
        QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$work/plugins" ZOLPING_PLUGIN_MARK="$work/mark" \
        setpriv --reuid=65534 --regid=1 --clear-groups --inh-caps=-all \
        "$work/bin/zolping" -style marking >"$work/$name.out" 2>"$work/$name.err" &
    local pid=$!
    # Without privilege the window comes up (and would stay): the mark is all we wait for.
    for _ in $(seq 200); do
        [ -e "$work/mark" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        pkill -KILL -f "$work/bin/zolping" || true
    fi
    wait "$pid" || status=$?
}

start plain
[ -e "$work/mark" ] || fail "without privilege the plugin was not loaded: the test proves nothing"

setcap cap_net_raw+ep "$work/bin/zolping"
start capable
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] && [ "$status" -ne 137 ] ||
    fail "with a capability the program did not refuse to start (status $status)"
[ ! -e "$work/mark" ] || fail "with a capability the plugin was loaded: $(cat "$work/mark")"
grep -q "started with capabilities" "$work/capable.err" || fail "no reason on stderr"
grep -q "sudo setcap -r $work/bin/zolping" "$work/capable.err" || fail "no remedy on stderr"
sed 's/^/  stderr: /' "$work/capable.err"

[ "$failures" -eq 0 ] && echo "PASS" || exit 1
