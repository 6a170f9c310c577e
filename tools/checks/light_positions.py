#!/usr/bin/env python3
"""Fails on a light placed outside the GL set-up's one function for it.

The GL turns a light's position by the modelview matrix current when it is
set, so a light placed under a view left from an earlier frame follows that
view. Every light position is set by light0_in_eye in
velmol/render/glsetup.cpp, which places it in eye coordinates whatever matrix
is current; a glLightfv or glLightiv with GL_POSITION anywhere else in the
product's sources (tests aside) is a fault.

    python3 tools/checks/light_positions.py [source-root]

Prints one line per place found, "<file>:<line>: a light placed outside
light0_in_eye", and exits 1 when there is any.
"""
import os
import re
import sys

from raw_reads import blank_comments_and_strings, product_sources

HERE = os.path.dirname(os.path.abspath(__file__))
PRODUCT = ('util', 'logsift', 'geomrelax', 'velpoint', 'quickdeck', 'velsubmit', 'velmol', 'bench')
HOME = os.path.join('velmol', 'render', 'glsetup.cpp')
SET = re.compile(r'\bglLight[if]v?\s*\(\s*[^,()]+,\s*GL_POSITION\b')
OWNER = re.compile(r'\bstatic\s+void\s+light0_in_eye\s*\([^)]*\)\s*\{')


def places_in(text, rel):
    code = blank_comments_and_strings(text)
    skip = None
    if rel == HOME:
        m = OWNER.search(code)
        if m:
            end = code.find('\n}', m.end())
            skip = (m.start(), len(code) if end < 0 else end)
    found = []
    for m in SET.finditer(code):
        if skip and skip[0] <= m.start() < skip[1]:
            continue
        found.append(code.count('\n', 0, m.start()) + 1)
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', '..'))
    bad = []
    for rel, text in product_sources(root, PRODUCT):
        for lineno in places_in(text, rel):
            bad.append('%s:%d: a light placed outside light0_in_eye' % (rel, lineno))
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
