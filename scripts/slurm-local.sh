#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, on loopback only, for trying
# greetcard-render's job arrays: munged with a key and socket of its own,
# slurmctld and slurmd with a minimal configuration (no accounting, no
# cgroups), all in a private folder, started by this script and stopped by
# their pids.
#
# Usage: scripts/slurm-local.sh start|stop|status
#   GREETCARD_SLURM_DIR  the private folder (default build/slurm-local)
#
# After `start`, Slurm's commands use the cluster through its configuration:
#   export SLURM_CONF=$GREETCARD_SLURM_DIR/slurm.conf
#   sbatch --array=0-3 job.sh; squeue; scancel JOB
# Slurm and munge come from Debian (slurm-wlm, munge: scripts/install-deps.sh).
# The daemons run as root (slurmd starts the jobs as their users), so the
# script must be run as root. Exit status: 0 done, 1 it could not be done (the
# reason is printed), 2 wrong usage.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${GREETCARD_SLURM_DIR:-build/slurm-local}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
conf=$dir/slurm.conf
export SLURM_CONF=$conf
# How long the daemons get to start or stop, in seconds.
patience=60

fail() {
  echo "slurm-local: $*" >&2
  exit 1
}

# The pid in a pid file when that process is alive.
live_pid() {
  local pid
  [ -s "$1" ] || return 1
  pid=$(cat "$1")
  [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

# Two free TCP ports on loopback, from a range unlikely to be taken.
free_ports() {
  local port found=()
  for port in $(shuf -i 20000-59999 -n 40); do
    if ! ss -Hltn "sport = :$port" | grep -q .; then
      found+=("$port")
      [ ${#found[@]} -eq 2 ] && break
    fi
  done
  [ ${#found[@]} -eq 2 ] || return 1
  echo "${found[@]}"
}

write_config() {
  local ports cpus memory
  ports=$(free_ports) || fail "no free port found on loopback"
  read -r controller_port node_port <<<"$ports"
  cpus=$(nproc)
  # Memory for jobs: what the machine has, less a quarter for the rest.
  memory=$(awk '/^MemTotal:/ { printf "%d", $2 / 1024 * 3 / 4 }' /proc/meminfo)
  mkdir -p "$dir/state" "$dir/spool" "$dir/munge"
  cat >"$conf" <<EOF
# A one-node cluster on loopback, written by scripts/slurm-local.sh.
ClusterName=greetcard
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
# Bind to the configured address (127.0.0.1), not to every address.
CommunicationParameters=NoInAddrAny,NoCtldInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
# Finished jobs stay known long enough to be requeued.
MinJobAge=600
KillWait=10
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=local Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
}

start_munge() {
  live_pid "$dir/munge/munged.pid" >/dev/null && return 0
  if [ ! -s "$dir/munge/munge.key" ]; then
    mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null 2>&1 ||
      dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
  fi
  chmod 700 "$dir/munge"
  chmod 600 "$dir/munge/munge.key"
  # --force: the folders above the private one may be writable by others
  # (a build folder, /tmp), which munged would otherwise refuse.
  munged --force --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/munged.seed" ||
    fail "munged did not start: $(tail -n 3 "$dir/munge/munged.log" 2>/dev/null)"
}

wait_for_node() {
  local waited=0 state
  while [ "$waited" -lt "$patience" ]; do
    state=$(sinfo -h -N -o %T 2>/dev/null || true)
    case $state in
      idle* | mixed* | allocated*) return 0 ;;
    esac
    sleep 1
    waited=$((waited + 1))
  done
  fail "the node did not become ready (state '${state:-none}'); see $dir/slurmctld.log and $dir/slurmd.log"
}

start() {
  [ "$(id -u)" -eq 0 ] || fail "must run as root (slurmd starts jobs as their users)"
  for tool in munged slurmctld slurmd sinfo ss; do
    command -v "$tool" >/dev/null || fail "$tool is missing (Debian packages slurm-wlm, munge, iproute2)"
  done
  if live_pid "$dir/slurmctld.pid" >/dev/null && live_pid "$dir/slurmd.pid" >/dev/null; then
    echo "slurm-local: already running ($dir)"
    return 0
  fi
  write_config
  start_munge
  # Daemons in the background; each writes its pid file.
  slurmctld -f "$conf" -i || fail "slurmctld did not start: $(tail -n 3 "$dir/slurmctld.log" 2>/dev/null)"
  slurmd -f "$conf" -N localhost || fail "slurmd did not start: $(tail -n 3 "$dir/slurmd.log" 2>/dev/null)"
  wait_for_node
  echo "slurm-local: running in $dir; export SLURM_CONF=$conf"
}

# Stops the process of a pid file: SIGTERM, then SIGKILL when it lingers.
stop_pid_file() {
  local pid waited=0
  pid=$(live_pid "$1") || { rm -f "$1"; return 0; }
  kill "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt "$patience" ]; do
    sleep 0.2
    waited=$((waited + 1))
  done
  kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  rm -f "$1"
}

stop() {
  stop_pid_file "$dir/slurmd.pid"
  stop_pid_file "$dir/slurmctld.pid"
  stop_pid_file "$dir/munge/munged.pid"
  echo "slurm-local: stopped"
}

status() {
  local name file running=0
  for name in munged slurmctld slurmd; do
    case $name in
      munged) file=$dir/munge/munged.pid ;;
      *) file=$dir/$name.pid ;;
    esac
    if pid=$(live_pid "$file"); then
      echo "$name: running (pid $pid)"
      running=$((running + 1))
    else
      echo "$name: stopped"
    fi
  done
  [ "$running" -eq 3 ] && sinfo -N 2>/dev/null
  [ "$running" -eq 3 ]
}

case ${1:-} in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
