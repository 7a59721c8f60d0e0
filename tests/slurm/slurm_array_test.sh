#!/usr/bin/env bash
# greetcard-render on a real scheduler: a one-node Slurm cluster on loopback
# (scripts/slurm-local.sh) runs a job array of `greetcard-render --shard auto`
# over a list of a few hundred names. The manifests of its tasks must cover
# the list exactly once (--check) and the cards must equal those of one run
# of the whole list on this machine, byte for byte. Then one task of a second
# array is cancelled halfway (scancel: SIGTERM), --check says what is
# missing, the task is requeued, and the same must hold again.
#
# Usage: slurm_array_test.sh GREETCARD_RENDER SLURM_LOCAL_SH NAMES_LIST
# Exit status 0 passed, 1 failed, 77 (skipped) where Slurm cannot start here
# (not root, the Debian packages missing, the daemons refusing to start).
set -uo pipefail

render=$(realpath "$1")
slurm_local=$(realpath "$2")
names=$(realpath "$3")
tasks=4
lines=300
# Longest wait for an array, in seconds.
patience=600

work=$(mktemp -d /tmp/greetcard-slurm.XXXXXX)
export GREETCARD_SLURM_DIR=$work/cluster
export SLURM_CONF=$GREETCARD_SLURM_DIR/slurm.conf
cleanup() {
  "$slurm_local" stop >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: Slurm cannot start here: the one-node cluster needs root"
  exit 77
fi
if ! started=$("$slurm_local" start 2>&1); then
  echo "skipped: Slurm cannot start here: ${started##*slurm-local: }"
  exit 77
fi

cd "$work" || exit 1
head -n "$lines" "$names" >list.txt
options=(--no-caption --format bmp)

# One run of the whole list on this machine: the cards to compare with.
"$render" --names list.txt --out-dir reference "${options[@]}" -j 2 2>reference.log ||
  { fail "the run of the whole list: $(tail -n 1 reference.log)"; exit 1; }

# The job: one task renders its shard, one card at a time (each task has a CPU).
cat >job.sh <<JOB
#!/usr/bin/env bash
exec "$render" --shard auto --names "$work/list.txt" --out-dir "\$1" \
  --manifest "\$2/shard-\$SLURM_ARRAY_TASK_ID.jsonl" ${options[*]} -j 1
JOB
chmod +x job.sh

# Waits until no task of the job is pending or running.
wait_for() {
  local job=$1 waited=0
  while [ -n "$(squeue -h -j "$job" 2>/dev/null)" ]; do
    [ "$waited" -ge "$patience" ] && { fail "job $job still runs after $patience s"; scancel "$job"; return 1; }
    sleep 1
    waited=$((waited + 1))
  done
}

# The manifests of a folder, checked against the list.
check() {
  "$render" --names list.txt --check "$1"/shard-*.jsonl >"$1.check" 2>&1
}

# The cards of a folder equal the reference's.
same_cards() {
  if ! diff <(ls "$1") <(ls reference) >/dev/null; then
    fail "$1 holds other files than one run of the whole list: $(diff <(ls "$1") <(ls reference) | head -n 4 | tr '\n' ' ')"
    return
  fi
  local file
  for file in reference/*; do
    cmp -s "$file" "$1/${file##*/}" || fail "$1/${file##*/} differs from the card of one run of the whole list"
  done
}

# --- an array of four tasks ---
mkdir -p logs
job=$(sbatch --parsable --array=0-$((tasks - 1)) -c 1 --output="$work/logs/%A_%a.out" job.sh cards manifests) ||
  { fail "sbatch refused the array"; exit 1; }
wait_for "$job"
check manifests || fail "--check of the array's manifests: $(tail -n 3 manifests.check)"
grep -q "made $lines, missing 0" manifests.check || fail "the manifests do not cover the list: $(tail -n 1 manifests.check)"
same_cards cards

# --- a task cancelled halfway, then requeued ---
job=$(sbatch --parsable --array=0-$((tasks - 1)) -c 1 --output="$work/logs/%A_%a.out" job.sh cards2 manifests2) ||
  { fail "sbatch refused the second array"; exit 1; }
# Cancel task 1 halfway: once a few of its cards (known from the first
# array's manifest of the same shard) are there.
mapfile -t own < <(grep -o '"file":"[^"]*","line":[0-9]*,"name":"[^"]*","outcome":"written"' manifests/shard-1.jsonl |
  sed 's/^"file":"cards\/\([^"]*\)".*/\1/')
[ ${#own[@]} -ge 20 ] || fail "shard 1 holds too few cards (${#own[@]}) to be stopped halfway"
waited=0
while :; do
  done_cards=0
  for card in "${own[@]}"; do [ -f "cards2/$card" ] && done_cards=$((done_cards + 1)); done
  [ "$done_cards" -ge 5 ] && break
  [ "$waited" -ge $((patience * 10)) ] && { fail "task 1 wrote no card"; break; }
  sleep 0.1
  waited=$((waited + 1))
done
scancel "${job}_1"
wait_for "$job"
if [ -s manifests2/shard-1.jsonl ] && tail -n 1 manifests2/shard-1.jsonl | grep -q '"interrupted":true'; then
  check manifests2 && fail "--check passed with a task cancelled halfway"
  grep -q "not started: line" manifests2.check || fail "--check does not name the lines not started: $(tail -n 1 manifests2.check)"
  grep -q '"outcome":"written"' manifests2/shard-1.jsonl || fail "task 1 was cancelled before it wrote a card"
else
  fail "task 1 was not stopped halfway with its manifest written (SIGTERM from scancel)"
fi
# Requeued, the task runs again as task 1 of the same array (Slurm holds a
# requeued job back for a while; it is let go at once).
if scontrol requeue "${job}_1" 2>requeue.log; then
  scontrol update JobId="${job}_1" StartTime=now 2>>requeue.log
else
  echo "note: scontrol requeue refused ($(cat requeue.log)); the array is submitted again"
  job=$(sbatch --parsable --array=0-$((tasks - 1)) -c 1 --output="$work/logs/%A_%a.out" job.sh cards2 manifests2)
fi
wait_for "$job"
check manifests2 || fail "--check after the task ran again: $(tail -n 3 manifests2.check)"
grep -q "made $lines, missing 0" manifests2.check || fail "after the task ran again: $(tail -n 1 manifests2.check)"
same_cards cards2

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; the tasks' output:" >&2
  tail -n 5 logs/* >&2
  exit 1
fi
echo "a job array of $tasks tasks rendered $lines lines exactly once, also with a task cancelled and requeued"
