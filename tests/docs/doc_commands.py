#!/usr/bin/env python3
"""Runs the commands of the README and the guides, in order, and checks the
output they show.

Blocks, by the language of their fence:
  sh       every line is a command (its trailing `# comment` removed);
  console  a line `$ command` is a command, the lines after it up to the next
           one are output it must print, in that order, other lines allowed
           in between; `...` alone stands for any lines and, as a word, for
           any words of a line; a number (or `-` in its place) matches any
           number, a verdict word any verdict word, blanks any blanks;
           but a line `exit status N`, which a command echoes, must be
           exactly that;
  yaml     parsed, never run.
A block right after a line `<!-- not run: REASON -->` is not run: its shell
is checked with `bash -n` and each project path it names must exist.

Each command runs alone in `bash -c` from the copy's top directory, with the
environment the caller gives; a status other than 0 fails the test. Three
changes only: each `make run` gets SHORT_CMD added to its ARGS (the default
run takes minutes), `make test` is not run (it runs this test), and a `sudo`
line is not run (each ./path it names must exist).

usage: doc_commands.py COPY SHORT_CMD FILE...   (FILE relative to COPY)
"""
import os
import re
import subprocess
import sys

NOT_RUN = re.compile(r'^<!-- not run: (.+) -->$')
VERDICTS = {'same', 'faster', 'slower', 'unresolved', 'unstable', 'invalid'}
# The top directories of the project: a word starting with one names a file.
PROJECT_DIRS = ('bench', 'compare', 'data', 'docs', 'harness', 'protocol', 'record',
                'scripts', 'support', 'tests', 'tools', 'workloads')


def blocks(path, text):
    """Yields (line number, language, not-run reason or None, lines) per fence."""
    lines = text.split('\n')
    i = 0
    while i < len(lines):
        match = re.match(r'^```(\S*)$', lines[i])
        if not match:
            i += 1
            continue
        start, language = i, match.group(1)
        end = start + 1
        while end < len(lines) and lines[end] != '```':
            end += 1
        if end == len(lines):
            sys.exit(f'FAIL: {path}:{start + 1}: a fence that is never closed')
        reason = None
        if start > 0:
            marker = NOT_RUN.match(lines[start - 1])
            reason = marker.group(1) if marker else None
        yield start + 1, language, reason, lines[start + 1:end]
        i = end + 1


def commands_of(language, body):
    """The block's commands, each with the output lines shown after it."""
    result = []
    if language == 'sh':
        for line in body:
            line = re.sub(r'\s+#\s.*$', '', line)
            if line.strip():
                result.append((line, []))
    elif language == 'console':
        for line in body:
            if line.startswith('$ '):
                result.append((line[2:], []))
            elif result:
                result[-1][1].append(line)
            elif line.strip():
                sys.exit(f'FAIL: a console block starts with output, not a $ command: {line}')
    return result


def word_key(word, exact=False):
    """What of a word must match: numbers, dashes in their place and verdicts
    stand for their kind, unless the line is to match exactly."""
    if exact:
        return word
    if word == '-' or re.fullmatch(r'[-+]?[\d.,]*\d[\d.,]*%?[,;)]?', word):
        return '<number>'
    if word in VERDICTS:
        return '<verdict>'
    return re.sub(r'\d+(\.\d+)?', '<n>', word)


def exact_line(words):
    return words[:2] == ['exit', 'status']


def line_pattern(expected):
    parts = []
    words = expected.split()
    for word in words:
        parts.append(r'.*' if word == '...' else re.escape(word_key(word, exact_line(words))))
    return re.compile(r'\s*'.join(parts) if parts else r'')


def missing_output(shown, actual):
    """The first shown line not found, in order, in the actual output."""
    keys = [' '.join(word_key(w, exact_line(line.split())) for w in line.split())
            for line in actual]
    at = 0
    for line in shown:
        if line.strip() in ('', '...'):
            continue
        pattern = line_pattern(line)
        while at < len(keys) and not pattern.fullmatch(keys[at]):
            at += 1
        if at == len(keys):
            return line
        at += 1
    return None


def check_not_run(copy, where, language, body, reason):
    if language == 'yaml':
        try:
            import yaml
        except ImportError:
            print(f'not checked: {where} (YAML; python3-yaml is not installed)')
            return
        try:
            list(yaml.safe_load_all('\n'.join(body)))
        except yaml.YAMLError as error:
            sys.exit(f'FAIL: {where}: the YAML does not parse: {error}')
        print(f'not run: {where} ({reason}); its YAML parses')
        return
    script = '\n'.join(command for command, _ in commands_of(language, body))
    check = subprocess.run(['bash', '-n'], input=script, text=True, capture_output=True)
    if check.returncode != 0:
        sys.exit(f'FAIL: {where}: bash -n says: {check.stderr.strip()}')
    for word in re.findall(r'[^\s\'"=]+', script):
        word = word.rstrip(',;)')
        name = word[2:] if word.startswith('./') else word
        if name.split('/')[0] in PROJECT_DIRS and '/' in name and '$' not in name:
            if not os.path.exists(os.path.join(copy, name)):
                sys.exit(f'FAIL: {where}: names {word}, which does not exist')
    print(f'not run: {where} ({reason}); its shell parses and its paths exist')


def run_command(copy, short_cmd, where, command, shown):
    if command == 'make test' or command.endswith(' make test'):
        print(f'not run: {command} (it runs this test)')
        return 0
    if command.startswith('sudo '):
        for word in command.split():
            if word.startswith('./') and not os.path.exists(os.path.join(copy, word)):
                sys.exit(f"FAIL: {where}: '{command}' names {word}, which does not exist")
        print(f'not run: {command} (needs root; what it names exists)')
        return 0
    actual = command
    match = re.match(r'^(.*make run ARGS=)(\S+)(.*)$', command)
    if match:
        actual = f'{match[1]}"{match[2]} -c{short_cmd}"{match[3]}'
    else:
        match = re.match(r'^(.*make run)($|\s.*$)', command)
        if match:
            actual = f'{match[1]} ARGS=-c{short_cmd}{match[2]}'
    print(f'== {actual}', flush=True)
    result = subprocess.run(['bash', '-c', actual], cwd=copy, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors='replace')
    output = result.stdout.split('\n')
    if result.returncode != 0:
        print('\n'.join(output[-40:]))
        sys.exit(f"FAIL: {where}: '{command}' exited with status {result.returncode}")
    line = missing_output(shown, output)
    if line is not None:
        print('\n'.join(output[-60:]))
        sys.exit(f"FAIL: {where}: '{command}' did not print, in its place: {line}")
    return 1


def main():
    copy, short_cmd, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    ran = skipped = 0
    for name in files:
        with open(os.path.join(copy, name), encoding='utf-8') as f:
            text = f.read()
        file_ran = 0
        for line, language, reason, body in blocks(name, text):
            where = f'{name}:{line}'
            if reason is not None:
                check_not_run(copy, where, language, body, reason)
                skipped += 1
                continue
            if language == 'yaml':
                check_not_run(copy, where, language, body, 'configuration')
                continue
            for command, shown in commands_of(language, body):
                file_ran += run_command(copy, short_cmd, where, command, shown)
        print(f'-- {name}: {file_ran} commands ran')
        ran += file_ran
    if ran < 10:
        sys.exit(f'FAIL: only {ran} commands ran; the blocks were not found')
    print(f'ok: ran {ran} commands of {len(files)} files; {skipped} blocks checked, not run')


if __name__ == '__main__':
    main()
