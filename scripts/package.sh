#!/usr/bin/env bash
# Builds greetcard's Debian packages: installs what building them needs
# (scripts/install-deps.sh --package), builds the `package` preset (the
# release build with Debian's hardening flags, without tests or benchmarks)
# from clean, makes the two .deb files with CPack (greetcard-tools: the
# renderer and the service, without Qt; greetcard: the window), checks each
# with lintian (any error fails) and the build log with blhc (a compile or
# link line without a hardening flag fails), and prints the paths of the .deb
# files on the last line, the tools' first.
#
# Usage: scripts/package.sh
# Writes build/package/greetcard-tools_<version>-<release>_<arch>.deb,
# build/package/greetcard_<version>-<release>_<arch>.deb and the build log
# build/package/build.log. Then scripts/check-package.sh installs the
# packages into a fresh Debian 12 and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --package

jobs=${GREETCARD_JOBS:-$(nproc)}
build=build/package
log=$build/build.log
echo "== package build (log: $log)"
cmake --preset package >/dev/null
# Every compile and link line in the log (verbose, from clean), for blhc,
# which reads a build log from dpkg-buildpackage's first line on: that line
# marks where the build begins and names the architecture.
if ! {
  echo "dpkg-buildpackage: info: host architecture $(dpkg --print-architecture)"
  cmake --build --preset package -j "$jobs" --clean-first -- -v
} >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "the package build failed; the whole log is in $log" >&2
  exit 1
fi

echo "== Debian package"
cpack_log=$(mktemp)
trap 'rm -f "$cpack_log"' EXIT
if ! (cd "$build" && cpack -G DEB) >"$cpack_log" 2>&1; then
  cat "$cpack_log" >&2
  echo "cpack failed" >&2
  exit 1
fi
cat "$cpack_log"
# CPack names each package it wrote: "CPack: - package: PATH generated."
tools_deb=$(sed -n 's/^CPack: - package: \(.*\/greetcard-tools_.*\.deb\) generated\.$/\1/p' "$cpack_log" | tail -n1)
window_deb=$(sed -n 's/^CPack: - package: \(.*\/greetcard_.*\.deb\) generated\.$/\1/p' "$cpack_log" | tail -n1)
for deb in "$tools_deb" "$window_deb"; do
  if [ -z "$deb" ] || [ ! -f "$deb" ]; then
    echo "cpack did not report both packages (greetcard-tools and greetcard)" >&2
    exit 1
  fi
done

echo "== lintian"
# Warnings and infos are shown; an error fails the build of the packages.
lintian --fail-on error --display-info --pedantic "$tools_deb" "$window_deb"

echo "== blhc (hardening flags in the build log)"
# Every hardening flag of dpkg-buildflags with hardening=+all: bindnow
# (--bindnow) and the default ones; PIE is Debian's compiler default and
# needs no flag (--debian). Any line it reports fails.
blhc --debian --bindnow "$log"
echo "blhc: every compile and link line has the hardening flags"

echo "$tools_deb $window_deb"
