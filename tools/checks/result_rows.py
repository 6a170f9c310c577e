#!/usr/bin/env python3
"""Fails when a result window's row is not where the viewer reads it.

Each result window's file under velmol/viewer/ defines its row function,
"result_window <name>()", and velmol/viewer/result_windows.h lists every
one in result_window_rows, which the table is made from. A row function no
list names is a window that never reaches the menu or the toolbar; a name
listed twice is a window twice over; a row written in result_table.cpp
(a function, or a menu path "/Window/...") is a row away from its window.

    python3 tools/checks/result_rows.py [source-root]

Prints one line per fault, "<file>:<line>: <what>", and exits 1 when there
is any.
"""
import os
import re
import sys

VIEWER = 'velmol/viewer'
HEADER = VIEWER + '/result_windows.h'
TABLE = VIEWER + '/result_table.cpp'
ROW_DEF = re.compile(r'^result_window\s+(\w+)\s*\(\s*\)\s*(?:\{|$)', re.M)
LIST = re.compile(r'result_window_rows\s*\[\s*\]\s*\)\s*\(\s*\)\s*=\s*\{([^}]*)\}', re.S)
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)


def line_of(text, pos):
    return text.count('\n', 0, pos) + 1


def blank_comments(text):
    # keeps the line numbers
    return COMMENT.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)


def main(root):
    faults = []
    header_path = os.path.join(root, HEADER)
    try:
        header = blank_comments(open(header_path, encoding='utf-8').read())
    except OSError:
        print(HEADER + ':1: cannot be read')
        return 1
    m = LIST.search(header)
    if not m:
        print(HEADER + ':1: no result_window_rows list')
        return 1
    listed = {}
    for name_m in re.finditer(r'\w+', m.group(1)):
        name = name_m.group(0)
        at = line_of(header, m.start(1) + name_m.start())
        if name in listed:
            faults.append('%s:%d: row %s listed twice' % (HEADER, at, name))
        listed.setdefault(name, at)
    defined = {}
    viewer = os.path.join(root, VIEWER)
    for f in sorted(os.listdir(viewer)):
        if not f.endswith('.cpp'):
            continue
        rel = VIEWER + '/' + f
        text = blank_comments(open(os.path.join(viewer, f), encoding='utf-8').read())
        for d in ROW_DEF.finditer(text):
            at = line_of(text, d.start())
            if rel == TABLE:
                faults.append('%s:%d: row %s written in the table\'s own file' % (rel, at, d.group(1)))
            elif d.group(1) not in listed:
                faults.append('%s:%d: row %s is not in result_window_rows' % (rel, at, d.group(1)))
            defined.setdefault(d.group(1), (rel, at))
        if rel == TABLE:
            for p in re.finditer(r'"/Window/', text):
                faults.append('%s:%d: a menu path of a row in the table\'s own file' % (rel, line_of(text, p.start())))
    for name, at in sorted(listed.items(), key=lambda x: x[1]):
        if name not in defined:
            faults.append('%s:%d: row %s listed but no window file defines it' % (HEADER, at, name))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')))
