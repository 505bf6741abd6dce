#!/usr/bin/env bash
# Soak: Orvanel under dnsperf load at full speed for a long time, with a
# steady stream of malformed datagrams beside it and a forwarder that
# leaves a share of the questions unanswered. Samples the server's memory
# and open descriptors, and says whether they stayed flat.
#
#   bench/soak.sh [path/to/orvanel]        # as root: the forwarder listens on port 53
#
# Environment:
#   ORVANEL_BIN        the binary (default: build-release/src/orvanel, or the argument)
#   SOAK_SECONDS       length of the load (default 600)
#   SOAK_SAMPLES       memory/descriptor samples during the load (default 10)
#   SOAK_DROP          share of forwarded questions left unanswered (default 0.1)
#   SOAK_GARBAGE_RATE  malformed datagrams per second (default 200)
#   SOAK_FWD_TTL       TTL of forwarded answers, so the cache keeps turning over (default 20)
#   SOAK_CLIENTS, SOAK_THREADS, SOAK_OUTSTANDING   dnsperf -c, -T, -q (default 20, 2, 5000: enough outstanding queries that the unanswered ones do not throttle the load)
#   SOAK_WRITELOG=1    with "WriteLog: YES" (daily log files in the work folder)
#   SOAK_KEEP=1        keep the work folder
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-${ORVANEL_BIN:-$root/build-release/src/orvanel}}
seconds=${SOAK_SECONDS:-600}
samples=${SOAK_SAMPLES:-10}
drop=${SOAK_DROP:-0.1}
garbage_rate=${SOAK_GARBAGE_RATE:-200}
fwd_ttl=${SOAK_FWD_TTL:-20}
clients=${SOAK_CLIENTS:-20}
threads=${SOAK_THREADS:-2}
outstanding=${SOAK_OUTSTANDING:-5000}
address=127.0.0.1
forwarder=127.0.0.78

for tool in dnsperf dig taskset python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done
[[ -x $bin ]] || { echo "no orvanel binary at $bin (build it, or pass its path)" >&2; exit 1; }
if [[ $(id -u) -ne 0 ]]; then
  echo "needs root: Orvanel asks its forwarder on port 53" >&2; exit 1
fi

cores=$(nproc)
if (( cores >= 5 )); then
  server_cpu=1; client_cpus=2-3; side_cpus=4
elif (( cores >= 2 )); then
  server_cpu=0; client_cpus=1; side_cpus=1
else
  server_cpu=0; client_cpus=0; side_cpus=0
fi

work=$(mktemp -d /tmp/orvanel-soak.XXXXXX)
chmod 755 "$work"
pids=()
keep=${SOAK_KEEP:-0}
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
trap cleanup EXIT

# Local names (a hosts file) and forwarded names (answered by the forwarder,
# a share of them with "name does not exist"), mixed in one query file.
python3 - "$work" <<'EOF'
import random, sys
work = sys.argv[1]
rng = random.Random(7)
with open(work + "/hosts", "w") as f:
    for i in range(5000):
        f.write("10.1.%d.%d local%04d.soak.test\n" % (i >> 8, i & 255, i))
with open(work + "/queries", "w") as f:
    for _ in range(60000):
        r = rng.random()
        if r < 0.6:
            f.write("local%04d.soak.test A\n" % rng.randrange(5000))
        elif r < 0.95:
            f.write("f%05d.fwd.test A\n" % rng.randrange(30000))
        else:
            f.write("nx%05d.fwd.test A\n" % rng.randrange(5000))
EOF

# The forwarder: answers A questions from names alone, "name does not exist"
# for nx* names, and leaves a share of the questions unanswered.
cat > "$work/forwarder.py" <<'EOF'
import random, signal, socket, struct, sys, zlib
addr, drop, ttl = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
s.bind((addr, 53))
stats = {"received": 0, "answered": 0, "dropped": 0, "bad": 0}
def done(*_):
    print("forwarder " + " ".join("%s %d" % kv for kv in stats.items()), flush=True)
    sys.exit(0)
signal.signal(signal.SIGTERM, done)
rng = random.Random(3)
while True:
    data, peer = s.recvfrom(4096)
    stats["received"] += 1
    if len(data) < 12 or data[2] & 0x80:
        stats["bad"] += 1
        continue
    if rng.random() < drop:
        stats["dropped"] += 1
        continue
    i, labels = 12, []
    while i < len(data) and data[i] != 0 and len(labels) < 64:
        n = data[i]
        labels.append(data[i + 1:i + 1 + n])
        i += 1 + n
    end = i + 5
    if end > len(data):
        stats["bad"] += 1
        continue
    question = data[12:end]
    name = b".".join(labels).lower()
    if name.startswith(b"nx"):
        head = data[:2] + struct.pack(">BBHHHH", 0x81, 0x83, 1, 0, 0, 0)
        s.sendto(head + question, peer)
    else:
        h = zlib.crc32(name)
        head = data[:2] + struct.pack(">BBHHHH", 0x81, 0x80, 1, 1, 0, 0)
        rr = struct.pack(">HHHIH", 0xC00C, 1, 1, ttl, 4) + struct.pack(">I", 0x0A000000 | (h & 0xFFFFFF))
        s.sendto(head + question + rr, peer)
    stats["answered"] += 1
EOF

# Malformed datagrams at a steady rate: random bytes, truncated questions,
# huge counts, pointer loops, oversized labels, stray replies, runts and
# datagrams of tens of kilobytes.
cat > "$work/garbage.py" <<'EOF'
import os, random, signal, socket, struct, sys, time
host, port, rate, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
rng = random.Random(5)
def hdr(flags=0x01, qd=1, an=0, ns=0, ar=0):
    return struct.pack(">HBBHHHH", rng.randrange(65536), flags, 0, qd, an, ns, ar)
kinds = {
    "random": lambda: os.urandom(rng.randrange(12, 600)),
    "runt": lambda: os.urandom(rng.randrange(0, 12)),
    "truncated": lambda: (hdr() + b"\x07example\x03com\x00\x00\x01\x00\x01")[:rng.randrange(12, 29)],
    "huge-count": lambda: hdr(qd=65535, an=65535, ns=65535, ar=65535) + b"\x01a\x00\x00\x01\x00\x01",
    "pointer-loop": lambda: hdr() + b"\xc0\x0c\x00\x01\x00\x01",
    "pointer-chain": lambda: hdr() + b"\x01a\xc0\x0e\x01b\xc0\x0c\x00\x01\x00\x01",
    "pointer-past-end": lambda: hdr() + b"\xc3\xff\x00\x01\x00\x01",
    "label-too-long": lambda: hdr() + b"\x3f" + b"x" * 10,
    "long-name": lambda: hdr() + b"\x3f" + b"y" * 63 + b"\x3f" + b"y" * 63 + b"\x3f" + b"y" * 63 + b"\x3f" + b"y" * 63 + b"\x00\x00\x01\x00\x01",
    "stray-reply": lambda: hdr(flags=0x81, an=3) + b"\x01a\x00\x00\x01\x00\x01" + os.urandom(40),
    "bad-opcode": lambda: hdr(flags=0x79) + b"\x01a\x00\x00\x01\x00\x01",
    "bad-class": lambda: hdr() + b"\x01a\x00\x00\x01\x00\x09",
    "big": lambda: hdr() + os.urandom(rng.randrange(20000, 65000)),
}
names = list(kinds)
weights = [30, 10, 15, 10, 10, 5, 5, 5, 3, 5, 3, 3, 1]
sent = dict.fromkeys(names, 0)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setblocking(False)
stop = [False]
signal.signal(signal.SIGTERM, lambda *_: stop.__setitem__(0, True))
start = time.monotonic()
n = 0
while not stop[0] and time.monotonic() - start < seconds:
    kind = rng.choices(names, weights)[0]
    try:
        s.sendto(kinds[kind](), (host, port))
        sent[kind] += 1
    except (BlockingIOError, OSError):
        pass
    try:
        while True:
            s.recv(65535)
    except (BlockingIOError, OSError):
        pass
    n += 1
    delay = start + n / rate - time.monotonic()
    if delay > 0:
        time.sleep(delay)
print("garbage sent %d: " % sum(sent.values()) + ", ".join("%s %d" % kv for kv in sent.items()), flush=True)
EOF

port=$(free_port)
dir=$work/data
mkdir -p "$dir"
printf 'Hosts: %s\r\nHostsTTL: 3600 \r\nDNSBind: %s\r\nRecursionOut: YES\r\nNS: %s\r\n' \
  "$work/hosts" "$address" "$forwarder" > "$dir/orvanel.ini"
[[ ${SOAK_WRITELOG:-0} != 1 ]] || printf 'WriteLog: YES\r\n' >> "$dir/orvanel.ini"
# Root servers on loopback, so that nothing leaves the machine.
printf '. 3600000 NS a.root.test.\r\na.root.test. 3600000 A 127.0.1.1\r\n' > "$dir/named.root"

taskset -c "$side_cpus" python3 "$work/forwarder.py" "$forwarder" "$drop" "$fwd_ttl" \
  </dev/null >"$work/forwarder.out" 2>&1 &
fwd_pid=$!; pids+=("$fwd_pid")
taskset -c "$server_cpu" "$bin" --headless --quiet --dir "$dir" --dns-port "$port" \
  </dev/null >"$work/stdout" 2>"$work/stderr" &
pid=$!; pids+=("$pid")

ready=0
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || { echo "orvanel exited during start-up" >&2; cat "$work/stderr" >&2; exit 1; }
  if dig @"$address" -p "$port" +tries=1 +time=1 +short local4999.soak.test A 2>/dev/null | grep -q '^10\.'; then
    ready=1; break
  fi
  sleep 0.2
done
(( ready )) || { echo "orvanel did not answer within 60 s" >&2; exit 1; }
if ! dig @"$address" -p "$port" +tries=3 +time=2 +short probe1.fwd.test A | grep -q '^10\.'; then
  echo "the forwarder does not answer through orvanel" >&2; exit 1
fi

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }
hwm() { awk '/^VmHWM:/ {print $2}' "/proc/$pid/status"; }
fds() { ls "/proc/$pid/fd" | wc -l; }

echo "soak: ${seconds}s, dnsperf -c $clients -T $threads -q $outstanding, forwarder drops $drop," \
     "$garbage_rate malformed datagrams/s, forwarded TTL ${fwd_ttl}s"
echo "server pid $pid on cpu $server_cpu, port $port; dnsperf on cpus $client_cpus"
rss0=$(rss); fd0=$(fds)
printf '%8s %10s %6s\n' "t (s)" "VmRSS kB" "fds"
printf '%8d %10d %6d\n' 0 "$rss0" "$fd0"

taskset -c "$side_cpus" python3 "$work/garbage.py" "$address" "$port" "$garbage_rate" "$seconds" \
  </dev/null >"$work/garbage.out" 2>&1 &
garbage_pid=$!; pids+=("$garbage_pid")
taskset -c "$client_cpus" dnsperf -s "$address" -p "$port" -d "$work/queries" \
  -c "$clients" -T "$threads" -q "$outstanding" -t 5 -l "$seconds" \
  </dev/null >"$work/dnsperf.out" 2>&1 &
perf_pid=$!; pids+=("$perf_pid")

# Samples at even steps; the first one after a tenth of the run is the
# reference (the cache and the pending list have filled by then).
step=$(( seconds / samples )); (( step > 0 )) || step=1
t0=$(date +%s)
ref_rss=
for i in $(seq 1 "$samples"); do
  target=$(( t0 + i * step ))
  while (( $(date +%s) < target )); do
    kill -0 "$perf_pid" 2>/dev/null || break
    sleep 1
  done
  kill -0 "$pid" 2>/dev/null || { echo "orvanel died during the soak" >&2; cat "$work/stderr" >&2; exit 1; }
  r=$(rss); f=$(fds)
  [[ -n $ref_rss ]] || ref_rss=$r
  printf '%8d %10d %6d\n' $(( $(date +%s) - t0 )) "$r" "$f"
  kill -0 "$perf_pid" 2>/dev/null || break
done
wait "$perf_pid" || true
stop_pid "$garbage_pid"

# Still answering after the load, locally and through the forwarder.
alive=ok
dig @"$address" -p "$port" +tries=2 +time=2 +short local0001.soak.test A | grep -q '^10\.' || alive="no local answer"
dig @"$address" -p "$port" +tries=3 +time=3 +short after1.fwd.test A | grep -q '^10\.' || alive="no forwarded answer"

rss1=$(rss); fd1=$(fds); peak=$(hwm)
stop_pid "$pid"
stop_pid "$fwd_pid"

awk '/Queries sent:|Queries completed:|Queries lost:|Queries per second:|Response codes:|Average Latency/' "$work/dnsperf.out"
cat "$work/garbage.out" "$work/forwarder.out"
cache_lines=$(grep -vc '^;' "$dir/named.cache" 2>/dev/null || echo 0)
echo "cached records written at shutdown: $cache_lines"
echo "VmRSS start ${rss0} kB, after warm-up ${ref_rss} kB, end ${rss1} kB, peak ${peak} kB"
echo "open descriptors start $fd0, end $fd1"
if [[ -d $dir/logs ]]; then echo "daily log files: $(du -sh "$dir/logs" | cut -f1)"; fi
errors=$(grep -c 'An error has occured' "$work/stderr" || true)
echo "errors reported on stderr: $errors"
[[ $errors == 0 ]] || grep -m3 -A3 'An error has occured' "$work/stderr"

verdict=flat
(( fd1 <= fd0 + 2 )) || verdict="descriptors grew"
# Allow the allocator some slack: growth beyond a quarter of the warmed-up
# size plus 16 MiB is growth.
(( rss1 <= ref_rss + ref_rss / 4 + 16384 )) || verdict="memory grew"
[[ $alive == ok ]] || verdict="$alive after the load"
echo "verdict: $verdict"
[[ $verdict == flat ]]
