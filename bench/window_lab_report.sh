#!/usr/bin/env bash
# Measures the main window in the private test network: start-up, one refresh pass over many
# hosts beside the echo client alone, and resident memory beside a bare window with the same
# rows, over many passes and with the ping log at its cap. Builds nothing; prints figures and
# asserts nothing.
#
#   bench/window_lab_report.sh [BUILD_DIR]     (default: build; needs window_bench, lab_responder)
#   WINDOW_BENCH_PROFILE=1 bench/window_lab_report.sh ...   also counts a pass's instructions
#                                                           per function (valgrind, ~20 s more)
#   WINDOW_BENCH_ONLY=memory bench/window_lab_report.sh ... only one part: startup, pass, memory,
#                                                   program (the real program, timed from outside),
#                                                   import or refresh (a 1 s interval, 200 hosts)
#   WINDOW_BENCH_RUNS=5 ...         the memory part runs its display runs 5 times, with medians
#   WINDOW_BENCH_ROWS=20 ...        the memory part for 20 rows only (default: 20 1000)
#   WINDOW_BENCH_SMAPS_DIFF=DIR ... and shows where resident memory differs, mapping by mapping
#                                   (the copies of /proc/PID/smaps are kept in DIR)
#   WINDOW_BENCH_BEFORE=DIR bench/window_lab_report.sh ...  the program and import parts also
#                                                   run the build in DIR (an earlier version,
#                                                   with ZOLPING_BENCH_FIRST_FRAME), side by side
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")

if [ -z "${ZOLPING_LAB:-}" ]; then
    exec tests/netlab/lab.sh --responder "$build/tests/netlab/lab_responder" -- "$0" "$build"
fi

bench=$build/bench/window_bench
. tests/netlab/labhosts.sh
first=${lab[BenchFirst]} # window_bench counts on from here, leaving out x.x.x.0 and x.x.x.255
count=1000

# One more test host, BenchHost, that holds the $count addresses on its loopback and whose
# kernel answers them all; reached through it by one route.
ip netns add many
ip link add v-many type veth peer name eth0 netns many
ip link set v-many master labbr0 up
ip -n many link set lo up
ip -n many addr add "${lab[BenchHost]}/${lab[BridgeNet]#*/}" dev eth0
ip -n many link set eth0 up
{
    IFS=. read -r a b c d <<<"$first"
    for ((n = 0; n < count; d++)); do
        if ((d > 255)); then d=0 c=$((c + 1)); fi
        if ((d != 0 && d != 255)); then
            echo "addr add $a.$b.$c.$d/32 dev lo"
            n=$((n + 1))
        fi
    done
} | ip -n many -batch -
# Nothing may hold back a reply: no rate limit on ICMP, and a global budget no pass can use up
# (on kernels where these two are global, they are set for the lab's namespace instead).
ip netns exec many sysctl -qw net.ipv4.icmp_ratelimit=0
ip netns exec many sysctl -qw net.ipv4.icmp_msgs_per_sec=1000000 net.ipv4.icmp_msgs_burst=1000000 ||
    sysctl -qw net.ipv4.icmp_msgs_per_sec=1000000 net.ipv4.icmp_msgs_burst=1000000
ip route add "${lab[BenchNet]}" via "${lab[BenchHost]}"
ping -q -c 1 -W 1 "${lab[BenchHost]}" >/dev/null

config=$(mktemp -d /tmp/zolping-bench.XXXXXX)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME=$config XDG_RUNTIME_DIR=$config

echo "=== host: $(uname -r), $(nproc) processors; Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6)"
echo "=== test host ${lab[BenchHost]} answers $(ip -n many -4 addr show dev lo | grep -c '/32 ') addresses from $first"

part() { [ -z "${WINDOW_BENCH_ONLY:-}" ] || [ "$WINDOW_BENCH_ONLY" = "$1" ]; }

if part startup; then
    echo
    echo "=== start-up, 10 processes each (the program's splash adds 3000 ms by design; left out)"
    xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" --startup-runs 10 2>/dev/null
    xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" --startup-runs 10 --bare 2>/dev/null
    QT_QPA_PLATFORM=offscreen "$bench" --startup-runs 10 2>/dev/null
    QT_QPA_PLATFORM=offscreen "$bench" --startup-runs 10 --bare 2>/dev/null
fi

# Milliseconds of wall time from start to exit of each command, run in turn RUNS times (after
# one warm-up round); prints each one's median and min-max beside LABEL.
#   timeInTurn RUNS LABEL1 'COMMAND1' LABEL2 'COMMAND2' ...
timeInTurn() {
    local runs=$1 n i start end
    shift
    local -a labels=() commands=()
    while (($#)); do labels+=("$1") commands+=("$2"); shift 2; done
    local -A times=()
    for ((n = 0; n <= runs; n++)); do
        for i in "${!commands[@]}"; do
            start=$(date +%s%N)
            sh -c "${commands[$i]}" >/dev/null 2>&1 || echo "  (${labels[$i]}: exit $?)"
            end=$(date +%s%N)
            ((n == 0)) || times[$i]+="$(((end - start) / 1000)) "
        done
    done
    for i in "${!commands[@]}"; do
        printf '  %-44s %s\n' "${labels[$i]}" "$(tr ' ' '\n' <<<"${times[$i]}" | grep . | sort -n |
            awk '{v[NR]=$1} END {printf "median %.1f ms (%.1f-%.1f)", v[int((NR+1)/2)]/1000, v[1]/1000, v[NR]/1000}')"
    done
}

# The real program from its start to its first frame (ZOLPING_BENCH_FIRST_FRAME: no splash, it
# ends there), before and after, beside bare_window; with 0, 1,000 and 10,000 stored hosts.
if part program; then
    echo
    echo "=== the program from exec to its first frame, as a whole process; 30 starts of each in turn"
    before=${WINDOW_BENCH_BEFORE:-}
    # What the store's library, the one the program needs beyond Qt's before its first frame,
    # costs it there.
    libs=$(ldd "$build/app/zolping" | awk '/libsqlite3/ { printf "%s:", $3 }')
    preload="env LD_PRELOAD=${libs%:}"
    for hosts in 0 1000 10000; do
        store=$config/hosts-$hosts
        mkdir -p "$store"
        ((hosts == 0)) || XDG_CONFIG_HOME=$store "$build/bench/store_bench" --fill $hosts
        echo "--- $hosts stored hosts, on a virtual X display"
        # Each version its own runtime folder: an earlier one's start-up lock was a QLockFile,
        # which takes the file the later one leaves there for a live lock.
        mkdir -p -m 700 "$config/run-before" "$config/run-after"
        run="env ZOLPING_BENCH_FIRST_FRAME=1 XDG_CONFIG_HOME=$store XDG_RUNTIME_DIR=$config/run-after"
        runBefore="env ZOLPING_BENCH_FIRST_FRAME=1 XDG_CONFIG_HOME=$store XDG_RUNTIME_DIR=$config/run-before"
        xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$(declare -f timeInTurn); timeInTurn 30 \
            ${before:+'before: zolping' '$runBefore $before/app/zolping'} \
            'after: zolping' '$run $build/app/zolping' \
            'bare_window --rows $hosts' '$build/bench/bare_window --rows $hosts' \
            '  + sqlite3 loaded before main' '$preload $build/bench/bare_window --rows $hosts'"
    done
fi

# An import of 10,000 hosts: the window's command (window_bench --lists), the store's own
# operations, and the sqlite3 shell's .import of the same hosts in one transaction.
if part import; then
    echo
    echo "=== import of 10,000 hosts"
    before=${WINDOW_BENCH_BEFORE:-}
    if [ -n "$before" ]; then
        echo "--- before"
        QT_QPA_PLATFORM=offscreen "$before/bench/window_bench" --lists --rows 10000 --passes 5 2>/dev/null | grep import
    fi
    echo "--- after"
    QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" --lists --rows 10000 --passes 5 2>/dev/null | grep import
    "$build/bench/store_bench" --hosts 10000
    if command -v sqlite3 >/dev/null; then
        awk 'BEGIN { for (i = 0; i < 10000; i++) { a = sprintf("10.%d.%d.%d", 1 + int(i / 65536), int(i / 256) % 256, i % 256); printf "%s,Server %s,14/12/2026\n", a, a } }' >"$config/hosts.csv"
        echo "--- the sqlite3 shell: .import of the same 10,000 hosts in one transaction, as a whole process"
        timeInTurn 10 "sqlite3 .import" "rm -f $config/import.db; sqlite3 $config/import.db 'CREATE TABLE hosts(address, name, date)' '.import --csv $config/hosts.csv hosts'"
    fi
fi

if part pass; then
    echo
    echo "=== one refresh pass over N rows (µs per address; min / median / max over 30 passes)"
    QT_QPA_PLATFORM=offscreen "$bench" --pass $first --rows 20,200,1000 --passes 30 2>/dev/null
fi

# Settings: a refresh every second over 200 hosts, and how long the window could not answer.
if part refresh; then
    echo
    echo "=== a 1 s refresh over 200 hosts for 20 s: the event loop between and during passes"
    QT_QPA_PLATFORM=offscreen "$build/bench/refresh_bench" $first --rows 200 --interval 1 --seconds 20 2>/dev/null
fi

# Sums a copy of /proc/PID/smaps by what is mapped (a file, [heap], [stack], [anon] for the
# nameless): "kB name" lines.
smapsByName() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anon]"; next }
         /^Rss:/ { rss[name] += $2 }
         END { for (n in rss) printf "%d %s\n", rss[n], n }' "$1"
}

# The largest differences in resident kB between two smaps copies, by what is mapped.
smapsDiff() {
    join -1 2 -2 2 -a 1 -a 2 -e 0 -o 0,1.1,2.1 <(smapsByName "$1" | sort -k2) <(smapsByName "$2" | sort -k2) |
        awk '{ d = $3 - $2; total += d; if (d != 0) printf "%8d kB  %8d -> %8d  %s\n", d, $2, $3, $1 }
             END { printf "%8d kB  in all\n", total }' | sort -rn | head -${3:-25}
}

if part memory; then
    echo
    echo "=== resident memory beside a bare window with the same rows; then the ping log at its cap,"
    echo "=== then an open and a save file dialog (on the virtual X display)"
    runs=${WINDOW_BENCH_RUNS:-1}
    for rows in ${WINDOW_BENCH_ROWS:-20 1000}; do
        for version in ${WINDOW_BENCH_BEFORE:+before} after; do
            memoryBench=$bench
            [ "$version" = after ] || memoryBench=$WINDOW_BENCH_BEFORE/bench/window_bench
            dialogs=--dialogs # an earlier build may not know it
            grep -q -- --dialogs < <(QT_QPA_PLATFORM=offscreen "$memoryBench" 2>&1) || dialogs=
            [ -z "${WINDOW_BENCH_BEFORE:-}" ] || echo "--- $version"
            ratios=()
            for ((run = 1; run <= runs; run++)); do
                of=
                ((runs == 1)) || of=" (run $run of $runs)"
                echo "--- on a virtual X display$of"
                smaps=${WINDOW_BENCH_SMAPS_DIFF:-$config}/smaps-$rows-$version
                result=$(WINDOW_BENCH_SMAPS=$smaps xvfb-run -a -s "-screen 0 1280x1024x24" \
                    "$memoryBench" --memory $first --rows $rows --passes 100 --full-log $dialogs 2>/dev/null)
                echo "$result"
                ratios+=("$(sed -nE 's/.*after a save dialog too.*\(([0-9.]+) x the bare window\).*/\1/p' <<<"$result")")
            done
            if ((runs > 1)); then
                echo "--- $rows rows, $version: after the dialogs, x the bare window over $runs runs:" \
                    "$(printf '%s\n' "${ratios[@]}" | grep . | sort -n |
                        awk '{v[NR]=$1} END {printf "median %s (%s-%s)", v[int((NR+1)/2)], v[1], v[NR]}')"
            fi
            if [ -n "${WINDOW_BENCH_SMAPS_DIFF:-}" ] && [ -f "$smaps-window" ]; then
                echo "--- resident kB by mapping, last run: the bare window -> the window after the dialogs"
                smapsDiff "$smaps-bare" "$smaps-window"
                echo "--- resident kB by mapping, last run: the log at its cap -> after the dialogs"
                smapsDiff "$smaps-full-log" "$smaps-window" 15
            fi
            echo "--- offscreen"
            QT_QPA_PLATFORM=offscreen "$memoryBench" --memory $first --rows $rows --passes 100 --full-log 2>/dev/null
        done
    done
fi

# Where a pass's user-space instructions go, per function (valgrind's callgrind; slow). The
# profile is kept for callgrind_annotate. Rows are visited 200 × 11 times: one warm-up pass,
# 5 counted, 5 with the reply handler timed.
if [ -n "${WINDOW_BENCH_PROFILE:-}" ]; then
    echo
    echo "=== instructions inside TZolPingFrm::PingTimerTimer per row visit, 200 rows (callgrind)"
    profile=/tmp/window_bench.callgrind.$$
    QT_QPA_PLATFORM=offscreen valgrind -q --tool=callgrind --callgrind-out-file="$profile" \
        --toggle-collect='TZolPingFrm::PingTimerTimer()' \
        "$bench" --pass $first --rows 200 --passes 5 >/dev/null 2>&1
    callgrind_annotate --inclusive=yes --threshold=100 "$profile" 2>/dev/null |
        grep -E '^ *[0-9,]+ \(' | sed -E 's/ \[[^]]*\]$//; s/\?\?\?://' |
        grep -E 'PingTimerTimer|TICMP::|echo::|inet_ntoa|RepeatPingEchoReply|showPingResult|findPingRow|pingText|QTreeWidgetItem::set|dataChanged|refreshStatusBar|QString::number|sendto|recvmsg|ppoll' |
        sed -E 's/^ *([0-9,]+) +\( *[0-9.]+%\) +/\1 /' |
        awk '{n=$1; gsub(",","",n); $1=""; printf "%9.0f %s\n", n/2200, $0}' | head -40
    echo "(profile kept in $profile)"
fi
