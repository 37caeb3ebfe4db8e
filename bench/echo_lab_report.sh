#!/usr/bin/env bash
# Measures the echo client against iputils ping in the private test network, side by side,
# both ways an echo goes: through the echo helper (root, whose group the lab keeps out of
# ping sockets; iputils uses its raw socket) and on a ping socket (nobody/nogroup). Prints
# figures; asserts nothing.
#
#   bench/echo_lab_report.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")

if [ -z "${ZOLPING_LAB:-}" ]; then
    exec tests/netlab/lab.sh --responder "$build/tests/netlab/lab_responder" -- "$0" "$build"
fi

bench=$build/bench/echo_bench
as_nobody() { tests/netlab/as-user.sh 65534 65534 "$@"; }
. tests/netlab/labhosts.sh
fast=${lab[Fast]} fast6=${lab[Fast6]} slow=${lab[Slow]} slow6=${lab[Slow6]} silent=${lab[Silent]} bogus=${lab[Bogus]} twice=${lab[Twice]}
unreachable=${lab[Unreachable]}

# median of the elapsed_us figures in echo_bench output
median_elapsed() { grep -o 'elapsed_us=[0-9]*' | cut -d= -f2 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
rtts() { grep -o 'rtt_ms=[0-9]*' | cut -d= -f2 | sort -n | uniq -c | awk '{printf "%s×%s ", $2, $1}'; }
statuses() { grep -o 'replies=[0-9]* rtt_ms=[0-9]* status=[0-9]* last_error=[0-9]*' | sort | uniq -c; }
iputils_avg() { tail -1 | awk -F/ '{print $5}'; }
iputils_times() { grep -o 'time=[0-9.]*' | cut -d= -f2 | awk '{print int($1)}' | sort -n | uniq -c | awk '{printf "%s×%s ", $2, $1}'; }

for kind in helper dgram; do
    run() { if [ $kind = helper ]; then "$@"; else as_nobody "$@"; fi; }
    echo "=== socket kind: $(run "$bench" --count 1 127.0.0.1 | head -1)"

    # At the limit means back to back, which iputils allows root only; root in group nogroup
    # gets a ping socket all the same. Paced at 2 ms, both pay for waking a cold CPU.
    fastest() { if [ $kind = helper ]; then "$@"; else setpriv --regid=65534 --clear-groups "$@"; fi; }
    # Ours over iputils: echo_bench's median wall time of one Ping() call less iputils' average
    # round trip, both in µs.
    over() { awk -v ours="$1" -v ip="$2" 'BEGIN {printf "%+.0f us", ours - ip * 1000}'; }
    # The helper sends no more than 100 echoes a second to one host: it is paced at 10 ms.
    paces="0 2"; [ $kind = dgram ] || paces="10"
    for family in 4 6; do
        target=$fast; [ $family = 4 ] || target=$fast6
        echo "-- IPv$family per-echo cost to a host whose kernel answers ($target), 400 echoes"
        for pace in $paces; do
            interval=$(awk -v ms=$pace 'BEGIN {printf "%g", ms / 1000}')
            ip=$(fastest ping -$family -q -c 400 -i "$interval" $target | iputils_avg)
            ours=$(fastest "$bench" --count 400 --interval $pace $target | median_elapsed)
            echo "IPv$family every $pace ms: iputils average rtt ${ip} ms; echo_bench median Ping" \
                "wall time ${ours} us; ours over iputils $(over "$ours" "$ip")"
        done
    done

    echo "-- round-trip times to the slow host ($slow, ${lab[SlowDelayMs]} ms), 20 echoes each"
    echo "iputils (truncated): $(run ping -c 20 -i 0.05 $slow | iputils_times)"
    echo "echo_bench:          $(run "$bench" --count 20 --interval 50 $slow | rtts)"
    echo "-- the same over IPv6 ($slow6)"
    echo "iputils (truncated): $(run ping -6 -c 20 -i 0.05 $slow6 | iputils_times)"
    echo "echo_bench:          $(run "$bench" --count 20 --interval 50 $slow6 | rtts)"

    echo "-- silent host ($silent), time-out 500 ms, 5 echoes"
    out=$(run "$bench" --timeout 500 --count 5 $silent)
    echo "$out" | statuses
    echo "elapsed_us: $(echo "$out" | grep -o 'elapsed_us=[0-9]*' | cut -d= -f2 | tr '\n' ' ')"
    echo "$out" | tail -1

    echo "-- host behind a router that answers host unreachable ($unreachable)"
    run "$bench" --timeout 4000 --count 2 --interval 1100 $unreachable | grep seq=
    echo "-- IPv6 errors: no route (${lab[NoRoute6]}), address unreachable" \
        "(${lab[AddressUnreachable6]}), packet too big (${lab[TooBig6]})"
    for target in ${lab[NoRoute6]} ${lab[AddressUnreachable6]} ${lab[TooBig6]}; do
        run "$bench" --timeout 4000 --count 1 $target | grep seq=
    done

    echo "-- wrong answers ${lab[BogusLeadMs]} ms before the real one ($bogus," \
        "${lab[BogusDelayMs]} ms) and duplicates ($twice, ${lab[TwiceDelayMs]} ms)"
    echo "bogus: $(run "$bench" --count 10 --interval 20 $bogus | rtts)"
    echo "twice: $(run "$bench" --count 10 --interval 20 $twice | rtts)"

    echo "-- slow host while another process floods the fast host"
    if [ $kind = helper ]; then ping -q -f -w 4 $fast >/tmp/flood.$$ & else as_nobody ping -q -i 0.002 -w 4 $fast >/tmp/flood.$$ & fi
    sleep 0.3
    out=$(run "$bench" --count 40 --interval 20 $slow)
    wait
    echo "flood: $(grep -o '[0-9]* packets transmitted' /tmp/flood.$$)"; rm -f /tmp/flood.$$
    echo "echo_bench: $(echo "$out" | statuses | tr -s ' ' | tr '\n' ';') rtts $(echo "$out" | rtts)"
    echo
done

echo "=== without ping sockets, with a helper lacking its capability (nobody, group daemon)"
tests/netlab/helper-copy.sh "$build/libexec/zolping/zolping-echo" -- \
    tests/netlab/as-user.sh 65534 1 "$bench" $fast || echo "(exit status $?)"
