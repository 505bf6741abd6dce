#!/usr/bin/env bash
# DNS throughput, load time and memory of Orvanel as a new user meets it,
# beside dnsmasq and unbound serving the same host names, and beside a bare
# UDP echo responder (bench/echo_responder.c) as the ceiling of what the
# machine's loopback and dnsperf can carry. Every server is pinned to one
# core, dnsperf to other cores; the configurations take turns within each
# round and the table reports medians. Then, in the same run, answers from
# the cache: Orvanel and unbound forwarding to an upstream that serves the
# names, both warmed with one pass over the query file first.
#
#   bench/dns_bench.sh [path/to/orvanel]
#
# Environment:
#   ORVANEL_BIN        the binary (default: build/src/orvanel, or the argument)
#   BENCH_SIZES        host names per hosts file (default "1000 100000 1000000")
#   BENCH_SECONDS      length of one dnsperf run (default 10)
#   BENCH_ROUNDS       rounds of each configuration (default 3)
#   BENCH_QUERIES      lines of the query file (default 100000)
#   BENCH_QTYPE        A (default) or AAAA: the hosts file holds IPv4 or
#                      IPv6 addresses and the questions ask that type
#   BENCH_DO=1         every question with EDNS and DO set (dnsperf -D), as
#                      validating clients ask
#   BENCH_CLIENTS      dnsperf -c (default 10), BENCH_THREADS dnsperf -T
#                      (default 2), BENCH_OUTSTANDING dnsperf -q (default 100)
#   BENCH_LOAD_TIMEOUT seconds a server may take to answer the last name
#                      (default 180)
#   BENCH_SKIP         configurations to leave out, by name or NAME@SIZE:
#                      echo dnsmasq dnsmasq-log unbound orvanel orvanel-nocount
#                      orvanel-log orvanel-cache unbound-cache (e.g. "dnsmasq-log@1000000");
#                      orvanel-nocount is Orvanel with its counters off
#                      (ORVANEL_COUNTING=0), beside orvanel for their cost
#   BENCH_CACHE=0      leave out the cache comparison (it needs root: the
#                      upstream listens on port 53 of 127.0.0.77)
#   BENCH_CACHE_SIZE   host names for the cache comparison (default 100000)
#   BENCH_SIDE_BY_SIDE=0  leave out Orvanel at every size at once (the sizes
#                      taking turns on one machine state, for the ratio of
#                      the largest to the smallest)
#   BENCH_SERVER_CPU, BENCH_CLIENT_CPUS   override the core choice
#   BENCH_KEEP=1       keep the work folder
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-${ORVANEL_BIN:-$root/build/src/orvanel}}
sizes=${BENCH_SIZES:-1000 100000 1000000}
seconds=${BENCH_SECONDS:-10}
rounds=${BENCH_ROUNDS:-3}
query_lines=${BENCH_QUERIES:-100000}
qtype=${BENCH_QTYPE:-A}
[[ $qtype == A || $qtype == AAAA ]] || { echo "BENCH_QTYPE must be A or AAAA" >&2; exit 2; }
clients=${BENCH_CLIENTS:-10}
dnsperf_flags=()
[[ ${BENCH_DO:-0} == 1 ]] && dnsperf_flags=(-D)
threads=${BENCH_THREADS:-2}
outstanding=${BENCH_OUTSTANDING:-100}
load_timeout=${BENCH_LOAD_TIMEOUT:-180}
skip=${BENCH_SKIP:-}; skip=" ${skip//,/ } "
cache=${BENCH_CACHE:-1}
cache_size=${BENCH_CACHE_SIZE:-100000}
side=${BENCH_SIDE_BY_SIDE:-1}
address=127.0.0.1
upstream=127.0.0.77

for tool in dnsperf dig taskset python3 cc; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done
dnsmasq=$(command -v dnsmasq || echo /usr/sbin/dnsmasq)
unbound=$(command -v unbound || echo /usr/sbin/unbound)
checkconf=$(command -v unbound-checkconf || echo /usr/sbin/unbound-checkconf)
[[ -x $checkconf ]] || checkconf=

skipped() { [[ $skip == *" $1 "* || $skip == *" $1@$2 "* ]]; }
need() {  # need CONFIG PROGRAM: leaves CONFIG out when PROGRAM is missing
  if [[ ! -x $2 ]]; then
    echo "no $2: $1 left out" >&2
    skip+="$1 "
  fi
}
need dnsmasq "$dnsmasq"; need dnsmasq-log "$dnsmasq"
need unbound "$unbound"; need unbound-cache "$unbound"
need orvanel "$bin"; need orvanel-nocount "$bin"; need orvanel-log "$bin"; need orvanel-cache "$bin"

# The cores this process may use, in order; one for the server, four others
# for dnsperf where there are enough, core 0 left to the rest of the system.
mapfile -t cpus < <(python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
ncpu=${#cpus[@]}
layout_note=
join() { local IFS=,; echo "$*"; }
# "core 3" or "cores 2,3" (a taskset list).
cores() { [[ $1 == *[,-]* ]] && echo "cores $1" || echo "core $1"; }
if (( ncpu >= 6 )); then
  server_cpu=${cpus[1]}; client_cpus=$(join "${cpus[@]:2:4}")
elif (( ncpu >= 3 )); then
  server_cpu=${cpus[1]}; client_cpus=$(join "${cpus[@]:2}")
  layout_note="only $ncpu cores: dnsperf on $((ncpu - 2)) instead of 4, core ${cpus[0]} left to the system"
elif (( ncpu == 2 )); then
  server_cpu=${cpus[0]}; client_cpus=${cpus[1]}
  layout_note="only 2 cores: the server on one, dnsperf on the other instead of 4"
else
  server_cpu=${cpus[0]}; client_cpus=${cpus[0]}
  layout_note="only 1 core: server and dnsperf share it; the figures say little"
fi
server_cpu=${BENCH_SERVER_CPU:-$server_cpu}
client_cpus=${BENCH_CLIENT_CPUS:-$client_cpus}
# The cache comparison's upstream stays off both, when a core is left.
upstream_cpus=$(python3 - "$server_cpu" "$client_cpus" <<'EOF'
import os, sys
def cpus(spec):
    out = set()
    for part in spec.split(","):
        a, _, b = part.partition("-")
        out.update(range(int(a), int(b or a) + 1))
    return out
free = sorted(os.sched_getaffinity(0) - cpus(sys.argv[1]) - cpus(sys.argv[2])) or sorted(os.sched_getaffinity(0))
print(",".join(map(str, free)))
EOF
)

work=$(mktemp -d /tmp/orvanel-bench.XXXXXX)
chmod 755 "$work"
pids=()
keep=${BENCH_KEEP:-0}
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
trap cleanup EXIT
trap 'exit 130' INT TERM

cc -O2 -Wall -o "$work/echo_responder" "$root/bench/echo_responder.c"

# make_data N: the hosts file of N names, the query file (a shuffled sample
# of A questions of those names, dnsperf loops over it) and unbound's
# local-data for the same names, A and PTR as the hosts file gives.
make_data() {
  local n=$1
  python3 - "$work" "$n" "$query_lines" "$qtype" <<'EOF'
import random, sys
work, n, lines, qtype = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
with open(work + "/hosts", "w") as hosts, open(work + "/local-data.conf", "w") as local:
    reverse = "10.in-addr.arpa." if qtype == "A" else "d.f.ip6.arpa."
    local.write('  local-zone: "bench.example." static\n  local-zone: "%s" static\n' % reverse)
    for i in range(n):
        if qtype == "A":
            ip = "10.%d.%d.%d" % (i >> 16 & 255, i >> 8 & 255, i & 255)
        else:
            ip = "fd00::%x:%x" % (i >> 16, i & 0xFFFF)
        name = "host%07d.bench.example" % i
        hosts.write("%s %s\n" % (ip, name))
        local.write('  local-data: "%s. 3600 IN %s %s"\n  local-data-ptr: "%s 3600 %s."\n'
                    % (name, qtype, ip, ip, name))
rng = random.Random(1)
with open(work + "/queries", "w") as f:
    for i in (rng.randrange(n) for _ in range(lines)):
        f.write("host%07d.bench.example %s\n" % (i, qtype))
EOF
  chmod 644 "$work/hosts" "$work/queries" "$work/local-data.conf"
  probe=host$(printf '%07d' $((n - 1))).bench.example
}

now() { date +%s.%N; }

# wait_ready PORT PID NAME: polls with dig until the server answers PROBE
# (for the echo responder: until it replies at all); sets load_s to the
# seconds since `started_at`, or returns 1 after LOAD_TIMEOUT.
wait_ready() {
  local port=$1 pid=$2 name=$3 reply deadline
  deadline=$(awk -v t="$started_at" -v d="$load_timeout" 'BEGIN { printf "%.3f", t + d }')
  while :; do
    kill -0 "$pid" 2>/dev/null || { echo "$name: server $pid exited" >&2; load_s=; return 1; }
    reply=$(dig @"$address" -p "$port" +tries=1 +time=1 "$probe" "$qtype" 2>/dev/null || true)
    if [[ $name == echo ]]; then
      [[ $reply == *'->>HEADER<<-'* ]] && break
    elif grep -qE "^$probe\.[[:space:]].*[[:space:]]$qtype[[:space:]]*(10\.|fd00:)" <<<"$reply"; then
      break
    fi
    if awk -v a="$(now)" -v b="$deadline" 'BEGIN { exit !(a > b) }'; then
      echo "$name: no answer for $probe within ${load_timeout}s" >&2
      load_s=
      return 1
    fi
    sleep 0.05
  done
  load_s=$(awk -v a="$(now)" -v b="$started_at" 'BEGIN { printf "%.2f", a - b }')
}

run_dnsperf() {  # run_dnsperf PORT [QUERY FILE]
  local port=$1 queries=${2:-$work/queries} out lost
  out=$(taskset -c "$client_cpus" dnsperf "${dnsperf_flags[@]}" -s "$address" -p "$port" -d "$queries" \
        -c "$clients" -T "$threads" -q "$outstanding" -l "$seconds" 2>&1)
  echo "$out" > "$work/dnsperf.last"
  lost=$(awk '/Queries lost:/ {print $3}' <<<"$out")
  echo "${lost:-0}" > "$work/dnsperf.lost"
  awk '/Queries per second:/ {print $4}' <<<"$out"
}

# One pass over the query file, so that every name is in the cache.
warm_up() {
  taskset -c "$client_cpus" dnsperf "${dnsperf_flags[@]}" -s "$address" -p "$1" -d "$work/queries" -n 1 -q 50 >/dev/null 2>&1 || true
}

rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || true; }

# start CONFIG DIR PORT: starts one server pinned to the server core; sets
# started_pid and started_at.
start() {
  local config=$1 dir=$2 port=$3
  local pin=(taskset -c "$server_cpu")
  started_at=$(now)
  case $config in
    echo)
      "${pin[@]}" "$work/echo_responder" "$address" "$port" </dev/null >"$dir/stdout" 2>"$dir/stderr" & ;;
    dnsmasq|dnsmasq-log)
      local extra=()
      [[ $config == dnsmasq-log ]] && extra=(--log-queries --log-facility="$dir/queries.log")
      # Foreground without --no-daemon's debug mode, which copies every
      # log line to standard error as well.
      "${pin[@]}" "$dnsmasq" -C /dev/null --keep-in-foreground --pid-file= \
        --port="$port" --listen-address="$address" --bind-interfaces \
        --no-resolv --no-hosts --addn-hosts="$work/hosts" --cache-size=10000 "${extra[@]}" \
        </dev/null >"$dir/stdout" 2>"$dir/stderr" & ;;
    unbound|unbound-cache)
      "${pin[@]}" "$unbound" -d -c "$dir/unbound.conf" </dev/null >"$dir/stdout" 2>"$dir/stderr" & ;;
    orvanel|orvanel-nocount|orvanel-log|orvanel-cache)
      local counting=1
      [[ $config == orvanel-nocount ]] && counting=0
      ORVANEL_COUNTING=$counting "${pin[@]}" "$bin" --headless --quiet --dir "$dir" --dns-port "$port" \
        </dev/null >"$dir/stdout" 2>"$dir/stderr" & ;;
  esac
  started_pid=$!
}

# prepare CONFIG DIR PORT: the server's folder and settings.
prepare() {
  local config=$1 dir=$2 port=$3
  rm -rf "$dir"; mkdir -p "$dir"; chmod 777 "$dir"
  case $config in
    orvanel|orvanel-nocount|orvanel-log|orvanel-cache)
      {
        if [[ $config != orvanel-cache ]]; then printf 'Hosts: %s\r\nHostsTTL: 3600 \r\n' "$work/hosts"; fi
        printf 'DNSBind: %s\r\n' "$address"
        [[ $config == orvanel-log ]] && printf 'WriteLog: YES\r\n'
        [[ $config == orvanel-cache ]] && printf 'RecursionOut: YES\r\nNS: %s\r\n' "$upstream"
        true
      } > "$dir/orvanel.ini" ;;
    unbound|unbound-cache)
      {
        cat <<EOF
server:
  interface: $address
  port: $port
  num-threads: 1
  do-daemonize: no
  username: ""
  chroot: ""
  directory: "$dir"
  pidfile: "$dir/unbound.pid"
  use-syslog: no
  logfile: ""
  verbosity: 0
  do-ip6: no
  access-control: 127.0.0.0/8 allow
  module-config: "iterator"
EOF
        if [[ $config == unbound ]]; then
          cat "$work/local-data.conf"
        else
          cat <<EOF
  do-not-query-localhost: no
  msg-cache-size: 64m
  rrset-cache-size: 128m
forward-zone:
  name: "."
  forward-addr: $upstream
EOF
        fi
      } > "$dir/unbound.conf"
      # Once per size: the check parses every local-data line.
      if [[ -n $checkconf && ! -e $work/checked-$config-$size ]]; then
        "$checkconf" "$dir/unbound.conf" >"$dir/checkconf" 2>&1 || { cat "$dir/checkconf" >&2; exit 1; }
        touch "$work/checked-$config-$size"
      fi ;;
  esac
}

# measure CONFIG: one run of one configuration; sets qps, load_s, rss and
# note. Runs in this shell (not a subshell) so that the exit trap knows
# every server's PID.
measure() {
  local config=$1 dir=$work/$1 port pid
  port=$(free_port)
  prepare "$config" "$dir" "$port"
  start "$config" "$dir" "$port"
  pid=$started_pid
  pids+=("$pid")
  qps= rss= note=
  if ! wait_ready "$port" "$pid" "$config"; then
    note="load timed out (> ${load_timeout} s)"
    kill -0 "$pid" 2>/dev/null || note="exited"
    stop_started "$pid"
    return 0
  fi
  case $config in *-cache) warm_up "$port"; load_s= ;; esac
  qps=$(run_dnsperf "$port")
  rss=$(rss_mb "$pid")
  stop_started "$pid"
  if [[ -z $qps ]]; then
    note="no dnsperf result"
    cat "$work/dnsperf.last" >&2
    return 0
  fi
  # A logging run that logged nothing would measure the wrong thing.
  local logged=
  case $config in
    orvanel-log) logged=$(cat "$dir"/logs/*.log 2>/dev/null | wc -c) ;;
    dnsmasq-log) logged=$(wc -c < "$dir/queries.log") ;;
  esac
  if [[ -n $logged ]]; then
    if (( logged == 0 )); then echo "$config wrote no log" >&2; exit 1; fi
    note="log $((logged / 1048576)) MiB"
  fi
  local lost
  lost=$(cat "$work/dnsperf.lost")
  [[ $lost == 0 ]] || note+="${note:+, }lost $lost queries"
  rm -rf "$dir"
}

median() {
  tr ' ' '\n' <<<"$1" | sort -g |
    awk 'NF {a[++n]=$1} END {if (!n) exit; if (n%2) print a[(n+1)/2]; else printf "%.2f\n", (a[n/2]+a[n/2+1])/2}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b > 0) printf "%.2f", a / b; else print "—" }'; }
grouped() { printf '%.0f' "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; }
or_dash() { [[ -n $1 ]] && echo "$1" || echo "—"; }

declare -A qps_runs load_runs rss_runs notes
table=()

# run_rounds LABEL CONFIG...: the rounds of one size, configurations in
# turns; the median of each column per configuration.
run_rounds() {
  local label=$1; shift
  local configs=("$@") config round
  declare -A failed=()
  for round in $(seq 1 "$rounds"); do
    for config in "${configs[@]}"; do
      [[ -n ${failed[$config]:-} ]] && continue
      measure "$config"
      if [[ -n $note && -z $qps ]]; then
        failed[$config]=$note
        notes[$label/$config]=$note
        printf 'round %d  %-8s %-14s %s\n' "$round" "$label" "$config" "$note"
        continue
      fi
      qps_runs[$label/$config]+="$qps "
      load_runs[$label/$config]+="$load_s "
      rss_runs[$label/$config]+="$rss "
      printf 'round %d  %-8s %-14s %10s qps  load %5s s  %7s MB%s\n' "$round" "$label" "$config" \
        "$qps" "$(or_dash "$load_s")" "$rss" "${note:+  ($note)}"
    done
  done
}

# row LABEL CONFIG TITLE: one line of the table.
row() {
  local label=$1 config=$2 title=$3 q ceil base
  local key=$label/$config
  if [[ -n ${notes[$key]:-} && -z ${qps_runs[$key]:-} ]]; then
    table+=("| $label | $title | ${notes[$key]} | — | — | — | — |")
    return
  fi
  q=$(median "${qps_runs[$key]:-}")
  [[ -n $q ]] || return 0
  ceil=$(median "${qps_runs[$label/echo]:-}")
  base=$(median "${qps_runs[$label/dnsmasq]:-}")
  [[ $config == *-cache ]] && base=
  table+=("| $label | $title | $(grouped "$q") | $(ratio "$q" "$ceil") | $(ratio "$q" "$base") | $(or_dash "$(median "${load_runs[$key]}")") | $(or_dash "$(median "${rss_runs[$key]}")") |")
}

titles=(
  "echo:echo ceiling"
  "dnsmasq:dnsmasq (log off)"
  "dnsmasq-log:dnsmasq --log-queries"
  "unbound:unbound, 1 thread, local-data"
  "orvanel:orvanel --quiet"
  "orvanel-nocount:orvanel --quiet, counting off"
  "orvanel-log:orvanel WriteLog: YES"
  "orvanel-cache:orvanel cache"
  "unbound-cache:unbound cache"
)

usable=$(python3 -c 'import os, itertools
c = sorted(os.sched_getaffinity(0))
runs = [[x for _, x in g] for _, g in itertools.groupby(enumerate(c), lambda p: p[1] - p[0])]
print(",".join(str(r[0]) if len(r) == 1 else "%d-%d" % (r[0], r[-1]) for r in runs))')
echo "machine: $(cores "$usable") usable ($ncpu); server on core $server_cpu, dnsperf on $(cores "$client_cpus")"
[[ -z $layout_note ]] || echo "note: $layout_note"
echo "dnsperf -c $clients -T $threads -q $outstanding -l $seconds, $rounds rounds, $query_lines queries per file"
echo "orvanel: $bin"

for size in $sizes; do
  make_data "$size"
  if [[ $side == 1 ]] && ! skipped orvanel "$size"; then
    cp "$work/hosts" "$work/hosts.$size"
    cp "$work/queries" "$work/queries.$size"
  fi
  configs=()
  for config in echo dnsmasq dnsmasq-log unbound orvanel orvanel-nocount orvanel-log; do
    skipped "$config" "$size" || configs+=("$config")
  done
  (( ${#configs[@]} )) || continue
  run_rounds "$size" "${configs[@]}"
  for t in "${titles[@]:0:7}"; do row "$size" "${t%%:*}" "${t#*:}"; done
done

# Orvanel at every size at once: each loaded and pinned to the server core,
# dnsperf runs taking turns between them, so that every size meets the
# same machine (the rounds of the table above meet it one size at a time).
side_table=()
if [[ $side == 1 ]]; then
  declare -A side_port side_pid
  side_sizes=()
  for size in $sizes; do
    [[ -e $work/hosts.$size ]] || continue
    dir=$work/side-$size
    mkdir -p "$dir"; chmod 777 "$dir"
    printf 'Hosts: %s\r\nHostsTTL: 3600 \r\nDNSBind: %s\r\n' "$work/hosts.$size" "$address" > "$dir/orvanel.ini"
    port=$(free_port)
    started_at=$(now)
    taskset -c "$server_cpu" "$bin" --headless --quiet --dir "$dir" --dns-port "$port" \
      </dev/null >"$dir/stdout" 2>"$dir/stderr" &
    pid=$!
    pids+=("$pid")
    probe=host$(printf '%07d' $((size - 1))).bench.example
    if ! wait_ready "$port" "$pid" orvanel; then
      stop_started "$pid"
      continue
    fi
    side_port[$size]=$port side_pid[$size]=$pid
    side_sizes+=("$size")
  done
  for round in $(seq 1 "$rounds"); do
    for size in "${side_sizes[@]}"; do
      qps=$(run_dnsperf "${side_port[$size]}" "$work/queries.$size")
      qps_runs[side/$size]+="$qps "
      printf 'round %d  side     %-8s %10s qps\n' "$round" "$size" "$qps"
    done
  done
  for size in "${side_sizes[@]}"; do stop_started "${side_pid[$size]}"; done
  if (( ${#side_sizes[@]} > 1 )); then
    smallest=$(median "${qps_runs[side/${side_sizes[0]}]}")
    for size in "${side_sizes[@]}"; do
      q=$(median "${qps_runs[side/$size]}")
      side_table+=("| $size | $(grouped "$q") | $(ratio "$q" "$smallest") |")
    done
  fi
fi

# The cache comparison: an upstream on port 53 (where Orvanel asks) serving
# the names with a long TTL, so that every answer after the warm-up comes
# from the cache.
if [[ $cache == 1 && $(id -u) -ne 0 ]]; then
  cache_note="cache comparison left out: it needs root (the upstream listens on $upstream port 53)"
  cache=0
elif [[ $cache != 1 ]]; then
  cache_note="cache comparison left out (BENCH_CACHE=$cache)"
fi
if [[ $cache == 1 ]]; then
  size=$cache_size label="cache $cache_size"
  make_data "$size"
  configs=()
  for config in echo orvanel-cache unbound-cache; do
    skipped "$config" "$size" || configs+=("$config")
  done
  if [[ ! -x $dnsmasq ]]; then
    cache_note="cache comparison left out: the upstream is dnsmasq, which is missing"
  elif (( ${#configs[@]} > 1 )); then
    mkdir -p "$work/upstream"; chmod 777 "$work/upstream"
    started_at=$(now)
    taskset -c "$upstream_cpus" "$dnsmasq" -C /dev/null --keep-in-foreground --pid-file= --port=53 \
      --listen-address="$upstream" --bind-interfaces --no-resolv --no-hosts --addn-hosts="$work/hosts" \
      --local-ttl=86400 --cache-size=10000 -u root </dev/null >"$work/upstream/stdout" 2>"$work/upstream/stderr" &
    upstream_pid=$!
    pids+=("$upstream_pid")
    address=$upstream wait_ready 53 "$upstream_pid" upstream
    echo "upstream: dnsmasq on $upstream port 53 ($(cores "$upstream_cpus")), ready in ${load_s}s"
    run_rounds "$label" "${configs[@]}"
    stop_started "$upstream_pid"
    for t in "${titles[@]:0:1}" "${titles[@]:6:2}"; do row "$label" "${t%%:*}" "${t#*:}"; done
  fi
fi

echo
echo "Machine: $ncpu usable $( ((ncpu == 1)) && echo core || echo cores) of $(nproc --all). Each server pinned to core $server_cpu, dnsperf (-c $clients -T $threads -q $outstanding, ${seconds} s runs) to $(cores "$client_cpus").${layout_note:+ Note: $layout_note.}"
echo "Medians of $rounds interleaved rounds. Load: seconds from start until dig gets the last name of the hosts file. RSS: VmRSS after the run."
echo
echo "| names | server | qps | / ceiling | / dnsmasq | load s | RSS MB |"
echo "|---:|---|---:|---:|---:|---:|---:|"
printf '%s\n' "${table[@]}"
[[ -z ${cache_note:-} ]] || { echo; echo "$cache_note"; }
# What counting costs: Orvanel with its counters on and off, from the same
# interleaved rounds; each round's ratio too, as the machine drifts
# between rounds more than within one.
count_table=()
for size in $sizes; do
  on_runs=${qps_runs[$size/orvanel]:-} off_runs=${qps_runs[$size/orvanel-nocount]:-}
  [[ -n $on_runs && -n $off_runs ]] || continue
  read -ra on_list <<<"$on_runs"; read -ra off_list <<<"$off_runs"
  per_round=()
  for i in "${!on_list[@]}"; do
    [[ -n ${off_list[$i]:-} ]] && per_round+=("$(ratio "${on_list[$i]}" "${off_list[$i]}")")
  done
  on=$(median "$on_runs") off=$(median "$off_runs")
  count_table+=("| $size | $(grouped "$on") | $(grouped "$off") | $(ratio "$on" "$off") | $(median "${per_round[*]}") | ${per_round[*]} |")
done
if (( ${#count_table[@]} )); then
  echo
  echo "Counting on against off (ORVANEL_COUNTING=0), same rounds; medians, and each round's on / off:"
  echo
  echo "| names | on qps | off qps | on / off | median of rounds | rounds |"
  echo "|---:|---:|---:|---:|---:|---|"
  printf '%s\n' "${count_table[@]}"
fi
if (( ${#side_table[@]} )); then
  echo
  echo "Orvanel --quiet at every size at once, dnsperf taking turns between them; medians of $rounds rounds:"
  echo
  echo "| names | qps | / ${side_sizes[0]} names |"
  echo "|---:|---:|---:|"
  printf '%s\n' "${side_table[@]}"
fi
