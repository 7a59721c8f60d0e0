#!/usr/bin/env bash
# Builds greetcard's Debian package: installs what building and packaging
# need, builds the release preset, makes the .deb with CPack, checks it with
# lintian (any error fails) and prints the path of the .deb on the last line.
#
# Usage: scripts/package.sh
# Then scripts/check-package.sh installs it into a fresh Debian 12 and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

# What packaging needs beyond building: dpkg-shlibdeps (dpkg-dev) finds the
# Depends, fakeroot and file serve CPack's DEB generator, lintian checks the
# result.
packages=(dpkg-dev fakeroot file lintian)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=${GREETCARD_JOBS:-$(nproc)}
echo "== release build"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

echo "== Debian package"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! (cd build/release && cpack -G DEB) >"$log" 2>&1; then
  cat "$log" >&2
  echo "cpack failed" >&2
  exit 1
fi
cat "$log"
# CPack names the package it wrote: "CPack: - package: PATH generated."
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$log" | tail -n1)
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "cpack reported no .deb file" >&2
  exit 1
fi

echo "== lintian"
# Warnings and infos are shown; an error fails the build of the package.
lintian --fail-on error --display-info --pedantic "$deb"

echo "$deb"
