#!/usr/bin/env python3
"""Runs object_keys.py rewrite on a copy of testdata/checks/object_keys/before
and compares every file with .../after; a second run must change nothing, and
the counter must count every call before (those nested in another call's
arguments too) and what was left (a key written as two literals side by
side, and a file of a library that does not link the widgets' one).

    python3 tools/checks/object_keys_test.py
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', '..', 'testdata', 'checks', 'object_keys')
SCRIPT = os.path.join(HERE, 'object_keys.py')


def run(*args):
    env = dict(os.environ, CLANG_FORMAT='/bin/true')  # the fixtures are as the script writes them
    return subprocess.run([sys.executable, SCRIPT] + list(args), capture_output=True, text=True, env=env,
                          check=True).stdout


def tree(root):
    out = []
    for d, _, names in os.walk(root):
        out += [os.path.relpath(os.path.join(d, n), root) for n in names if n != '.clang-format']
    return sorted(out)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, 'tree')
        shutil.copytree(os.path.join(DATA, 'before'), root)
        # the calls nested in another call's arguments counted too
        count = run('count', root).strip()
        if count != 'bare-string keys: 11 calls, 9 keys':
            failures.append('count before the rewrite: ' + count)
        first = run('rewrite', root).split()
        if sorted(first) != ['velmol/core/gtk/object_keys.h', 'velmol/viewer/w.cpp']:
            failures.append('first run rewrote %s' % first)
        want = os.path.join(DATA, 'after')
        if tree(root) != tree(want):
            failures.append('files: %s, expected %s' % (tree(root), tree(want)))
        for rel in tree(want):
            if os.path.exists(os.path.join(root, rel)) and \
                    not filecmp.cmp(os.path.join(root, rel), os.path.join(want, rel), shallow=False):
                failures.append('%s differs from the expected rewrite' % rel)
        second = run('rewrite', root)
        if second:
            failures.append('second run rewrote %s' % second.split())
        count = run('count', root).strip()
        if count != 'bare-string keys: 2 calls, 2 keys':
            failures.append('count after the rewrite: ' + count)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
