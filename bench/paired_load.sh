#!/bin/sh
# Paired comparisons on a quiet and on a busy machine: A against itself and
# A against a build with planted extra work, each quiet, under busy loops
# (2 x the CPUs at normal priority) and under the project's test build
# rebuilt in a loop (-j the CPUs). Prints per comparison the wall seconds,
# the verdicts counted, and each test's row; every paired record is kept.
#
#   bench/paired_load.sh QUORVEX [PLANTED] [-- quorvex-compare options]
#
# QUORVEX is the build under test (its quorvex-compare is taken from the
# same directory unless QUORVEX_COMPARE is set). PLANTED is a copy with
# about 3% more work in one test's timed pass, which must keep the code's
# layout (build QUORVEX from the same copy with the extra work switched off
# by a constant defined in another file): extra code that moves the
# functions after it changes their loops' alignment, and with it their
# speed, for real. Without PLANTED, B's scores are
# scaled by 0.97 in every test through the worker's test hook, which shows
# the decision but not a planted test among unplanted ones. Options after
# -- go to every comparison (for a short trial: -- --max-seconds=2
# -cSMALL.cmd). OUT (default ./paired-load) receives the records and
# logs; LOADS (default "quiet loops build") chooses the loads and PAIRS
# (default "aa planted") the comparisons under each; SOURCE (the
# checkout, default this script's) and BUILD_DIR (default OUT/load-build)
# are what the build load rebuilds.
set -eu

if [ $# -lt 1 ]; then
  sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
quorvex=$(readlink -f "$1")
shift
planted=""
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  planted=$(readlink -f "$1")
  shift
fi
[ $# -gt 0 ] && [ "$1" = "--" ] && shift
compare=${QUORVEX_COMPARE:-$(dirname "$quorvex")/quorvex-compare}
out=${OUT:-paired-load}
loads=${LOADS:-quiet loops build}
pairs=${PAIRS:-aa planted}
source=${SOURCE:-$(cd "$(dirname "$0")/.." && pwd)}
cpus=$(nproc)
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ -z "$planted" ]; then
  planted="$out/planted.sh"
  printf '#!/bin/sh\nexport QUORVEX_TEST_WORKER_SCORE_SCALE=0.97\nexec "%s" "$@"\n' \
    "$quorvex" >"$planted"
  chmod +x "$planted"
  echo "note: no PLANTED build given; B's scores are scaled by 0.97 in every test"
fi

load_pids=""
start_load() {
  case $1 in
    quiet) ;;
    loops)
      i=0
      while [ $i -lt $((2 * cpus)) ]; do
        # setsid: a process group of its own (a background job of a script is
        # no group leader, so setsid does not fork and $! is the group's id),
        # ended whole by that id.
        setsid sh -c 'while :; do :; done' &
        load_pids="$load_pids $!"
        i=$((i + 1))
      done
      ;;
    build)
      build_dir=${BUILD_DIR:-$out/load-build}
      cmake -S "$source" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >"$out/load-build.log" 2>&1
      setsid sh -c 'while :; do
          cmake --build "$1" --target clean >/dev/null 2>&1 || true
          cmake --build "$1" -j "$2" --target quorvex_tests >>"$3" 2>&1 || true
        done' load-build "$build_dir" "$cpus" "$out/load-build.log" &
      load_pids="$load_pids $!"
      ;;
    *) echo "unknown load: $1" >&2; exit 2 ;;
  esac
  # Let the load take hold before the comparison starts.
  [ "$1" = quiet ] || sleep 5
}

# Ends the loads this script started, each by its process group's id (a
# build's compilers with it).
stop_load() {
  for pid in $load_pids; do
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in $load_pids; do wait "$pid" 2>/dev/null || true; done
  load_pids=""
}
trap 'stop_load' EXIT INT TERM

printf '%-6s %-8s %8s  %s\n' LOAD PAIR SECONDS VERDICTS
for load in $loads; do
  for pair in $pairs; do
    b=$quorvex
    [ "$pair" = planted ] && b=$planted
    start_load "$load"
    begin=$(date +%s.%N)
    status=0
    "$compare" --run "$quorvex" "$b" --csv --json="$out/$load-$pair.json" "$@" \
      >"$out/$load-$pair.csv" 2>"$out/$load-$pair.err" || status=$?
    end=$(date +%s.%N)
    stop_load
    verdicts=$(tr -d '\r' <"$out/$load-$pair.csv" | awk -F, 'NR > 1 && $9 != "" { n[$9]++ }
      END { for (v in n) printf "%s=%d ", v, n[v] }')
    printf '%-6s %-8s %8.1f  %s(status %d)\n' "$load" "$pair" "$(echo "$end - $begin" | bc)" \
      "$verdicts" "$status"
    tr -d '\r' <"$out/$load-$pair.csv" | awk -F, 'NR > 1 { printf "    %-22s B/A %-6s [%s, %s] blocks %s repeated %s %s\n", $1, $4, $5, $6, $7, $8, $9 }'
  done
done
