#!/usr/bin/env bash
# cmake --install lays out the programs, the manual page and the documents,
# and the installed quorvex runs a short command file from another directory
# (the neural net's training set is built in, not read from the source tree).
# usage: install_test.sh BUILD_DIR SOURCE_DIR COMPARE_BUILT(0|1)
set -uo pipefail
build=$1
source=$2
compare=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }

expected=(bin/quorvex share/man/man1/quorvex.1 share/doc/quorvex/README.md
  share/doc/quorvex/NNET.DAT)
[ "$compare" = 1 ] && expected+=(bin/quorvex-compare)
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/quorvex" ] || fail "bin/quorvex is not executable"
cmp -s "$source/README.md" "$prefix/share/doc/quorvex/README.md" || fail "README.md differs"
cmp -s "$source/data/NNET.DAT" "$prefix/share/doc/quorvex/NNET.DAT" || fail "NNET.DAT differs"
cmp -s "$source/docs/quorvex.1" "$prefix/share/man/man1/quorvex.1" || fail "quorvex.1 differs"

# A short run of a sort and the neural net, far from the source and build trees.
mkdir "$work/elsewhere"
printf '%s\n' MINSECONDS=0 GLOBALMINTICKS=1 CUSTOMRUN=T DONUMSORT=T NUMNUMARRAYS=1 \
  NUMARRAYSIZE=100 DONNET=T NNETLOOPS=1 >"$work/elsewhere/short.cmd"
output=$(cd "$work/elsewhere" && "$prefix/bin/quorvex" -cshort.cmd 2>&1)
status=$?
[ $status = 0 ] || { echo "$output"; fail "installed quorvex exited with $status"; }
for line in "NUMERIC SORT:  Iterations/sec.: " "NEURAL NET:  Iterations/sec.: " "...done..."; do
  [[ $output == *"$line"* ]] || { echo "$output"; fail "no '$line' in the output"; }
done
echo "ok: installed ${#expected[@]} files under a temporary prefix; the installed quorvex ran"
