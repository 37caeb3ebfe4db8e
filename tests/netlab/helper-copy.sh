#!/usr/bin/env bash
# Runs a command with ZOLPING_ECHO_HELPER naming a copy of the echo helper in the lab's
# world-readable run folder, as an installed one would be:
#
#   tests/netlab/helper-copy.sh [--capable | --not-executable] HELPER -- COMMAND [ARGS...]
#
# --capable gives the copy CAP_NET_RAW (setcap, as the package does); without it the copy has
# no privilege, so an ordinary user's echoes through it must fail.
set -euo pipefail
mode=plain
case "${1:-}" in
--capable | --not-executable) mode=${1#--}; shift ;;
esac
helper=$1
[ "${2:-}" = "--" ] || { echo "usage: $0 [--capable|--not-executable] HELPER -- COMMAND..." >&2; exit 2; }
shift 2
[ -n "${ZOLPING_LAB_RUN:-}" ] || { echo "helper-copy.sh: run inside tests/netlab/lab.sh" >&2; exit 2; }
folder=$(mktemp -d "$ZOLPING_LAB_RUN/helper.XXXXXX")
trap 'rm -rf "$folder"' EXIT
chmod 755 "$folder"
cp "$helper" "$folder/zolping-echo"
case $mode in
capable) chmod 755 "$folder/zolping-echo"; setcap cap_net_raw+ep "$folder/zolping-echo" ;;
not-executable) chmod 644 "$folder/zolping-echo" ;;
*) chmod 755 "$folder/zolping-echo" ;;
esac
status=0
ZOLPING_ECHO_HELPER="$folder/zolping-echo" "$@" || status=$?
exit $status
