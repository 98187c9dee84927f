#!/usr/bin/env bash
# The batch scripts of scripts/fleet/ under a real one-node Slurm cluster,
# brought up here in a temporary directory: munged on its own socket,
# slurmctld and slurmd on free ports of the loopback, everything (state,
# spool, logs, pids) under the directory. A job array of two short runs must
# leave two valid records, and the dependent fleet job must read both; a job
# of one node by count leaves one, named after the host alone.
# Before that, without Slurm, the run script's refusals and one run on this
# host. Every wait has a deadline; on any exit the trap stops every process
# the cluster started (found by the configuration in its environment) and
# removes the directory, then checks that none is left.
#
# Where the cluster cannot be set up (no Slurm or munge installed, not root,
# a daemon that does not come up) the test is skipped with status 77, unless
# QUORVEX_REQUIRE_SLURM is set (CI), which makes that a failure.
# usage: slurm_test.sh SOURCE_DIR QUORVEX QUORVEX_COMPARE
set -uo pipefail
source=$1
quorvex=$(realpath -- "$2")
compare=$(realpath -- "$3")
run_script=$source/scripts/fleet/slurm-run.sh
fleet_script=$source/scripts/fleet/slurm-fleet.sh
work=$(mktemp -d)
conf=$work/slurm.conf
failures=0
daemons=()
controller_up=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The last lines of every daemon's log and every job's output.
show_logs() {
  local file
  for file in "$work"/log/* "$work"/jobs/*; do
    [ -f "$file" ] || continue
    echo "--- $file"
    tail -n 25 "$file"
  done
}

# The processes this test's cluster started: every one whose environment
# names this configuration (the daemons, the job steps they fork, the jobs).
cluster_processes() {
  local entry
  for entry in /proc/[0-9]*; do
    if grep -qzxF "SLURM_CONF=$conf" "$entry/environ" 2>/dev/null; then
      echo "${entry#/proc/}"
    fi
  done
}

# Waits until the command succeeds, for at most the given seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.5
  done
}

queue_empty() {
  [ -z "$(squeue -h 2>/dev/null)" ]
}

daemons_gone() {
  local pid
  for pid in "${daemons[@]}"; do
    kill -0 "$pid" 2>/dev/null && return 1
  done
  return 0
}

cleanup() {
  local status=$? pid left
  if [ ${#daemons[@]} -gt 0 ]; then
    if [ $controller_up = 1 ]; then
      scancel --quiet --full "--user=$(id -un)" >/dev/null 2>&1
      wait_for 15 queue_empty
    fi
    kill -TERM "${daemons[@]}" 2>/dev/null
    wait_for 15 daemons_gone
    kill -KILL "${daemons[@]}" 2>/dev/null
    # From here on this shell's own children must not carry the mark.
    export -n SLURM_CONF
    for pid in $(cluster_processes); do kill -KILL "$pid" 2>/dev/null; done
    wait "${daemons[@]}" 2>/dev/null
    left=$( (cluster_processes; pgrep -f -- "$work") | sort -u | tr '\n' ' ')
    if [ -n "$left" ]; then
      echo "FAIL: processes of the cluster still running: $left"
      status=1
    fi
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Slurm is not to be had here: a skip, or under QUORVEX_REQUIRE_SLURM a failure.
unavailable() {
  if [ -n "${QUORVEX_REQUIRE_SLURM:-}" ]; then
    echo "FAIL: $* (QUORVEX_REQUIRE_SLURM is set, so the cluster test must run)"
    show_logs
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

printf '%s\n' CUSTOMRUN=T DONUMSORT=T DOBITFIELD=T MINSECONDS=0 GLOBALMINTICKS=10 \
  >"$work/short.cmd"
mkdir -p "$work/jobs" "$work/log"
host=$(uname -n)

# -- Without Slurm: refusals (status 2 and the reason, nothing run) ---------
# Nothing of a job or a setting this test may itself run under comes along.
plain=(env -u SLURM_JOB_ID -u SLURM_STEP_ID -u SLURM_ARRAY_TASK_ID -u QUORVEX_FLEET_DIR
  -u QUORVEX_BIN -u QUORVEX_COMMAND_FILE -u QUORVEX_COMPARE)
touch "$work/file"
refusals=(
  "run|no directory|no record directory|"
  "run|directory under a file|cannot create the record directory $work/file/records|$work/file/records --quorvex=$quorvex"
  "run|two missing levels|cannot create the record directory $work/absent/fleet: $work/absent is not there|$work/absent/fleet --quorvex=/bin/true"
  "run|directory is a file|cannot use the record directory $work/file: it is not a directory|$work/file --quorvex=/bin/true"
  "run|read-only directory|cannot write in the record directory /proc|/proc --quorvex=/bin/true"
  "fleet|directory is a file|the record directory $work/file is not there|$work/file --compare=$compare"
  "run|no program|cannot run the quorvex program $work/missing|$work/records --quorvex=$work/missing"
  "run|program is a directory|cannot run the quorvex program $work:|$work/records --quorvex=$work"
  "run|no command file|cannot read the command file $work/missing.cmd|$work/records --quorvex=$quorvex --command-file=$work/missing.cmd"
  "run|unknown option|unknown option: --copies=2|$work/records --copies=2"
  "fleet|no directory|the record directory $work/records is not there|$work/records --compare=$compare"
  "fleet|no program|cannot run the quorvex-compare program $work/missing|$work --compare=$work/missing"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r which name said arguments <<<"$row"
  script=$run_script
  [ "$which" = fleet ] && script=$fleet_script
  # Word splitting of the arguments is wanted here: one row, several words.
  # shellcheck disable=SC2086
  output=$("${plain[@]}" bash "$script" $arguments 2>&1)
  status=$?
  if [ $status != 2 ] || [[ $output != *"$said"* ]]; then
    fail "${script##*/}, $name: status $status, output: $output"
  fi
done
[ ! -e "$work/records" ] || fail "a refused run created its record directory"
[ ! -e "$work/absent" ] || fail "a refused run created the missing parents of its record directory"

# One run outside Slurm, into a relative directory whose name needs quoting.
output=$(cd "$work" && "${plain[@]}" QUORVEX_COMMAND_FILE=short.cmd bash "$run_script" \
  "it's here" "--quorvex=$quorvex" 2>&1)
status=$?
[ $status = 0 ] || fail "slurm-run.sh outside Slurm: status $status: $output"
[ -s "$work/it's here/$host.json" ] || fail "slurm-run.sh outside Slurm left no $host.json"

# -- The cluster ------------------------------------------------------------
[ "$(id -u)" = 0 ] || unavailable "the one-node cluster runs its daemons as root"
for tool in munged munge slurmctld slurmd sbatch squeue sinfo scontrol scancel python3; do
  command -v $tool >/dev/null 2>&1 || PATH=$PATH:/usr/sbin:/sbin
  command -v $tool >/dev/null 2>&1 || unavailable "$tool is not installed (scripts/setup.sh slurm)"
done

# munged with a key of its own, on its own socket.
mkdir -p "$work/munge" "$work/state" "$work/spool"
chmod 700 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --foreground --force "--socket=$socket" "--key-file=$work/munge/munge.key" \
  "--pid-file=$work/munge/munged.pid" "--log-file=$work/log/munged.log" \
  "--seed-file=$work/munge/munged.seed" >"$work/log/munged.out" 2>&1 &
daemons+=($!)
munge_answers() {
  munge -n -S "$socket" | unmunge -S "$socket"
}
wait_for 15 munge_answers ||
  unavailable "munged did not answer on $socket within 15 s"

# Two ports that are free now, for slurmctld and slurmd.
read -r controller_port node_port < <(python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in held])')
# The node as slurmd finds it: its CPUs, sockets, cores and memory.
hardware=$(slurmd -C 2>/dev/null | head -n 1)
[[ $hardware == NodeName=* ]] || unavailable "slurmd -C did not describe this machine"
node=${host%%.*}
hardware=${hardware#NodeName=* }

export SLURM_CONF=$conf
: >"$work/plugstack.conf"
cat >"$conf" <<EOF
ClusterName=quorvextest
SlurmctldHost=localhost
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$controller_port
SlurmdPort=$node_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
PlugStackConfig=$work/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MailProg=/bin/true
NodeName=$node NodeAddr=127.0.0.1 $hardware State=UNKNOWN
PartitionName=quorvex Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -f "$conf" >"$work/log/slurmctld.out" 2>&1 &
daemons+=($!)
wait_for 30 scontrol ping || unavailable "slurmctld did not answer within 30 s"
controller_up=1
slurmd -D -f "$conf" -N "$node" >"$work/log/slurmd.out" 2>&1 &
daemons+=($!)
node_idle() {
  [ "$(sinfo -h -n "$node" -o %T)" = idle ]
}
wait_for 30 node_idle ||
  unavailable "the node $node did not become idle within 30 s"

# Two runs of the array, then the fleet view once both have ended. The record
# directory is relative to the job's working directory and the command file
# comes through the environment, as a user would pass them.
array=$(cd "$work" && QUORVEX_COMMAND_FILE=short.cmd sbatch --parsable --array=0-1 \
  "--output=$work/jobs/run-%A_%a.out" "$run_script" "fleet records" "--quorvex=$quorvex")
array=${array%%;*}
[ -n "$array" ] || fail "sbatch did not submit the array"
view=$(sbatch --parsable "--dependency=afterany:$array" "--output=$work/jobs/fleet-%j.out" \
  "$fleet_script" "$work/fleet records" "--compare=$compare")
view=${view%%;*}
# And one job by node count, its directory from the environment: one record
# named after the host alone.
nodes=$(QUORVEX_FLEET_DIR=$work/by-node sbatch --parsable --nodes=1 \
  "--output=$work/jobs/nodes-%j.out" "$run_script" "--quorvex=$quorvex" \
  "--command-file=$work/short.cmd")
nodes=${nodes%%;*}
wait_for 90 queue_empty || fail "the jobs had not ended after 90 s: $(squeue)"

# Every job must have completed with status 0 (Slurm keeps ended jobs for a
# few minutes, which is all this needs).
for job in "${array}_0" "${array}_1" "$view" "$nodes"; do
  state=$(scontrol -o show job "$job" 2>&1 | grep -o 'JobState=[A-Z_]*\|ExitCode=[0-9:]*' |
    tr '\n' ' ')
  [ "$state" = "JobState=COMPLETED ExitCode=0:0 " ] || fail "job $job: ${state:-unknown}"
done

# Two records, one per task, and the node's own; complete and valid against
# the schema.
records=("$work/fleet records/$host-0.json" "$work/fleet records/$host-1.json"
  "$work/by-node/$host.json")
found=$(cd "$work/fleet records" 2>/dev/null && ls)
[ "$found" = "$host-0.json"$'\n'"$host-1.json" ] || fail "the array's directory holds: ${found:-nothing}"
found=$(cd "$work/by-node" 2>/dev/null && ls)
[ "$found" = "$host.json" ] || fail "the node job's directory holds: ${found:-nothing}"
python3 - "$host" "${records[@]}" <<'EOF' || fail "the records are not complete runs of $host"
import json, sys
for path in sys.argv[2:]:
    with open(path) as f:
        record = json.load(f)
    finished = [t["name"] for t in record["tests"] if t["finished"]]
    if record["status"] != "complete" or record["exit_status"] != 0 or \
            finished != ["NUMERIC SORT", "BITFIELD"] or record["machine"]["host"] != sys.argv[1]:
        sys.exit(f"{path}: status {record['status']}, exit {record['exit_status']}, "
                 f"finished {finished}, host {record['machine']['host']}")
EOF
if python3 -c 'import jsonschema' 2>/dev/null; then
  python3 "$source/tests/record/validate_records.py" "$source/docs/record.schema.json" \
    "${records[@]}" >/dev/null || fail "the records do not match docs/record.schema.json"
fi

# The fleet view read both records (it ended with 0, so it skipped none):
# the same machine twice, one group of two.
view_output=$(cat "$work/jobs/fleet-$view.out" 2>/dev/null)
[ "$(head -n 1 <<<"$view_output")" = "Fleet: 2 machines in 1 group" ] ||
  fail "the fleet view did not read both records: $view_output"

[ $failures = 0 ] || { show_logs; exit 1; }
# What the jobs left, for the log: the records and the fleet view.
python3 - "${records[@]}" <<'EOF'
import json, sys
for path in sys.argv[1:]:
    with open(path) as f:
        record = json.load(f)
    means = [f"{t['name']}={t['mean']:.6g}" for t in record["tests"] if t["finished"]]
    print(path, record["machine"]["host"], record["status"], *means)
EOF
printf '%s\n' "$view_output"
echo "ok: two records from the job array, the fleet view over them, one from the node job"
