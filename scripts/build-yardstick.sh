#!/usr/bin/env bash
# Builds the yardstick the benchmark compares greetcard-render against: the
# renderer as it was at an earlier commit (by default d76ef88, before the
# second speed pass), in build/yardstick. The benchmark finds it there, or at
# the path in GREETCARD_YARDSTICK.
#
#   scripts/build-yardstick.sh [COMMIT]
set -euo pipefail
cd "$(dirname "$0")/.."

commit=${1:-d76ef88}
folder=build/yardstick
./scripts/install-deps.sh
if [ ! -d "$folder/.git" ] && [ ! -f "$folder/.git" ]; then
  mkdir -p build
  git worktree add --detach "$folder" "$commit"
else
  git -C "$folder" checkout --detach "$commit"
fi
(cd "$folder" && cmake --preset release >/dev/null && cmake --build --preset release -j "$(nproc)" --target greetcard-render)
echo "yardstick: $folder/build/release/greetcard-render ($(git -C "$folder" log -1 --format='%h %s'))"
