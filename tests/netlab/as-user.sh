#!/usr/bin/env bash
# Runs a program inside the lab as another user and group, without any privilege:
#
#   tests/netlab/as-user.sh UID GID PROGRAM [ARGS...]
#
# The program is copied into the lab's world-readable run folder first, since the build tree
# may sit in a folder only root can enter. Our libraries are linked in statically.
set -euo pipefail
uid=$1 gid=$2 program=$3
shift 3
[ -n "${ZOLPING_LAB_RUN:-}" ] || { echo "as-user.sh: run inside tests/netlab/lab.sh" >&2; exit 2; }
copy=$(mktemp -d "$ZOLPING_LAB_RUN/bin.XXXXXX")
chmod 755 "$copy"
program=$(command -v "$program")
cp "$program" "$copy/"
chmod 755 "$copy/$(basename "$program")"
cd "$copy"
status=0
HOME="$copy" XDG_RUNTIME_DIR="$copy" setpriv --reuid="$uid" --regid="$gid" --clear-groups \
    --inh-caps=-all "$copy/$(basename "$program")" "$@" || status=$?
rm -rf "$copy"
exit $status
