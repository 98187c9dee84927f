#!/usr/bin/env bash
# Every command of the README's ```sh blocks works as written on a fresh
# checkout: they run in order, one shell each, in a copy of the tracked files
# (as they are in the working tree), with $HOME in a temporary directory so
# that ~/.local and $HOME/.local stay inside it. Three changes only:
#   - each `make run` gets a short command file added to its ARGS (the
#     default run takes minutes);
#   - `make test` is not run: it is what runs this test;
#   - a `sudo` line is not run; each ./path it names must exist.
# Afterwards the installs must have put both programs under ~/.local, and the
# validation recipe must have shown a failed check and status 2.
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

# The commands: each line of a ```sh block, its trailing comment removed.
mapfile -t commands < <(awk '/^```sh$/ {inside = 1; next} /^```/ {inside = 0} inside' \
  "$source/README.md" | sed -E 's/[[:space:]]+#[[:space:]].*$//; /^[[:space:]]*$/d')
[ ${#commands[@]} -ge 5 ] || fail "found only ${#commands[@]} commands in the README's sh blocks"

# Nothing of the environment this test runs in may change what the commands
# do: the compiler, the flags, make's own settings.
run_env=(env -u CXX -u CXXFLAGS -u ARGS -u PREFIX -u JOBS -u MAKEFLAGS -u MFLAGS -u MAKELEVEL
  HOME="$work/home")
ran=0
validation_output=
for command in "${commands[@]}"; do
  case $command in
    "make test" | *" make test")
      echo "not run: $command (it runs this test)"
      continue
      ;;
    sudo\ *)
      for word in $command; do
        case $word in
          ./*) [ -e "$clone/$word" ] || fail "'$command' names $word, which does not exist" ;;
        esac
      done
      echo "not run: $command (needs root; what it names exists)"
      continue
      ;;
  esac
  actual=$command
  if [[ $actual =~ ^(.*make\ run\ ARGS=)([^[:space:]]+)(.*)$ ]]; then
    actual="${BASH_REMATCH[1]}\"${BASH_REMATCH[2]} -c$work/short.cmd\"${BASH_REMATCH[3]}"
  elif [[ $actual =~ ^(.*make\ run)($|[[:space:]].*$) ]]; then
    actual="${BASH_REMATCH[1]} ARGS=-c$work/short.cmd${BASH_REMATCH[2]}"
  fi
  echo "== $actual"
  output=$(cd "$clone" && "${run_env[@]}" bash -c "$actual" 2>&1)
  status=$?
  if [ $status != 0 ]; then
    tail -n 40 <<<"$output"
    fail "'$command' exited with status $status"
  fi
  [[ $actual == *LD_PRELOAD=* ]] && validation_output=$output
  ran=$((ran + 1))
done

for program in quorvex quorvex-compare; do
  [ -x "$work/home/.local/bin/$program" ] || fail "no ~/.local/bin/$program after the installs"
done
if [ -n "$validation_output" ]; then
  [[ $validation_output == *"**VALIDATION FAILED: "* ]] ||
    { echo "$validation_output"; fail "the validation recipe showed no failed check"; }
  [[ $validation_output == *"exit status 2"* ]] ||
    { echo "$validation_output"; fail "the validation recipe did not end with status 2"; }
else
  fail "the README has no validation recipe (a command with LD_PRELOAD)"
fi
echo "ok: ran $ran of the README's ${#commands[@]} commands in a fresh copy"
