#!/usr/bin/env bash
# Makes sure the Debian packages a part of the project needs are installed:
# installs the missing ones when allowed, otherwise prints the command to run.
#
# usage: scripts/setup.sh [--check] GROUP... [--optional GROUP...]
#
# Groups:
#   run      cmake make nlohmann-json3-dev and the C++ compiler in $CXX (g++)
#   base     run, plus libgtest-dev libgmock-dev libbenchmark-dev (build and test)
#   fuzz     clang libclang-rt-dev (clang++ with libFuzzer and the sanitizers)
#   record   python3 python3-jsonschema (validating records against the schema)
#   browser  chromium (the headless browser of the HTML page test)
#   cross    g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
#   s390x    g++-s390x-linux-gnu qemu-user (the big-endian target alone, as CI
#            runs it)
#   package  dpkg-dev file man-db groff-base lintian (the .deb, its checks and the
#            manual pages)
#   slurm    slurmctld slurmd slurm-client munge iproute2 (the one-node and the
#            three-node cluster of the batch script's tests)
#
# Missing packages are installed with apt-get as root, or through sudo when
# sudo needs no password. Otherwise the script prints the apt-get command and
# exits 1. Groups after --optional do not fail the script: when they cannot
# be installed it says so and the tests that need them are skipped.
# --check only reports what is missing (status 1 when something is).
# A machine that has everything gets no output and status 0.
#
# QUORVEX_SETUP_SYSROOT (tests only) is put in front of every file the
# script looks for, so a test can make a package look installed or missing.
set -uo pipefail

root=${QUORVEX_SETUP_SYSROOT:-}
compiler=${CXX:-g++}
[ -n "$compiler" ] || compiler=g++

say() { printf 'setup: %s\n' "$*" >&2; }

usage() {
  say "usage: scripts/setup.sh [--check] GROUP... [--optional GROUP...]"
  say "groups: run base fuzz record browser cross s390x package bench slurm"
  exit 2
}

# The Debian package that provides the compiler named in CXX.
compiler_package() {
  local name=${compiler##*/}
  case $name in
    g++ | g++-[0-9]*) echo "$name" ;;
    clang++) echo clang ;;
    clang++-[0-9]*) echo "clang-${name#clang++-}" ;;
    *) echo "" ;;
  esac
}

group_packages() {
  case $1 in
    run) echo "cmake make nlohmann-json3-dev compiler" ;;
    base) echo "cmake make nlohmann-json3-dev compiler libgtest-dev libgmock-dev libbenchmark-dev" ;;
    fuzz) echo "clang libclang-rt-dev" ;;
    record) echo "python3 python3-jsonschema" ;;
    browser) echo "chromium" ;;
    cross) echo "g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user" ;;
    s390x) echo "g++-s390x-linux-gnu qemu-user" ;;
    package) echo "dpkg-dev file man-db groff-base lintian" ;;
    # bench/fleet_scale.sh measures time and peak memory with GNU time.
    bench) echo "time" ;;
    slurm) echo "slurmctld slurmd slurm-client munge iproute2" ;;
    *) return 1 ;;
  esac
}

# clang++ links fuzz targets with its libFuzzer, ASan and UBSan runtimes.
# Looking for the three archives is quick; when the layout is not the usual
# one, compiling a tiny fuzz target decides.
has_fuzz_runtime() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local dir arch name found=1
  dir=$(clang++ -print-runtime-dir 2>/dev/null) || return 1
  arch=$(uname -m)
  for name in fuzzer asan ubsan_standalone; do
    if [ ! -e "$root$dir/libclang_rt.$name-$arch.a" ] && [ ! -e "$root$dir/libclang_rt.$name.a" ]; then
      found=0
    fi
  done
  [ $found = 1 ] && return 0
  [ -z "$root" ] || return 1
  local probe status
  probe=$(mktemp -d) || return 1
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/f.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/f.cpp" -o "$probe/f" >/dev/null 2>&1
  status=$?
  rm -rf "$probe"
  return $status
}

# Whether a package is installed, judged by a file or command it provides.
has() {
  case $1 in
    compiler) command -v "$compiler" >/dev/null 2>&1 ;;
    cmake | make) command -v "$1" >/dev/null 2>&1 ;;
    nlohmann-json3-dev) [ -e "$root/usr/include/nlohmann/json.hpp" ] ;;
    libgtest-dev) [ -e "$root/usr/include/gtest/gtest.h" ] ;;
    libgmock-dev) [ -e "$root/usr/include/gmock/gmock.h" ] ;;
    libbenchmark-dev) [ -e "$root/usr/include/benchmark/benchmark.h" ] ;;
    clang) command -v clang++ >/dev/null 2>&1 ;;
    libclang-rt-dev) has_fuzz_runtime ;;
    # The system's interpreter: the Debian module below is installed for it,
    # not for a python3 from elsewhere that may come first on PATH.
    python3) [ -x "$root/usr/bin/python3" ] ;;
    python3-jsonschema) [ -e "$root/usr/lib/python3/dist-packages/jsonschema/__init__.py" ] ;;
    chromium)
      command -v chromium >/dev/null 2>&1 || command -v chromium-headless-shell >/dev/null 2>&1
      ;;
    g++-aarch64-linux-gnu) command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 ;;
    g++-s390x-linux-gnu) command -v s390x-linux-gnu-g++ >/dev/null 2>&1 ;;
    qemu-user) command -v qemu-aarch64 >/dev/null 2>&1 && command -v qemu-s390x >/dev/null 2>&1 ;;
    # CPack's Debian generator works out the package's dependencies with
    # dpkg-shlibdeps; dpkg-deb itself comes with dpkg.
    dpkg-dev) command -v dpkg-shlibdeps >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1 ;;
    # CPack finds the programs among the installed files with file(1).
    file) command -v file >/dev/null 2>&1 ;;
    man-db) command -v man >/dev/null 2>&1 ;;
    groff-base) command -v groff >/dev/null 2>&1 ;;
    # Debian's checks of the .deb (the package test's lintian step).
    lintian) command -v lintian >/dev/null 2>&1 ;;
    time) [ -x "$root/usr/bin/time" ] ;;
    # The daemons live in sbin, which a user's PATH may lack.
    slurmctld) [ -x "$root/usr/sbin/slurmctld" ] ;;
    slurmd) [ -x "$root/usr/sbin/slurmd" ] ;;
    slurm-client) command -v sbatch >/dev/null 2>&1 && command -v squeue >/dev/null 2>&1 ;;
    munge) [ -x "$root/usr/sbin/munged" ] && command -v munge >/dev/null 2>&1 ;;
    # ip, for the three-node cluster's namespaces, veth pairs and bridge.
    iproute2) [ -x "$root/usr/sbin/ip" ] || [ -x "$root/sbin/ip" ] ;;
    *) return 1 ;;
  esac
}

check_only=0
optional=0
required_groups=()
optional_groups=()
for arg in "$@"; do
  case $arg in
    --check) check_only=1 ;;
    --optional) optional=1 ;;
    -h | --help) usage ;;
    -*) say "unknown option: $arg"; usage ;;
    *)
      group_packages "$arg" >/dev/null || { say "unknown group: $arg"; usage; }
      if [ $optional = 1 ]; then optional_groups+=("$arg"); else required_groups+=("$arg"); fi
      ;;
  esac
done
[ $((${#required_groups[@]} + ${#optional_groups[@]})) -gt 0 ] || usage

# Appends to the named array the missing packages of the given groups, each once.
collect_missing() {
  local -n into=$1
  shift
  local group item package seen
  for group in "$@"; do
    for item in $(group_packages "$group"); do
      has "$item" && continue
      package=$item
      if [ "$item" = compiler ]; then
        package=$(compiler_package)
        if [ -z "$package" ]; then
          say "the compiler '$compiler' (CXX) is not installed, and no known package provides it"
          exit 1
        fi
      fi
      for seen in "${missing[@]}" "${optional_missing[@]}"; do
        [ "$seen" = "$package" ] && continue 2
      done
      into+=("$package")
    done
  done
}

missing=()
optional_missing=()
collect_missing missing "${required_groups[@]}"
collect_missing optional_missing "${optional_groups[@]}"
[ $((${#missing[@]} + ${#optional_missing[@]})) -eq 0 ] && exit 0

if [ $check_only = 1 ]; then
  [ ${#missing[@]} -gt 0 ] && say "missing: ${missing[*]}"
  [ ${#optional_missing[@]} -gt 0 ] && say "missing (optional): ${optional_missing[*]}"
  [ ${#missing[@]} -eq 0 ]
  exit
fi

# May we install? As root directly, otherwise through sudo without a password.
runner=()
allowed=0
if [ "$(id -u)" = 0 ]; then
  allowed=1
elif command -v sudo >/dev/null 2>&1 && sudo -n true >/dev/null 2>&1; then
  allowed=1
  runner=(sudo -n)
fi
if ! command -v apt-get >/dev/null 2>&1; then
  allowed=0
fi

if [ $allowed = 0 ]; then
  all=("${missing[@]}" "${optional_missing[@]}")
  if [ ${#missing[@]} -gt 0 ]; then
    say "missing packages: ${missing[*]}"
  fi
  if [ ${#optional_missing[@]} -gt 0 ]; then
    say "missing optional packages (tests that need them are skipped): ${optional_missing[*]}"
  fi
  say "install them with:"
  printf '  sudo apt-get install -y %s\n' "${all[*]}" >&2
  [ ${#missing[@]} -eq 0 ]
  exit
fi

all=("${missing[@]}" "${optional_missing[@]}")
say "installing ${all[*]}"
apt=("${runner[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600)
if ! "${apt[@]}" update || ! "${apt[@]}" install -y "${all[@]}"; then
  if [ ${#missing[@]} -gt 0 ]; then
    say "apt-get failed; install by hand: sudo apt-get install -y ${all[*]}"
    exit 1
  fi
  say "apt-get failed for optional packages (tests that need them are skipped): ${all[*]}"
  exit 0
fi

# A package that installed but still is not found is reported, not ignored.
still=()
for group in "${required_groups[@]}"; do
  for item in $(group_packages "$group"); do
    if ! has "$item"; then
      [ "$item" = compiler ] && item=$compiler
      still+=("$item")
    fi
  done
done
if [ ${#still[@]} -gt 0 ]; then
  say "still missing after apt-get install: ${still[*]}"
  exit 1
fi
exit 0
