#!/usr/bin/env python3
"""Fails on clang-tidy findings that the committed baseline does not know.

The profile is the root .clang-tidy. Every file of the build's
compile_commands.json under ROOT is checked, with the headers of ROOT it
includes; a finding is its file (relative to ROOT), its check and its
message, so moving code inside a file does not make it new. The baseline
(tools/checks/tidy_baseline.txt) holds how many of each the tree had when it
was written. A finding fails when its file has more of it than the baseline
says: new code must be clean, old code is not swept on the way. A file that
clang cannot read fails too.

    python3 tools/checks/tidy.py [--build DIR] [--baseline FILE] [-j N] [--update] [ROOT]

DIR (default ROOT/build) holds compile_commands.json; the build must have run,
since some headers are generated. --update writes the baseline from the
tree's findings (after fixing findings, to lower it; after adding one that
is really meant, with its reason in the commit). Fewer findings than the
baseline only give a note.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
FINDING = re.compile(r'^(.+?):(\d+):(\d+): (warning|error): (.*?) \[([\w.,-]+)\]$')
# locations inside a message (a check naming another place) would make an
# unchanged finding new when code above it moves
PLACE = re.compile(r'(?:[\w./-]+)?:\d+(?::\d+)?')


def clang_tidy():
    for name in (os.environ.get('CLANG_TIDY'), 'clang-tidy-14', 'clang-tidy'):
        if name and shutil.which(name):
            return shutil.which(name)
    sys.exit('tidy: no clang-tidy found (set CLANG_TIDY)')


def translation_units(build, root):
    with open(os.path.join(build, 'compile_commands.json'), encoding='utf-8') as f:
        entries = json.load(f)
    build = os.path.realpath(build)
    files = set()
    for e in entries:
        path = os.path.realpath(os.path.join(e['directory'], e['file']))
        if path.startswith(root + os.sep) and not path.startswith(build + os.sep):
            files.add(path)
    # the largest first, so that the last one to end does not start late
    return sorted(files, key=lambda p: (-os.path.getsize(p), p))


def ere_escape(text):
    return re.sub(r'([.^$*+?()\[\]{}|\\])', r'\\\1', text)


def run_one(tidy, build, root, path):
    """(findings, errors) of one file: findings as (file, line, col, check, message)."""
    # -w: the compiler's warnings are the build's to report; the nesting
    # limit is the one CMake gives clang for the accumulation kernels.
    proc = subprocess.run([tidy, '-p', build, '--quiet', '--extra-arg=-w', '--extra-arg=-fbracket-depth=1024',
                           '--header-filter=^' + ere_escape(root + os.sep), path],
                          capture_output=True, text=True, errors='replace')
    found, errors = [], []
    for line in proc.stdout.splitlines():
        m = FINDING.match(line)
        if not m:
            continue
        file, ln, col, kind, message, check = m.groups()
        file = os.path.realpath(file)
        if kind == 'error' or check.startswith('clang-diagnostic-'):
            errors.append(line)
            continue
        if not file.startswith(root + os.sep) or file.startswith(build + os.sep):
            continue
        found.append((os.path.relpath(file, root), int(ln), int(col), check, PLACE.sub('', message).strip()))
    if proc.returncode != 0 and not errors:
        errors.append('%s: clang-tidy ended with status %d: %s' %
                      (os.path.relpath(path, root), proc.returncode, proc.stderr.strip()[-500:]))
    return found, errors


def read_baseline(path):
    base = collections.Counter()
    if not os.path.exists(path):
        return base
    with open(path, encoding='utf-8') as f:
        for line in f:
            if not line.strip() or line.startswith('#'):
                continue
            count, file, check, message = line.rstrip('\n').split('\t', 3)
            base[(file, check, message)] = int(count)
    return base


def write_baseline(path, counts):
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write('# count\tfile\tcheck\tmessage: clang-tidy findings the tree had when this was\n'
                '# written (python3 tools/checks/tidy.py --update); new ones fail the check.\n')
        for (file, check, message), n in sorted(counts.items()):
            f.write('%d\t%s\t%s\t%s\n' % (n, file, check, message))
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('root', nargs='?', default=ROOT)
    ap.add_argument('--build')
    ap.add_argument('--baseline')
    ap.add_argument('-j', type=int, default=os.cpu_count() or 1)
    ap.add_argument('--update', action='store_true')
    args = ap.parse_args()
    root = os.path.realpath(args.root)
    build = os.path.realpath(args.build or os.path.join(root, 'build'))
    baseline = args.baseline or os.path.join(root, 'tools', 'checks', 'tidy_baseline.txt')
    tidy = clang_tidy()

    units = translation_units(build, root)
    if not units:
        sys.exit('tidy: no files of %s in %s/compile_commands.json' % (root, build))
    findings, errors = set(), []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        for found, errs in pool.map(lambda p: run_one(tidy, build, root, p), units):
            findings.update(found)  # a header's finding once, whichever files include it
            errors += errs
    for e in errors:
        print(e)
    if errors:
        print('tidy: clang-tidy could not read every file (see above)')
        return 1

    counts = collections.Counter((f, c, m) for f, _, _, c, m in findings)
    if args.update:
        write_baseline(baseline, counts)
        print('tidy: %d findings written to %s' % (sum(counts.values()), os.path.relpath(baseline, root)))
        return 0
    base = read_baseline(baseline)
    new = []
    for key, n in counts.items():
        if n > base.get(key, 0):
            places = sorted(x for x in findings if (x[0], x[3], x[4]) == key)
            new.append((key, n - base.get(key, 0), places))
    for (file, check, message), extra, places in sorted(new):
        where = ', '.join('%d:%d' % (p[1], p[2]) for p in places)
        more = '' if extra == len(places) else ' (%d more than the baseline; one of these)' % extra
        print('%s: %s [%s] at %s%s' % (file, message, check, where, more))
    fewer = sum(max(0, n - counts.get(k, 0)) for k, n in base.items())
    if fewer:
        print('tidy: %d baseline findings are gone; lower the baseline with --update' % fewer)
    if new:
        print('tidy: %d new findings in %d files checked' % (sum(e for _, e, _ in new), len(units)))
        return 1
    print('tidy: %d files, no new findings' % len(units))
    return 0


if __name__ == '__main__':
    sys.exit(main())
