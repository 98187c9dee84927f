#!/usr/bin/env bash
# Every command of the README and of the guides (docs/*.md) works as written
# on a fresh checkout, and prints what the docs show it printing: they run in
# order (the README first, then the guides by name), one shell each, in a
# copy of the tracked files (as they are in the working tree), with $HOME in
# a temporary directory so that ~/.local and $HOME/.local stay inside it.
# Which blocks run and how their output is matched: doc_commands.py.
# usage: readme_commands_test.sh SOURCE_DIR
set -uo pipefail
source=$1
for tool in git make cmake g++ clang++; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "skipped: the README's commands need $tool, which is not installed"
    exit 77
  fi
done
if ! git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "skipped: $source is not a git checkout, so its tracked files are unknown"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# The tracked files as they are now (changes not yet committed included);
# nothing of the source's build directories comes along.
clone=$work/quorvex
mkdir -p "$clone" "$work/home"
(cd "$source" && git ls-files -z --cached | while IFS= read -r -d '' file; do
  [ -e "$file" ] && printf '%s\0' "$file"
done | tar --null -T - -cf -) | tar -xf - -C "$clone" || fail "copying the tracked files"

printf '%s\n' CUSTOMRUN=T DONUMSORT=T MINSECONDS=0 GLOBALMINTICKS=10 >"$work/short.cmd"

for tool in python3 bash; do
  command -v $tool >/dev/null 2>&1 || { echo "skipped: the docs' commands are read by $tool"; exit 77; }
done

# Nothing of the environment this test runs in may change what the commands
# do: the compiler, the flags, make's own settings. A compiler cache, when
# there is one, only saves the builds' time.
run_env=(env -u CXX -u CXXFLAGS -u ARGS -u PREFIX -u JOBS -u MAKEFLAGS -u MFLAGS -u MAKELEVEL
  HOME="$work/home")
if command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  run_env+=(CMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
files=(README.md)
for guide in "$clone"/docs/*.md; do
  files+=("docs/${guide##*/}")
done
"${run_env[@]}" python3 "$(dirname "$0")/doc_commands.py" "$clone" "$work/short.cmd" "${files[@]}"
