#!/usr/bin/env bash
# Follows the README on a fresh Debian 12: a minbase chroot made with
# debootstrap gets a copy of this tree, scripts/deps.sh installs what the
# README's commands need, and then the commands run there:
#   FRESH_STAGES=package (default)  scripts/package.sh, the tests' build
#                                   with the unit and widget tests, and the
#                                   README's recipes as a user with sudo
#                                   (scripts/fresh_recipes.sh)
#   FRESH_STAGES=all                scripts/test.sh, every test (long), and
#                                   the recipes
#   FRESH_STAGES=recipes            the recipes alone
# Needs root (debootstrap, chroot, mounts); without it, it says so and exits 0.
# The pristine minbase is kept as a tarball in FRESH_CACHE (default
# /var/cache/orvanel-fresh) with the packages apt fetched, so a rerun skips
# the downloads; a machine without that folder makes it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${FRESH_CACHE:-/var/cache/orvanel-fresh}
stages=${FRESH_STAGES:-package}
suite=bookworm

case $stages in
  package | recipes | all) ;;
  *)
    echo "fresh: FRESH_STAGES is 'package', 'recipes' or 'all', not '$stages'" >&2
    exit 2
    ;;
esac
if [[ $(id -u) -ne 0 ]]; then
  echo "fresh: skipped, needs root (debootstrap and chroot)"
  exit 0
fi

# The mirror this machine's apt uses, so the chroot reaches what it reaches.
mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)\/* *$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1 || true)
if [[ -z $mirror ]]; then
  mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\) bookworm .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n1 || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}

export DEBIAN_FRONTEND=noninteractive
if ! command -v debootstrap >/dev/null; then
  apt-get update -q && apt-get install -y -q --no-install-recommends debootstrap
fi

mounted=()
folders=()  # made here, removed at the end
# Every mount made here goes, innermost first, then the folders; never past
# a mount point that failed to go, so the host's /dev stays.
cleanup() {
  local i f
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  for f in "${folders[@]}"; do
    # debootstrap mounts /proc and /sys in its target while it works.
    findmnt -rn -o TARGET | { grep "^$f/" || true; } | sort -r | while read -r m; do umount -l "$m" || true; done
    if findmnt -rn -o TARGET | grep -q "^$f\(/\|$\)"; then
      echo "fresh: $f still has mounts; left in place" >&2
    else
      rm -rf --one-file-system "$f"
    fi
  done
}
trap cleanup EXIT
bind() {  # bind SOURCE TARGET [mount options...]
  mkdir -p "$2"
  mount "${@:3}" "$1" "$2"
  mounted+=("$2")
}

mkdir -p "$cache/debs" "$cache/archives"
base=$cache/$suite-minbase.tar
if [[ ! -f $base ]]; then
  echo "fresh: debootstrap --variant=minbase $suite from $mirror"
  made=$(mktemp -d /var/tmp/orvanel-minbase.XXXXXX)
  folders+=("$made")
  chmod 755 "$made"
  debootstrap --variant=minbase --cache-dir="$cache/debs" "$suite" "$made" "$mirror"
  tar -C "$made" -cf "$base.part" .
  mv "$base.part" "$base"
fi

chroot_dir=$(mktemp -d /var/tmp/orvanel-fresh.XXXXXX)
folders+=("$chroot_dir")
tar -C "$chroot_dir" -xf "$base"
chmod 755 "$chroot_dir"  # the chroot's /, which every user must pass (mktemp made it 0700)
# Its / a mount point of its own, as on a machine: `ip netns` makes it a
# slave in each namespace. Private, so nothing mounted inside reaches the host.
bind "$chroot_dir" "$chroot_dir" --bind
mount --make-private "$chroot_dir"
bind proc "$chroot_dir/proc" -t proc
bind sysfs "$chroot_dir/sys" -t sysfs
bind /dev "$chroot_dir/dev" --bind
bind /dev/pts "$chroot_dir/dev/pts" --bind
bind tmpfs "$chroot_dir/dev/shm" -t tmpfs
bind tmpfs "$chroot_dir/run" -t tmpfs
bind tmpfs "$chroot_dir/tmp" -t tmpfs -o mode=1777
bind "$cache/archives" "$chroot_dir/var/cache/apt/archives" --bind
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
# As an installed system has it: sudo looks its host name up.
printf '127.0.1.1\t%s\n' "$(hostname)" >> "$chroot_dir/etc/hosts"

# The tree as it stands, edits included, like a fresh checkout.
work=/root/orvanel
mkdir -p "$chroot_dir$work"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do if [[ -e $f ]]; then printf '%s\0' "$f"; fi; done |
     tar --null -T - -cf -) | tar -xf - -C "$chroot_dir$work"
else
  tar -C "$root" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . | tar -xf - -C "$chroot_dir$work"
fi

# A clean environment, as on a new machine, but for the test settings.
chroot_env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb
            FUZZ_SECONDS="${FUZZ_SECONDS:-60}" ORVANEL_REQUIRE_ALL="${ORVANEL_REQUIRE_ALL:-}")
in_chroot() {
  chroot "$chroot_dir" /usr/bin/env -i "${chroot_env[@]}" bash -c "cd $work && $1"
}
# The tests use fixed loopback addresses on port 53: in a network namespace
# of its own the chroot's run meets no other run on this machine.
in_chroot_offline() {
  unshare --net chroot "$chroot_dir" /usr/bin/env -i "${chroot_env[@]}" bash -c "ip link set lo up && cd $work && $1"
}

stage() {
  local name=$1 start=$SECONDS
  shift
  echo "fresh: --- $name"
  "$@"
  echo "fresh: --- $name took $((SECONDS - start)) s"
}

stage "scripts/deps.sh" in_chroot 'bash scripts/deps.sh'
case $stages in
  package)
    stage "scripts/package.sh" in_chroot 'bash scripts/package.sh'
    stage "tests' build" in_chroot_offline \
      'cmake -S . -B build-ci -G Ninja -DORVANEL_SANITIZE=ON >/dev/null && ninja -C build-ci -j"$(( $(nproc) > 4 ? 4 : $(nproc) ))"'
    stage "unit and widget tests" in_chroot_offline \
      'ctest --test-dir build-ci -L "unit|gui" -j2 --output-on-failure'
    stage "the README's recipes" in_chroot_offline 'bash scripts/fresh_recipes.sh'
    ;;
  recipes)
    stage "the README's recipes" in_chroot_offline 'bash scripts/fresh_recipes.sh'
    ;;
  all)
    stage "scripts/test.sh" in_chroot_offline 'bash scripts/test.sh'
    stage "the README's recipes" in_chroot_offline 'bash scripts/fresh_recipes.sh'
    ;;
esac
echo "fresh: the README's commands pass on a fresh Debian $suite"
