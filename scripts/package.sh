#!/usr/bin/env bash
# Builds the Debian package from this tree: dist/orvanel_VERSION_ARCH.deb.
# Installs the packaging tools it lacks, copies the tree (with the Debian
# folder from packaging/debian) to build-package/ and runs dpkg-buildpackage
# there, so the checkout and the folder above it stay clean.
# ORVANEL_PACKAGE_DIR and ORVANEL_DIST_DIR move the work folder and the result.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stage_root=${ORVANEL_PACKAGE_DIR:-$root/build-package}
dist=${ORVANEL_DIST_DIR:-$root/dist}

bash "$root/scripts/deps.sh" --build-only
tools=(debhelper dpkg-dev)
missing=()
for p in "${tools[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  echo "package: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# One version: the project's, which the Debian changelog must repeat.
version=$(sed -n 's/^project(orvanel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
changelog_version=$(dpkg-parsechangelog -l "$root/packaging/debian/changelog" -S Version)
if [[ -z $version || $version != "$changelog_version" ]]; then
  echo "package: CMakeLists.txt says version '$version' but packaging/debian/changelog says" \
       "'$changelog_version'; add a changelog entry for the new version" >&2
  exit 1
fi
arch=$(dpkg-architecture -qDEB_HOST_ARCH)

stage=$stage_root/orvanel-$version
rm -rf "$stage_root"
mkdir -p "$stage"
# The files of the tree as they stand, edits included, without build folders.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do if [[ -e $f ]]; then printf '%s\0' "$f"; fi; done |
     tar --null -T - -cf -) | tar -xf - -C "$stage"
else
  tar -C "$root" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . | tar -xf - -C "$stage"
fi
rm -rf "$stage/debian"
cp -a "$root/packaging/debian" "$stage/debian"

jobs=$(nproc)
if (( jobs > 4 )); then jobs=4; fi
(cd "$stage" && DEB_BUILD_OPTIONS="parallel=$jobs terse ${DEB_BUILD_OPTIONS:-}" \
   dpkg-buildpackage -b -us -uc)

deb=$stage_root/orvanel_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
  echo "package: dpkg-buildpackage did not write $deb" >&2
  exit 1
fi
mkdir -p "$dist"
rm -f "$dist"/orvanel_*.deb
cp "$deb" "$dist/"
echo "package: $dist/$(basename "$deb")"
