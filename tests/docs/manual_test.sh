#!/usr/bin/env bash
# The manual page renders without a groff warning, fits 80 columns, and has an
# entry for every keyword in the program's keyword table (as its --help
# lists them), and no entry for a keyword the program does not have.
# usage: manual_test.sh SOURCE_DIR QUORVEX_BINARY
set -uo pipefail
source=$1
binary=$2
page=$source/docs/quorvex.1
if ! command -v man >/dev/null 2>&1; then
  echo "skipped: man is not installed (scripts/setup.sh package)"
  exit 77
fi
failures=0

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "FAIL: man -l --warnings says:"
  echo "$warnings"
  failures=$((failures + 1))
fi

wide=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | awk 'length > 80')
if [ -n "$wide" ]; then
  echo "FAIL: lines wider than 80 columns:"
  echo "$wide"
  failures=$((failures + 1))
fi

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
echo "ok: the page renders cleanly and documents all $count keywords"
