#!/usr/bin/env bash
# Prints every row of a store file as text, one row a line, from a copy taken as a backup
# would take it: the file alone, or with --with-log together with its write-ahead log (what a
# running program has written so far).
#
#   tests/support/storetext.sh [--with-log] PATH/TO/registry.db
set -euo pipefail
withLog=0
[ "$1" = --with-log ] && { withLog=1; shift; }
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp "$1" "$copy/registry.db"
[ $withLog -eq 1 ] && [ -e "$1-wal" ] && cp "$1-wal" "$copy/registry.db-wal"
/usr/bin/python3 - "$copy/registry.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
def cell(value):  # texts are stored as UTF-16
    return value.decode("utf-16-le") if isinstance(value, bytes) else str(value)
for table, in db.execute("SELECT name FROM sqlite_master WHERE type='table'").fetchall():
    for row in db.execute(f"SELECT * FROM {table}"):
        print(" ".join(map(cell, row)))
PY
