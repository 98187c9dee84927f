#!/usr/bin/env bash
# How the history view scales: MACHINES synthetic machines over ROUNDS
# weekly rounds (quorvex_fleet_records --rounds; one round per
# subdirectory), a tenth of the machines with a 7% step in one test from
# the middle round on. Prints the wall time and peak memory of
# `quorvex-compare --history` over the rounds' directory (GNU time), and
# how many changes it found and in how many machines. A benchmark, not a
# test: it checks nothing. The default, 100 machines x 100 rounds, is
# 10,000 records.
# usage: bench/history_scale.sh BUILD_DIR [MACHINES [ROUNDS]]
# (BUILD_DIR holds quorvex-compare and tools/quorvex_fleet_records; GNU time
# comes with scripts/setup.sh bench.)
set -euo pipefail
build=${1:?usage: bench/history_scale.sh BUILD_DIR [MACHINES [ROUNDS]]}
machines=${2:-100}
rounds=${3:-100}
source=$(cd "$(dirname "$0")/.." && pwd)
compare=$build/quorvex-compare
generator=$build/tools/quorvex_fleet_records
for program in "$compare" "$generator" /usr/bin/time; do
  [ -x "$program" ] || { echo "history_scale: $program is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stepped=$((machines / 10))
plans=("none:$((machines - stepped))")
[ "$stepped" -gt 0 ] && plans+=("step:$stepped:0.93:$((rounds / 2 + 1))")
mkdir "$work/rounds"
"$generator" --rounds "$source/tests/compare/fixtures/base4.json" "$work/rounds" "$rounds" 1 \
  "${plans[@]}"
rm "$work/rounds/planted.tsv"
# The second read is the one measured: the files are in the page cache, as
# on a shared directory read after the rounds wrote it.
"$compare" --history --csv "$work/rounds" >/dev/null
/usr/bin/time -f '%e %U %S %M' -o "$work/time" "$compare" --history --csv "$work/rounds" \
  >"$work/changes.csv"
read -r seconds user system kib <"$work/time"
cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
changes=$(($(wc -l <"$work/changes.csv") - 1))
changed=$(tail -n +2 "$work/changes.csv" | cut -d, -f1 | sort -u | wc -l)
# CPU seconds (user + system) beside the wall time: on a machine shared with
# other work the wall time also counts the time spent waiting for a CPU.
printf '%8s %8s %8s %10s %10s %10s %8s %8s\n' machines rounds records seconds \
  "CPU s" "peak MiB" changes machines
printf '%8d %8d %8d %10s %10s %10d %8d %8d\n' "$machines" "$rounds" $((machines * rounds)) \
  "$seconds" "$cpu" $((kib / 1024)) "$changes" "$changed"
echo "($stepped machines planted with a step)"
