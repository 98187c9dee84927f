#!/usr/bin/env bash
# cmake --install lays out the programs, the compressed manual pages, and the
# documents with the copyright file; the installed quorvex runs a short
# command file from another directory (the neural net's training set is built
# in, not read from the source tree).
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

expected=(bin/quorvex share/man/man1/quorvex.1.gz share/man/man1/quorvex-compare.1.gz
  share/doc/quorvex/README.md share/doc/quorvex/NNET.DAT share/doc/quorvex/copyright
  share/doc/quorvex/docs/index.md share/doc/quorvex/docs/running.md)
[ "$compare" = 1 ] && expected+=(bin/quorvex-compare)
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/quorvex" ] || fail "bin/quorvex is not executable"
cmp -s "$source/README.md" "$prefix/share/doc/quorvex/README.md" || fail "README.md differs"
cmp -s "$source/data/NNET.DAT" "$prefix/share/doc/quorvex/NNET.DAT" || fail "NNET.DAT differs"
cmp -s "$source/docs/copyright" "$prefix/share/doc/quorvex/copyright" || fail "copyright differs"
# The pages are compressed without a name or time stamp (gzip -9n), so the
# same page always gives the same bytes.
for page in quorvex quorvex-compare; do
  installed=$prefix/share/man/man1/$page.1.gz
  gzip -dc "$installed" | cmp -s "$source/docs/$page.1" - || fail "$page.1.gz is not docs/$page.1"
  gzip -9n -c "$source/docs/$page.1" | cmp -s "$installed" - || fail "$page.1.gz is not gzip -9n"
done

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
