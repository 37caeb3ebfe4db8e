#!/usr/bin/env bash
# Runs a command inside a private test network, so that no packet can leave the machine.
#
#   tests/netlab/lab.sh --responder PATH/TO/lab_responder -- COMMAND [ARGS...]
#
# The command runs in fresh network and mount namespaces (root needed) with loopback up and
# test hosts, each in its own namespace, on a bridge (addresses in tests/netlab/labhosts.txt).
# This kernel has no netem: delays and misbehaviour come from lab_responder running in a host
# whose kernel echo is switched off. Host names come from a private /etc/hosts.
set -euo pipefail

responder=""
while [ $# -gt 0 ]; do
    case "$1" in
    --responder) responder=$(readlink -f "$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
if [ -z "$responder" ] || [ ! -x "$responder" ] || [ $# -eq 0 ]; then
    echo "usage: $0 --responder PATH/TO/lab_responder -- COMMAND [ARGS...]" >&2
    exit 2
fi

if [ -z "${ZOLPING_LAB_INSIDE:-}" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    exec $sudo env ZOLPING_LAB_INSIDE=1 unshare --net --mount --propagation private \
        "$0" --responder "$responder" -- "$@"
fi

# --- from here on, inside the private namespaces ---
here=$(dirname "$(readlink -f "$0")")
. "$here/labhosts.sh"
prefix=${lab[BridgeNet]#*/}
prefix6=${lab[BridgeNet6]#*/}
run=$(mktemp -d /tmp/zolping-lab.XXXXXX)
chmod 755 "$run"
mount -t tmpfs -o mode=755 lab-netns /run/netns 2>/dev/null ||
    { mkdir -p /run/netns && mount -t tmpfs -o mode=755 lab-netns /run/netns; }

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$run"
}
trap cleanup EXIT

ip link set lo up
# No duplicate address detection on the lab's links: a tentative address cannot be used yet.
sysctl -qw net.ipv6.conf.default.accept_dad=0
ip link add labbr0 type bridge
ip addr add "${lab[Local]}/$prefix" dev labbr0
ip addr add "${lab[Local6]}/$prefix6" dev labbr0 nodad
ip link set labbr0 up
# Ping sockets for the group nogroup only: root (group 0) falls back to raw sockets, so both
# kinds are tested in one network; any other user has no way to ping at all.
sysctl -qw net.ipv4.ping_group_range="65534 65534"

# add_host NAME ADDRESS... : a namespace on the bridge holding these addresses (IPv4 or IPv6;
# IPv6 ones without duplicate address detection, so they answer at once).
add_host() {
    local name=$1; shift
    ip netns add "$name"
    ip netns exec "$name" sysctl -qw net.ipv6.conf.default.accept_dad=0
    ip link add "v-$name" type veth peer name eth0 netns "$name"
    ip link set "v-$name" master labbr0 up
    ip -n "$name" link set lo up
    for address in "$@"; do
        case $address in
        *:*) ip -n "$name" addr add "$address/$prefix6" dev eth0 nodad ;;
        *) ip -n "$name" addr add "$address/$prefix" dev eth0 ;;
        esac
    done
    ip -n "$name" link set eth0 up
    ip netns exec "$name" sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv6.icmp.ratelimit=0
}

# start_responder HOST ARGS... : the host stops answering by itself; lab_responder answers.
start_responder() {
    local name=$1; shift
    ip netns exec "$name" sysctl -qw net.ipv4.icmp_echo_ignore_all=1 net.ipv6.icmp.echo_ignore_all=1
    ip netns exec "$name" "$responder" --ready-file "$run/$name.ready" "$@" &
    pids+=($!)
}

# Chains of routers for the path view (labhosts.txt, "Path..."): test host -> r1 -> r2 -> r3 ->
# destination. Every link runs through lab_cable in the namespace "cables", which holds the
# delay of each link (and the loss of the lossy one): each end of a link is a veth pair, one
# end in a router, the other in "cables". The chains are built side by side, and beside the
# test hosts, each namespace's part as one batch of ip commands, so that the start stays quick.
cable=$(dirname "$responder")/lab_cable
ip netns add cables
ip netns exec cables sysctl -qw net.ipv6.conf.default.disable_ipv6=1 net.ipv6.conf.all.disable_ipv6=1

# chain NAME ID : builds the chain of the rows PathNAME..., its namespaces named ID-r1...
chain() {
    local name=$1 id=$2 k j last=4 split=0 twin="" via4 n
    local -a h4 h6 p4 p6 ns links via6 silence6=()
    for k in 1 2 3 4; do
        h4[k]=${lab[Path${name}Hop$k]:-${lab[Path$name]}}
        h6[k]=${lab[Path${name}6Hop$k]:-${lab[Path${name}6]}}
        p4[k]=${h4[k]%.*}    # the link's network: 198.19.11.2 -> 198.19.11
        p6[k]=${h6[k]%::*}:: # fd5a:2:11::2 -> fd5a:2:11::
    done
    [ "$name" != Unreachable ] || last=3
    if [ "$name" = TwoResponders ]; then
        split=${lab[PathTwoRespondersAt]}
        twin=$id-r${split}b
    fi
    ns[0]=""
    for k in $(seq "$last"); do ns[k]=$id-r$k; done
    [ "$last" -lt 4 ] || ns[4]=$id-dst

    # Each namespace forwards both families, checks no source address and sends ICMP errors at
    # any rate (set before its interfaces come, so that they take these as their defaults).
    for n in "${ns[@]:1}" $twin; do
        local limit=(net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_ratemask=0 net.ipv6.icmp.ratelimit=0)
        if [ "$name" = RateLimited ] && [ "$n" = "${ns[${lab[PathRateLimitedAt]}]}" ]; then
            # The kernel's own limit on ICMP errors, as a router out there has it.
            limit=(net.ipv4.icmp_ratelimit="${lab[PathRateLimitMs]}" net.ipv4.icmp_ratemask=6168
                net.ipv6.icmp.ratelimit="${lab[PathRateLimitMs]}")
        fi
        ip netns add "$n"
        ip netns exec "$n" sysctl -qw net.ipv6.conf.default.accept_dad=0 \
            net.ipv6.conf.all.accept_dad=0 net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1 \
            net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0 "${limit[@]}"
        echo "link set dev lo up" >>"$run/ip-$n"
    done

    # to NS COMMAND... : a line of namespace NS's batch (the lab's own for an empty NS).
    to() {
        local batch=$run/ip-${1:-lab-$id}
        shift
        echo "$*" >>"$batch"
    }
    # pair NS IF PORT : a veth pair from NS's IF (the lab's own for an empty NS) to the cable's
    # PORT in "cables".
    pair() {
        local where=""
        [ -z "$1" ] || where="netns $1"
        echo "link add $2 $where type veth peer name $3 netns cables" >>"$run/ip-veth-$id"
        echo "link set dev $3 up" >>"$run/ip-cables-$id"
    }
    # ends NS IF ADDRESS4 ADDRESS6 : an interface up, with its addresses on its link.
    ends() {
        to "$1" link set dev "$2" up
        to "$1" address add "$3/24" dev "$2"
        to "$1" address add "$4/64" dev "$2" nodad
    }
    # Link k from the lab's own interface or hop k-1's down0 to hop k's up0, through the
    # cable's ports IDkn and IDkf.
    for k in $(seq "$last"); do
        local upif="p-$id"
        [ "$k" -eq 1 ] || upif=down0
        pair "${ns[k - 1]}" "$upif" "$id${k}n"
        pair "${ns[k]}" up0 "$id${k}f"
        ends "${ns[k - 1]}" "$upif" "${p4[k]}.1" "${p6[k]}1"
        if [ "$k" -eq 1 ]; then
            # A second address, whose ICMP budgets at the routers are its own.
            to "" address add "${p4[1]}.${lab[PathOtherSource]}/24" dev "$upif"
            to "" address add "${p6[1]}${lab[PathOtherSource]}/64" dev "$upif" nodad
        fi
        ends "${ns[k]}" up0 "${h4[k]}" "${h6[k]}"
        links=(--link "$id${k}n" "$id${k}f" "${lab[PathLink${k}DelayUs]}")
        if [ "$name" = Lossy ] && [ "$k" -eq "${lab[PathLossyAt]}" ]; then
            links+=(--loss "${lab[PathLossPercent]}")
        fi
        if [ "$k" -eq "$split" ]; then
            # Two routers on one link taking turns: the same MAC address and a next hop both
            # answer for (IPv4: a second address, IPv6: a link-local one), but each its own
            # address for what it says itself.
            local mac
            mac=$(printf '02:5a:00:00:%02x:%02x' "${#id}" "$k")
            pair "$twin" up0 "$id${k}g"
            ends "$twin" up0 "${lab[Path${name}Hop${k}Alt]}" "${lab[Path${name}6Hop${k}Alt]}"
            for n in "${ns[k]}" "$twin"; do
                to "$n" link set dev up0 address "$mac"
                to "$n" address add "${p4[k]}.254/32" dev up0
                to "$n" address add fe80::fe/64 dev up0 nodad
            done
            links+=(--split "$id${k}g")
        fi
        if [ "$split" -gt 0 ] && [ "$k" -eq $((split + 1)) ]; then
            # Both take the same link on, as a shared segment, to the one router behind them.
            pair "$twin" down0 "$id${k}j"
            ends "$twin" down0 "${p4[k]}.3" "${p6[k]}3"
            links+=(--join "$id${k}j")
        fi
        echo "${links[*]}" >>"$run/cable-$id"
    done

    # Routes: towards the test host back up the chain, towards later hops' links down it.
    for k in $(seq 0 "$last"); do
        if [ "$k" -gt 0 ]; then
            local src4=() src6=()
            if [ "$k" -eq "$split" ]; then
                src4=(src "${h4[k]}") src6=(src "${h6[k]}")
            fi
            to "${ns[k]}" route add default via "${p4[k]}.1" "${src4[@]}"
            to "${ns[k]}" route add ::/0 via "${p6[k]}1" "${src6[@]}"
        fi
        [ "$k" -lt 3 ] || continue
        via4=${h4[k + 1]} via6=("${h6[k + 1]}")
        if [ $((k + 1)) -eq "$split" ]; then
            via4=${p4[k + 1]}.254 via6=(fe80::fe dev down0)
            [ "$k" -gt 0 ] || via6=(fe80::fe dev "p-$id")
        fi
        for j in $(seq $((k + 2)) 4); do
            to "${ns[k]}" route add "${p4[j]}.0/24" via "$via4"
            to "${ns[k]}" route add "${p6[j]}/64" via "${via6[@]}"
        done
    done
    if [ -n "$twin" ]; then
        to "$twin" route add default via "${p4[split]}.1" src "${lab[Path${name}Hop${split}Alt]}"
        to "$twin" route add ::/0 via "${p6[split]}1" src "${lab[Path${name}6Hop${split}Alt]}"
        for j in $(seq $((split + 2)) 4); do
            to "$twin" route add "${p4[j]}.0/24" via "${h4[split + 1]}"
            to "$twin" route add "${p6[j]}/64" via "${h6[split + 1]}"
        done
    fi
    if [ "$name" = Unreachable ]; then
        to "${ns[3]}" route add unreachable "${p4[4]}.0/24"
        to "${ns[3]}" route add unreachable "${p6[4]}/64"
    fi
    if [ "$name" = SilentHop ]; then
        # Whatever the router itself sends to the test host goes nowhere; what it forwards
        # (coming from another interface than lo) passes.
        n=${ns[${lab[PathSilentHopAt]}]}
        to "$n" rule add pref 100 iif lo to "${p4[1]}.0/24" blackhole
        silence6=("${p6[1]}/64" "$n") # a batch takes rules of one family only
    fi

    # The veth pairs come first, from the lab's own namespace; then each namespace's batch.
    ip -batch "$run/ip-veth-$id"
    ip -batch "$run/ip-lab-$id"
    ip -n cables -batch "$run/ip-cables-$id"
    for n in "${ns[@]:1}" $twin; do
        ip -n "$n" -batch "$run/ip-$n"
    done
    [ -z "${silence6[*]}" ] || ip -n "${silence6[1]}" -6 rule add pref 100 iif lo to "${silence6[0]}" blackhole
}

chains=()
for kind in Clean:clean Lossy:lossy RateLimited:ratel SilentHop:silent Unreachable:unrch \
    TwoResponders:two; do
    chain "${kind%:*}" "${kind#*:}" &
    chains+=($!)
done
add_host fast "${lab[Fast]}" "${lab[Fast6]}"
ip -n fast addr add "${lab[LinkLocal6]}/64" dev eth0 nodad
add_host slow "${lab[Slow]}" "${lab[Slow6]}"
start_responder slow --delay "${lab[SlowDelayMs]}"
add_host silent "${lab[Silent]}" "${lab[Silent6]}"
ip netns exec silent sysctl -qw net.ipv4.icmp_echo_ignore_all=1 net.ipv6.icmp.echo_ignore_all=1
add_host bogus "${lab[Bogus]}" "${lab[BogusAlt]}" "${lab[Bogus6]}" "${lab[BogusAlt6]}"
start_responder bogus --delay "${lab[BogusDelayMs]}" --bogus --bogus-lead "${lab[BogusLeadMs]}" \
    --alt-source "${lab[BogusAlt]}" --alt-source "${lab[BogusAlt6]}"
add_host twice "${lab[Twice]}"
start_responder twice --delay "${lab[TwiceDelayMs]}" --duplicate
add_host late "${lab[Late]}" "${lab[Late6]}"
start_responder late --delay "${lab[LateDelayMs]}"
# Hosts whose echo a test switches off and on (one per test program, as they run side by side).
add_host flaky "${lab[Flaky]}"
add_host flaky2 "${lab[Flaky2]}"

# A name server that hears every query and never answers: a resolver asking it waits out its
# whole time-out. Only a test that names it in a resolv.conf of its own reaches it; the lab's
# lookups stay with the hosts file.
add_host deafdns "${lab[DeafDns]}"
ip netns exec deafdns /usr/bin/python3 -c '
import socket, sys
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind((sys.argv[3], 53))
open(sys.argv[1], "w").close()
with open(sys.argv[2], "ab", buffering=0) as heard:
    while True:
        heard.write(server.recv(512) + b"\n")
' "$run/deafdns.ready" "$run/deafdns.heard" "${lab[DeafDns]}" &
pids+=($!)

# A router that knows a network is unreachable and says so (IPv6: "no route").
add_host router "${lab[Router]}" "${lab[Router6]}"
ip netns exec router sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
ip -n router route add unreachable "${lab[UnreachableNet]}"
ip route add "${lab[UnreachableNet]}" via "${lab[Router]}"
ip -n router -6 route add unreachable "${lab[NoRouteNet6]}"
ip -6 route add "${lab[NoRouteNet6]}" via "${lab[Router6]}"
# IPv6 errors the kernel sends only slowly or not at all, from a router's own address: the
# addresses behind it are its own, and the responder answers echoes to them with the error.
add_host errors6 "${lab[ErrorRouter6]}"
for address in "${lab[AddressUnreachable6]}" "${lab[TooBig6]}"; do
    ip -n errors6 addr add "$address/128" dev lo nodad
done
start_responder errors6 --router "${lab[ErrorRouter6]}" \
    --address-unreachable "${lab[AddressUnreachable6]}" \
    --too-big "${lab[TooBig6]}" --too-big-mtu "${lab[TooBigMtu]}"
ip -6 route add "${lab[AddressUnreachableNet6]}" via "${lab[ErrorRouter6]}"
ip -6 route add "${lab[TooBigNet6]}" via "${lab[ErrorRouter6]}"
# A second one for the window's tests. A router answers "unreachable" to one source at most 5
# times a burst (then once a second), and the kernel keeps that count per namespace: the
# engine's tests and the window's, running side by side, each get a router of their own.
add_host router2 "${lab[RouterForWindow]}"
ip netns exec router2 sysctl -qw net.ipv4.ip_forward=1
ip -n router2 route add unreachable "${lab[UnreachableForWindowNet]}"
ip route add "${lab[UnreachableForWindowNet]}" via "${lab[RouterForWindow]}"

# A redirecting router: our routes send RedirectedRaw and RedirectedDgram, which sit on the
# bridge, through "detour", which forwards each echo back onto the bridge and advises us with an ICMP redirect
# to go direct. We ignore the advice, so the route stays as it is for every run. The router
# spaces out its redirects to one source (20 ms, doubling each time), so each socket kind's
# run gets its own target and source address and with them its own first redirect.
add_host detour "${lab[Detour]}"
ip netns exec detour sysctl -qw net.ipv4.ip_forward=1 net.ipv4.conf.all.send_redirects=1 \
    net.ipv4.conf.eth0.send_redirects=1
add_host redirected "${lab[RedirectedRaw]}" "${lab[RedirectedDgram]}"
sysctl -qw net.ipv4.conf.all.accept_redirects=0 net.ipv4.conf.labbr0.accept_redirects=0
ip addr add "${lab[RedirectSourceRaw]}/$prefix" dev labbr0
ip addr add "${lab[RedirectSourceDgram]}/$prefix" dev labbr0
ip route add "${lab[RedirectedRaw]}/32" via "${lab[Detour]}" src "${lab[RedirectSourceRaw]}"
ip route add "${lab[RedirectedDgram]}/32" via "${lab[Detour]}" src "${lab[RedirectSourceDgram]}"

# A narrow path: NarrowNet lies behind "narrow", whose link to it carries NarrowMtu bytes at
# most. The kernel learns a path MTU per address, so the first large echo of each socket
# kind's run has its own address (NarrowRaw, NarrowDgram); NarrowDontFragment takes echoes
# that ask for "don't fragment".
add_host narrow "${lab[Narrow]}"
ip netns exec narrow sysctl -qw net.ipv4.ip_forward=1
ip netns add beyond
narrow_prefix=${lab[NarrowNet]#*/}
ip -n narrow link add n-beyond type veth peer name eth0 netns beyond
ip -n narrow addr add "${lab[NarrowInside]}/$narrow_prefix" dev n-beyond
ip -n narrow link set n-beyond mtu "${lab[NarrowMtu]}" up
ip -n beyond link set lo up
for address in "${lab[NarrowRaw]}" "${lab[NarrowDgram]}" "${lab[NarrowDontFragment]}"; do
    ip -n beyond addr add "$address/$narrow_prefix" dev eth0
done
ip -n beyond link set eth0 mtu "${lab[NarrowMtu]}" up
ip -n beyond route add default via "${lab[NarrowInside]}"
ip netns exec beyond sysctl -qw net.ipv4.icmp_ratelimit=0
ip route add "${lab[NarrowNet]}" via "${lab[Narrow]}"

for pid in "${chains[@]}"; do
    wait "$pid" || { echo "lab: a chain of routers could not be built" >&2; exit 1; }
done
# shellcheck disable=SC2046 # one word per argument
ip netns exec cables "$cable" --ready-file "$run/cables.ready" $(cat "$run"/cable-*) &
pids+=($!)

# Names from files only: no lookup ever leaves for a DNS server.
cat >"$run/hosts" <<HOSTS
127.0.0.1 localhost
${lab[Fast]} ${lab[FastName]} ${lab[FastAlias]}
${lab[Slow]} ${lab[SlowName]} ${lab[SlowAlias]}
${lab[Silent]} ${lab[SilentName]}
${lab[Fast]} ${lab[IdnAceName]}
${lab[Slow]} ${lab[MovingName]}
${lab[V6OnlyAddress]} ${lab[V6OnlyName]}
${lab[Fast]} ${lab[DualName]}
${lab[Fast6]} ${lab[DualName]}
HOSTS
printf 'hosts: files\n' >"$run/nsswitch.conf"
mount --bind "$run/hosts" /etc/hosts
mount --bind "$run/nsswitch.conf" /etc/nsswitch.conf

for f in slow bogus twice late deafdns errors6 cables; do
    for _ in $(seq 100); do [ -e "$run/$f.ready" ] && break; sleep 0.05; done
    [ -e "$run/$f.ready" ] || { echo "lab: responder for $f did not start" >&2; exit 1; }
done
# Neighbour discovery done once here, so the first echo of a test is not slowed by it.
for host in Fast Slow Silent Bogus Twice Late Flaky Flaky2 DeafDns RouterForWindow Router Detour \
    Narrow NarrowRaw NarrowDgram NarrowDontFragment; do
    ping -q -c 1 -W 1 "${lab[$host]}" >/dev/null 2>&1 &
done
for host in Fast6 Slow6 Silent6 Bogus6 BogusAlt6 Late6 Router6 ErrorRouter6; do
    ping -6 -q -c 1 -W 1 "${lab[$host]}" >/dev/null 2>&1 &
done
# Down each chain (two echoes through the routers that take turns); to the unreachable chain's
# last router rather than past it, which would spend its burst of "unreachable". The lossy one is
# not waited for: a lost echo would hold the start for its whole time-out.
for host in PathClean PathRateLimited PathSilentHop PathUnreachableHop3 PathTwoResponders \
    PathClean6 PathRateLimited6 PathSilentHop6 PathUnreachable6Hop3 PathTwoResponders6; do
    ping -q -c 2 -i 0.002 -W 1 "${lab[$host]}" >/dev/null 2>&1 &
done
for host in PathLossy PathLossy6; do
    ping -q -c 1 -W 1 "${lab[$host]}" >/dev/null 2>&1 &
    pids+=($!)
done
wait_for=$(jobs -p | grep -v -x -F -f <(printf '%s\n' "${pids[@]}") || true)
[ -z "$wait_for" ] || wait $wait_for 2>/dev/null || true

export ZOLPING_LAB=1 ZOLPING_LAB_RUN="$run"
"$@"
