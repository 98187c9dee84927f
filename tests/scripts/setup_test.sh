#!/usr/bin/env bash
# scripts/setup.sh decides right: nothing to do, install as root or through
# sudo, or print the install command and fail; every case runs against stub
# commands (apt-get, sudo, id) and a fake file tree, never the real system.
# usage: setup_test.sh SOURCE_DIR
set -uo pipefail
# The compiler of the build running this test must not leak into the cases.
unset CXX
script=$1/scripts/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# One stub command in the tool directory.
stub() {
  printf '#!/bin/bash\n%s\n' "$2" >"$work/tools/$1"
  chmod +x "$work/tools/$1"
}

# A fresh machine for one case: every package of `base` present, the user
# root, no sudo, an apt-get that logs its calls and installs headers for real.
fresh_machine() {
  rm -rf "$work/tools" "$work/root" "$work/apt.log"
  mkdir -p "$work/tools" "$work/root/usr/include/nlohmann" "$work/root/usr/include/gtest" \
    "$work/root/usr/include/gmock" "$work/root/usr/include/benchmark"
  touch "$work/root/usr/include/nlohmann/json.hpp" "$work/root/usr/include/gtest/gtest.h" \
    "$work/root/usr/include/gmock/gmock.h" "$work/root/usr/include/benchmark/benchmark.h"
  ln -s "$(command -v env)" "$work/tools/env"
  for tool in cmake make g++; do stub "$tool" 'exit 0'; done
  stub id 'echo 0'
  local touch
  touch=$(command -v touch)
  stub apt-get "echo \"\${SUDO_USED:-}apt-get \$*\" >>'$work/apt.log'
[ \"\${DEBIAN_FRONTEND:-}\" = noninteractive ] || echo 'interactive apt-get' >>'$work/apt.log'
for package in \"\$@\"; do
  case \$package in
    libgtest-dev) $touch '$work/root/usr/include/gtest/gtest.h' ;;
    libbenchmark-dev) $touch '$work/root/usr/include/benchmark/benchmark.h' ;;
  esac
done"
}

# Runs the script and checks its status, a text its output must contain
# ("=text": must be exactly; "-": no output at all) and a text the apt-get
# log must contain ("-": apt-get must not be called).
expect() {
  local name=$1 status=$2 said=$3 apt=$4
  shift 4
  local output actual
  output=$(PATH="$work/tools" QUORVEX_SETUP_SYSROOT="$work/root" /bin/bash "$script" "$@" 2>&1)
  actual=$?
  local log=""
  [ -e "$work/apt.log" ] && log=$(cat "$work/apt.log")
  local problem=""
  [ "$actual" = "$status" ] || problem+=" status $actual, expected $status;"
  if [ "$said" = - ]; then
    [ -z "$output" ] || problem+=" unexpected output;"
  elif [ "${said:0:1}" = = ]; then
    [ "$output" = "${said:1}" ] || problem+=" output is not '${said:1}';"
  else
    [[ $output == *"$said"* ]] || problem+=" output lacks '$said';"
  fi
  if [ "$apt" = - ]; then
    [ -z "$log" ] || problem+=" apt-get was called;"
  else
    [[ $log == *"$apt"* ]] || problem+=" apt-get log lacks '$apt';"
  fi
  [[ $log != *interactive* ]] || problem+=" apt-get ran without DEBIAN_FRONTEND=noninteractive;"
  if [ -n "$problem" ]; then
    printf 'FAIL %s:%s\n--- output:\n%s\n--- apt-get log:\n%s\n' "$name" "$problem" "$output" "$log"
    failures=$((failures + 1))
  else
    printf 'ok   %s\n' "$name"
  fi
}

fresh_machine
expect "everything present: silent, nothing installed" 0 - - base

fresh_machine
rm "$work/root/usr/include/gtest/gtest.h"
expect "root installs what is missing, after an update" 0 "installing libgtest-dev" \
  "apt-get -q -o DPkg::Lock::Timeout=600 update
apt-get -q -o DPkg::Lock::Timeout=600 install -y libgtest-dev" base

fresh_machine
rm "$work/root/usr/include/gmock/gmock.h"
expect "a package still missing after apt-get is an error" 1 "still missing after apt-get install" \
  "install -y libgmock-dev" base

fresh_machine
stub id 'echo 1000'
rm "$work/root/usr/include/gtest/gtest.h" "$work/tools/cmake"
expect "no root, no sudo: the exact command, status 1" 1 \
  "sudo apt-get install -y cmake libgtest-dev" - base

fresh_machine
stub id 'echo 1000'
stub sudo 'exit 1'
rm "$work/root/usr/include/benchmark/benchmark.h"
expect "sudo that wants a password is not used" 1 "sudo apt-get install -y libbenchmark-dev" - base

fresh_machine
stub id 'echo 1000'
stub sudo '[ "$1" = -n ] && shift; [ "$1" = true ] && exit 0; SUDO_USED="sudo " exec "$@"'
rm "$work/root/usr/include/benchmark/benchmark.h"
expect "passwordless sudo installs" 0 "installing libbenchmark-dev" \
  "sudo apt-get -q -o DPkg::Lock::Timeout=600 install -y libbenchmark-dev" base

fresh_machine
stub id 'echo 1000'
expect "a missing optional group is reported, not fatal" 0 "sudo apt-get install -y chromium" - \
  base --optional browser

fresh_machine
stub id 'echo 1000'
rm "$work/tools/make"
expect "required and optional packages in one command" 1 "sudo apt-get install -y make chromium" - \
  run --optional browser

fresh_machine
rm "$work/root/usr/include/gtest/gtest.h"
expect "--check reports and installs nothing, even as root" 1 "missing: libgtest-dev" - --check base

fresh_machine
expect "a group's packages are asked for once" 1 "=setup: missing: python3 python3-jsonschema" - \
  --check record record base

fresh_machine
CXX=clang++-17 expect "CXX names the compiler package (clang++-17)" 1 "missing: clang-17" - \
  --check run

fresh_machine
CXX=/opt/cc/bin/mycc expect "a compiler no package provides" 1 "no known package provides it" - run

# The docs group: Debian's mandoc, npm and python3-yaml present, and an npm
# that logs its calls beside apt-get's and installs the package it is given.
docs_machine() {
  fresh_machine
  rm -rf "$work/docs-tools"
  mkdir -p "$work/root/usr/lib/python3/dist-packages/yaml"
  touch "$work/root/usr/lib/python3/dist-packages/yaml/__init__.py"
  stub mandoc 'exit 0'
  local mkdir
  mkdir=$(command -v mkdir)
  stub npm "echo \"npm \$*\" >>'$work/apt.log'
[ \"\${NPM_FAILS:-}\" = 1 ] && exit 1
for word in \"\$@\"; do
  case \$word in
    markdownlint-cli2@*)
      $mkdir -p '$work/docs-tools/node_modules/markdownlint-cli2'
      echo \"  \\\"version\\\": \\\"\${word#*@}\\\",\" >'$work/docs-tools/node_modules/markdownlint-cli2/package.json' ;;
  esac
done"
}
export QUORVEX_DOCS_TOOLS=$work/docs-tools

docs_machine
expect "the docs group installs the pinned linter with npm, into the project" 0 \
  "installing markdownlint-cli2@" "npm install --prefix $work/docs-tools" docs
docs_machine
pinned=$(sed -n 's/^markdownlint=markdownlint-cli2@//p' "$script")
mkdir -p "$work/docs-tools/node_modules/markdownlint-cli2"
echo "  \"version\": \"$pinned\"," >"$work/docs-tools/node_modules/markdownlint-cli2/package.json"
expect "a linter of the pinned version ($pinned) is not installed again" 0 - - docs
docs_machine
mkdir -p "$work/docs-tools/node_modules/markdownlint-cli2"
echo '  "version": "0.9.0",' >"$work/docs-tools/node_modules/markdownlint-cli2/package.json"
expect "a linter of another version is replaced" 0 "installing markdownlint-cli2@" "npm install" docs
docs_machine
expect "--check names the missing linter, npm is not run" 1 "missing: markdownlint-cli2@" - --check docs
docs_machine
NPM_FAILS=1 expect "npm failing fails a required docs group" 1 "npm failed; install by hand" \
  "npm install" docs
docs_machine
NPM_FAILS=1 expect "npm failing only is reported for an optional docs group" 0 "npm failed" \
  "npm install" base --optional docs
fresh_machine
expect "an unknown group is refused" 2 "unknown group: bogus" - base bogus

fresh_machine
expect "no group is a usage error" 2 "usage:" -

if [ $failures -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
