#!/usr/bin/env bash
# Lays out every C++ file of the project as .clang-format says, or with --check only tells
# which files differ from that layout (the test command runs it so, before it builds).
#
#   scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
# The layout depends on clang-format's version: everyone uses the same one.
format=clang-format-14

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done

if [ "${1:-}" = "--check" ]; then
    if ! "$format" --dry-run -Werror "${existing[@]}"; then
        echo "format: the files above differ from .clang-format's layout; scripts/format.sh lays them out" >&2
        exit 1
    fi
    echo "format: ${#existing[@]} C++ files as .clang-format lays them out"
else
    "$format" -i "${existing[@]}"
fi
