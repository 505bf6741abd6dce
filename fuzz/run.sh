#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a while, several side by side,
# then prints the executions per target from libFuzzer's final stats.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS defaults to 60; the targets default to all of them. A target named
# twice runs twice, side by side, sharing its corpus. Environment:
#   JOBS       processes at once (default: half the cores)
#   BUILD_DIR  build folder (default: build-fuzz in the checkout)
#   CXX        the clang compiler (default: clang++-14)
#   KEEP_GOING when 1, a target goes on after a crash (libFuzzer's fork
#              mode) and every crashing input is kept, for long runs
# Exits 1 when a target found a crash; its input is kept under
# $BUILD_DIR/artifacts/<target>/ and its log under $BUILD_DIR/logs/.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
seconds="${1:-60}"
shift || true
all=(codec procreq procans arrival loadfile serverfiles tcpstream metricshttp)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
cores="$(nproc)"
jobs="${JOBS:-$(( cores / 2 > 0 ? cores / 2 : 1 ))}"
build="${BUILD_DIR:-$root/build-fuzz}"
cxx="${CXX:-clang++-14}"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
    { echo "fuzz: configure failed" >&2; exit 2; }
cmake --build "$build" -j "$cores" >"$build/build.log" 2>&1 ||
    { tail -n 40 "$build/build.log" >&2; echo "fuzz: build failed" >&2; exit 2; }

# Data folders of the targets go to memory: the lease file is synced on
# every change.
scratch="$(mktemp -d "${FUZZ_TMP:-/dev/shm}/orvanel-fuzz-run-XXXXXX" 2>/dev/null || mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/logs"

run_one() {  # target instance
    local t="$1" n="$2"
    local corpus="$build/corpus/$t" art="$build/artifacts/$t/"
    mkdir -p "$corpus" "$art"
    local more=()
    [ "${KEEP_GOING:-0}" = 1 ] && more=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    TMPDIR="$scratch" "$build/fuzz_$t" "$corpus" "$here/corpus/$t" "${more[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$art" >"$build/logs/$t.$n.log" 2>&1
    local rc=$?
    # In fork mode the exit code hides what the jobs found.
    if [ $rc = 0 ] && grep -qE 'oom/timeout/crash: [0-9]+/[0-9]+/[1-9]' "$build/logs/$t.$n.log"; then rc=1; fi
    echo $rc >"$build/logs/$t.$n.rc"
}

pids=()
declare -A count=()
instances=()
for t in "${targets[@]}"; do
    if [ ! -x "$build/fuzz_$t" ]; then echo "fuzz: no target '$t'" >&2; exit 2; fi
    n=$(( ${count[$t]:-0} + 1 ))
    count[$t]=$n
    instances+=("$t.$n")
    rm -f "$build/logs/$t.$n.rc"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    run_one "$t" "$n" &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

failed=0
declare -A execs=()
printf '%-12s %14s %10s  %s\n' target executions exec/s result
for inst in "${instances[@]}"; do
    t="${inst%.*}"
    log="$build/logs/$inst.log"
    e="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n1 | awk '{print $2}')"
    rate="$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -n1 | awk '{print $2}')"
    if [ -z "$e" ]; then  # fork mode: its last status line
        line="$(grep -E '^#[0-9]+: ' "$log" | tail -n1)"
        e="$(echo "$line" | sed -E 's/^#([0-9]+):.*/\1/')"
        rate="$(echo "$line" | grep -oE 'exec/s [0-9]+' | awk '{print $2}')"
    fi
    execs[$t]=$(( ${execs[$t]:-0} + ${e:-0} ))
    rc="$(cat "$build/logs/$inst.rc" 2>/dev/null || echo '?')"
    result=ok
    if [ "$rc" != 0 ]; then
        result="CRASH (exit $rc), see $log"
        failed=1
    fi
    printf '%-12s %14s %10s  %s\n' "$inst" "${e:-0}" "${rate:-0}" "$result"
done
echo "executions per target:"
for t in "${!execs[@]}"; do printf '  %-12s %s\n' "$t" "${execs[$t]}"; done | sort
passed=0
crashed=0
for inst in "${instances[@]}"; do
    if [ "$(cat "$build/logs/$inst.rc" 2>/dev/null)" = 0 ]; then passed=$((passed + 1)); else crashed=$((crashed + 1)); fi
done
echo "fuzz: $passed passed, $crashed failed"
if [ "$failed" != 0 ]; then
    for inst in "${instances[@]}"; do
        log="$build/logs/$inst.log"
        [ "$(cat "$build/logs/$inst.rc" 2>/dev/null)" = 0 ] && continue
        echo "---- $inst"
        grep -E 'ERROR|SUMMARY|fuzz check failed|error report|Test unit written|^    #[0-9] ' "$log" | head -n 30
    done
fi
exit "$failed"
