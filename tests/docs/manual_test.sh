#!/usr/bin/env bash
# The manual pages of quorvex and quorvex-compare render without a groff
# warning and fit 80 columns; quorvex.1 has an entry for every keyword in the
# program's keyword table (as its --help lists them) and none for a keyword
# the program does not have; and each page's DIAGNOSTICS names every message
# its program can print and its EXIT STATUS every status, both collected from
# the source (page_coverage.py).
# usage: manual_test.sh SOURCE_DIR QUORVEX_BINARY
set -uo pipefail
source=$1
binary=$2
here=$(dirname "$0")
if ! command -v man >/dev/null 2>&1; then
  echo "skipped: man is not installed (scripts/setup.sh package)"
  exit 77
fi
if ! command -v python3 >/dev/null 2>&1; then
  echo "skipped: python3 is not installed (scripts/setup.sh record)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

for program in quorvex quorvex-compare; do
  page=$source/docs/$program.1
  if [ ! -f "$page" ]; then
    echo "FAIL: docs/$program.1 does not exist"
    failures=$((failures + 1))
    continue
  fi
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: man -l --warnings docs/$program.1 says:"
    echo "$warnings"
    failures=$((failures + 1))
  fi
  wide=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | LC_ALL=C.UTF-8 awk 'length > 80')
  if [ -n "$wide" ]; then
    echo "FAIL: docs/$program.1 has lines wider than 80 columns:"
    echo "$wide"
    failures=$((failures + 1))
  fi
  # Wide enough that no paragraph wraps: each entry is one line to match.
  LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$page" >"$work/$program.txt" 2>/dev/null
  python3 "$here/page_coverage.py" "$program" "$source" "$work/$program.txt" ||
    failures=$((failures + 1))
done

page=$source/docs/quorvex.1
keywords=$("$binary" --help | sed -n '/^Command-file keywords/,$p' | awk 'NR > 1 {print $1}')
count=$(wc -w <<<"$keywords")
if [ "$count" -lt 40 ]; then
  echo "FAIL: read only $count keywords from $binary --help"
  failures=$((failures + 1))
fi
for keyword in $keywords; do
  if ! grep -q "^\.BI $keyword= " "$page"; then
    echo "FAIL: keyword $keyword has no entry in docs/quorvex.1"
    failures=$((failures + 1))
  fi
done
for keyword in $(sed -n 's/^\.BI \([A-Z][A-Z]*\)= .*/\1/p' "$page"); do
  if ! grep -qx "$keyword" <<<"$keywords"; then
    echo "FAIL: docs/quorvex.1 documents $keyword, which the program does not have"
    failures=$((failures + 1))
  fi
done

[ $failures = 0 ] || exit 1
echo "ok: both pages render cleanly; quorvex.1 documents all $count keywords"
