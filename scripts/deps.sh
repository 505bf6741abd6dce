#!/usr/bin/env bash
# Installs the Debian packages needed to build and test Orvanel, only those
# that are missing, on Debian 12 (a minimal one included). Run it as root,
# or as a user who may use sudo. Usage: scripts/deps.sh [--build-only]
set -euo pipefail

build=(build-essential cmake ninja-build qt6-base-dev libgtest-dev
       # the README's commands around a run: sudo, setcap, ss and dig
       sudo libcap2-bin iproute2 bind9-dnsutils)
test=(python3 bind9-dnsutils knot-dnsutils dnsperf dnsmasq-base knot nsd
      unbound busybox isc-dhcp-client kea-admin dns-root-data iproute2
      libcap2-bin util-linux clang-14 libclang-rt-14-dev libbenchmark-dev locales
      zonemaster-cli dnsviz
      # ask for the metrics page and check its text format (curl, promtool)
      prometheus curl
      # signs the zones the validators behind Orvanel check
      ldnsutils
      # the windows under a virtual display, driven by key, pointer and AT-SPI
      xvfb openbox trayer xdotool x11-utils imagemagick dbus-daemon dbus-bin
      at-spi2-core python3-pyatspi fonts-dejavu-core fonts-liberation2
      # the Debian package: its build, its checks and the installed program
      debhelper dpkg-dev lintian desktop-file-utils systemd man-db)

wanted=("${build[@]}")
if [[ "${1:-}" != "--build-only" ]]; then
  wanted+=("${test[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
need_root() {
  if [[ ${#sudo[@]} -gt 0 ]] && ! command -v sudo >/dev/null; then
    echo "deps: $1 needs root, and sudo is not installed: run scripts/deps.sh as root once" \
         "(su -c scripts/deps.sh), or install sudo" >&2
    exit 1
  fi
}

# The number readers must not depend on the locale; the tests that show it
# need one that writes decimals with a comma.
decimal_comma_locale() {
  if [[ "${1:-}" != "--build-only" ]] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    need_root "making the de_DE.UTF-8 locale"
    "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "deps: could not make the de_DE.UTF-8 locale"
  fi
}

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "deps: all ${#wanted[@]} packages present"
  decimal_comma_locale "${1:-}"
  exit 0
fi

need_root "installing ${missing[*]}"

# The DNS servers among the packages are test peers only: keep their
# services from starting (and taking port 53) while they are installed.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
  made_policy=1
fi
cleanup() { if [[ $made_policy -eq 1 ]]; then "${sudo[@]}" rm -f "$policy"; fi; }
trap cleanup EXIT

echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
decimal_comma_locale "${1:-}"
