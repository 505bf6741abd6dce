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
# questions, is the cost of a query without start-up and loading.
# INSN_QTYPE (default A) asks another type of the same names; INSN_KEEP=DIR
# keeps the callgrind files there for callgrind_annotate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
names=${INSN_NAMES:-100000}
queries=${INSN_QUERIES:-20000}
qtype=${INSN_QTYPE:-A}
for tool in valgrind dnsperf dig python3; do
  command -v "$tool" >/dev/null || { echo "instructions: $tool is missing" >&2; exit 1; }
done
[[ $# -ge 1 ]] || { echo "usage: bench/instructions.sh BIN [BIN...]" >&2; exit 2; }

work=$(mktemp -d /tmp/orvanel-insn.XXXXXX)
pid=
cleanup() { if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; rm -rf "$work"; }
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
# total BIN QUERIES: the instructions of one whole run that answers QUERIES questions
total() {
  local bin=$1 count=$2 dir=$work/data out
  rm -rf "$dir"; mkdir -p "$dir"
  printf 'Hosts: %s\r\nDNSBind: 127.0.0.1\r\n' "$work/hosts" > "$dir/orvanel.ini"
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
    "$bin" --headless --quiet --dir "$dir" --dns-port "$port" >"$work/server.log" 2>&1 &
  pid=$!
  local last
  last=$(printf 'host%07d.bench.example' $((names - 1)))
  for _ in $(seq 1 1200); do
    if dig +short +time=1 +tries=1 -p "$port" @127.0.0.1 "$last" A 2>/dev/null | grep -q '^10\.'; then break; fi
    sleep 0.25
  done
  if (( count > 0 )); then
    dnsperf -s 127.0.0.1 -p "$port" -d "$work/queries" -n $(( (count + 19999) / 20000 )) -c 1 -q "${INSN_OUTSTANDING:-1}" \
      > "$work/dnsperf.out"
    if ! grep -q 'Queries lost: *0 ' "$work/dnsperf.out"; then
      echo "instructions: dnsperf lost queries against $bin; the figure would be wrong" >&2
      grep 'Queries' "$work/dnsperf.out" >&2; exit 1
    fi
  fi
  kill -TERM "$pid"; wait "$pid" || true; pid=
  out=$(grep -m1 '^summary:' "$work/cg.out" | awk '{print $2}')
  if [[ -n ${INSN_KEEP:-} ]]; then cp "$work/cg.out" "$INSN_KEEP/$(echo "$bin" | tr / _).$count.cg"; fi
  echo "$out"
}

printf '| binary | instructions per %s query |\n|---|---:|\n' "$qtype"
for bin in "$@"; do
  a=$(total "$bin" "$queries")
  b=$(total "$bin" $((queries * 2)))
  printf '| %s | %s |\n' "$bin" $(( (b - a) / queries ))
done
