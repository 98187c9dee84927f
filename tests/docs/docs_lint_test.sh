#!/usr/bin/env bash
# The docs' checkers: markdownlint-cli2 over the README and the guides (the
# rules in .markdownlint-cli2.jsonc), every relative link and #anchor of them
# resolves (check_links.py), and mandoc -T lint has nothing to say about
# either manual page. A checker whose tool is missing is skipped with a
# message (scripts/setup.sh docs installs them all); the others still run.
# usage: docs_lint_test.sh SOURCE_DIR [DOCS_TOOLS_DIR]
set -uo pipefail
source=$1
tools=${2:-$source/build/docs-tools}
here=$(cd "$(dirname "$0")" && pwd)
failures=0
skipped=0

cd "$source" || exit 1
guides=(README.md docs/*.md)

linter=$tools/node_modules/.bin/markdownlint-cli2
if [ -x "$linter" ] && command -v node >/dev/null 2>&1; then
  # The config names the files; naming them here too keeps a file that
  # the config's globs would miss from going unchecked.
  if output=$("$linter" "${guides[@]}" 2>&1); then
    echo "ok: markdownlint-cli2 finds nothing in ${#guides[@]} files"
  else
    echo "$output"
    echo "FAIL: markdownlint-cli2 (rules in .markdownlint-cli2.jsonc)"
    failures=$((failures + 1))
  fi
else
  echo "skipped: markdownlint-cli2 is not in $tools (scripts/setup.sh docs)"
  skipped=$((skipped + 1))
fi

if command -v python3 >/dev/null 2>&1; then
  python3 "$here/check_links.py" "${guides[@]}" || failures=$((failures + 1))
else
  echo "skipped: the link check needs python3"
  skipped=$((skipped + 1))
fi

if command -v mandoc >/dev/null 2>&1; then
  for page in docs/quorvex.1 docs/quorvex-compare.1; do
    # mandoc's lint level reports style notes, warnings and errors alike.
    if output=$(mandoc -T lint "$page" 2>&1) && [ -z "$output" ]; then
      echo "ok: mandoc -T lint $page"
    else
      echo "$output"
      echo "FAIL: mandoc -T lint $page"
      failures=$((failures + 1))
    fi
  done
else
  echo "skipped: mandoc is not installed (scripts/setup.sh docs)"
  skipped=$((skipped + 1))
fi

[ $failures = 0 ] || exit 1
[ $skipped = 0 ] || exit 77
