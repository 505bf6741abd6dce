#!/usr/bin/env bash
# Builds a release binary and runs Orvanel headless on the data folder of
# the checkout. Arguments go to orvanel, e.g. --dns-port 5353, --quiet,
# or --dir /srv/orvanel to use another data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANEL_BUILD_DIR:-$root/build-release}

bash "$root/scripts/deps.sh" --build-only

jobs=$(nproc)
if (( jobs > 4 )); then jobs=4; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANEL_TESTS=OFF >/dev/null
ninja -C "$build" -j"$jobs" orvanel

dir=(--dir "$root/data")
for a in "$@"; do
  if [[ $a == --dir || $a == --dir=* ]]; then dir=(); fi
done
exec "$build/src/orvanel" --headless "${dir[@]}" "$@"
