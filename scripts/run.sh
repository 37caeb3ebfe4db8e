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

# Where the kernel refuses this user a ping socket (a stock Debian admits no group), the helper
# needs the one capability the package gives it; root needs nothing.
helper=build/libexec/zolping/zolping-echo
read -r low high </proc/sys/net/ipv4/ping_group_range
admitted=""
for group in $(id -G); do
    [ "$group" -ge "$low" ] && [ "$group" -le "$high" ] && admitted=yes
done
if [ "$(id -u)" -ne 0 ] && [ -z "$admitted" ] && ! getcap "$helper" 2>/dev/null | grep -q cap_net_raw; then
    echo "Giving the echo helper the cap_net_raw capability (sudo setcap), as the package does:"
    sudo setcap cap_net_raw+ep "$helper" ||
        echo "run.sh: could not; Zol Ping will say what to do instead." >&2
fi
exec build/app/zolping "$@"
