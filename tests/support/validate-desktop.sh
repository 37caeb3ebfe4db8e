#!/usr/bin/env bash
# desktop-file-validate, but for the keys of the desktop entry format that Debian 12's
# validator (0.26) predates and calls unknown: SingleMainWindow (format 1.5). Every other
# error fails as ever; the output is the validator's.
#
#   tests/support/validate-desktop.sh PATH/TO/FILE.desktop
set -uo pipefail
output=$(desktop-file-validate "$1" 2>&1)
status=$?
[ -n "$output" ] && echo "$output"
remaining=$(grep -v 'contains key "SingleMainWindow" in group "Desktop Entry"' <<<"$output" | grep -c 'error:')
[ $status -eq 0 ] || [ "$remaining" -eq 0 ]
