#!/usr/bin/python3
"""Where a run's processor time goes: runs a command (by default the CI run)
under the kernel's process accounting and prints its processor time, the
test programs that cost the most and the commands that cost the most.

    sudo python3 tools/ci_profile.py [--top N] [--bin DIR ...] [--keep PACCT] [-- command...]
    python3 tools/ci_profile.py --read PACCT PID     (a kept file, below process PID)

Without a command it runs `bash .ci/run` with CI=true. Needs root (process
accounting, package acct) and is a measuring tool, not a step of the CI.
The machine has one accounting file at a time: run one profile at a time.

Every process the command starts, and every process orphaned below it (this
script is their subreaper), is counted; processes of the rest of the machine
are not. A test program is a subtree below a `ctest` process, named by the
first program of the build's bin directories found in it (the test's own
program, not the shells, Xvfb or helpers it started, whose time it carries);
the build's bin directories default to build/bin and build-asan/bin.
"""
import argparse
import collections
import ctypes
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..'))
PR_SET_CHILD_SUBREAPER = 36
# the kernel keeps 15 characters of a command's name
COMM = 15


# struct acct_v3 of <linux/acct.h>: flag, version, tty, exit code, uid, gid,
# pid, ppid, start (s), elapsed (ticks, float), then comp_t utime, stime,
# mem, io, rw, minflt, majflt, swaps, and the command's name
RECORD = struct.Struct('<BBHIIIIIIf8H16s')


def comp_t(v):
    """The kernel's 16-bit float: 13 bits of mantissa, 3 of base-8 exponent."""
    return (v & 0x1fff) << (3 * (v >> 13))


def read_accounting(path):
    """(pid, ppid, comm, processor seconds, start s, end s) of each record."""
    hz = 100.0  # AHZ: the accounting's ticks, whatever the kernel's own
    rows = []
    with open(path, 'rb') as f:
        data = f.read()
    for off in range(0, len(data) - RECORD.size + 1, RECORD.size):
        r = RECORD.unpack_from(data, off)
        if r[1] != 3:
            continue
        pid, ppid, btime, etime = r[6], r[7], r[8], r[9] / hz
        cpu = (comp_t(r[10]) + comp_t(r[11])) / hz
        comm = r[18].split(b'\0')[0].decode(errors='replace')
        rows.append((pid, ppid, comm, cpu, float(btime), btime + etime))
    return rows


def process_tree(rows, root):
    """Children of each record (by index) and the records below ROOT, the pid
    of a process still running. Pids are reused in a long run: a record's
    parent is the one of its parent's pid that was alive when it started."""
    by_pid = collections.defaultdict(list)
    for i, r in enumerate(rows):
        by_pid[r[0]].append(i)
    children = collections.defaultdict(list)
    top = []
    for i, r in enumerate(rows):
        if r[1] == root:
            top.append(i)
            continue
        best = None
        for j in by_pid.get(r[1], ()):
            p = rows[j]
            # one second of slack: the start is kept in whole seconds
            if j != i and p[4] <= r[4] + 1 and p[5] >= r[4] - 1 and (best is None or p[4] > rows[best][4]):
                best = j
        if best is not None:
            children[best].append(i)
    mine, todo = set(), list(top)
    while todo:
        i = todo.pop()
        if i in mine:
            continue
        mine.add(i)
        todo.extend(children.get(i, ()))
    return children, mine


def report(rows, root, bins, top_n):
    """Prints the processor time below ROOT, by test program and by command."""
    children, mine = process_tree(rows, root)
    total = sum(rows[i][3] for i in mine)
    programs = {}
    for b in bins:
        if os.path.isdir(b):
            for name in os.listdir(b):
                programs.setdefault(name[:COMM], name)

    def subtree(i):
        out, todo, seen = [], [i], set()
        while todo:
            k = todo.pop()
            if k in seen:
                continue
            seen.add(k)
            out.append(k)
            todo.extend(children.get(k, ()))
        return out

    tests = collections.Counter()
    runs = collections.Counter()
    for i in mine:
        if rows[i][2] != 'ctest':
            continue
        for t in children.get(i, ()):
            ks = subtree(t)
            name = None
            for k in sorted(ks, key=lambda k: rows[k][4]):
                if rows[k][2] in programs:
                    name = programs[rows[k][2]]
                    break
            name = name or '(%s)' % rows[t][2]
            tests[name] += sum(rows[k][3] for k in ks)
            runs[name] += 1
    commands = collections.Counter()
    for i in mine:
        commands[rows[i][2]] += rows[i][3]
    print('processor time below the run: %.0f s in %d processes' % (total, len(mine)))
    print('\ntest programs by processor time (with all they started; tests run):')
    for name, sec in tests.most_common(top_n):
        print('  %8.1f s  %5d  %s' % (sec, runs[name], name))
    print('  %8.1f s  %5d  all tests under ctest' % (sum(tests.values()), sum(runs.values())))
    print('\ncommands by processor time (their own):')
    for name, sec in commands.most_common(top_n):
        print('  %8.1f s  %s' % (sec, name))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--top', type=int, default=10)
    ap.add_argument('--bin', action='append')
    ap.add_argument('--read', nargs=2, metavar=('PACCT', 'PID'),
                    help='report on a kept accounting file, below the process PID')
    ap.add_argument('--keep', metavar='PACCT', help='keep the accounting file there')
    ap.add_argument('command', nargs=argparse.REMAINDER)
    args = ap.parse_args()
    bins = args.bin or [os.path.join(ROOT, 'build', 'bin'), os.path.join(ROOT, 'build-asan', 'bin')]
    if args.read:
        report(read_accounting(args.read[0]), int(args.read[1]), bins, args.top)
        return 0
    command = args.command[1:] if args.command[:1] == ['--'] else args.command
    if not command:
        command = ['bash', os.path.join(ROOT, '.ci', 'run')]
    if os.geteuid() != 0:
        sys.exit('ci_profile: process accounting needs root')

    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit('ci_profile: cannot become the subreaper of the run')
    acct_dir = tempfile.mkdtemp(prefix='ci_profile.')
    acct = os.path.join(acct_dir, 'pacct')
    open(acct, 'w').close()
    if libc.acct(acct.encode()) != 0:
        sys.exit('ci_profile: process accounting could not start (errno %d)' % ctypes.get_errno())
    t0 = time.time()
    env = dict(os.environ, CI=os.environ.get('CI', 'true'))
    try:
        child = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL)
        # Orphans of the run are ours: each is reaped as soon as it ends, as
        # init would, for tests wait for their children's children to be
        # gone and a zombie still answers kill(pid, 0).
        status = None
        deadline = None
        while True:
            try:
                pid, st = os.waitpid(-1, os.WNOHANG if status is not None else 0)
            except ChildProcessError:
                break
            if pid == child.pid:
                status = os.waitstatus_to_exitcode(st)
                deadline = time.time() + 60
            elif pid == 0:
                if time.time() > deadline:
                    break
                time.sleep(0.2)
        child.returncode = status
    finally:
        libc.acct(None)
    wall = time.time() - t0
    print('\nci_profile: %s exited %d; wall %.0f s' % (' '.join(command), status, wall))
    report(read_accounting(acct), os.getpid(), bins, args.top)
    if args.keep:
        shutil.move(acct, args.keep)
    else:
        os.unlink(acct)
    os.rmdir(acct_dir)
    return status


if __name__ == '__main__':
    sys.exit(main())
