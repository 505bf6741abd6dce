#!/bin/sh
# DHCP exchanges per second at saturation: perfdhcp against orvanel and
# against dnsmasq, on the same network-namespace pair, interleaved rounds in
# one run. Needs root.
#
#   bench/dhcp_bench.sh [path/to/orvanel]
#
# perfdhcp acts as a relay agent (giaddr = its address, listening on port
# 67), and both servers answer it there directly. BENCH_RATES are the
# offered rates of 4-way exchanges a second; above a server's ceiling its
# completed rate falls, as perfdhcp's clients time out, so the highest
# median completed rate over the offered rates is the figure at saturation.
set -eu

BIN=${1:-${ORVANEL_BIN:-$(dirname "$0")/../build-release/src/orvanel}}
SECONDS_=${BENCH_SECONDS:-10}
RATES=${BENCH_RATES:-${BENCH_RATE:-2000 5000 10000 25000}}
CLIENTS=${BENCH_CLIENTS:-200}
ROUNDS=${BENCH_ROUNDS:-3}
# Where the data folders live: a disk by default, so dhcp.dat's fsync counts.
WORKROOT=${BENCH_WORKROOT:-/var/tmp}

[ "$(id -u)" = 0 ] || { echo "dhcp_bench.sh: needs root (network namespaces)" >&2; exit 2; }
for t in ip ss perfdhcp dnsmasq; do
    command -v "$t" >/dev/null || { echo "dhcp_bench.sh: $t is not installed" >&2; exit 2; }
done
[ -x "$BIN" ] || { echo "dhcp_bench.sh: no orvanel binary at $BIN" >&2; exit 2; }

TAG=$$
S=orvbs$TAG
C=orvbc$TAG
WORK=$(mktemp -d "$WORKROOT/orvanel-dhcp-bench.XXXXXX")
PIDS=""

cleanup() {
    for p in $PIDS; do
        kill -TERM "$p" 2>/dev/null || true
    done
    for p in $PIDS; do
        for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$p" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$p" 2>/dev/null || true
    done
    ip netns del "$S" 2>/dev/null || true
    ip netns del "$C" 2>/dev/null || true
    [ -n "${BENCH_KEEP:-}" ] && echo "work folder kept: $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

stop_pid() {
    kill -TERM "$1" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null || true
}

ip netns add "$S"
ip netns add "$C"
ip link add vethC netns "$C" type veth peer name vethS netns "$S"
ip -n "$S" addr add 10.77.0.1/24 dev vethS
ip -n "$C" addr add 10.77.0.2/24 dev vethC
for n in "$S" "$C"; do ip -n "$n" link set lo up; done
ip -n "$S" link set vethS up
ip -n "$C" link set vethC up

# Waits until something in the server namespace listens on UDP port 67.
wait_dhcp_port() {
    for _ in $(seq 100); do
        [ -n "$(ip netns exec "$S" ss -Huln 'sport = :67')" ] && return 0
        sleep 0.1
    done
    echo "dhcp_bench.sh: no server on port 67" >&2
    return 1
}

# One perfdhcp run at the offered rate $RATE; prints its 4-way exchange rate.
perf() {
    ip netns exec "$C" timeout $((SECONDS_ + 30)) perfdhcp -4 -l vethC -r "$RATE" -R "$CLIENTS" \
        -p "$SECONDS_" -d 2 >"$WORK/perfdhcp.txt" 2>&1 || true
    awk '/^Rate:/ { print $2; found = 1 } END { if (!found) print 0 }' "$WORK/perfdhcp.txt"
}

run_orvanel() {
    d=$WORK/orvanel$1
    mkdir -p "$d"
    printf 'lan.example. 3600 DHCP 10.77.0.10 10.77.0.250 255.255.255.0 10.77.0.1\r\n' > "$d/named.perm"
    printf 'DNSBind: 10.77.0.1\r\n' > "$d/orvanel.ini"
    printf '; no root servers\r\n' > "$d/named.root"
    ip netns exec "$S" "$BIN" --headless --quiet --dir "$d" --dns-port 5353 >"$d/out.txt" 2>&1 &
    spid=$!
    PIDS="$PIDS $spid"
    wait_dhcp_port
    rate=$(perf)
    cp "$WORK/perfdhcp.txt" "$WORK/perfdhcp-orvanel$1.txt"
    stop_pid "$spid"
    echo "$rate"
}

run_dnsmasq() {
    d=$WORK/dnsmasq$1
    mkdir -p "$d"
    ip netns exec "$S" dnsmasq --keep-in-foreground --port=0 --interface=vethS --bind-interfaces \
        --dhcp-range=10.77.0.10,10.77.0.250,255.255.255.0,1h --dhcp-leasefile="$d/leases" \
        --dhcp-authoritative --no-ping --quiet-dhcp -u root --pid-file="$d/pid" &
    spid=$!
    PIDS="$PIDS $spid"
    wait_dhcp_port
    rate=$(perf)
    cp "$WORK/perfdhcp.txt" "$WORK/perfdhcp-dnsmasq$1.txt"
    stop_pid "$spid"
    echo "$rate"
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "perfdhcp -R $CLIENTS -p $SECONDS_ at offered rates $RATES, $ROUNDS rounds each, data in $WORKROOT"
best_o=0
best_d=0
for RATE in $RATES; do
    O=""
    D=""
    for r in $(seq "$ROUNDS"); do
        o=$(run_orvanel "$RATE-$r")
        m=$(run_dnsmasq "$RATE-$r")
        O="$O $o"
        D="$D $m"
    done
    mo=$(echo "$O" | median)
    md=$(echo "$D" | median)
    echo "offered $RATE: orvanel $mo (rounds$O), dnsmasq $md (rounds$D) exchanges/s"
    best_o=$(awk -v a="$best_o" -v b="$mo" 'BEGIN { print (b > a) ? b : a }')
    best_d=$(awk -v a="$best_d" -v b="$md" 'BEGIN { print (b > a) ? b : a }')
done
echo "at saturation (highest median): orvanel $best_o, dnsmasq $best_d exchanges/s"
awk -v o="$best_o" -v d="$best_d" 'BEGIN { if (d > 0) printf "orvanel / dnsmasq: %.2f\n", o / d }'
for server in orvanel dnsmasq; do
    grep -E "^(sent|received) packets|^drops:" "$WORK/perfdhcp-$server$RATE-$ROUNDS.txt" | head -4 |
        sed "s/^/$server, last run (offered $RATE): /"
done
