#!/usr/bin/env bash
# DNS throughput of Orvanel against dnsmasq as a baseline, both serving the
# same 100,000-name hosts file on loopback, each pinned to one core and driven
# by dnsperf pinned to other cores. Then, in the same run, answers from the
# cache: Orvanel forwarding to an upstream that serves those names, against
# unbound (one thread) forwarding to the same upstream, both warmed with one
# pass over the query file first.
#
#   bench/dns_bench.sh [path/to/orvanel]
#
# Environment:
#   ORVANEL_BIN      the binary (default: build/src/orvanel, or the argument)
#   BENCH_SECONDS    length of one dnsperf run (default 12)
#   BENCH_ROUNDS     rounds of each configuration (default 3)
#   BENCH_NAMES      names in the hosts file (default 100000)
#   BENCH_CLIENTS    dnsperf -c (default 10), BENCH_THREADS dnsperf -T (default 2),
#   BENCH_OUTSTANDING dnsperf -q (default 100)
#   BENCH_ONLY       "dnsmasq" or "orvanel" to run one side only
#   BENCH_CACHE=0    leave out the cache comparison (it needs root: the
#                    upstream listens on port 53 of 127.0.0.77)
#   BENCH_KEEP=1     keep the work folder
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-${ORVANEL_BIN:-$root/build/src/orvanel}}
seconds=${BENCH_SECONDS:-12}
rounds=${BENCH_ROUNDS:-3}
names=${BENCH_NAMES:-100000}
clients=${BENCH_CLIENTS:-10}
threads=${BENCH_THREADS:-2}
outstanding=${BENCH_OUTSTANDING:-100}
only=${BENCH_ONLY:-}
address=127.0.0.1

for tool in dnsperf dig taskset python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done
dnsmasq=$(command -v dnsmasq || echo /usr/sbin/dnsmasq)
if [[ $only != orvanel && ! -x $dnsmasq ]]; then
  echo "missing dnsmasq (package dnsmasq-base)" >&2; exit 1
fi
if [[ $only != dnsmasq && ! -x $bin ]]; then
  echo "no orvanel binary at $bin (build it, or pass its path)" >&2; exit 1
fi

# One core for the server, the next ones for dnsperf.
cores=$(nproc)
if (( cores >= 4 )); then
  server_cpu=1; client_cpus=2-3
elif (( cores >= 2 )); then
  server_cpu=0; client_cpus=1
else
  server_cpu=0; client_cpus=0
fi

work=$(mktemp -d /tmp/orvanel-bench.XXXXXX)
chmod 755 "$work"
pids=()
keep=${BENCH_KEEP:-0}
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
trap cleanup EXIT

# The data: host names in one hosts file, and a shuffled query file of a
# sample of them (dnsperf loops over it).
python3 - "$work" "$names" <<'EOF'
import random, sys
work, n = sys.argv[1], int(sys.argv[2])
with open(work + "/hosts", "w") as f:
    for i in range(n):
        f.write("10.%d.%d.%d host%05d.bench.example\n" % (i >> 16 & 255, i >> 8 & 255, i & 255, i))
rng = random.Random(1)
with open(work + "/queries", "w") as f:
    for i in (rng.randrange(n) for _ in range(20000)):
        f.write("host%05d.bench.example A\n" % i)
EOF
chmod 644 "$work/hosts" "$work/queries"
probe=host$(printf '%05d' $((names - 1))).bench.example

# Waits until the server answers the last name of the hosts file.
wait_ready() {
  local port=$1 pid=$2
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || { echo "server $pid exited" >&2; return 1; }
    if dig @"$address" -p "$port" +tries=1 +time=1 +short "$probe" A 2>/dev/null | grep -q '^10\.'; then
      return 0
    fi
    sleep 0.2
  done
  echo "server $pid not ready" >&2
  return 1
}

run_dnsperf() {
  local port=$1 out
  out=$(taskset -c "$client_cpus" dnsperf -s "$address" -p "$port" -d "$work/queries" \
        -c "$clients" -T "$threads" -q "$outstanding" -l "$seconds" 2>&1)
  echo "$out" > "$work/dnsperf.last"
  local lost
  lost=$(awk '/Queries lost:/ {print $3}' <<<"$out")
  [[ ${lost:-0} == 0 ]] || echo "  (lost $lost queries)" >&2
  awk '/Queries per second:/ {print $4}' <<<"$out"
}

# start_orvanel NAME hosts|nohosts [settings lines...]: starts Orvanel quietly.
start_orvanel() {
  local name=$1 hosts=$2; shift 2
  local dir=$work/$name port
  rm -rf "$dir"; mkdir -p "$dir"
  port=$(free_port)
  {
    if [[ $hosts == hosts ]]; then printf 'Hosts: %s\r\nHostsTTL: 3600 \r\n' "$work/hosts"; fi
    printf 'DNSBind: %s\r\n' "$address"
    for line in "$@"; do printf '%s\r\n' "$line"; done
  } > "$dir/orvanel.ini"
  taskset -c "$server_cpu" "$bin" --headless --quiet --dir "$dir" --dns-port "$port" \
    </dev/null >"$dir/stdout" 2>"$dir/stderr" &
  started_pid=$!
  started_port=$port
}

# start_dnsmasq NAME [extra options...]
start_dnsmasq() {
  local name=$1; shift
  local dir=$work/$name port
  rm -rf "$dir"; mkdir -p "$dir"; chmod 777 "$dir"
  port=$(free_port)
  # Foreground without --no-daemon's debug mode, which copies every log line
  # to standard error as well.
  taskset -c "$server_cpu" "$dnsmasq" -C /dev/null --keep-in-foreground --pid-file= \
    --port="$port" --listen-address="$address" --bind-interfaces \
    --no-resolv --no-hosts --addn-hosts="$work/hosts" --cache-size=10000 "$@" \
    </dev/null >"$dir/stdout" 2>"$dir/stderr" &
  started_pid=$!
  started_port=$port
}

# measure CONFIG: one run of one configuration; sets qps. Runs in this
# shell (not a subshell) so that the exit trap knows every server's PID.
measure() {
  local config=$1
  case $config in
    orvanel)       start_orvanel "$config" hosts ;;
    orvanel-log)   start_orvanel "$config" hosts "WriteLog: YES" ;;
    dnsmasq)       start_dnsmasq "$config" ;;
    dnsmasq-log)   start_dnsmasq "$config" --log-queries --log-facility="$work/$config/queries.log" ;;
    orvanel-cache) start_orvanel "$config" nohosts "RecursionOut: YES" "NS: $upstream" ;;
    unbound-cache) start_unbound "$config" ;;
  esac
  local pid=$started_pid port=$started_port
  pids+=("$pid")
  wait_ready "$port" "$pid"
  case $config in *-cache) warm_up "$port" ;; esac
  qps=$(run_dnsperf "$port")
  stop_pid "$pid"
  # A logging run that logged nothing would measure the wrong thing.
  logged=
  case $config in
    orvanel-log) logged=$(cat "$work/$config"/logs/*.log 2>/dev/null | wc -c) ;;
    dnsmasq-log) logged=$(wc -c < "$work/$config/queries.log") ;;
  esac
  if [[ -n $logged ]]; then
    if (( logged == 0 )); then echo "$config wrote no log" >&2; exit 1; fi
    logged=" (log $((logged / 1048576)) MiB)"
  fi
}

configs=()
[[ $only == orvanel ]] || configs+=(dnsmasq dnsmasq-log)
[[ $only == dnsmasq ]] || configs+=(orvanel orvanel-log)

# The cache comparison: an upstream on port 53 (where Orvanel asks) serving
# the names with a long TTL, so that every answer after the warm-up comes
# from the cache.
cache=${BENCH_CACHE:-1}
upstream=127.0.0.77
unbound=$(command -v unbound || echo /usr/sbin/unbound)
if [[ $cache == 1 && ( $(id -u) -ne 0 || ! -x $unbound ) ]]; then
  echo "cache comparison left out (needs root and unbound)" >&2
  cache=0
fi
if [[ $cache == 1 ]]; then
  mkdir -p "$work/upstream"; chmod 777 "$work/upstream"
  "$dnsmasq" -C /dev/null --keep-in-foreground --pid-file= --port=53 --listen-address="$upstream" \
    --bind-interfaces --no-resolv --no-hosts --addn-hosts="$work/hosts" --local-ttl=86400 \
    --cache-size=10000 -u root </dev/null >"$work/upstream/stdout" 2>"$work/upstream/stderr" &
  pids+=("$!")
  [[ $only == unbound ]] || configs+=(orvanel-cache)
  [[ $only == orvanel ]] || configs+=(unbound-cache)
fi

# start_unbound NAME: one thread, forwarding everything to the upstream.
start_unbound() {
  local name=$1 dir=$work/$1 port
  rm -rf "$dir"; mkdir -p "$dir"; chmod 777 "$dir"
  port=$(free_port)
  cat > "$dir/unbound.conf" <<EOF
server:
  interface: $address@$port
  port: $port
  num-threads: 1
  do-daemonize: no
  username: ""
  chroot: ""
  directory: "$dir"
  pidfile: ""
  use-syslog: no
  logfile: ""
  verbosity: 0
  do-ip6: no
  do-tcp: no
  do-not-query-localhost: no
  access-control: 127.0.0.0/8 allow
  module-config: "iterator"
  msg-cache-size: 64m
  rrset-cache-size: 128m
  so-rcvbuf: 4m
forward-zone:
  name: "."
  forward-addr: $upstream
EOF
  taskset -c "$server_cpu" "$unbound" -d -c "$dir/unbound.conf" </dev/null >"$dir/stdout" 2>"$dir/stderr" &
  started_pid=$!
  started_port=$port
}

# One pass over the query file, so that every name is in the cache.
warm_up() {
  local port=$1
  taskset -c "$client_cpus" dnsperf -s "$address" -p "$port" -d "$work/queries" -n 1 -q 50 >/dev/null 2>&1 || true
}

echo "names $names, $rounds rounds of ${seconds}s, dnsperf -c $clients -T $threads -q $outstanding"
echo "server on cpu $server_cpu, dnsperf on cpus $client_cpus"
declare -A results
for round in $(seq 1 "$rounds"); do
  for config in "${configs[@]}"; do
    measure "$config"
    results[$config]+="$qps "
    printf 'round %d  %-12s %12s qps%s\n' "$round" "$config" "$qps" "$logged"
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.2f\n", (a[NR/2]+a[NR/2+1])/2}'; }
declare -A med
echo
echo "median queries per second"
for config in "${configs[@]}"; do
  med[$config]=$(median "${results[$config]}")
  printf '  %-12s %12s\n' "$config" "${med[$config]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
if [[ -z $only ]]; then
  echo
  echo "ratios"
  echo "  orvanel --quiet / dnsmasq:                     $(ratio "${med[orvanel]}" "${med[dnsmasq]}")"
  echo "  orvanel WriteLog / dnsmasq --log-queries:      $(ratio "${med[orvanel-log]}" "${med[dnsmasq-log]}")"
fi
if [[ $cache == 1 && -z $only ]]; then
  echo "  orvanel from cache / unbound from cache:       $(ratio "${med[orvanel-cache]}" "${med[unbound-cache]}")"
fi
