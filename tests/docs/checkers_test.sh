#!/usr/bin/env bash
# The docs' own checkers catch what they are for: each case plants one fault
# in a small Markdown file and expects the checker to fail naming it (or,
# for the sound cases, to pass). A checker that silently stopped finding
# links or commands would pass every real guide; these cases would not.
# usage: checkers_test.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v python3 >/dev/null 2>&1; then
  echo "skipped: the checkers are python3 scripts"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
mkdir -p "$work/scripts" "$work/docs"
touch "$work/scripts/real.sh"
printf '# Guide\n\n## Running it\n\nText.\n' >"$work/docs/guide.md"

# Ten commands that pass, so that a case's file has enough to run.
passing=$(printf '```sh\n'; for _ in 1 2 3 4 5 6 7 8 9 10; do echo true; done; printf '```\n')

# expect NAME STATUS TEXT CHECKER BODY: the checker (commands or links) run
# over a file holding BODY must end with STATUS and print TEXT.
expect() {
  local name=$1 status=$2 text=$3 checker=$4 body=$5 output actual
  printf '# Case\n\n%s\n' "$body" >"$work/case.md"
  if [ "$checker" = commands ]; then
    output=$(python3 "$here/doc_commands.py" "$work" /dev/null case.md 2>&1)
  else
    output=$(python3 "$here/check_links.py" "$work/case.md" 2>&1)
  fi
  actual=$?
  if [ "$actual" = "$status" ] && [[ $output == *"$text"* ]]; then
    echo "ok   $name"
  else
    printf 'FAIL %s: status %s (expected %s), output:\n%s\n' "$name" "$actual" "$status" "$output"
    failures=$((failures + 1))
  fi
}

expect "commands that pass" 0 "ran 10 commands" commands "$passing"
expect "a command that fails" 1 "'false' exited with status 1" commands \
  "$passing"$'\n```sh\nfalse\n```'
expect "output that differs from what is shown" 1 "did not print, in its place: exit status 0" \
  commands "$passing"$'\n```console\n$ echo "exit status 2"\nexit status 0\n```'
expect "numbers, blanks and verdicts match loosely, ... stands for lines" 0 "ran 11" commands \
  "$passing"$'\n```console\n$ printf \'banner\\nA:  1.5  same\\nB 2\\n\'\n...\nA: 0.25 faster\nB ...\n```'
expect "shown lines must come in order" 1 "in its place: second" commands \
  "$passing"$'\n```console\n$ printf \'second\\nfirst\\n\'\nfirst\nsecond\n```'
expect "a block not run still has its paths checked" 1 "names scripts/gone.sh" commands \
  "$passing"$'\n<!-- not run: needs a cluster -->\n```sh\nsbatch scripts/real.sh\nsbatch scripts/gone.sh\n```'
expect "a block not run still has its shell checked" 1 "bash -n says" commands \
  "$passing"$'\n<!-- not run: needs a cluster -->\n```sh\nif true; then\n```'
expect "YAML that does not parse" 1 "the YAML does not parse" commands \
  "$passing"$'\n```yaml\na: [1, 2\n```'
expect "too few commands: the blocks were not found" 1 "only 1 commands ran" commands \
  $'```sh\ntrue\n```'

expect "links that resolve" 0 "ok: every relative link" links \
  "[a](docs/guide.md), [b](docs/guide.md#running-it), [c](#case), [d](https://example.org/x)"
expect "a link to a file that is missing" 1 "docs/gone.md does not exist" links "[a](docs/gone.md)"
expect "an anchor no heading has" 1 "guide.md has no heading #running" links \
  "[a](docs/guide.md#running)"
expect "an anchor in the same file" 1 "has no heading #nowhere" links "[a](#nowhere)"
expect "a link in a code span is no link" 0 "ok" links "\`[a](docs/gone.md)\`"

[ $failures = 0 ] || exit 1
