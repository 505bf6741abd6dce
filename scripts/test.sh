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
ctest --output-on-failure -j2 "$@"

# A short run of every fuzz target, so a regression in a parser shows at
# once (FUZZ_SECONDS=0 leaves it out).
if [[ ${FUZZ_SECONDS:-60} != 0 ]]; then
  cd "$root"
  FUZZ_SECONDS=${FUZZ_SECONDS:-60} bash fuzz/ci.sh
fi
