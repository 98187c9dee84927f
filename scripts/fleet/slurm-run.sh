#!/usr/bin/env bash
#SBATCH --job-name=quorvex
#SBATCH --exclusive
#SBATCH --ntasks-per-node=1
#SBATCH --output=quorvex-%j.out
#
# Runs quorvex once on each node of a Slurm job, every node to itself
# (--exclusive: no other job shares it while it measures), and writes each
# node's JSON record into one shared directory:
#
#   sbatch --nodes=8 --partition=P scripts/fleet/slurm-run.sh /shared/fleet  # 8 nodes at once
#   sbatch --array=0-7 scripts/fleet/slurm-run.sh /shared/fleet  # 8 runs, each on a node to itself
#
# The batch step starts one run per node of the job with srun, each free to
# use every CPU of its node, so COPIES=0 measures the whole machine. Each run
# writes DIR/<host>.json, <host> being the node's host name as `uname -n`
# prints it. In a job array each task writes
# DIR/<host>-<task>.json instead, <task> being its index in the array: Slurm
# may place several tasks on one node (one after another, as each holds the
# node to itself), and each keeps its record.
#
# usage: slurm-run.sh [DIR] [--quorvex=PATH] [--command-file=FILE]
#   DIR                 the shared record directory, the same path on every
#                       node (environment: QUORVEX_FLEET_DIR). It must exist
#                       and be writable on every node; only its last
#                       component is created when missing, never a whole
#                       path, so a node without the shared mount fails at
#                       once (status 2) instead of writing to its own disk.
#                       Required.
#   --quorvex=PATH      the quorvex program (QUORVEX_BIN; default: quorvex on
#                       PATH), at the same path on every node
#   --command-file=FILE a command file for the run (QUORVEX_COMMAND_FILE;
#                       default: none, the default run)
# Arguments win over the environment; relative paths are taken from the
# directory the job was submitted from (Slurm's working directory for it).
#
# Afterwards, one dependent job reads every record with the fleet view (see
# slurm-fleet.sh beside this script):
#   job=$(sbatch --parsable --array=0-7 scripts/fleet/slurm-run.sh /shared/fleet)
#   sbatch --dependency=afterany:"${job%%;*}" scripts/fleet/slurm-fleet.sh /shared/fleet
#
# Exit status: quorvex's own, or 2 when nothing could be run (a bad argument,
# a record directory that is not there (beyond its last component) or
# cannot be written, a program or command
# file that is not there). Outside Slurm the script runs quorvex once on this
# host, the same way.
set -uo pipefail

say() { printf 'slurm-run.sh: %s\n' "$*" >&2; }

usage() {
  say "usage: slurm-run.sh [DIR] [--quorvex=PATH] [--command-file=FILE]"
  exit 2
}

dir=${QUORVEX_FLEET_DIR:-}
quorvex=${QUORVEX_BIN:-quorvex}
command_file=${QUORVEX_COMMAND_FILE:-}
have_dir=0
for arg in "$@"; do
  case $arg in
    --quorvex=*) quorvex=${arg#*=} ;;
    --command-file=*) command_file=${arg#*=} ;;
    -h | --help) echo "usage: slurm-run.sh [DIR] [--quorvex=PATH] [--command-file=FILE]"; exit 0 ;;
    -*) say "unknown option: $arg"; usage ;;
    *)
      [ $have_dir = 0 ] || { say "more than one directory: $arg"; usage; }
      dir=$arg
      have_dir=1
      ;;
  esac
done
[ -n "$dir" ] || { say "no record directory: give DIR or set QUORVEX_FLEET_DIR"; usage; }
[ -n "$quorvex" ] || { say "an empty program name (--quorvex or QUORVEX_BIN)"; usage; }

# Relative names are made absolute here, once, so that every node's run reads
# the same files whatever its own working directory.
absolute() {
  case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$PWD" "$1" ;;
  esac
}
dir=$(absolute "$dir")
# A trailing slash would make the directory its own parent below.
while [ "$dir" != / ] && [ "${dir%/}" != "$dir" ]; do dir=${dir%/}; done
[ -z "$command_file" ] || command_file=$(absolute "$command_file")
case $quorvex in
  */*) quorvex=$(absolute "$quorvex") ;;
esac

# One run on this node. Every check is repeated on each node, since a shared
# directory may be missing or read-only on one of them only. Arguments: the
# record directory, the program, the command file (may be empty).
run_on_node() {
  local dir=$1 quorvex=$2 command_file=$3
  local host program record probe
  host=$(uname -n)
  # A host name never holds a slash; should one appear, it must not leave DIR.
  host=${host//\//_}
  if ! program=$(command -v -- "$quorvex") || [ ! -f "$program" ]; then
    say "$host: cannot run the quorvex program $quorvex: not found or not executable (set --quorvex or QUORVEX_BIN)"
    return 2
  fi
  if [ -n "$command_file" ] && [ ! -r "$command_file" ]; then
    say "$host: cannot read the command file $command_file"
    return 2
  fi
  # The shared directory must already be there: a node without the shared
  # mount would otherwise write its record to its own disk and succeed. Only
  # the last component is created (one directory per campaign under a
  # mounted share), never a whole path.
  local parent=${dir%/*}
  [ -n "$parent" ] || parent=/
  if [ ! -d "$dir" ]; then
    if [ -e "$dir" ] || [ -L "$dir" ]; then
      say "$host: cannot use the record directory $dir: it is not a directory"
      return 2
    fi
    if [ ! -d "$parent" ]; then
      say "$host: cannot create the record directory $dir: $parent is not there or not a directory (only the last component is created; is the shared directory mounted on this node?)"
      return 2
    fi
    if ! mkdir -- "$dir" 2>/dev/null && [ ! -d "$dir" ]; then
      say "$host: cannot create the record directory $dir"
      return 2
    fi
  fi
  # Being allowed to write is decided by really writing: root passes every
  # permission test, yet a read-only mount still refuses.
  if ! probe=$(mktemp "$dir/.slurm-run.XXXXXX" 2>/dev/null); then
    say "$host: cannot write in the record directory $dir"
    return 2
  fi
  rm -f -- "$probe"
  record=$dir/$host.json
  if [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
    record=$dir/$host-$SLURM_ARRAY_TASK_ID.json
  fi
  say "$host: running $program, record $record"
  local options=()
  [ -z "$command_file" ] || options+=(-c "$command_file")
  "$program" "${options[@]}" --json="$record"
}

# Under Slurm the batch step runs on the job's first node only: it starts the
# run on every node of the job as one srun task each (the function travels
# in the environment srun passes on). --whole gives each task all that the
# job holds on its node, and --cpu-bind=none lets it use every CPU there, so
# that COPIES=0 measures the whole machine. Started by hand in a job step
# (srun slurm-run.sh), it is already where it should run.
if [ -n "${SLURM_JOB_ID:-}" ] && [ -z "${SLURM_STEP_ID:-}" ]; then
  nodes=${SLURM_JOB_NUM_NODES:-1}
  export -f run_on_node say
  srun --whole --nodes="$nodes" --ntasks="$nodes" --ntasks-per-node=1 --cpu-bind=none \
    bash -c 'run_on_node "$@"' slurm-run.sh "$dir" "$quorvex" "$command_file"
  exit
fi
run_on_node "$dir" "$quorvex" "$command_file"
