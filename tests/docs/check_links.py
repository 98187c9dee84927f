#!/usr/bin/env python3
"""Every relative link of the given Markdown files leads to a file that
exists and, when it names an #anchor, to a heading of that file (or of the
same file) with that anchor. Links to other sites are not followed.

Anchors are made from headings as the usual Markdown hosts make them: lower
case, every character but letters, digits, blanks, `-` and `_` dropped,
blanks turned into `-`; a repeated anchor gets `-1`, `-2`, ... in turn.

usage: check_links.py FILE.md...   (prints each broken link; status 1 if any)
"""
import os
import re
import sys

LINK = re.compile(r'(?<!!)\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')


def prose_lines(text):
    """The file's lines outside fenced blocks: each as written and with its
    code spans blanked out (a link in a code span is no link)."""
    inside = False
    for number, line in enumerate(text.split('\n'), 1):
        if line.startswith('```'):
            inside = not inside
            continue
        if not inside:
            yield number, line, re.sub(r'`[^`]*`', lambda m: ' ' * len(m.group(0)), line)


def anchors(path, cache={}):
    if path not in cache:
        found, seen = set(), {}
        with open(path, encoding='utf-8') as f:
            for _, line, _ in prose_lines(f.read()):
                heading = re.match(r'^#{1,6}\s+(.*?)\s*#*\s*$', line)
                if not heading:
                    continue
                text = heading.group(1)
                slug = re.sub(r'[^\w\- ]', '', text.lower()).replace(' ', '-')
                count = seen.get(slug, 0)
                seen[slug] = count + 1
                found.add(slug if count == 0 else f'{slug}-{count}')
        cache[path] = found
    return cache[path]


def broken_links(path):
    with open(path, encoding='utf-8') as f:
        text = f.read()
    for number, line, blanked in prose_lines(text):
        # The blanked line finds the links; the line as written gives their
        # targets, at the same places (a target may hold a code span's `).
        for match in LINK.finditer(blanked):
            target = line[match.start(1):match.end(1)]
            if re.match(r'^[a-z][a-z0-9+.-]*:', target):
                continue
            file_part, _, anchor = target.partition('#')
            goal = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(goal):
                yield f'{path}:{number}: {target}: {file_part} does not exist'
                continue
            if anchor:
                if not goal.endswith('.md'):
                    yield f'{path}:{number}: {target}: an anchor into a file that is not Markdown'
                elif anchor not in anchors(goal):
                    yield f'{path}:{number}: {target}: {os.path.basename(goal)} has no heading #{anchor}'


def main():
    problems = [problem for path in sys.argv[1:] for problem in broken_links(path)]
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print(f'ok: every relative link and anchor of {len(sys.argv) - 1} files resolves')


if __name__ == '__main__':
    main()
