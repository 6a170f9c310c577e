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

    python3 tools/checks/tidy.py [--build DIR] [--baseline FILE] [-j N] [--update] [--changed] [ROOT]

DIR (default ROOT/build) holds compile_commands.json; the build must have run,
since some headers are generated. --update writes the baseline from the
tree's findings (after fixing findings, to lower it; after adding one that
is really meant, with its reason in the commit), with the commit it was
written at, the profile's checksum and its own. Fewer findings than the
baseline only give a note.

--changed checks only the files that can have findings the baseline does not
know: those that differ from the baseline's commit (committed or not, new
files included) and every file that includes one of them, directly or
through other headers. Every file is checked when the baseline's commit is
not in the repository, when the profile (.clang-tidy) or this script differ
from that commit, or when the baseline's findings are not the ones it was
written with (edited by hand). With --update too, the files --changed
checks get the findings it found and the others keep theirs, and the stamp
moves to the current commit: the same baseline as a run over every file.
"""
import argparse
import collections
import concurrent.futures
import hashlib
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


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def git(root, *args):
    """Output of a git command in ROOT, or None when it fails."""
    try:
        proc = subprocess.run(['git', '-C', root] + list(args), capture_output=True, text=True)
    except OSError:
        return None
    return proc.stdout if proc.returncode == 0 else None


def baseline_stamp(path):
    """(commit, profile checksum, findings checksum as written, findings checksum now)
    of a baseline, or None when it has no stamp."""
    if not os.path.exists(path):
        return None
    stamp, body = None, []
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = re.match(r'^# checked at ([0-9a-f]{40}) profile ([0-9a-f]+) findings ([0-9a-f]+)$', line.rstrip('\n'))
            if m:
                stamp = m.groups()
            elif not line.startswith('#'):
                body.append(line)
    if not stamp:
        return None
    return stamp + (hashlib.sha1(''.join(body).encode()).hexdigest(),)


def file_sha1(path):
    with open(path, 'rb') as f:
        return hashlib.sha1(f.read()).hexdigest()


def changed_units(units, root, baseline):
    """The units that --changed checks, and why, or (units, reason) for all."""
    stamp = baseline_stamp(baseline)
    if not stamp:
        return units, 'the baseline has no commit stamp', None
    commit, profile, written, now = stamp
    if written != now:
        return units, 'the baseline was edited since it was written', None
    if profile != file_sha1(os.path.join(root, '.clang-tidy')):
        return units, 'the profile changed', None
    top = git(root, 'rev-parse', '--show-toplevel')
    if top is None or git(root, 'cat-file', '-e', commit + '^{commit}') is None:
        return units, 'the baseline\'s commit is not in this repository', None
    top = os.path.realpath(top.strip())
    diff = git(root, 'diff', '--name-only', '--no-renames', commit, '--', '.')
    new = git(root, 'ls-files', '--others', '--exclude-standard', '--full-name', '--', '.')
    if diff is None or new is None:
        return units, 'git could not compare with the baseline\'s commit', None
    changed = {os.path.realpath(os.path.join(top, n)) for n in (diff + new).splitlines() if n}
    if os.path.realpath(os.path.abspath(__file__)) in changed:
        return units, 'the gate itself changed', None
    # who includes whom, from the source root (the house rule for includes)
    included_by = collections.defaultdict(set)
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith('.') and not d.startswith('build')]
        for name in filenames:
            if not name.endswith(('.h', '.hpp', '.c', '.cc', '.cpp', '.inc')):
                continue
            path = os.path.join(dirpath, name)
            try:
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
            except OSError:
                continue
            for inc in INCLUDE.findall(text):
                for base in (root, dirpath):
                    target = os.path.realpath(os.path.join(base, inc))
                    if os.path.exists(target):
                        included_by[target].add(os.path.realpath(path))
                        break
    reach, todo = set(changed), list(changed)
    while todo:
        for user in included_by.get(todo.pop(), ()):
            if user not in reach:
                reach.add(user)
                todo.append(user)
    return [u for u in units if u in reach], None, reach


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


def write_baseline(path, counts, root):
    body = ''.join('%d\t%s\t%s\t%s\n' % (n, file, check, message)
                   for (file, check, message), n in sorted(counts.items()))
    head = (git(root, 'rev-parse', 'HEAD') or '').strip()
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write('# count\tfile\tcheck\tmessage: clang-tidy findings the tree had when this was\n'
                '# written (python3 tools/checks/tidy.py --update); new ones fail the check.\n')
        if re.match(r'^[0-9a-f]{40}$', head):
            # what --changed compares with: the tree was checked whole at this commit
            f.write('# checked at %s profile %s findings %s\n' %
                    (head, file_sha1(os.path.join(root, '.clang-tidy')), hashlib.sha1(body.encode()).hexdigest()))
        f.write(body)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('root', nargs='?', default=ROOT)
    ap.add_argument('--build')
    ap.add_argument('--baseline')
    ap.add_argument('-j', type=int, default=os.cpu_count() or 1)
    ap.add_argument('--update', action='store_true')
    ap.add_argument('--changed', action='store_true')
    args = ap.parse_args()
    root = os.path.realpath(args.root)
    build = os.path.realpath(args.build or os.path.join(root, 'build'))
    baseline = args.baseline or os.path.join(root, 'tools', 'checks', 'tidy_baseline.txt')
    tidy = clang_tidy()

    units = translation_units(build, root)
    if not units:
        sys.exit('tidy: no files of %s in %s/compile_commands.json' % (root, build))
    every = len(units)
    reached = None
    if args.changed:
        units, why, reached = changed_units(units, root, baseline)
        if why:
            print('tidy: every file is checked: %s' % why)
        else:
            print('tidy: %d of %d files differ from the baseline\'s commit or include one that does' %
                  (len(units), every))
        if not units and not args.update:
            print('tidy: 0 files, no new findings')
            return 0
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
        if reached is not None:
            # files that did not change keep their findings; those that did
            # (or include what did) have what this run found
            moved = {os.path.relpath(f, root) for f in reached}
            kept = read_baseline(baseline)
            counts = collections.Counter({k: n for k, n in counts.items() if k[0] in moved})
            counts.update({k: n for k, n in kept.items() if k[0] not in moved})
        write_baseline(baseline, counts, root)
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
    # a file no checked unit reached says nothing about its baseline findings
    examined = {os.path.relpath(u, root) for u in units} | {f for f, _, _, _, _ in findings}
    fewer = sum(max(0, n - counts.get(k, 0)) for k, n in base.items()
                if len(units) == every or k[0] in examined)
    if fewer:
        print('tidy: %d baseline findings are gone; lower the baseline with --update' % fewer)
    if new:
        print('tidy: %d new findings in %d files checked' % (sum(e for _, e, _ in new), len(units)))
        return 1
    print('tidy: %d files, no new findings' % len(units))
    return 0


if __name__ == '__main__':
    sys.exit(main())
