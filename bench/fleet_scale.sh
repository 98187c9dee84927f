#!/usr/bin/env bash
# How the fleet view scales: for N = 1,000, 2,000, 5,000 and 10,000 synthetic
# records of 20 machine types (quorvex_fleet_records), the wall time and peak
# memory of `quorvex-compare --fleet` over their directory, measured with GNU
# time. A benchmark, not a test: it prints a table and checks nothing.
# usage: bench/fleet_scale.sh BUILD_DIR [N ...]
# (BUILD_DIR holds quorvex-compare and tools/quorvex_fleet_records; GNU time
# comes with scripts/setup.sh bench.)
set -euo pipefail
build=${1:?usage: bench/fleet_scale.sh BUILD_DIR [N ...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 2000 5000 10000)
source=$(cd "$(dirname "$0")/.." && pwd)
compare=$build/quorvex-compare
generator=$build/tools/quorvex_fleet_records
for program in "$compare" "$generator" /usr/bin/time; do
  [ -x "$program" ] || { echo "fleet_scale: $program is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%8s %10s %12s %8s %8s\n' records seconds "peak MiB" groups slow
for n in "${sizes[@]}"; do
  rm -rf "$work/records"
  mkdir "$work/records"
  "$generator" "$source/tests/compare/fixtures/base4.json" "$work/records" "$n" 20 1
  rm "$work/records/planted.tsv"
  # The second read is the one measured: the files are in the page cache,
  # as on a shared directory read after the runs wrote it.
  "$compare" --fleet "$work/records" >/dev/null
  /usr/bin/time -f '%e %M' -o "$work/time" "$compare" --fleet "$work/records" >"$work/out"
  read -r seconds kib <"$work/time"
  groups=$(grep -c '^Group ' "$work/out")
  slow=$(sed -n 's/^Slow machines: \([0-9]*\)$/\1/p' "$work/out")
  printf '%8d %10s %12d %8d %8s\n' "$n" "$seconds" $((kib / 1024)) "$groups" "${slow:-0}"
done
