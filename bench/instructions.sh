#!/usr/bin/env bash
# Instructions a query, counted by callgrind: a figure that does not move
# with the machine's load, for comparing two builds of Orvanel side by side.
#
#   bench/instructions.sh BIN [BIN...]
#
# Each binary serves a hosts file of INSN_NAMES names (default 100000) on a
# high port of 127.0.0.1 under callgrind, and is asked INSN_QUERIES (default
# 20000) A questions of those names by dnsperf, once with the log off and
# once as many again; the difference of the two totals, divided by the
# questions, is the cost of a query without start-up and loading. Work the
# program does by the clock (the timer, the counters' samples) lands in that
# difference when the machine is busy and the runs take longer, so the
# second figure counts only what the DNS socket's handler did: reading,
# answering and sending.
# INSN_QTYPE (default A) asks another type of the same names; INSN_KEEP=DIR
# keeps the callgrind files there for callgrind_annotate.
# INSN_SOURCE=cache answers from the cache instead: dnsmasq serves the hosts
# file on port 53 of 127.0.0.77 (as root, under the e2e lock), Orvanel
# forwards to it, and one pass over the questions before each counted run
# puts every name in the cache.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
names=${INSN_NAMES:-100000}
queries=${INSN_QUERIES:-20000}
qtype=${INSN_QTYPE:-A}
source=${INSN_SOURCE:-hosts}
upstream=127.0.0.77
[[ $source == hosts || $source == cache ]] || { echo "instructions: INSN_SOURCE must be hosts or cache" >&2; exit 2; }
for tool in valgrind dnsperf dig python3; do
  command -v "$tool" >/dev/null || { echo "instructions: $tool is missing" >&2; exit 1; }
done
[[ $# -ge 1 ]] || { echo "usage: bench/instructions.sh BIN [BIN...]" >&2; exit 2; }

work=$(mktemp -d /tmp/orvanel-insn.XXXXXX)
pid= upstream_pid=
stop() { if [[ -n $1 ]]; then kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi; }
cleanup() { stop "$pid"; stop "$upstream_pid"; rm -rf "$work"; }
trap cleanup EXIT

python3 - "$work" "$names" "$qtype" <<'PY'
import random, sys
work, n, qtype = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(work + "/hosts", "w") as h:
    for i in range(n):
        h.write("10.%d.%d.%d host%07d.bench.example\n" % (i >> 16 & 255, i >> 8 & 255, i & 255, i))
        if qtype == "AAAA":
            # Two groups: one holds only 16 bits, and past 65,535 names a
            # single one would be no address (the name then goes upstream).
            h.write("fd00::%x:%x host%07d.bench.example\n" % (i >> 16, i & 0xFFFF, i))
random.seed(1)
with open(work + "/queries", "w") as q:
    for _ in range(20000):
        q.write("host%07d.bench.example %s\n" % (random.randrange(n), qtype))
PY

port=$((20000 + RANDOM % 20000))
if [[ $source == cache ]]; then
  dnsmasq=$(command -v dnsmasq || echo /usr/sbin/dnsmasq)
  "$dnsmasq" -C /dev/null --keep-in-foreground --pid-file= --port=53 --listen-address=$upstream --bind-interfaces \
    --no-resolv --no-hosts --addn-hosts="$work/hosts" --local-ttl=86400 -u root </dev/null >"$work/upstream.log" 2>&1 &
  upstream_pid=$!
  for _ in $(seq 1 100); do
    dig +short +time=1 +tries=1 @$upstream host0000000.bench.example A 2>/dev/null | grep -q '^10\.' && break
    sleep 0.1
  done
fi
# ask QUERIES: the question file, as many times over as QUERIES needs
ask() {
  dnsperf -s 127.0.0.1 -p "$port" -d "$work/queries" -n $(( ($1 + 19999) / 20000 )) -c 1 -q "${INSN_OUTSTANDING:-1}" \
    > "$work/dnsperf.out"
  if ! grep -q 'Queries lost: *0 ' "$work/dnsperf.out"; then
    echo "instructions: dnsperf lost queries against $bin; the figure would be wrong" >&2
    grep 'Queries' "$work/dnsperf.out" >&2; exit 1
  fi
}
# total BIN QUERIES: the instructions of one whole run that answers QUERIES questions
total() {
  local bin=$1 count=$2 dir=$work/data out
  rm -rf "$dir"; mkdir -p "$dir"
  if [[ $source == cache ]]; then
    printf 'DNSBind: 127.0.0.1\r\nRecursionOut: YES\r\nNS: %s\r\n' $upstream > "$dir/orvanel.ini"
  else
    printf 'Hosts: %s\r\nDNSBind: 127.0.0.1\r\n' "$work/hosts" > "$dir/orvanel.ini"
  fi
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
    "$bin" --headless --quiet --dir "$dir" --dns-port "$port" >"$work/server.log" 2>&1 &
  pid=$!
  local last
  last=$(printf 'host%07d.bench.example' $((names - 1)))
  for _ in $(seq 1 1200); do
    if dig +short +time=1 +tries=1 -p "$port" @127.0.0.1 "$last" A 2>/dev/null | grep -q '^10\.'; then break; fi
    sleep 0.25
  done
  if [[ $source == cache ]]; then ask 20000; fi
  if (( count > 0 )); then ask "$count"; fi
  kill -TERM "$pid"; wait "$pid" || true; pid=
  out=$(grep -m1 '^summary:' "$work/cg.out" | awk '{print $2}')
  # The socket handler with all it calls (the reply's send at the batch's end too).
  handler=$(callgrind_annotate --threshold=100 --inclusive=yes "$work/cg.out" 2>/dev/null |
    awk '/:QtServices::Readable\(/ && !n { gsub(",", "", $1); n = $1 } END { print n + 0 }')
  if [[ -n ${INSN_KEEP:-} ]]; then cp "$work/cg.out" "$INSN_KEEP/$(echo "$bin" | tr / _).$source.$qtype.$count.cg"; fi
  echo "$out ${handler:-0}"
}

printf '| binary | instructions per %s query from the %s | of them in the socket handler |\n|---|---:|---:|\n' \
  "$qtype" "$source"
for bin in "$@"; do
  read -r a ha < <(total "$bin" "$queries")
  read -r b hb < <(total "$bin" $((queries * 2)))
  printf '| %s | %s | %s |\n' "$bin" $(( (b - a) / queries )) $(( (hb - ha) / queries ))
done
