#!/usr/bin/env python3
"""Fails on a source unit longer than 1,000 lines or a function longer than
150, outside the list of known ones that are still to be split.

A unit is a source file of the tree (tests, fuzz harnesses' seeds,
generated code and fixtures are not units of the product); a function is a
body whose braces stand alone at column 0, as the root .clang-format lays
out every function outside a class (lambdas and member functions written in
their class count towards the function or unit around them). The list,
tools/checks/unit_sizes_known.txt, names each known one with the most lines
it may have and why it is still that long: it may shrink, never grow, and an
entry that is no longer needed (split, or under the limit) fails too, so
that the list only ever gets shorter.

    python3 tools/checks/unit_sizes.py [--known FILE] [--max-unit N]
                                       [--max-function N] [ROOT]
"""
import argparse
import os
import re
import subprocess
import sys

SOURCE_EXT = ('.h', '.hpp', '.c', '.cc', '.cpp')
SKIP_PARTS = ('tests', 'generated', 'testdata', '.git')
ATTRIBUTE = re.compile(r'__attribute__\s*\(\(.*?\)\)')
NAME = re.compile(r'([A-Za-z_~][A-Za-z0-9_:~]*(?:operator\s*\S+?)?)\s*\(')


def source_files(root):
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files', '--cached', '--others', '--exclude-standard'],
                             check=True, capture_output=True, text=True).stdout.split('\n')
        # a tree that is not a checkout of its own (a fixture inside this one)
        top = subprocess.run(['git', '-C', root, 'rev-parse', '--show-prefix'], check=True,
                             capture_output=True, text=True).stdout.strip()
        files = [f for f in out if f] if not top else None
    except (OSError, subprocess.CalledProcessError):
        files = None
    if files is None:
        files = []
        for d, subdirs, names in os.walk(root):
            subdirs[:] = sorted(s for s in subdirs if s != '.git')
            for n in sorted(names):
                files.append(os.path.relpath(os.path.join(d, n), root))
    for f in sorted(files):
        parts = f.split('/')
        if not f.endswith(SOURCE_EXT) or any(p in SKIP_PARTS for p in parts[:-1]):
            continue
        if parts[0].startswith('build'):
            continue
        yield f


def function_name(lines, brace):
    """The name of the function whose body opens at lines[brace]."""
    k = brace - 1
    sig = lines[k].strip()
    while k > 0 and '(' not in sig:
        k -= 1
        sig = lines[k].strip() + ' ' + sig
    while k > 0 and lines[k - 1].strip() and not lines[k - 1].strip().endswith((';', '}', '{')) \
            and not lines[k - 1].lstrip().startswith(('//', '#')):
        k -= 1
        sig = lines[k].strip() + ' ' + sig
    m = NAME.search(ATTRIBUTE.sub('', sig))
    return m.group(1) if m else sig[:60]


def measure(root):
    """(kind, name, lines) of every unit and function of the tree."""
    found = []
    for rel in source_files(root):
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            lines = f.read().split('\n')
        if lines and lines[-1] == '':
            lines.pop()
        found.append(('unit', rel, len(lines)))
        seen = {}
        i = 1
        while i < len(lines):
            if lines[i] == '{':
                j = i
                while j < len(lines) and lines[j] != '}':
                    j += 1
                name = function_name(lines, i)
                # overloads and specialisations of one name: the longest counts
                key = rel + ':' + name
                seen[key] = max(seen.get(key, 0), j - i + 1)
                i = j
            i += 1
        found.extend(('function', k, n) for k, n in seen.items())
    return found


def read_known(path):
    known = {}
    if not os.path.exists(path):
        return known
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line.strip() or line.startswith('#'):
                continue
            fields = line.split('\t')
            if len(fields) < 4 or fields[0] not in ('unit', 'function') or not fields[2].isdigit():
                raise SystemExit('%s:%d: want "unit|function<TAB>name<TAB>lines<TAB>why"' % (path, number))
            known[(fields[0], fields[1])] = int(fields[2])
    return known


def problems(root, known, max_unit, max_function):
    out = []
    limits = {'unit': max_unit, 'function': max_function}
    seen = set()
    for kind, name, n in measure(root):
        limit = limits[kind]
        allowed = known.get((kind, name))
        if allowed is not None:
            seen.add((kind, name))
            if n <= limit:
                out.append('%s %s: %d lines, within %d now: take it off the list' % (kind, name, n, limit))
            elif n > allowed:
                out.append('%s %s: %d lines, more than the %d the list allows it (split it)'
                           % (kind, name, n, allowed))
        elif n > limit:
            out.append('%s %s: %d lines, more than %d (split it by concern)' % (kind, name, n, limit))
    for kind, name in sorted(set(known) - seen):
        out.append('%s %s: on the list but not in the tree: take it off the list' % (kind, name))
    return out


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description='Unit and function lengths against their limits.')
    parser.add_argument('--known', default=os.path.join(here, 'unit_sizes_known.txt'))
    parser.add_argument('--max-unit', type=int, default=1000)
    parser.add_argument('--max-function', type=int, default=150)
    parser.add_argument('root', nargs='?', default=os.path.normpath(os.path.join(here, '..', '..')))
    args = parser.parse_args()
    found = problems(os.path.abspath(args.root), read_known(args.known), args.max_unit, args.max_function)
    for p in found:
        print(p)
    sys.exit(1 if found else 0)
