#!/usr/bin/env bash
# Checks the art of every distinct picture (65,427 of them; about 21 minutes
# on two cores) against the reference of their digests in
# tests/data/picture-digests.bin, or a sample spread over them:
#
#   scripts/check-pictures.sh                   every picture
#   scripts/check-pictures.sh --sample 500      500 pictures spread over all
#   scripts/check-pictures.sh --chain avx2      through the chain's vector path
#
# Any other option is passed to the check program (check-pictures --help).
# Exit status 0 only when every digest matches; 1 when a picture differs
# (each one is named with a name that paints it); 2 on wrong usage.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target check-pictures
exec build/release/tools/check-pictures/check-pictures --reference tests/data/picture-digests.bin "$@"
