# Waiting on the real program's windows (and anything else) in the shell tests, always to a
# deadline; sourced:
#
#   source "$here/../support/xwindows.sh"
#
# The bounds are generous: they tell "comes" from "never comes" on a busy machine, they
# measure nothing.
# shellcheck shell=bash

# waitUntil SECONDS COMMAND...: runs COMMAND until it succeeds; fails once SECONDS have passed.
waitUntil() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# viewableWindow NAME: the id of a window captioned exactly NAME that is on screen (mapped and
# not in a hidden parent), on $DISPLAY; fails when there is none.
viewableWindow() {
    local w
    for w in $(xdotool search --name "^$1\$" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q "Map State: IsViewable" && { echo "$w"; return 0; }
    done
    return 1
}

# waitForWindow NAME [SECONDS]: prints the id of the on-screen window captioned NAME once there
# is one; fails after SECONDS (60 by default: the splash alone takes 3 s).
waitForWindow() {
    local w deadline=$((SECONDS + ${2:-60}))
    until w=$(viewableWindow "$1"); do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
    echo "$w"
}

# processGone PID: true once PID has ended.
processGone() { ! kill -0 "$1" 2>/dev/null; }

# waitForExit PID [SECONDS]: waits for the child PID to end (30 s by default) and returns its
# exit status; one that is still running then is killed and reported as 124.
waitForExit() {
    local status=0
    if ! waitUntil "${2:-30}" processGone "$1"; then
        kill -KILL "$1" 2>/dev/null
        wait "$1" 2>/dev/null
        return 124
    fi
    wait "$1" || status=$?
    return "$status"
}
