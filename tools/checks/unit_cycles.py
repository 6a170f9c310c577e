#!/usr/bin/env python3
"""Fails when the units of a source directory depend on each other in a cycle.

A unit is a stem: <name>.h and <name>.cpp together. Unit a depends on unit b
when a file of a includes b's header (by the path below the repository root
or by its bare name), in quotes or in angle brackets: an angle-bracket
include of a project header is wrong, but it still ties the units.

    python3 tools/checks/unit_cycles.py velmol/core
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]([^">]+)[">]', re.M)


def graph(directory):
    units = {}
    for name in sorted(os.listdir(directory)):
        stem, ext = os.path.splitext(name)
        if ext in ('.h', '.cpp'):
            units.setdefault(stem, []).append(os.path.join(directory, name))
    headers = {stem for stem in units
               if os.path.exists(os.path.join(directory, stem + '.h'))}
    edges = {stem: set() for stem in units}
    for stem, files in units.items():
        for path in files:
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for inc in INCLUDE.findall(text):
                base = os.path.basename(inc)
                other, ext = os.path.splitext(base)
                if ext != '.h' or other not in headers or other == stem:
                    continue
                # a path with directories must name this directory
                if '/' in inc and os.path.normpath(os.path.dirname(inc)) != \
                        os.path.normpath(os.path.relpath(directory, ROOT)):
                    continue
                edges[stem].add(other)
    return edges


def cycles(edges):
    """Strongly connected components of more than one unit (Tarjan)."""
    index, low, on, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return out


ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))

if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit('usage: unit_cycles.py DIRECTORY')
    d = sys.argv[1]
    if not os.path.isabs(d):
        d = os.path.join(ROOT, d)
    found = cycles(graph(d))
    for comp in found:
        print('units depending on each other: ' + ' '.join(comp))
    sys.exit(1 if found else 0)
