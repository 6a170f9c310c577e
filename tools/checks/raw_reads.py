#!/usr/bin/env python3
"""Fails on a file opened in product code outside util's reading route.

Every file a program reads goes through read_file_open and its friends in
util/atomic_file.h (the rule for shared directories and for what is no
regular file); every file written through write_file_atomic or
append_file_open. So a call of fopen, open, openat, freopen or popen, or a
std::ifstream or std::fstream, in the product's sources (tests and fuzz
harnesses aside) is a fault unless raw_reads_allowed.txt names it, with the
reason, as "<file>|<text of the line>|<why>" (the text "*" for the whole
file).

    python3 tools/checks/raw_reads.py [source-root]

Prints one line per call found, "<file>:<line>: <call> outside the reading
route", and exits 1 when there is any.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PRODUCT = ('util', 'logsift', 'geomrelax', 'velpoint', 'quickdeck', 'velsubmit', 'velmol')
SKIP_DIRS = {'tests', 'fuzz'}
CALL = re.compile(r'(?<![\w.])(?:::\s*)?(?:std\s*::\s*)?(fopen|open|openat|freopen|popen)\s*\(')
STREAM = re.compile(r'(?<![\w])(?:std\s*::\s*)?(ifstream|fstream)\b')
# a word before the name makes it a declaration (file_open_guard open(b)),
# except these, after which it is a call
CALL_AFTER = {'return', 'else', 'do', 'case'}


def blank_comments_and_strings(text):
    """The text with comments, strings and character literals blanked (line
    ends kept, so line numbers stay)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(c + ' ' * (j - i - 2) + c if j - i >= 2 else c)
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def load_allowed(path):
    allowed = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line.strip() or line.startswith('#'):
                continue
            # the text may hold bars itself; the reason does not
            parts = line.split('|')
            if len(parts) < 3 or not parts[-1].strip():
                sys.exit('%s: "%s" is not <file>|<text>|<why>' % (path, line))
            allowed.append((parts[0].strip(), '|'.join(parts[1:-1]).strip()))
    return allowed


def calls_in(text):
    """(line number, call) of each open found in code."""
    code = blank_comments_and_strings(text)
    # preprocessor lines (#include <fstream>) are no calls
    code = re.sub(r'(?m)^[ \t]*#.*$', lambda m: ' ' * len(m.group(0)), code)
    found = []
    for m in CALL.finditer(code):
        before = code[:m.start()].rstrip()
        word = re.search(r'(\w+)$', before)
        if word and word.group(1) not in CALL_AFTER:
            continue  # a declaration of something named open
        if before.endswith('->'):
            continue  # a member
        found.append((code.count('\n', 0, m.start()) + 1, m.group(1)))
    for m in STREAM.finditer(code):
        found.append((code.count('\n', 0, m.start()) + 1, 'std::' + m.group(1)))
    return sorted(found)


def product_sources(root, tops):
    """(path from root, text) of each C and C++ source of the product under
    the tops, in a fixed order, tests and fuzz harnesses left out."""
    for top in tops:
        for d, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(x for x in dirs if x not in SKIP_DIRS)
            for name in sorted(files):
                if not name.endswith(('.cpp', '.h', '.c', '.cc')):
                    continue
                path = os.path.join(d, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    yield os.path.relpath(path, root), f.read()


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', '..'))
    allowed = load_allowed(os.path.join(HERE, 'raw_reads_allowed.txt'))
    bad = []
    for rel, text in product_sources(root, PRODUCT):
        lines = text.split('\n')
        for lineno, call in calls_in(text):
            line = lines[lineno - 1]
            if any(rel == a and (t == '*' or t in line) for a, t in allowed):
                continue
            bad.append('%s:%d: %s outside the reading route' % (rel, lineno, call))
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
