#!/usr/bin/env bash
# Cross builds for other processors, run under qemu-user: the test suite and a
# short complete run of quorvex on each target, to show every workload does
# the same work there as on x86-64.
#
# Usage: scripts/test_cross.sh [TARGET...]
#   TARGET: aarch64 (little-endian, unsigned char) or s390x (big-endian,
#   unsigned char); both when none is given.
# Environment: JOBS (build jobs, default 2), GTEST_FILTER (passed to the test
# executable; default: every test).
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-2}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(aarch64 s390x)

fail() {
  echo "test_cross: $*" >&2
  exit 1
}

triple_of() {
  case "$1" in
    aarch64) echo aarch64-linux-gnu ;;
    s390x) echo s390x-linux-gnu ;;
    *) fail "unknown target '$1' (known: aarch64 s390x)" ;;
  esac
}

# Every tool a target needs, or the command that installs them.
check_tools() {
  local triple=$1 arch=$2 missing=()
  command -v "$triple-g++" >/dev/null 2>&1 || missing+=("g++-$triple")
  command -v "qemu-$arch" >/dev/null 2>&1 || missing+=(qemu-user)
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  if [ ${#missing[@]} -gt 0 ]; then
    fail "missing ${missing[*]}; install with: apt-get update && apt-get install -y ${missing[*]}"
  fi
}

# GoogleTest from the Debian sources, built once per target with its compiler.
build_googletest() {
  local triple=$1 dir=$2
  [ -f "$dir/googletest-prefix/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  echo "== $triple: GoogleTest"
  cmake -S /usr/src/googletest -B "$dir/googletest" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    -DCMAKE_INSTALL_PREFIX="$PWD/$dir/googletest-prefix" >"$dir/googletest.log"
  cmake --build "$dir/googletest" -j "$JOBS" >>"$dir/googletest.log"
  cmake --install "$dir/googletest" >>"$dir/googletest.log"
}

# The ten workloads with calibration on a short tick, every statistic and a
# copy in a file: status 0 and every line of a complete report.
check_short_run() {
  local triple=$1 arch=$2 binary=$3 run_dir=$4
  rm -rf "$run_dir"
  mkdir -p "$run_dir"
  printf 'MINSECONDS=0\nGLOBALMINTICKS=2\nALLSTATS=T\nOUTFILE=report.txt\n' \
    >"$run_dir/short.cmd"
  local status=0
  (cd "$run_dir" && "qemu-$arch" -L "/usr/$triple" "$binary" -cshort.cmd) \
    >"$run_dir/stdout.txt" || status=$?
  cat "$run_dir/stdout.txt"
  [ "$status" -eq 0 ] || fail "$triple: quorvex ended with status $status"
  local line
  for line in "NUMERIC SORT:" "STRING SORT:" "BITFIELD:" "FP EMULATION:" "FOURIER:" \
    "ASSIGNMENT:" "IDEA:" "HUFFMAN:" "NEURAL NET:" "LU DECOMPOSITION:" \
    "INTEGER INDEX:" "FLOATING-POINT INDEX:"; do
    grep -q "^$line" "$run_dir/stdout.txt" || fail "$triple: report lacks '$line'"
    grep -q "^$line" "$run_dir/report.txt" || fail "$triple: report.txt lacks '$line'"
  done
  [ "$(tail -n 1 "$run_dir/stdout.txt")" = "==============================" ] ||
    fail "$triple: the report does not end with its closing rule"
}

for target in "${targets[@]}"; do
  triple=$(triple_of "$target")
  check_tools "$triple" "$target"
  dir=build/cross/$triple
  mkdir -p "$dir"
  build_googletest "$triple" "$dir"

  echo "== $triple: build"
  # nlohmann/json is headers only, the same on every processor: a copy of
  # the host's package under the build directory, so the cross build takes
  # nothing else from the host's /usr/include.
  stage="$PWD/$dir/host-headers"
  mkdir -p "$stage/include" "$stage/share/cmake"
  cp -r /usr/include/nlohmann "$stage/include/"
  cp -r /usr/share/cmake/nlohmann_json "$stage/share/cmake/"
  cmake -S . -B "$dir/quorvex" -Wno-dev \
    -Dnlohmann_json_DIR="$stage/share/cmake/nlohmann_json" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUORVEX_WERROR=ON -DQUORVEX_BENCH=OFF \
    -DCMAKE_FIND_ROOT_PATH="$PWD/$dir/googletest-prefix" >"$dir/configure.log"
  cmake --build "$dir/quorvex" -j "$JOBS"

  echo "== $triple: tests under qemu-$target"
  # The end-to-end tests start quorvex through the emulator too (see
  # tests/CMakeLists.txt), so the whole suite runs.
  # A library preloaded into an emulated program is preloaded into the
  # emulator itself, so the tests that preload a shim (the ulp shim's two,
  # the fleet view's FIFO swap) stay native.
  # The scheduler's figures of an emulated process are the emulator's, read
  # on a machine the emulator keeps busy: the tests that disturb runs on
  # purpose and read those figures stay native too.
  # The suite runs as JOBS shards side by side (GoogleTest's own sharding),
  # each an emulator of its own: one emulated process would use one core.
  shards=$JOBS
  pids=()
  for ((shard = 0; shard < shards; ++shard)); do
    (cd "$dir/quorvex" && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
      "qemu-$target" -L "/usr/$triple" tests/quorvex_tests --gtest_brief=1 \
      --gtest_filter="${GTEST_FILTER:-*}:-UlpShim.*:DisturbanceEndToEnd.*:EndToEnd.FailedValidationIsReportedAndEndsWithStatusTwo:FleetView.ARecordSwappedForAFifoBeforeItsOpenIsSkipped" \
      >"shard-$shard.log" 2>&1) &
    pids+=($!)
  done
  failed=0
  for ((shard = 0; shard < shards; ++shard)); do
    wait "${pids[$shard]}" || failed=1
    cat "$dir/quorvex/shard-$shard.log"
  done
  [ "$failed" -eq 0 ] || fail "$triple: tests failed"

  echo "== $triple: short run under qemu-$target"
  check_short_run "$triple" "$target" "$PWD/$dir/quorvex/quorvex" "$dir/short-run"
  echo "== $triple: passed"
done
