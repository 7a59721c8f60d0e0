#!/usr/bin/env bash
# Builds the toolkit-free core and the picture check for arm64 with Debian's
# cross compiler, statically, and runs the check under qemu-user against the
# same reference the x86-64 build is checked with. The arm64 pictures must
# equal the reference bit for bit.
#
#   scripts/cross-check.sh                  300 pictures spread over all
#   scripts/cross-check.sh --sample 40      fewer (seconds to a minute)
#   scripts/cross-check.sh --sample 65427   every picture (about 20 times
#                                           slower than the native check)
#
# Exit status 0 only when every digest matches; 1 when a picture differs.
set -euo pipefail
cd "$(dirname "$0")/.."

sample=300
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sample) sample="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

./scripts/install-deps.sh
build=build/cross-arm64
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGREETCARD_CORE_ONLY=ON \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" >/dev/null
cmake --build "$build" --target check-pictures
check="$build/tools/check-pictures/check-pictures"
file -b "$check" | grep -q "ARM aarch64" || { echo "cross-check: $check is not an arm64 program" >&2; exit 2; }
exec qemu-aarch64 "$check" --reference tests/data/picture-digests.bin --sample "$sample" ${args[@]+"${args[@]}"}
