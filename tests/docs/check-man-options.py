#!/usr/bin/env python3
"""A program's --help and its manual page name the same options.

    check-man-options.py PAGE PROGRAM

Runs PROGRAM --help and reads the OPTIONS section of the page (roff source).
An option of the help is a line that starts with blanks and a dash:
"  --solver KIND   text" or "  -o DIR  text". An option of the page is one
named in a tag line of the OPTIONS section (the line after .TP), several
separated by ", " in one tag. Both give each option with the word of its
value (KIND, DIR; none for a switch). Fails, listing the differences, when
an option is in one and not in the other or its value's word differs.
"""
import re
import subprocess
import sys

OPTION = re.compile(r'^(--?[A-Za-z][\w-]*)(?:[= ](\S+))?$')


def help_options(program):
    text = subprocess.run([program, '--help'], check=True, capture_output=True,
                          text=True).stdout
    options = {}
    for line in text.splitlines():
        match = re.match(r'^ +(-\S+(?: [^ -]\S*)?)(?: {2,}|$)', line)
        if match:
            name, value = OPTION.match(match.group(1)).groups()
            options[name] = value
    return options


def plain(roff):
    text = re.sub(r'\\f[BIRP]', '', roff)
    text = text.replace('\\-', '-').replace('\\ ', ' ').replace('\\&', '')
    return re.sub(r'^\.(?:B|I|BR|IR|RB|RI|BI|IB)\s+', '', text).replace('"', '').strip()


def page_options(page):
    with open(page, encoding='utf-8') as f:
        lines = f.read().splitlines()
    options = {}
    in_options = False
    for number, line in enumerate(lines):
        if line.startswith('.SH'):
            in_options = line.split(None, 1)[1:] == ['OPTIONS']
            continue
        if in_options and line.startswith('.TP') and number + 1 < len(lines):
            for item in re.split(r',\s+(?=-)', plain(lines[number + 1])):
                match = OPTION.match(item.strip())
                if not match:
                    raise SystemExit(f'{page}:{number + 2}: a tag that is not an option: {item!r}')
                options[match.group(1)] = match.group(2)
    return options


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().split('\n\n')[1], file=sys.stderr)
        return 2
    page, program = argv[1], argv[2]
    in_help = help_options(program)
    in_page = page_options(page)
    if not in_help:
        print(f'{program} --help names no option')
        return 1
    differences = []
    for name in sorted(set(in_help) | set(in_page)):
        if name not in in_page:
            differences.append(f'{name}: in --help, not in {page}')
        elif name not in in_help:
            differences.append(f'{name}: in {page}, not in --help')
        elif in_help[name] != in_page[name]:
            differences.append(f'{name}: value {in_help[name]} in --help, {in_page[name]} in the page')
    for difference in differences:
        print(difference)
    return 1 if differences else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
