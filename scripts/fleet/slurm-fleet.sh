#!/usr/bin/env bash
#SBATCH --job-name=quorvex-fleet
#SBATCH --ntasks=1
#SBATCH --output=quorvex-fleet-%j.out
#
# The follow-up of slurm-run.sh: reads every record of the shared directory
# with quorvex-compare's fleet view and prints it (into the job's output
# file). Submit it to start once the runs have ended, whether they succeeded
# or not (afterany), so that the records that did land are still read:
#
#   job=$(sbatch --parsable --array=0-7 scripts/fleet/slurm-run.sh /shared/fleet)
#   sbatch --dependency=afterany:"${job%%;*}" scripts/fleet/slurm-fleet.sh /shared/fleet
#
# It needs no node to itself and runs as well by hand, outside Slurm.
#
# usage: slurm-fleet.sh [DIR] [--compare=PATH]
#   DIR             the record directory (environment: QUORVEX_FLEET_DIR)
#   --compare=PATH  the quorvex-compare program (QUORVEX_COMPARE; default:
#                   quorvex-compare beside QUORVEX_BIN when that names a path,
#                   otherwise quorvex-compare on PATH)
#
# Exit status: quorvex-compare's own, or 2 when it could not be started (a
# bad argument, no such directory, no such program).
set -uo pipefail

say() { printf 'slurm-fleet.sh: %s\n' "$*" >&2; }

usage() {
  say "usage: slurm-fleet.sh [DIR] [--compare=PATH]"
  exit 2
}

dir=${QUORVEX_FLEET_DIR:-}
compare=${QUORVEX_COMPARE:-}
if [ -z "$compare" ]; then
  case ${QUORVEX_BIN:-} in
    */*) compare=$(dirname -- "$QUORVEX_BIN")/quorvex-compare ;;
    *) compare=quorvex-compare ;;
  esac
fi
have_dir=0
for arg in "$@"; do
  case $arg in
    --compare=*) compare=${arg#*=} ;;
    -h | --help) echo "usage: slurm-fleet.sh [DIR] [--compare=PATH]"; exit 0 ;;
    -*) say "unknown option: $arg"; usage ;;
    *)
      [ $have_dir = 0 ] || { say "more than one directory: $arg"; usage; }
      dir=$arg
      have_dir=1
      ;;
  esac
done
[ -n "$dir" ] || { say "no record directory: give DIR or set QUORVEX_FLEET_DIR"; usage; }
[ -d "$dir" ] || { say "the record directory $dir is not there"; exit 2; }
# A directory that cannot be listed would read as an empty fleet.
[ -r "$dir" ] && [ -x "$dir" ] || { say "cannot read the record directory $dir"; exit 2; }
if ! program=$(command -v -- "$compare") || [ ! -f "$program" ]; then
  say "cannot run the quorvex-compare program $compare: not found or not executable (set --compare or QUORVEX_COMPARE)"
  exit 2
fi
"$program" --fleet "$dir"
