#!/usr/bin/env bash
# Checks the art of every distinct picture (65,427 of them; about 21 minutes
# on two cores) against the reference of their digests in
# tests/data/picture-digests.bin, or a sample spread over them:
#
#   scripts/check-pictures.sh                   every picture
#   scripts/check-pictures.sh --sample 500      500 pictures spread over all
#   scripts/check-pictures.sh --chain avx2      through the chain's vector path
#   scripts/check-pictures.sh --wasm [--sample N]
#                                               the core built as WebAssembly
#                                               (the `wasm` preset), run under
#                                               Node: every picture in 20
#                                               parts, one process a core
#                                               (--part), or the sample
#
# Any other option is passed to the check program (check-pictures --help).
# Exit status 0 only when every digest matches; 1 when a picture differs
# (each one is named with a name that paints it); 2 on wrong usage.
set -euo pipefail
cd "$(dirname "$0")/.."

wasm=false
args=()
for arg in "$@"; do
  if [ "$arg" = --wasm ]; then wasm=true; else args+=("$arg"); fi
done

./scripts/install-deps.sh
if ! $wasm; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target check-pictures
  exec build/release/tools/check-pictures/check-pictures --reference tests/data/picture-digests.bin ${args[@]+"${args[@]}"}
fi

cmake --preset wasm >/dev/null
cmake --build --preset wasm --target check-pictures
# Node 20's own fetch keeps emscripten 3.1.6's loader from reading the
# module's file; without it the loader reads the file as Node programs do.
check=(node --no-experimental-fetch build/wasm/tools/check-pictures/check-pictures.js
       --reference tests/data/picture-digests.bin)
case " ${args[*]-} " in
  *" --sample "* | *" --part "* | *" --print "* | *" --help "* | *" -h "*)
    exec "${check[@]}" ${args[@]+"${args[@]}"} ;;
esac
# The whole space: the WebAssembly program paints on one thread, so as many
# processes as cores, each taking one of 20 parts after another; every part
# says its result as it ends, so a stopped run still shows what it proved.
# The run fails when any part does.
parts=20
status=0
for ((i = 1; i <= parts; i++)); do
  if [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; then wait -n || status=1; fi
  (set -o pipefail; "${check[@]}" --part "$i/$parts" ${args[@]+"${args[@]}"} 2>&1 | sed -u "s|^|part $i/$parts: |") &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
[ $status -eq 0 ] && echo "every part equal to the reference" || echo "some part differs or failed" >&2
exit $status
