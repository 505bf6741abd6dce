#!/usr/bin/env bash
# Builds a release binary and runs Orvanel: with its windows when there is a
# display, the server alone with --headless (or without a display). Any
# arguments go to orvanel, e.g. --headless, --dns-port 5300, --quiet, or
# --dir /srv/orvanel for another data folder.
#
# Each user builds in a folder of their own, build-release/ (root:
# build-release-root/), so a run with sudo leaves nothing another user
# cannot write. The data folder is BUILD/data, seeded on first run with the
# checkout's data/named.root and data/orvanel.ini.
# ORVANEL_BUILD_DIR moves the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $(id -u) -eq 0 ]]; then
  build=${ORVANEL_BUILD_DIR:-$root/build-release-root}
else
  build=${ORVANEL_BUILD_DIR:-$root/build-release}
fi
if [[ -e $build && ! -w $build ]]; then
  echo "run: $build belongs to another user; remove it or name another with ORVANEL_BUILD_DIR" >&2
  exit 1
fi

bash "$root/scripts/deps.sh" --build-only

jobs=$(nproc)
if (( jobs > 4 )); then jobs=4; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANEL_TESTS=OFF >/dev/null
ninja -C "$build" -j"$jobs" orvanel

named_dir=0
for a in "$@"; do
  if [[ $a == --dir ]]; then named_dir=1; fi
done
dir=()
if [[ $named_dir -eq 0 ]]; then
  data=$build/data
  mkdir -p "$data"
  for f in named.root orvanel.ini; do
    if [[ ! -e $data/$f ]]; then cp "$root/data/$f" "$data/$f"; fi
  done
  echo "run: data folder $data" >&2
  dir=(--dir "$data")
fi
exec "$build/src/orvanel" "${dir[@]}" "$@"
