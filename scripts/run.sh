#!/usr/bin/env bash
# Installs what building and running Zol Ping needs and is missing, builds the program and its
# echo helper (no tests), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Release: no debug information to write, so the first build is the quicker.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# The helper pings where the kernel refuses this user a ping socket.
cmake --build build --target zolping zolping-echo
exec build/app/zolping "$@"
