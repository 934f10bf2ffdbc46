#!/usr/bin/env python3
"""Every relative link of the Markdown files named resolves.

    check-links.py ROOT FILE.md...

A link [text](target) or ![alt](target) outside code (fenced blocks and
`spans`) whose target is not a URL must name a file or folder that exists,
relative to the file that links; a #fragment must be the anchor of a heading
of the Markdown file it points into, as the repository's web view makes it
(lower case, punctuation dropped, blanks to hyphens, -1, -2 ... for repeats).
Each broken link is printed as FILE:LINE: target (reason); exit status 1 when
there is one.
"""
import os
import re
import sys

LINK = re.compile(r'!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')
HEADING = re.compile(r'^(#{1,6})\s+(.*?)\s*#*\s*$')


def prose_lines(path):
    """(line number, text) of the lines outside fenced code, spans removed."""
    fenced = False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith('```'):
                fenced = not fenced
                continue
            if not fenced:
                yield number, re.sub(r'`[^`]*`', '', line)


def slug(heading):
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', heading)  # links keep their text
    text = text.replace('`', '').strip().lower()
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path, cache={}):
    if path not in cache:
        seen = {}
        found = set()
        fenced = False
        with open(path, encoding='utf-8') as f:
            for line in f:
                if line.lstrip().startswith('```'):
                    fenced = not fenced
                    continue
                match = None if fenced else HEADING.match(line)
                if match:
                    base = slug(match.group(2))
                    count = seen.get(base, 0)
                    seen[base] = count + 1
                    found.add(base if count == 0 else f'{base}-{count}')
        cache[path] = found
    return cache[path]


def problems(path):
    folder = os.path.dirname(path)
    for number, line in prose_lines(path):
        for target in LINK.findall(line):
            if re.match(r'^[a-z][a-z0-9+.-]*:', target, re.I):  # https:, mailto:
                continue
            file_part, _, fragment = target.partition('#')
            linked = os.path.normpath(os.path.join(folder, file_part)) if file_part else path
            if not os.path.exists(linked):
                yield number, target, 'no such file'
            elif fragment and linked.endswith('.md') and fragment not in anchors(linked):
                yield number, target, f'no heading #{fragment} in {os.path.basename(linked)}'


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().split('\n\n')[1], file=sys.stderr)
        return 2
    root = argv[1]
    broken = 0
    for name in argv[2:]:
        path = os.path.join(root, name)
        for number, target, reason in problems(path):
            print(f'{name}:{number}: {target} ({reason})')
            broken += 1
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
