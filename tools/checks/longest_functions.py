#!/usr/bin/env python3
"""Lists the longest function bodies (lines from the opening to the closing
brace) of the sources of a git tree laid out by the root .clang-format, where
a function's braces stand alone at column 0. Tests and generated code are
left out.

    python3 tools/checks/longest_functions.py [tree] [count]
"""
import os, re, subprocess, sys
root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
files = subprocess.check_output(['git', '-C', root, 'ls-files', '*.cpp', '*.c', '*.h']).decode().split()
out = []
for f in files:
    if '/generated/' in f or '/tests/' in f:
        continue
    lines = open(os.path.join(root, f), errors='replace').read().split('\n')
    i = 0
    while i < len(lines):
        if lines[i] == '{' and i > 0:
            j = i
            sig = lines[i - 1].strip()
            k = i - 1
            while k > 0 and '(' not in sig:
                k -= 1; sig = lines[k].strip() + ' ' + sig
            while k > 0 and not re.match(r'^[A-Za-z_~].*\(', lines[k]) and lines[k-1].strip():
                k -= 1
            sigline = lines[k].strip()
            while j < len(lines) and lines[j] != '}':
                j += 1
            out.append((j - i + 1, f, sigline[:90]))
            i = j
        i += 1
out.sort(reverse=True)
n = int(sys.argv[2]) if len(sys.argv) > 2 else 10
for l, f, s in out[:n]:
    print(f'{l:5d} {f}: {s}')
