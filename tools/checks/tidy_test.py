#!/usr/bin/env python3
"""Runs tidy.py with the root .clang-tidy on copies of testdata/checks/tidy:
the baseline's own finding passes; one more of it, a finding in a new file
and one in the header it includes fail, each named; a file clang cannot read
fails; and a baseline written by --update passes the same files. In a
git repository, --changed checks only what differs from the baseline's
commit and what includes it, and every file once the baseline is edited;
--changed --update takes the changed files' findings into the baseline.

    python3 tools/checks/tidy_test.py
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
DATA = os.path.join(SOURCE_ROOT, 'testdata', 'checks', 'tidy')
SCRIPT = os.path.join(HERE, 'tidy.py')


def gate(tmp, units, *extra):
    """Exit status and output of the gate on a tree of the fixtures built
    from units: (file, defines) pairs."""
    tree, build = os.path.join(tmp, 'tree'), os.path.join(tmp, 'build')
    shutil.rmtree(tmp, ignore_errors=True)
    shutil.copytree(DATA, tree)
    shutil.copy(os.path.join(SOURCE_ROOT, '.clang-tidy'), tree)
    os.makedirs(build)
    with open(os.path.join(build, 'compile_commands.json'), 'w', encoding='utf-8') as f:
        json.dump([{'directory': build, 'file': os.path.join(tree, name),
                    'command': 'c++ -std=c++17 %s -c %s' % (' '.join(defines), os.path.join(tree, name))}
                   for name, defines in units], f)
    proc = subprocess.run([sys.executable, SCRIPT, '--build', build, '--baseline', os.path.join(tree, 'baseline.txt'),
                           '-j', '2'] + list(extra) + [tree], capture_output=True, text=True)
    return proc.returncode, proc.stdout + proc.stderr


def changed_runs(tmp):
    """Failures of --changed on a repository of the fixtures."""
    failures = []
    units = [('known.cpp', []), ('planted.cpp', [])]
    tree = os.path.join(tmp, 'tree')
    gate(tmp, units)  # lays the tree out

    def sh(*args):
        subprocess.run(args, cwd=tree, check=True, capture_output=True)
    sh('git', 'init', '-q')
    sh('git', 'add', '-A')
    sh('git', '-c', 'user.name=t', '-c', 'user.email=t@t', 'commit', '-qm', 'fixtures')

    def run(*extra):
        proc = subprocess.run([sys.executable, SCRIPT, '--build', os.path.join(tmp, 'build'), '-j', '2',
                               '--baseline', os.path.join(tree, 'baseline.txt')] + list(extra) + [tree],
                              capture_output=True, text=True)
        return proc.returncode, proc.stdout + proc.stderr

    def want(what, got, status, *lines):
        if got[0] != status or any(line not in got[1] for line in lines):
            failures.append('--changed, %s: status %d, output:\n%s\nexpected status %d with:\n%s' %
                            (what, got[0], got[1], status, '\n'.join(lines)))
    status, out = run('--update')
    if status != 0:
        return ['--update in a repository: status %d, output:\n%s' % (status, out)]
    want('nothing changed', run('--changed'), 0,
         "tidy: 0 of 2 files differ from the baseline's commit or include one that does\n",
         'tidy: 0 files, no new findings\n')
    with open(os.path.join(tree, 'planted.h'), 'a', encoding='utf-8') as f:
        f.write('#define THRICE(x) x * 3\n')
    want('a changed header', run('--changed'), 1,
         "tidy: 1 of 2 files differ from the baseline's commit or include one that does\n",
         'planted.h: macro replacement list should be enclosed in parentheses [bugprone-macro-parentheses]'
         ' at 5:20, 8:21 (1 more than the baseline; one of these)\n',
         'tidy: 1 new findings in 1 files checked\n')
    # the changed files' findings taken into the baseline, the others' kept
    status, out = run('--changed', '--update')
    with open(os.path.join(tree, 'baseline.txt'), encoding='utf-8') as f:
        written = f.read()
    if (status != 0 or '2\tplanted.h\tbugprone-macro-parentheses' not in written
            or '1\tknown.cpp\tmodernize-use-nullptr' not in written):
        failures.append('--changed --update: status %d, output:\n%s\nbaseline:\n%s' % (status, out, written))
    want('after --changed --update', run('--changed'), 0, 'tidy: 1 files, no new findings\n')
    subprocess.run(['git', 'checkout', '-q', 'planted.h'], cwd=tree, check=True)
    subprocess.run([sys.executable, SCRIPT, '--build', os.path.join(tmp, 'build'), '-j', '2', '--update',
                    '--baseline', os.path.join(tree, 'baseline.txt'), tree], capture_output=True, check=True)
    path = os.path.join(tree, 'baseline.txt')
    with open(path, encoding='utf-8') as f:
        kept = [line for line in f if 'known.cpp' not in line]
    with open(path, 'w', encoding='utf-8') as f:
        f.writelines(kept)
    want('a baseline edited by hand', run('--changed'), 1,
         'tidy: every file is checked: the baseline was edited since it was written\n',
         'known.cpp: use nullptr [modernize-use-nullptr] at 7:12\n')
    return failures


def main():
    failures = []

    def expect(what, got, status, output):
        if got != (status, output):
            failures.append('%s: status %d, output:\n%s\nexpected status %d, output:\n%s' %
                            (what, got[0], got[1], status, output))

    with tempfile.TemporaryDirectory() as top:
        tmp = os.path.join(top, 'run')
        expect('the baseline\'s finding', gate(tmp, [('known.cpp', [])]), 0, 'tidy: 1 files, no new findings\n')
        planted = [('known.cpp', ['-DPLANT_SECOND']), ('planted.cpp', [])]
        expect('planted findings', gate(tmp, planted), 1,
               'known.cpp: use nullptr [modernize-use-nullptr] at 7:12, 13:12'
               ' (1 more than the baseline; one of these)\n'
               'planted.cpp: result of integer division used in a floating point context;'
               ' possible loss of precision [bugprone-integer-division] at 6:12\n'
               'planted.h: macro replacement list should be enclosed in parentheses'
               ' [bugprone-macro-parentheses] at 5:20\n'
               'tidy: 3 new findings in 2 files checked\n')
        status, out = gate(tmp, [('known.cpp', ['-DPLANT_BROKEN'])])
        if status != 1 or 'tidy: clang-tidy could not read every file' not in out or 'known.cpp' not in out:
            failures.append('a file clang cannot read: status %d, output:\n%s' % (status, out))
        status, out = gate(tmp, planted, '--update')
        baseline = open(os.path.join(tmp, 'tree', 'baseline.txt'), encoding='utf-8').read()
        if status != 0 or '2\tknown.cpp\tmodernize-use-nullptr\tuse nullptr\n' not in baseline:
            failures.append('--update: status %d, output:\n%s\nbaseline:\n%s' % (status, out, baseline))
        else:
            kept = os.path.join(top, 'baseline.txt')
            shutil.copy(os.path.join(tmp, 'tree', 'baseline.txt'), kept)
            status, out = gate(tmp, planted, '--baseline', kept)
            if status != 0:
                failures.append('the updated baseline: status %d, output:\n%s' % (status, out))
        failures += changed_runs(os.path.join(top, 'changed'))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
