#!/usr/bin/env bash
# Builds an earlier greetcard the benchmark compares this build against, in a
# folder of its own: by default the yardstick, the renderer as it was at
# d76ef88 (before the second speed pass), in build/yardstick, where the
# benchmark finds it (or at the path in GREETCARD_YARDSTICK); and the build
# before the card printed its own text with
# `scripts/build-yardstick.sh 6b5d636 build/before` (or GREETCARD_BEFORE, the
# folder of its programs).
#
#   scripts/build-yardstick.sh [COMMIT [FOLDER]]
set -euo pipefail
cd "$(dirname "$0")/.."

commit=${1:-d76ef88}
folder=${2:-build/yardstick}
./scripts/install-deps.sh
if [ ! -d "$folder/.git" ] && [ ! -f "$folder/.git" ]; then
  mkdir -p build
  git worktree add --detach "$folder" "$commit"
else
  git -C "$folder" checkout --detach "$commit"
fi
# greetcard-serve too where that commit has it.
targets=(greetcard-render)
[ -d "$folder/app/greetcard-serve" ] && targets+=(greetcard-serve)
(cd "$folder" && cmake --preset release >/dev/null && cmake --build --preset release -j "$(nproc)" --target "${targets[@]}")
echo "built in $folder/build/release: ${targets[*]} ($(git -C "$folder" log -1 --format='%h %s'))"
