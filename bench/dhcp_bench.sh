#!/bin/sh
# DHCP exchanges per second: perfdhcp against orvanel and against dnsmasq,
# on the same network-namespace pair, in one run. Needs root.
#
#   bench/dhcp_bench.sh [path/to/orvanel]
#
# perfdhcp acts as a relay (giaddr = its address, listening on port 67);
# orvanel answers every client to 255.255.255.255:68, so a small forwarder in
# the client namespace hands those broadcasts to perfdhcp's port. dnsmasq
# answers the relay address directly and needs no forwarder.
set -eu

BIN=${1:-${ORVANEL_BIN:-$(dirname "$0")/../build-release/src/orvanel}}
SECONDS_=${BENCH_SECONDS:-10}
RATE=${BENCH_RATE:-1000}
CLIENTS=${BENCH_CLIENTS:-200}
ROUNDS=${BENCH_ROUNDS:-3}
# Where the data folders live: a disk by default, so dhcp.dat's fsync counts.
WORKROOT=${BENCH_WORKROOT:-/var/tmp}

[ "$(id -u)" = 0 ] || { echo "dhcp_bench.sh: needs root (network namespaces)" >&2; exit 2; }
for t in ip perfdhcp dnsmasq python3; do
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

cat > "$WORK/forward.py" <<'EOF'
# Hands DHCP replies broadcast to port 68 on to the relay port 67 of the
# interface's own address, where perfdhcp listens.
import socket, sys
iface, to = sys.argv[1], (sys.argv[2], 67)
rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
rx.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
rx.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, iface.encode())
rx.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
rx.bind(("0.0.0.0", 68))
tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
n = 0
print("ready", flush=True)
try:
    while True:
        tx.sendto(rx.recv(4096), to)
        n += 1
except KeyboardInterrupt:
    pass
finally:
    print("forwarded %d" % n, flush=True)
EOF

# One perfdhcp run; prints its 4-way exchange rate.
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
    ip netns exec "$C" python3 -u "$WORK/forward.py" vethC 10.77.0.2 >"$WORK/forward.txt" 2>&1 &
    fpid=$!
    PIDS="$PIDS $fpid"
    for _ in $(seq 100); do
        [ -s "$d/dhcp.dat" ] || [ -n "$(grep -l ready "$WORK/forward.txt" 2>/dev/null)" ] && break
        sleep 0.1
    done
    sleep 0.5
    rate=$(perf)
    cp "$WORK/perfdhcp.txt" "$WORK/perfdhcp-orvanel$1.txt"
    stop_pid "$fpid"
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
    sleep 1
    rate=$(perf)
    cp "$WORK/perfdhcp.txt" "$WORK/perfdhcp-dnsmasq$1.txt"
    stop_pid "$spid"
    echo "$rate"
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "perfdhcp -r $RATE -R $CLIENTS -p $SECONDS_, $ROUNDS rounds, data in $WORKROOT"
O=""
D=""
for r in $(seq "$ROUNDS"); do
    o=$(run_orvanel "$r")
    m=$(run_dnsmasq "$r")
    echo "round $r: orvanel $o, dnsmasq $m exchanges/s"
    O="$O $o"
    D="$D $m"
done
mo=$(echo "$O" | median)
md=$(echo "$D" | median)
echo "median 4-way exchanges per second: orvanel $mo, dnsmasq $md"
awk -v o="$mo" -v d="$md" 'BEGIN { if (d > 0) printf "orvanel / dnsmasq: %.2f\n", o / d }'
grep -E "^(sent|received) packets|^drops:" "$WORK/perfdhcp-orvanel$ROUNDS.txt" | head -4 | sed 's/^/orvanel last run: /'
