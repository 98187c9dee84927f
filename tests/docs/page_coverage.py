#!/usr/bin/env python3
"""Checks that a manual page names every message and exit status of its program.

usage: page_coverage.py PROGRAM SOURCE_DIR RENDERED_PAGE

PROGRAM is quorvex or quorvex-compare; RENDERED_PAGE is the page as man prints
it (plain text, wide enough that no paragraph wraps). The messages and exit
statuses are collected from the program's source, not from a list kept by
hand, so a message added to the code without a DIAGNOSTICS entry, or a new
exit status without an EXIT STATUS entry, fails here with its text and the
place it comes from.

Messages are what these print (the first argument, its printf conversions
matched as wildcards):
  console_message, console_error and fatal_error (FORMAT, ...),
  fprintf(stderr, FORMAT, ...);
  fputs(TEXT, stderr) and write(FD, TEXT, ...) (as a signal handler must);
  usage_error(TEXT) and, in quorvex-compare, `error = TEXT;` (the reasons a
  record is refused), where the parts of TEXT that are not string literals
  are wildcards;
  warnings.push_back(TEXT) and warn_on_stderr(TEXT), printed after
  "**WARNING: "; a buffer filled by snprintf before it is handed over counts
  as that snprintf's format;
  any string literal that starts with "**" and two capital letters (a report
  line that is a message, such as "**VALIDATION FAILED: ...").
A text that holds an escape character is terminal control (the progress
line), not a message. A message of several lines is matched line by line; a line with fewer than
three characters of its own (all wildcards, such as " %s") is skipped. Each
line must occur within one line of the DIAGNOSTICS section, blanks collapsed.

Exit statuses are the integer literals in exit(...) and _exit(...) calls, in
the return statements of the functions that end the process (main,
run_benchmark, usage_error), in assignments to an exit_status, and in
integer constants whose names mention exit or status. Each must be the tag
of an entry of EXIT STATUS.
"""
import re
import sys
from pathlib import Path

PROGRAMS = {
    "quorvex": ["harness", "support", "record", "workloads"],
    "quorvex-compare": ["compare"],
}
WILD = "\0"  # stands for any text in a collected message

STRING = r'"(?:[^"\\\n]|\\.)*"'


def strip_comments(code):
    # Comments go, string and character literals stay as they are.
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|' + STRING + r"|'(?:[^'\\\n]|\\.)*'", re.S)
    return pattern.sub(lambda m: "" if m.group(0).startswith("/") else m.group(0), code)


def unescape(literal):
    def one(m):
        if m.group(1):
            return chr(int(m.group(1), 8))
        return {"n": "\n", "t": "\t"}.get(m.group(2), m.group(2))
    return re.sub(r'\\(?:([0-7]{1,3})|(.))', one, literal[1:-1])


def argument_list(code, open_at):
    """The top-level arguments of the call whose '(' is at open_at, as text."""
    depth, start, args = 0, open_at + 1, []
    token = re.compile(STRING + r"|'(?:[^'\\\n]|\\.)*'|[()\[\]{},]")
    for m in token.finditer(code, open_at):
        t = m.group(0)
        if t in "([{":
            depth += 1
        elif t in ")]}":
            depth -= 1
            if depth == 0:
                args.append(code[start:m.start()])
                return args
        elif t == "," and depth == 1:
            args.append(code[start:m.start()])
            start = m.end()
    return args


def expression_text(expression):
    """String literals kept, everything else between them a wildcard."""
    parts, last = [], 0
    for m in re.finditer(STRING, expression):
        between = expression[last:m.start()].strip()
        if between and between != "+":
            parts.append(WILD)
        parts.append(unescape(m.group(0)))
        last = m.end()
    rest = expression[last:].strip()
    if rest and rest != "+" or not parts:
        parts.append(WILD)
    return "".join(parts)


def format_text(expression):
    """A printf format: its conversions become wildcards, %% a percent sign."""
    text = expression_text(expression)
    text = re.sub(r"%(?:%|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfFgGaAcsp])",
                  lambda m: "%" if m.group(0) == "%%" else WILD, text)
    return text


def collect_messages(program, source):
    messages = []  # (text, where)
    for directory in PROGRAMS[program]:
        for path in sorted((source / directory).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            code = strip_comments(path.read_text(errors="replace"))
            where = lambda at: f"{path.relative_to(source)}:{code.count(chr(10), 0, at) + 1}"
            buffers = {}
            calls = re.compile(r"\b(console_message|console_error|fatal_error|fprintf|fputs|write|snprintf|usage_error|warn_on_stderr|"
                               r"push_back)\s*\(|\berror\s*=(?!=)|" + STRING + r"|'(?:[^'\\\n]|\\.)*'")
            for m in calls.finditer(code):
                token = m.group(0)
                if token.startswith("'"):
                    continue
                if token.startswith('"'):
                    text = unescape(token)
                    if re.match(r"\*\*(?:[A-Z]{2}|Error|Run )", text):
                        messages.append((format_text(token), where(m.start())))
                    continue
                if token.startswith("error"):
                    if program == "quorvex-compare":
                        end = code.index(";", m.end())
                        messages.append((expression_text(code[m.end():end]), where(m.start())))
                    continue
                name = m.group(1)
                args = argument_list(code, m.end() - 1)
                if not args:
                    continue
                if name in ("console_message", "console_error", "fatal_error"):
                    messages.append((format_text(args[0]), where(m.start())))
                elif name == "fprintf" and len(args) > 1 and args[0].strip() in ("stderr", "stdout"):
                    messages.append((format_text(args[1]), where(m.start())))
                elif name == "fputs" and len(args) > 1 and args[1].strip() == "stderr":
                    messages.append((expression_text(args[0]), where(m.start())))
                elif name == "write" and len(args) > 1 and re.search(STRING, args[1]):
                    messages.append((expression_text(args[1]), where(m.start())))
                elif name == "snprintf" and len(args) > 2:
                    buffers[args[0].strip()] = format_text(args[2])
                elif name == "usage_error":
                    messages.append((expression_text(args[0]), where(m.start())))
                elif name in ("warn_on_stderr", "push_back"):
                    if name == "push_back" and not re.search(r"\bwarnings\s*\.\s*push_back\s*\($",
                                                             code[max(0, m.start() - 40):m.end()]):
                        continue
                    argument = args[0].strip()
                    text = buffers.get(argument) if re.fullmatch(r"\w+", argument) else None
                    if text is None:
                        text = expression_text(argument)
                    messages.append(("**WARNING: " + text, where(m.start())))
            # Functions that only form a warning's text (name ending in
            # _warning, returning it) for the caller to print and keep.
            for function in re.finditer(r"\bstd::string\s+\w*_warning\s*\([^)]*\)\s*\{(.*?)\n\}", code, re.S):
                for call in re.finditer(r"\bsnprintf\s*\(", function.group(1)):
                    args = argument_list(function.group(1), call.end() - 1)
                    if len(args) > 2:
                        messages.append(("**WARNING: " + format_text(args[2]), where(function.start())))
    return messages


def collect_statuses(program, source):
    statuses = {}  # status -> where
    enders = ("main", "run_benchmark", "usage_error")
    for directory in PROGRAMS[program]:
        for path in sorted((source / directory).rglob("*.cpp")):
            code = strip_comments(path.read_text(errors="replace"))
            where = lambda at: f"{path.relative_to(source)}:{code.count(chr(10), 0, at) + 1}"
            found = []
            for m in re.finditer(r"\b_?[eE]xit\s*\(\s*(\d+)\s*\)", code):
                found.append((m.group(1), m.start()))
            for m in re.finditer(r"\b\w*exit_status\s*=(?!=)([^;]*);", code):
                found += [(n, m.start()) for n in re.findall(r"\b\d+\b", m.group(1))]
            for m in re.finditer(r"\bconst(?:expr)?\s+int\s+(\w*(?:exit|status)\w*)\s*=\s*(\d+)\s*;",
                                 code, re.I):
                found.append((m.group(2), m.start()))
            for m in re.finditer(r"\bint\s+(\w+)\s*\([^;{)]*\)\s*\{", code):
                if m.group(1) not in enders:
                    continue
                depth, i = 0, m.end() - 1
                while i < len(code):
                    depth += {"{": 1, "}": -1}.get(code[i], 0)
                    if depth == 0:
                        break
                    i += 1
                for r in re.finditer(r"\breturn\b([^;]*);", code[m.end():i]):
                    found += [(n, m.end() + r.start()) for n in re.findall(r"\b\d+\b", r.group(1))]
            for status, at in found:
                statuses.setdefault(int(status), where(at))
    return statuses


def section(page_lines, title):
    """The lines of a section, from its heading to the next heading."""
    out, inside = [], False
    for line in page_lines:
        if line and not line[0].isspace():
            inside = line.strip() == title
            continue
        if inside:
            out.append(line)
    return out


def normalise(text):
    text = text.replace("\u2212", "-").replace("\u2010", "-")
    text = text.replace("\u2018", "'").replace("\u2019", "'")
    text = text.replace("\u201c", '"').replace("\u201d", '"')
    return " ".join(text.split())


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in PROGRAMS:
        sys.exit(__doc__)
    program, source, rendered = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
    page = rendered.read_text(errors="replace").splitlines()
    failures = 0

    diagnostics = [normalise(line) for line in section(page, "DIAGNOSTICS")]
    messages = {}
    for text, where in collect_messages(program, source):
        messages.setdefault(text, where)
    checked = 0
    for text, where in messages.items():
        if "\033" in text:
            continue  # terminal control: the progress line, not a message
        for line in text.split("\n"):
            if len(normalise(line.replace(WILD, ""))) < 3:
                continue
            checked += 1
            pattern = ".*?".join(re.escape(normalise(piece)) for piece in line.split(WILD))
            if not any(re.search(pattern, entry) for entry in diagnostics):
                shown = normalise(line.replace(WILD, "..."))
                print(f"FAIL: DIAGNOSTICS of {program}.1 lacks the message \"{shown}\" ({where})")
                failures += 1

    entries = section(page, "EXIT STATUS")
    tags = {int(m.group(1)) for line in entries for m in [re.match(r"\s+(\d+)(\s|$)", line)] if m}
    statuses = collect_statuses(program, source)
    for status, where in sorted(statuses.items()):
        if status not in tags:
            print(f"FAIL: EXIT STATUS of {program}.1 lacks status {status} ({where})")
            failures += 1

    if checked < 3 or not statuses:
        print(f"FAIL: found only {checked} messages and {len(statuses)} exit statuses in the source")
        failures += 1
    if failures:
        sys.exit(1)
    print(f"ok: {program}.1 documents all {checked} message lines and exit statuses "
          f"{', '.join(map(str, sorted(statuses)))}")


if __name__ == "__main__":
    main()
