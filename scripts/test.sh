#!/usr/bin/env bash
# Builds Orvanel with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test: the unit tests and the end-to-end tests against the real binary.
# Extra arguments go to ctest (e.g. -L e2e, -R authoritative).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANEL_BUILD_DIR:-$root/build-ci}

bash "$root/scripts/deps.sh"

jobs=$(nproc)
if (( jobs > 4 )); then jobs=4; fi

cmake -S "$root" -B "$build" -G Ninja -DORVANEL_SANITIZE=ON
ninja -C "$build" -j"$jobs"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
cd "$build"
tested=$PWD  # for the report of skips at the end
ctest --output-on-failure -j2 -O "$tested/ctest.txt" "$@"

# A short run of every fuzz target, so a regression in a parser shows at
# once (FUZZ_SECONDS=0 leaves it out).
if [[ ${FUZZ_SECONDS:-60} != 0 ]]; then
  cd "$root"
  FUZZ_SECONDS=${FUZZ_SECONDS:-60} bash fuzz/ci.sh
fi

# The tests that did not run, and why: the entries ctest lists as not run,
# and the "SKIP" lines (gtest's "Skipped" and the reason below it) of every
# entry's output, the skips by design among them. CI has root and every peer
# (ORVANEL_REQUIRE_ALL=1): an entry that did not run fails it.
not_run=$(grep -cE '^\s+[0-9]+ - .* \((Skipped|Not Run|Disabled)\)$' "$tested/ctest.txt" || true)
echo "== $not_run test entries did not run"
sed -n '/^The following tests did not run:/,/^$/p' "$tested/ctest.txt" | tail -n +2
echo "== skips, and why"
awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
     reason { print "  " name ": " $0; reason = 0 }
     /^SKIP( \(by design\))?: / { print "  " name ": " $0 }
     /: Skipped$/ { reason = 1 }' "$tested/Testing/Temporary/LastTest.log"
if [[ ${ORVANEL_REQUIRE_ALL:-} == 1 && $not_run != 0 ]]; then
  echo "== ORVANEL_REQUIRE_ALL=1: every test entry must run here"
  exit 1
fi
