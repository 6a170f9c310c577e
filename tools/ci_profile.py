#!/usr/bin/python3
"""Where a run's processor time goes: runs a command (by default the CI run)
under the kernel's process accounting and prints its processor time, the
test programs that cost the most and the commands that cost the most.

    sudo python3 tools/ci_profile.py [--top N] [--bin DIR ...] [-- command...]

Without a command it runs `bash .ci/run` with CI=true. Needs root (process
accounting, package acct) and is a measuring tool, not a step of the CI.

Every process the command starts, and every process orphaned below it (this
script is their subreaper), is counted; processes of the rest of the machine
are not. A test program is a subtree below a `ctest` process, named by the
first program of the build's bin directories found in it (the test's own
program, not the shells, Xvfb or helpers it started, whose time it carries);
the build's bin directories default to build/bin and build-asan/bin, and the
name gets the tree's name (`viewer_viewer_guitest [build-asan]`).
"""
import argparse
import collections
import ctypes
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..'))
PR_SET_CHILD_SUBREAPER = 36
# the kernel keeps 15 characters of a command's name
COMM = 15


def read_accounting(path):
    """(pid, ppid, comm, processor seconds, start) of each record."""
    out = subprocess.run(['dump-acct', path], capture_output=True, text=True, check=True).stdout
    hz = os.sysconf('SC_CLK_TCK')
    rows = []
    for line in out.splitlines():
        f = [x.strip() for x in line.split('|')]
        if len(f) < 11:
            continue
        try:
            # comm|version|utime|stime|etime|uid|gid|mem|tty|pid|ppid|...
            rows.append((int(f[9]), int(f[10]), f[0], (float(f[2]) + float(f[3])) / hz, line))
        except ValueError:
            continue
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--top', type=int, default=10)
    ap.add_argument('--bin', action='append')
    ap.add_argument('command', nargs=argparse.REMAINDER)
    args = ap.parse_args()
    command = args.command[1:] if args.command[:1] == ['--'] else args.command
    if not command:
        command = ['bash', os.path.join(ROOT, '.ci', 'run')]
    if os.geteuid() != 0:
        sys.exit('ci_profile: process accounting needs root')
    bins = args.bin or [os.path.join(ROOT, 'build', 'bin'), os.path.join(ROOT, 'build-asan', 'bin')]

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
        status = child.wait()
        # orphans of the run (daemons the tests started and stopped) are ours now
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                time.sleep(0.2)
    finally:
        libc.acct(None)
    wall = time.time() - t0
    me = os.getpid()
    rows = read_accounting(acct)

    children = collections.defaultdict(list)
    by_pid = {}
    for r in rows:
        by_pid[r[0]] = r
        children[r[1]].append(r[0])
    # the run's processes: descendants of this script
    mine, todo = set(), [me]
    while todo:
        for c in children.get(todo.pop(), ()):
            if c not in mine:
                mine.add(c)
                todo.append(c)
    total = sum(by_pid[p][3] for p in mine)

    programs = {}
    for b in bins:
        if os.path.isdir(b):
            tree = os.path.basename(os.path.dirname(os.path.abspath(b)))
            for name in os.listdir(b):
                programs.setdefault(name[:COMM], (name, tree))

    def subtree(pid):
        out, todo = [pid], [pid]
        while todo:
            for c in children.get(todo.pop(), ()):
                out.append(c)
                todo.append(c)
        return out

    tests = collections.Counter()
    for p in mine:
        if by_pid[p][2] != 'ctest':
            continue
        for top in children.get(p, ()):
            pids = subtree(top)
            name = None
            for q in pids:
                if by_pid[q][2] in programs:
                    prog, tree = programs[by_pid[q][2]]
                    name = '%s [%s]' % (prog, tree)
                    break
            tests[name or '(%s)' % by_pid[top][2]] += sum(by_pid[q][3] for q in pids)
    commands = collections.Counter()
    for p in mine:
        commands[by_pid[p][2]] += by_pid[p][3]

    print('\nci_profile: %s exited %d; wall %.0f s, processor %.0f s (%d processes)' %
          (' '.join(command), status, wall, total, len(mine)))
    print('\ntest programs by processor time (with what they started):')
    for name, s in tests.most_common(args.top):
        print('  %8.1f s  %s' % (s, name))
    print('  %8.1f s  all tests under ctest' % sum(tests.values()))
    print('\ncommands by processor time (their own):')
    for name, s in commands.most_common(args.top):
        print('  %8.1f s  %s' % (s, name))
    os.unlink(acct)
    os.rmdir(acct_dir)
    return status


if __name__ == '__main__':
    sys.exit(main())
