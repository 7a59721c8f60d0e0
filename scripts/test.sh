#!/usr/bin/env bash
# Builds greetcard and runs every test headless: the release build's whole
# suite, then every suite labelled "sanitize" again under AddressSanitizer and
# UndefinedBehaviorSanitizer (LeakSanitizer included), then each fuzz target
# for a few seconds on its stored corpus, a sample of pictures checked on
# arm64 under qemu-user, and says whether the Slurm job-array test ran. The
# WebAssembly build (the page's painter, and a sample of pictures checked
# under Node) comes first, since the release build serves its module.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage says how long it took, and the run ends with the list.
stage_name="installing what the build and the tests need"
stage_start=$SECONDS
times=()
stage() {
  times+=("$(printf '%5d s  %s' $((SECONDS - stage_start)) "$stage_name")")
  stage_name=$1
  stage_start=$SECONDS
  [ -n "$1" ] && echo "== $1"
  return 0
}

./scripts/install-deps.sh
jobs=$(nproc)

stage "the core as WebAssembly: the page's painter, and a sample of pictures checked under Node"
# Before the release build, which serves the painter module it finds here;
# after the release build's font table, which the module prints the
# greeting from (its maker needs Qt and FreeType, which WebAssembly has not).
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target greetcard_text
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$jobs"
./scripts/check-pictures.sh --wasm --sample 48

stage "release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

stage "sanitizer build: every suite labelled sanitize"
cmake --preset asan >/dev/null
# sanitize_tests holds exactly the programs of the suites labelled sanitize
# (cmake/Testing.cmake). The preset compiles at -O1 with line tables only
# (-g1): a report still names the file and line of every frame, and the
# build takes about half the time of -O2 -g (the HTTP server's Beast code
# alone took 142 s to compile).
cmake --build --preset asan -j "$jobs" --target sanitize_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan -j "$jobs" -L sanitize

stage "the picture check built for arm64, under qemu-user"
# The release suite above checks a few hundred pictures natively; here the
# core built by the cross compiler checks a smaller sample of them.
./scripts/cross-check.sh --sample 24

stage "fuzz targets, a few seconds each"
./scripts/fuzz.sh --seconds 10 --no-merge
stage ""
echo "== time of each stage, $SECONDS s in all"
printf '%s\n' "${times[@]}"

# Closing note: whether greetcard-render's job array ran on a real (one-node,
# loopback) Slurm cluster, or was skipped because Slurm cannot start here.
if note=$(grep -m1 "^skipped: Slurm cannot start here" build/release/Testing/Temporary/LastTest.log 2>/dev/null); then
  echo "note: the Slurm job-array test was skipped: ${note#skipped: }"
else
  echo "note: the Slurm job-array test ran on a one-node Slurm cluster on loopback"
fi
