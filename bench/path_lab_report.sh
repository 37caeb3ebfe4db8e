#!/usr/bin/env bash
# Measures the path prober (build/bench/path_bench) against mtr on the test network's chains of
# routers, in one lab run, and prints them side by side: per hop and responder the loss, the
# median and best round trips and their differences, the loss at the lossy link, the loss where
# the lab loses nothing (false loss), and the CPU time per probe. Asserts nothing.
#
#   bench/path_lab_report.sh [BUILD_DIR]     (default: build)
#   PATH_BENCH_ROUNDS=N                      rounds per path and tool (default 60)
#   PATH_BENCH_PATHS="PathClean ..."         the lab rows to trace (default: every chain)
#   PATH_BENCH_LOOP_PATH=ROW                 the path of the event-loop run (default PathClean)
#
# Each tool runs at its own default pace (one round a second), on every path at once (the
# chains share no router); the tools one after the other, so that neither spends the other's
# budget at a rate-limiting router. mtr runs twice: --report --json for its own report, and
# --raw for every answer (its report has no median and names one responder a hop). path_bench
# runs as root through the echo helper and as nobody on a ping socket. CPU time is read from
# /proc/PID/schedstat of the tool and all its children (mtr-packet, the echo helper) every
# 20 ms, and divided by the probes sent: mtr's "x" lines, path_bench's own count. Last, one
# path_bench run alone on one path with --event-loop: how late its event loop runs a 10 ms timer
# while probing (a run of its own, since that timer's CPU time would count as the probes').
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")

if [ -z "${ZOLPING_LAB:-}" ]; then
    exec tests/netlab/lab.sh --responder "$build/tests/netlab/lab_responder" -- "$0" "$build"
fi

. tests/netlab/labhosts.sh
rounds=${PATH_BENCH_ROUNDS:-60}
paths=${PATH_BENCH_PATHS:-PathClean PathLossy PathRateLimited PathSilentHop PathUnreachable \
PathTwoResponders PathClean6 PathLossy6 PathRateLimited6 PathSilentHop6 PathUnreachable6 \
PathTwoResponders6}
bench=$build/bench/path_bench
command -v mtr >/dev/null || { echo "mtr is missing: scripts/install-deps.sh --tests" >&2; exit 1; }
out=$(mktemp -d "$ZOLPING_LAB_RUN/path-bench.XXXXXX")
chmod 755 "$out"
export ZOLPING_ECHO_HELPER=$build/libexec/zolping/zolping-echo

# with_cpu FILE COMMAND... : runs COMMAND, writing the CPU time (ns) it and its children used
# to FILE.
with_cpu() {
    local file=$1; shift
    /usr/bin/python3 - "$file" "$@" <<'POLL'
import os, subprocess, sys, time
used = {}
def descendants(root):
    children = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                ppid = int(open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(pid))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += children.get(pid, [])
    return found
def sample(root):
    for pid in descendants(root):
        try:
            ns = int(open(f"/proc/{pid}/schedstat").read().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        used[pid] = max(used.get(pid, 0), ns)
tool = subprocess.Popen(sys.argv[2:])
while tool.poll() is None:
    sample(tool.pid)
    time.sleep(0.02)
open(sys.argv[1], "w").write(f"{sum(used.values())}\n")
sys.exit(tool.returncode)
POLL
}

# phase NAME COMMAND... : COMMAND ADDRESS for every path at once, output in NAME-ROW.out.
phase() {
    local name=$1; shift
    local runs=() row
    echo "-- $name: $rounds rounds on $(wc -w <<<"$paths") paths" >&2
    for row in $paths; do
        with_cpu "$out/$name-$row.cpu" "$@" "${lab[$row]}" >"$out/$name-$row.out" \
            2>"$out/$name-$row.err" &
        runs+=($!)
    done
    for run in "${runs[@]}"; do wait "$run" || echo "($name: a run failed)" >&2; done
}

phase mtr mtr -n --report --json -c "$rounds"
phase raw mtr -n --raw -c "$rounds"
phase helper "$bench" --rounds "$rounds" --json
phase dgram tests/netlab/as-user.sh 65534 65534 "$bench" --rounds "$rounds" --json
loop_path=${PATH_BENCH_LOOP_PATH:-PathClean}
echo "-- event loop: $rounds rounds on $loop_path" >&2
"$bench" --rounds "$rounds" --json --event-loop "${lab[$loop_path]}" >"$out/loop.out" || true

# shellcheck disable=SC2086 # a row a word
/usr/bin/python3 - "$out" "$rounds" "$loop_path" $paths <<'REPORT'
import json, os, statistics, sys

out, rounds, loop_path, rows = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
lab = {}
for line in open("tests/netlab/labhosts.txt", encoding="utf-8"):
    parts = line.split()
    if parts and not parts[0].startswith("#") and len(parts) > 1:
        lab[parts[0]] = parts[1]
delays = [int(lab[f"PathLink{k}DelayUs"]) for k in range(1, 5)]


def read(name, row):
    try:
        return open(os.path.join(out, f"{name}-{row}.out")).read()
    except OSError:
        return ""


def cpu_ns(name, row):
    try:
        return int(open(os.path.join(out, f"{name}-{row}.cpu")).read())
    except (OSError, ValueError):
        return 0


def expected_loss(row, hop):
    """Loss the lab itself puts at a hop: a number, or a word for a router's own refusal."""
    kind = row.rstrip("6")
    if kind == "PathLossy" and hop >= int(lab["PathLossyAt"]):
        return float(lab["PathLossPercent"])
    if kind == "PathRateLimited" and hop == int(lab["PathRateLimitedAt"]):
        return "limit"
    if kind == "PathSilentHop" and hop == int(lab["PathSilentHopAt"]):
        return 100.0
    if kind == "PathUnreachable" and hop == 3:
        return "limit"  # the kernel's own budget of "unreachable": 5 at once, then 1 a second
    return 0.0


def mtr_raw(row, hops):
    """Per hop: sent, lost, and per responder the round trips in µs, from mtr --raw."""
    sent, replied, last_host, figures = {}, {}, {}, {}
    for line in read("raw", row).splitlines():
        f = line.split()
        if len(f) < 3:
            continue
        hop = int(f[1]) + 1
        if f[0] == "x":
            sent[hop] = sent.get(hop, 0) + 1
        elif f[0] == "h":
            last_host[hop] = f[2]
        elif f[0] == "p" and hop in last_host:
            replied[hop] = replied.get(hop, 0) + 1
            figures.setdefault(hop, {}).setdefault(last_host[hop], []).append(float(f[2]))
    probes = sum(sent.values())
    return {h: (sent.get(h, 0), sent.get(h, 0) - replied.get(h, 0), figures.get(h, {}))
            for h in range(1, hops + 1)}, probes


def ours(name, row):
    try:
        report = json.loads(read(name, row))
    except ValueError:
        return None
    hops = {}
    for hop in report["hops"]:
        hops[hop["hop"]] = (hop["sent"], hop["lost"],
                            {r["address"]: r for r in hop["responders"]})
    return report, hops


def ms(us):
    return f"{us / 1000:7.3f}"


summary = {"mtr": [], "helper": [], "dgram": []}
false_loss = {"mtr": [], "helper": [], "dgram": []}
over_lab = {"mtr": [], "helper": [], "dgram": []}
self_cpu = {"helper": [0, 0], "dgram": [0, 0]}
cpu = {"report": [0, 0], "mtr": [0, 0], "helper": [0, 0], "dgram": [0, 0]}
lossy = {"mtr": [0, 0], "helper": [0, 0], "dgram": [0, 0]}
print(f"Path prober (path_bench) beside mtr, {rounds} rounds each, at each one's default pace.")
print("Round trips in ms; differences (ours - mtr) in µs. Lab: the round trip the cables make.")
for row in rows:
    try:
        mtr_report = json.loads(read("mtr", row))["report"]["hubs"]
    except (ValueError, KeyError):
        print(f"\n== {row}: no mtr report ({read('mtr', row)[:200]})")
        continue
    hops = len(mtr_report)
    raw, raw_probes = mtr_raw(row, hops)
    cpu["report"][0] += cpu_ns("mtr", row)
    cpu["report"][1] += sum(hub["Snt"] for hub in mtr_report)
    cpu["mtr"][0] += cpu_ns("raw", row)
    cpu["mtr"][1] += raw_probes
    print(f"\n== {row} ({lab[row]}), mtr's report: {hops} hops")
    ends = []
    for name in ("helper", "dgram"):
        got = ours(name, row)
        if got:
            ends.append(f"{name}: {got[0]['end']}, {len(got[1])} hops")
            cpu[name][0] += cpu_ns(name, row)
            cpu[name][1] += got[0]["probes"]
            self_cpu[name][0] += got[0]["cpuMicrosecondsPerProbe"] * got[0]["probes"]
            self_cpu[name][1] += got[0]["probes"]
    print("   ours: " + "; ".join(ends))
    print(f"{'hop':>3} {'responder':<16} {'lab':>7} | {'loss% mtr':>9} {'helper':>6} {'dgram':>6}"
          f" | {'median mtr':>10} {'helper':>7} {'Δµs':>6} {'dgram':>7} {'Δµs':>6}"
          f" | {'best mtr':>8} {'helper':>7} {'Δµs':>6} {'dgram':>7} {'Δµs':>6}")
    for hop in range(1, hops + 1):
        hub = mtr_report[hop - 1]
        lab_rtt = 2 * sum(delays[:hop])
        sent, lost, responders = raw[hop]
        their = {name: ours(name, row) for name in ("helper", "dgram")}
        loss = {"mtr": hub["Loss%"]}
        for name, got in their.items():
            if got and hop in got[1]:
                s, l, _ = got[1][hop]
                loss[name] = 100.0 * l / max(s, 1)
        expect = expected_loss(row, hop)
        for name, value in loss.items():
            if expect == 0.0:
                false_loss[name].append((value, f"{row} hop {hop}"))
            if row.rstrip("6") == "PathLossy" and isinstance(expect, float) and expect > 0:
                if name == "mtr":
                    lossy[name][0] += lost
                    lossy[name][1] += sent
                else:
                    s, l, _ = their[name][1][hop]
                    lossy[name][0] += l
                    lossy[name][1] += s
        addresses = sorted(set(responders) | {a for got in their.values() if got and hop in got[1]
                                               for a in got[1][hop][2]}) or ["???"]
        for i, address in enumerate(addresses):
            rtts = responders.get(address, [])
            line = f"{hop if i == 0 else '':>3} {address:<16} {ms(lab_rtt) if i == 0 else '':>7} | "
            if i == 0:
                line += f"{loss['mtr']:9.1f} " + " ".join(
                    f"{loss[n]:6.1f}" if n in loss else f"{'-':>6}" for n in ("helper", "dgram"))
            else:
                line += f"{'':>9} {'':>6} {'':>6}"
            mtr_median = statistics.median(rtts) if rtts else None
            mtr_best = min(rtts) if rtts else None
            cells_median, cells_best = [], []
            for name in ("helper", "dgram"):
                got = their[name]
                r = got[1][hop][2].get(address) if got and hop in got[1] else None
                for cells, key, theirs in ((cells_median, "medianUs", mtr_median),
                                           (cells_best, "bestUs", mtr_best)):
                    if r is None or theirs is None:
                        cells.append(f"{'-':>7} {'':>6}")
                        continue
                    diff = r[key] - theirs
                    summary[name].append((key, diff, f"{row} hop {hop} {address}"))
                    if key == "bestUs":
                        over_lab[name].append(r[key] - lab_rtt)
                        if name == "helper":
                            over_lab["mtr"].append(theirs - lab_rtt)
                    cells.append(f"{ms(r[key])} {diff:+6.0f}")
            line += (f" | {ms(mtr_median) if rtts else '-':>10} " + " ".join(cells_median)
                     + f" | {ms(mtr_best) if rtts else '-':>8} " + " ".join(cells_best))
            print(line)
        if expect != 0.0:
            print(f"    (the lab's loss at hop {hop}: {expect})")

print("\n== Summary")
for name in ("helper", "dgram"):
    for key, label in (("medianUs", "median"), ("bestUs", "best")):
        diffs = [d for k, d, _ in summary[name] if k == key]
        if diffs:
            worst = max(summary[name], key=lambda t: abs(t[1]) if t[0] == key else -1)
            bound = 150 if key == "medianUs" else 50
            within = sum(1 for d in diffs if abs(d) <= bound)
            print(f"{name}: {label} round trip minus mtr's over {len(diffs)} hop responders: "
                  f"median {statistics.median(diffs):+.0f} µs, {within} within ±{bound} µs, "
                  f"{sum(1 for d in diffs if d < -bound)} lower, largest {worst[1]:+.0f} µs"
                  f" ({worst[2]})")
for name in ("mtr", "helper", "dgram"):
    if over_lab[name]:
        print(f"{name}: best round trip over the lab's own (its cables' delays): median "
              f"{statistics.median(over_lab[name]):+.0f} µs over {len(over_lab[name])} hop responders")
for name in ("mtr", "helper", "dgram"):
    lost, sent = lossy[name]
    if sent:
        p = lost / sent
        err = 1.96 * (p * (1 - p) / sent) ** 0.5
        print(f"{name}: loss behind the lossy link {100 * p:.1f} % of {sent} probes "
              f"(95 % interval {100 * (p - err):.1f}-{100 * (p + err):.1f} %, configured "
              f"{lab['PathLossPercent']} %)")
for name in ("mtr", "helper", "dgram"):
    values = false_loss[name]
    bad = [f"{where} {v:.1f} %" for v, where in values if v > 0]
    print(f"{name}: false loss (where the lab loses nothing) at {len(values)} hops: "
          + (", ".join(bad) if bad else "none"))
whose = {"report": "mtr and mtr-packet, --report run, probes counted as its hops' Snt",
         "mtr": "mtr and mtr-packet, --raw run",
         "helper": "path_bench and the echo helper", "dgram": "path_bench on a ping socket"}
for name in ("report", "mtr", "helper", "dgram"):
    ns, probes = cpu[name]
    if probes:
        print(f"{'mtr' if name == 'report' else name}: CPU {ns / 1e6:.0f} ms for {probes} probes, "
              f"{ns / 1e3 / probes:.1f} µs per probe ({whose[name]})")
for name in ("helper", "dgram"):
    us, probes = self_cpu[name]
    if probes:
        print(f"{name}: path_bench's own count (getrusage, itself and its children): "
              f"{us / probes:.1f} µs per probe")
try:
    loop = json.load(open(os.path.join(out, "loop.out")))
    print(f"helper, alone on {loop_path}: a 10 ms timer in path_bench's event loop late by "
          f"{loop['eventLoopLateP99Us'] / 1000:.2f} ms (p99), {loop['eventLoopLateMaxUs'] / 1000:.2f} ms "
          f"at worst, over {loop['rounds']} rounds")
except (OSError, ValueError, KeyError):
    print("(no event-loop run: path_bench without --event-loop?)")
REPORT
