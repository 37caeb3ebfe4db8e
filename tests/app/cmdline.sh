#!/usr/bin/env bash
# The real zolping's command line, with no display at all: --version and --help answer on
# stdout and exit 0, an unknown option is named on stderr with a non-zero exit, and Qt's own
# options still pass through to the window (which then finds no display).
#
#   tests/app/cmdline.sh PATH/TO/zolping VERSION
set -uo pipefail
zolping=$(readlink -f "$1")
version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Nothing below may touch the user's own store, even if a window did open.
export XDG_CONFIG_HOME="$work/config"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

failures=0
# check STATUS STDOUT-PATTERN STDERR-PATTERN ARGUMENT...
# A pattern is an extended regular expression that must match a line; "-" means the stream
# must stay empty.
check() {
    local want=$1 outPattern=$2 errPattern=$3
    shift 3
    local status=0
    "$zolping" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
    local problem=""
    if [ "$want" = "nonzero" ]; then
        [ "$status" -ne 0 ] || problem="exit status 0, expected non-zero"
    elif [ "$status" -ne "$want" ]; then
        problem="exit status $status, expected $want"
    fi
    for stream in out err; do
        local pattern=$outPattern
        [ "$stream" = err ] && pattern=$errPattern
        if [ "$pattern" = "-" ]; then
            [ -s "$work/$stream" ] && problem+="${problem:+; }std$stream not empty"
        elif ! grep -Eq -- "$pattern" "$work/$stream"; then
            problem+="${problem:+; }std$stream lacks /$pattern/"
        fi
    done
    if [ -n "$problem" ]; then
        echo "FAIL: zolping $*: $problem"
        sed 's/^/    stdout: /' "$work/out"
        sed 's/^/    stderr: /' "$work/err"
        failures=$((failures + 1))
    else
        echo "ok:   zolping $*"
    fi
}

v=${version//./\\.}
#     status   stdout                      stderr                         arguments
check 0        "^zolping $v\$"             -                              --version
check 0        "^zolping $v\$"             -                              -v
check 0        "^Usage: .*zolping"         -                              --help
check 0        "--version"                 -                              -h
check 0        "--help"                    -                              --help
check 0        "^Usage: .*zolping"         -                              -?
check 0        "^zolping $v\$"             -                              -platform offscreen --version
check nonzero  -                           "Unknown option 'bogus'"       --bogus
check nonzero  -                           "Unknown option 'x'"           -x
check nonzero  -                           "Unknown option 'bogus'"       --version --bogus
check nonzero  -                           "Unexpected value after '--version'" --version=2
check nonzero  -                           "unexpected argument 'extra'"  extra
check nonzero  -                           "--help"                       --bogus
check nonzero  -                           "no display"
check nonzero  -                           "no display"                   -style fusion
check nonzero  -                           "no display"                   --reverse

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
