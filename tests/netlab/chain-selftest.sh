#!/usr/bin/env bash
# Shows, with mtr, that the test network's chains of routers have the shapes the path tests
# count on: every hop answering from its row's address, no faster than its links' delays, the
# lossy link's loss carried to the end, the rate-limited hop losing alone, the silent hop "???"
# with the hops behind it answering, the unreachable end, two routers taking turns at one hop;
# IPv4 and IPv6. Runs inside tests/netlab/lab.sh (ctest runs there).
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
. "$here/labhosts.sh"
[ -n "${ZOLPING_LAB:-}" ] || { echo "run me inside tests/netlab/lab.sh" >&2; exit 2; }
command -v mtr >/dev/null || { echo "mtr is missing: scripts/install-deps.sh --tests" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Routers limit their ICMP errors per address they send them to: everything here goes out from
# the test host's other address on the chain (the first hop's network, host part
# PathOtherSource), so that the tests running beside this one keep their budgets.
other_source() { # ROW
    local first=${lab[${1}Hop1]}
    case $first in
    *:*) echo "${first%::*}::${lab[PathOtherSource]}" ;;
    *) echo "${first%.*}.${lab[PathOtherSource]}" ;;
    esac
}

# The unreachable ends first: the routers' budget of "unreachable" (5 at once, then one a
# second) is the kernel's, and the reports below spend it.
for family in 4 6; do
    suffix=""
    [ "$family" = 4 ] || suffix=6
    said=$(ping -"$family" -n -c 1 -W 3 -I "$(other_source PathUnreachable$suffix)" \
        "${lab[PathUnreachable$suffix]}" 2>&1 || true)
    router=${lab[PathUnreachable${suffix}Hop3]}
    case $family:$said in
    4:*"From $router icmp_seq=1 Destination Host Unreachable"*) ;;
    6:*"From $router icmp_seq=1 Destination unreachable: No route"*) ;;
    *) fail "PathUnreachable$suffix: expected an unreachable from $router, got: $said" ;;
    esac
done

# Every path at once, root pacing mtr faster than its default second: a JSON report of each,
# and for the two responders the raw answers (a report names one responder per hop).
runs=()
report() { # ROW CYCLES INTERVAL
    mtr -n --report --json -c "$2" -i "$3" -a "$(other_source "$1")" "${lab[$1]}" >"$out/$1.json" \
        2>"$out/$1.err" &
    runs+=($!)
}
raw() { # ROW CYCLES INTERVAL
    mtr -n --raw -c "$2" -i "$3" -a "$(other_source "$1")" "${lab[$1]}" >"$out/$1.raw" 2>"$out/$1.err" &
    runs+=($!)
}
for suffix in "" 6; do
    report PathClean$suffix 20 0.1
    report PathLossy$suffix 200 0.05
    report PathRateLimited$suffix 40 0.1
    report PathSilentHop$suffix 20 0.1
    report PathUnreachable$suffix 10 0.1
    raw PathTwoResponders$suffix 20 0.1
done
for run in "${runs[@]}"; do wait "$run" || fail "an mtr run failed: $(cat "$out"/*.err)"; done

# hops ROW HOP... : the report of ROW has exactly these hops, each HOST:MINLOSS:MAXLOSS (per
# cent); a hop that answers is no faster than twice the delays of the links up to it.
hops() {
    local row=$1; shift
    local delays=("${lab[PathLink1DelayUs]}" "${lab[PathLink2DelayUs]}" "${lab[PathLink3DelayUs]}"
        "${lab[PathLink4DelayUs]}")
    /usr/bin/python3 - "$out/$row.json" "$row" "${delays[*]}" "$@" <<'CHECK' || fail "$row"
import json, sys
path, row, delays, expected = sys.argv[1], sys.argv[2], sys.argv[3].split(), sys.argv[4:]
hubs = json.load(open(path))["report"]["hubs"]
got = [(h["host"], h["Loss%"], h["Best"]) for h in hubs]
ok = len(hubs) == len(expected)
for k, (want, hub) in enumerate(zip(expected, hubs)):
    host, low, high = want.rsplit(":", 2)
    floor = 2 * sum(int(d) for d in delays[:k + 1]) / 1000
    if hub["host"] != host or not float(low) <= hub["Loss%"] <= float(high):
        ok = False
    if host != "???" and hub["Best"] < floor:
        print(f"{row}: hop {k + 1} answered in {hub['Best']} ms, under its links' {floor} ms")
        ok = False
if not ok:
    print(f"{row}: expected {expected}, mtr saw (host, loss %, best ms) {got}")
sys.exit(0 if ok else 1)
CHECK
}

# A hop on a clean link may still miss a probe or two on a busy machine (the cables run in user
# space): up to 5 %, well apart from the faults below.
for s in "" 6; do
    hop() { echo "${lab[Path$1${s}Hop$2]}"; }
    hops PathClean$s "$(hop Clean 1):0:5" "$(hop Clean 2):0:5" "$(hop Clean 3):0:5" \
        "${lab[PathClean$s]}:0:5"
    # 10 % of 200 probes: 20 lost, give or take 4.2; these bounds are 4 of those away or more.
    hops PathLossy$s "$(hop Lossy 1):0:5" "$(hop Lossy 2):2:22" "$(hop Lossy 3):2:22" \
        "${lab[PathLossy$s]}:2:22"
    # A burst of 6 answers, then one each 4 s, for 40 probes in 4 s.
    hops PathRateLimited$s "$(hop RateLimited 1):0:5" "$(hop RateLimited 2):40:100" \
        "$(hop RateLimited 3):0:5" "${lab[PathRateLimited$s]}:0:5"
    hops PathSilentHop$s "$(hop SilentHop 1):0:5" "???:100:100" "$(hop SilentHop 3):0:5" \
        "${lab[PathSilentHop$s]}:0:5"
    hops PathUnreachable$s "$(hop Unreachable 1):0:5" "$(hop Unreachable 2):0:5" \
        "$(hop Unreachable 3):0:100"

    # Raw lines "h HOP ADDRESS" (HOP from 0) name each answer's responder.
    row=PathTwoResponders$s
    responders() { awk -v hop="$1" '$1 == "h" && $2 == hop {print $3}' "$out/$row.raw" | sort -u | tr '\n' ' '; }
    want="$(printf '%s\n' "$(hop TwoResponders 2)" "${lab[PathTwoResponders${s}Hop2Alt]}" | sort | tr '\n' ' ')"
    [ "$(responders 1)" = "$want" ] || fail "$row: hop 2 answered from $(responders 1), not $want"
    [ "$(responders 0)" = "$(hop TwoResponders 1) " ] || fail "$row: hop 1 answered from $(responders 0)"
    [ "$(responders 2)" = "$(hop TwoResponders 3) " ] || fail "$row: hop 3 answered from $(responders 2)"
done

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "every chain has its shape"
