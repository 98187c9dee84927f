#!/usr/bin/env bash
# The fleet batch scripts of scripts/fleet/ over a Slurm cluster of three
# nodes, all on this machine. Each slurmd has network, host-name and mount
# namespaces of its own (its host name, its own /etc/machine-id); slurmctld
# has its own network and host-name namespaces; a "switch" namespace holds
# the bridge the others' veth pairs plug into. Every address lives inside
# those namespaces: the machine's own namespace gets none, and nothing
# outside the machine is ever addressed. munged runs as in the one-node test,
# its socket in the test's directory, which every node shares.
#
# Round one: the fleet round as a job array of one task per node, with one
# node made slow on purpose (its runs preload slow_shim.cpp, built beside
# this test); each node must write exactly one record named
# after its host, and the dependent fleet job must see the three in one group
# and name the slow node, and only it. Round two, into a directory of its
# own, with no node slowed; then quorvex-compare --history over both rounds
# must name the node that changed.
#
# Every wait has a deadline; on any exit the trap stops every process the
# cluster started (found by its configuration in their environment and by
# the namespaces they run in), deletes the namespaces, and checks that none
# of either is left. Where namespaces or the daemons cannot be set up the
# test is skipped with status 77 and its reason, unless QUORVEX_REQUIRE_SLURM
# is set (CI), which makes that a failure.
# usage: slurm_cluster_test.sh SOURCE_DIR QUORVEX QUORVEX_COMPARE SLOW_SHIM
set -uo pipefail
source=$1
quorvex=$(realpath -- "$2")
compare=$(realpath -- "$3")
shim=$(realpath -- "$4")
run_script=$source/scripts/fleet/slurm-run.sh
fleet_script=$source/scripts/fleet/slurm-fleet.sh
work=$(mktemp -d)
conf=$work/slurm.conf
failures=0
daemons=()
namespaces=()
controller_up=0
netns_dir_made=0
[ -e /run/netns ] || netns_dir_made=1

nodes=(node1 node2 node3)
slow_node=node3
# A private network that exists only between the namespaces below.
subnet=10.231.0
controller_address=$subnet.1
# Names unique to this run, so that two runs at once cannot meet.
tag=qvc$$
switch_ns=$tag-switch
controller_ns=$tag-control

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

# The processes of this test's cluster: every one whose environment names
# this configuration (the daemons, their job steps, the jobs), and every one
# inside one of its namespaces.
cluster_processes() {
  local entry ns
  for entry in /proc/[0-9]*; do
    if grep -qzxF "SLURM_CONF=$conf" "$entry/environ" 2>/dev/null; then
      echo "${entry#/proc/}"
    fi
  done
  for ns in "${namespaces[@]}"; do
    ip netns pids "$ns" 2>/dev/null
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

# Runs a command in the named network namespace. Not `ip netns exec`: that
# mounts a fresh /sys, without the cgroup file systems slurmd needs.
in_namespace() {
  local ns=$1
  shift
  nsenter "--net=/run/netns/$ns" -- "$@"
}

# Slurm's commands talk to slurmctld at its address, so they run in its
# network namespace.
in_controller() {
  in_namespace "$controller_ns" "$@"
}

queue_empty() {
  [ -z "$(in_controller squeue -h 2>/dev/null)" ]
}

daemons_gone() {
  local pid
  for pid in "${daemons[@]}"; do
    kill -0 "$pid" 2>/dev/null && return 1
  done
  return 0
}

nothing_left() {
  [ -z "$(cluster_processes)" ]
}

cleanup() {
  local status=$? pid ns left
  if [ ${#daemons[@]} -gt 0 ]; then
    if [ $controller_up = 1 ]; then
      in_controller scancel --quiet --full "--user=$(id -un)" >/dev/null 2>&1
      wait_for 15 queue_empty
    fi
    kill -TERM "${daemons[@]}" 2>/dev/null
    wait_for 15 daemons_gone
    kill -KILL "${daemons[@]}" 2>/dev/null
    wait "${daemons[@]}" 2>/dev/null
  fi
  # From here on this shell's own children must not carry the mark.
  export -n SLURM_CONF
  for pid in $(cluster_processes); do kill -KILL "$pid" 2>/dev/null; done
  wait_for 10 nothing_left
  left=$( (cluster_processes; pgrep -f -- "$work") | sort -u | tr '\n' ' ')
  if [ -n "$left" ]; then
    echo "FAIL: processes of the cluster still running: $left"
    status=1
  fi
  # A namespace goes with its last process; its veth ends, the bridge and the
  # per-node mounts (a machine-id bound in a private mount namespace) with it.
  for ns in "${namespaces[@]}"; do
    ip netns delete "$ns" 2>/dev/null
  done
  left=$(ip netns list 2>/dev/null | grep -o "^$tag-[a-z0-9]*" | tr '\n' ' ')
  if [ -n "$left" ] || grep -q "/netns/$tag-" /proc/self/mountinfo; then
    echo "FAIL: namespaces of the cluster still there: $left"
    status=1
  fi
  # The first `ip netns add` on a machine mounts /run/netns on itself; when
  # this test made it and no namespace is left in it, it goes too.
  if [ $netns_dir_made = 1 ] && [ -z "$(ls -A /run/netns 2>/dev/null)" ]; then
    umount /run/netns 2>/dev/null
    rmdir /run/netns 2>/dev/null
    if [ -e /run/netns ]; then
      echo "FAIL: /run/netns, made by this test, is still there"
      status=1
    fi
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The cluster cannot be had here: a skip, or under QUORVEX_REQUIRE_SLURM a
# failure.
unavailable() {
  if [ -n "${QUORVEX_REQUIRE_SLURM:-}" ]; then
    echo "FAIL: $* (QUORVEX_REQUIRE_SLURM is set, so the cluster test must run)"
    show_logs
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

mkdir -p "$work/jobs" "$work/log" "$work/slow" "$work/bin"
[ "$(id -u)" = 0 ] || unavailable "the cluster's namespaces and daemons need root"
for tool in ip nsenter unshare mount flock munged munge unmunge slurmctld slurmd sbatch squeue \
  sinfo scontrol scancel python3; do
  command -v $tool >/dev/null 2>&1 || PATH=$PATH:/usr/sbin:/sbin
  command -v $tool >/dev/null 2>&1 ||
    unavailable "$tool is not installed (scripts/setup.sh slurm)"
done

# -- The network -------------------------------------------------------------
# One bridge in the switch namespace; each member (the controller and the
# nodes) gets a namespace with a veth pair whose one end is its eth0 and the
# other a port of the bridge. The pair is made inside the switch namespace
# and one end moved straight into the member's, so neither end is ever seen
# in the machine's own namespace.
new_namespace() {
  local output
  output=$(ip netns add "$1" 2>&1) || unavailable "cannot create a network namespace: $output"
  namespaces+=("$1")
  ip -n "$1" link set lo up
}
new_namespace "$switch_ns"
{ ip -n "$switch_ns" link add br0 type bridge && ip -n "$switch_ns" link set br0 up; } ||
  unavailable "cannot make a bridge in a network namespace"
members=("$controller_ns:$controller_address")
for index in "${!nodes[@]}"; do
  members+=("$tag-${nodes[$index]}:$subnet.$((11 + index))")
done
port=0
for member in "${members[@]}"; do
  ns=${member%%:*}
  address=${member#*:}
  new_namespace "$ns"
  port=$((port + 1))
  { ip -n "$switch_ns" link add "port$port" type veth peer name eth0 netns "$ns" &&
    ip -n "$switch_ns" link set "port$port" master br0 up &&
    ip -n "$ns" addr add "$address/24" dev eth0 &&
    ip -n "$ns" link set eth0 up; } ||
    unavailable "cannot join the namespace $ns to the bridge with a veth pair"
done

# -- munged, as in the one-node test ------------------------------------------
mkdir -p "$work/munge" "$work/state"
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
wait_for 15 munge_answers || unavailable "munged did not answer on $socket within 15 s"

# -- Slurm ----------------------------------------------------------------------
# Every node is this machine as slurmd finds it (CPUs, sockets, cores, memory).
hardware=$(slurmd -C 2>/dev/null | head -n 1)
[[ $hardware == NodeName=* ]] || unavailable "slurmd -C did not describe this machine"
hardware=${hardware#NodeName=* }
export SLURM_CONF=$conf
: >"$work/plugstack.conf"
# Slurm's usual ports: every daemon listens in a network namespace of its
# own, where no other program holds them.
{
  cat <<EOF
ClusterName=quorvexcluster
SlurmctldHost=control($controller_address)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=6817
SlurmdPort=6818
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool/%n
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd-%n.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd-%n.log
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
EOF
  for index in "${!nodes[@]}"; do
    echo "NodeName=${nodes[$index]} NodeAddr=$subnet.$((11 + index)) $hardware State=UNKNOWN"
  done
  echo "PartitionName=quorvex Nodes=$(
    IFS=,
    echo "${nodes[*]}"
  ) Default=YES MaxTime=INFINITE State=UP"
} >"$conf"

in_namespace "$controller_ns" unshare --uts -- bash -c \
  'echo control >/proc/sys/kernel/hostname && exec "$@"' controller \
  slurmctld -D -f "$conf" >"$work/log/slurmctld.out" 2>&1 &
daemons+=($!)
wait_for 30 in_controller scontrol ping || unavailable "slurmctld did not answer within 30 s"
controller_up=1

# Each slurmd in its node's namespaces: the node's host name (which its jobs'
# records carry) and, where the machine has one, a machine id of its own
# bound over /etc/machine-id, as separate machines would have.
for index in "${!nodes[@]}"; do
  node=${nodes[$index]}
  mkdir -p "$work/spool/$node"
  id_file=
  if [ -f /etc/machine-id ]; then
    id_file=$work/machine-id-$node
    od -An -tx1 -N16 /dev/urandom | tr -d ' \n' >"$id_file"
    echo >>"$id_file"
  fi
  # The inner shell expands its own arguments.
  # shellcheck disable=SC2016
  in_namespace "$tag-$node" unshare --uts --mount --propagation private -- bash -c '
    echo "$1" >/proc/sys/kernel/hostname || exit 1
    if [ -n "$2" ]; then mount --bind "$2" /etc/machine-id || exit 1; fi
    shift 2
    exec "$@"' node "$node" "$id_file" slurmd -D -f "$conf" -N "$node" \
    >"$work/log/slurmd-$node.out" 2>&1 &
  daemons+=($!)
done
nodes_idle() {
  [ "$(in_controller sinfo -h -N -t idle -o %N | sort -u | wc -l)" = ${#nodes[@]} ]
}
wait_for 60 nodes_idle ||
  unavailable "the nodes did not all become idle within 60 s: $(in_controller sinfo -N 2>&1)"

# -- One round ------------------------------------------------------------------
# The program every task runs. Slurm starts the three tasks at once, one per
# node, but the nodes share this machine's CPUs: the lock lets one run at a
# time, so that no run disturbs another. Real-time priority, where the
# machine allows it, stands for a node the run has to itself: the other
# users of the shared CPUs would otherwise make every run disturbed, and the
# fleet view judges no disturbed figure. The node marked slow preloads the
# shim, which takes three quarters of every 10 ms of the run's CPU time.
realtime=()
chrt --fifo 1 true 2>/dev/null && realtime=(chrt --fifo 1)
cat >"$work/bin/quorvex" <<EOF
#!/usr/bin/env bash
exec 9>"$work/cpu.lock"
flock -w 600 9 || exit 2
preload=()
if [ -e "$work/slow/\$(uname -n)" ]; then
  preload=(LD_PRELOAD=$(printf %q "$shim") QUORVEX_SLOW_SHIM_PERCENT=75)
fi
exec ${realtime[*]} env "\${preload[@]}" "$quorvex" "\$@"
EOF
chmod +x "$work/bin/quorvex"
# Short runs: two tests, each score from two seconds of timed work, which
# gives it the ticks the fleet view needs to judge it and spreads the pauses
# real-time throttling makes (50 ms a second) thin enough that a run is not
# called disturbed.
printf '%s\n' CUSTOMRUN=T DONUMSORT=T DOBITFIELD=T MINSECONDS=2 GLOBALMINTICKS=10 \
  >"$work/short.cmd"

# Runs the array and the dependent fleet job into DIR (created first, as the
# run script wants it) and checks what they leave. Sets view_output.
round() {
  local dir=$1 array view job state found
  mkdir -p "$dir"
  array=$(in_controller sbatch --parsable --array=0-$((${#nodes[@]} - 1)) \
    "--output=$work/jobs/run-%A_%a.out" "$run_script" "$dir" "--quorvex=$work/bin/quorvex" \
    "--command-file=$work/short.cmd")
  array=${array%%;*}
  [ -n "$array" ] || { fail "sbatch did not submit the array into $dir"; return; }
  view=$(in_controller sbatch --parsable "--dependency=afterany:$array" \
    "--output=$work/jobs/fleet-%j.out" "$fleet_script" "$dir" "--compare=$compare")
  view=${view%%;*}
  wait_for 240 queue_empty || fail "the jobs had not ended after 240 s: $(in_controller squeue)"
  for ((task = 0; task < ${#nodes[@]}; ++task)); do
    job=${array}_$task
    state=$(in_controller scontrol -o show job "$job" 2>&1 |
      grep -o 'JobState=[A-Z_]*\|ExitCode=[0-9:]*\|NodeList=[a-z0-9]*' | tr '\n' ' ')
    [[ $state == "JobState=COMPLETED ExitCode=0:0 NodeList="* ]] || fail "job $job: $state"
  done
  state=$(in_controller scontrol -o show job "$view" 2>&1 |
    grep -o 'JobState=[A-Z_]*\|ExitCode=[0-9:]*' | tr '\n' ' ')
  [ "$state" = "JobState=COMPLETED ExitCode=0:0 " ] || fail "fleet job $view: ${state:-unknown}"

  # One record per node, each named <host>-<task>.json after the node that
  # wrote it (the host inside the record), every task once; complete runs,
  # each with its node's own machine id where the node was given one.
  found=$(cd "$dir" && ls)
  python3 - "$work" "$dir" "${nodes[@]}" <<'EOF' || fail "the records of $dir (${found//$'\n'/ }) are wrong"
import json, os, re, sys
work, directory, nodes = sys.argv[1], sys.argv[2], sys.argv[3:]
names = sorted(os.listdir(directory))
hosts, tasks, bad = [], [], []
for name in names:
    with open(os.path.join(directory, name)) as f:
        record = json.load(f)
    host = record["machine"]["host"]
    match = re.fullmatch(re.escape(host) + r"-(\d+)\.json", name)
    finished = [t["name"] for t in record["tests"] if t["finished"]]
    if not match or record["status"] != "complete" or record["exit_status"] != 0 or \
            finished != ["NUMERIC SORT", "BITFIELD"]:
        bad.append(f"{name}: host {host}, status {record['status']}, finished {finished}")
        continue
    hosts.append(host)
    tasks.append(int(match.group(1)))
    id_file = os.path.join(work, "machine-id-" + host)
    if os.path.exists(id_file):
        with open(id_file) as f:
            given = f.read().strip()
        if record["machine"]["machine_id"] != given:
            bad.append(f"{name}: machine id {record['machine']['machine_id']}, not {given}")
if sorted(hosts) != sorted(nodes):
    bad.append(f"hosts {sorted(hosts)}, not one record for each of {nodes}")
if sorted(tasks) != list(range(len(nodes))):
    bad.append(f"tasks {sorted(tasks)}")
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
EOF
  view_output=$(cat "$work/jobs/fleet-$view.out" 2>/dev/null)
  [ "$(head -n 1 <<<"$view_output")" = "Fleet: ${#nodes[@]} machines in 1 group" ] ||
    fail "the fleet view of $dir did not see the ${#nodes[@]} nodes in one group: $view_output"
}

# The machines the fleet view's text names slow: the first word of each row
# of its table, between "Slow machines: N" with its heading and a blank line.
slow_machines() {
  awk '/^Slow machines: [0-9]/ {table = 1; next}
       table && /^$/ {exit}
       table && !/^ *Machine / {print $1}' <<<"$1"
}

# Whether the fleet view judged at least one of the slow node's figures:
# only a steady figure (speed probe within bounds, no disturbed run kept)
# can be flagged.
slow_node_judged() {
  "$compare" --fleet --csv "$1" 2>/dev/null |
    awk -F, -v node="$slow_node" '$1 == node && $8 == "yes" {found = 1} END {exit !found}'
}

# Round one: one node slow. On a busy machine the speed probe may swing on
# every figure of the slow node, and then there is nothing to judge: such a
# round is run again, at most three times in all, as a site would measure
# again.
touch "$work/slow/$slow_node"
for attempt in 1 2 3; do
  round1=$work/round1-$attempt
  round "$round1"
  if [ $failures != 0 ] || slow_node_judged "$round1"; then break; fi
  echo "round 1 again: no figure of $slow_node was steady enough to judge (a busy machine)"
done
output1=$view_output
flagged=$(slow_machines "$output1" | tr '\n' ' ')
if [ "$flagged" != "$slow_node " ]; then
  # Each figure's ratio and whether it was steady enough to be judged.
  fail "the fleet view flagged '${flagged% }', not the slowed $slow_node alone:" \
    "$("$compare" --fleet --csv "$round1" 2>&1)"
fi

# Round two: the same nodes, none slowed.
rm -f "$work/slow/$slow_node"
round "$work/round2"
output2=$view_output

# Over both rounds the history names the one node that changed. Its rows
# name the machine by host or by machine id: either is this node's.
changed_id=$(cat "$work/machine-id-$slow_node" 2>/dev/null)
"$compare" --history --csv "$round1" "$work/round2" >"$work/history.csv" \
  2>"$work/history.err"
status=$?
history_output=$(cat "$work/history.csv" "$work/history.err")
[ $status = 0 ] || fail "--history over the two rounds: status $status: $history_output"
python3 - "$work/history.csv" "$slow_node" "$changed_id" <<'EOF' ||
import csv, sys
with open(sys.argv[1]) as f:
  rows = list(csv.reader(f))[1:]
names = {row[0] for row in rows if row}
sys.exit(0 if names and names <= set(filter(None, sys.argv[2:])) else 1)
EOF
  fail "--history did not name $slow_node alone as changed: $history_output"

[ $failures = 0 ] || { show_logs; exit 1; }
printf 'round 1:\n%s\nround 2:\n%s\n' "$output1" "$output2"
[ -z "${history_output:-}" ] || printf 'history:\n%s\n' "$history_output"
echo "ok: ${#nodes[@]} nodes, one record each per round; $slow_node slowed in round 1 and flagged alone"
