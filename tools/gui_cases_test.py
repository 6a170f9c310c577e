#!/usr/bin/python3
"""tools/gui-cases against a program that prints what a GoogleTest program
prints, and fails in the ways a window test program can: a case that fails,
a process that dies or hangs inside a case, a leak found at exit, and results
older than the program. Each case's test must give that case's own verdict.

The script is copied beside a gui-run of this test's own that runs the
program directly, so no display is needed."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

FAKE = r'''#!/usr/bin/python3
import os, sys, time
CASES = ['Suite.One', 'Suite.Two', 'Param/Suite.Three/0']
mode = os.environ.get('FAKE_MODE', 'pass')
want = CASES
for a in sys.argv[1:]:
    if a.startswith('--gtest_filter=-'):
        out = a[len('--gtest_filter=-'):].split(':')
        want = [c for c in CASES if c not in out]
    elif a.startswith('--gtest_filter='):
        want = [a[len('--gtest_filter='):]]
alone = len(want) == 1
failed = 0
for c in want:
    print('[ RUN      ] ' + c, flush=True)
    print('line of ' + c, flush=True)
    if c == 'Suite.Two' and mode == 'fail':
        print('Expected equality of these values: two', flush=True)
        print('[  FAILED  ] %s (3 ms)' % c, flush=True)
        failed += 1
        continue
    if c == 'Suite.Two' and mode == 'crash' and not alone:
        os.abort()
    if c == 'Suite.Two' and mode == 'hang' and not alone:
        time.sleep(60)
    print('[       OK ] %s (1 ms)' % c, flush=True)
if failed:
    print('[  FAILED  ] Suite.Two', flush=True)
    sys.exit(1)
sys.exit(23 if mode == 'leak' else 0)
'''


class GuiCases(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        tools = os.path.join(self.dir, 'tools')
        os.mkdir(tools)
        self.script = os.path.join(tools, 'gui-cases')
        shutil.copy(os.path.join(HERE, 'gui-cases'), self.script)
        runner = os.path.join(tools, 'gui-run')
        with open(runner, 'w') as f:
            f.write('#!/bin/sh\nexec "$@"\n')
        os.chmod(runner, 0o755)
        self.program = os.path.join(self.dir, 'fake_guitest')
        with open(self.program, 'w') as f:
            f.write(FAKE)
        os.chmod(self.program, 0o755)
        self.results = os.path.join(self.dir, 'results')

    def call(self, *args, mode='pass', timeout=None):
        env = dict(os.environ, FAKE_MODE=mode)
        if timeout is not None:
            env['VEL_GUI_SHARED_TIMEOUT'] = str(timeout)
        p = subprocess.run([sys.executable, self.script] + list(args), env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=120)
        return p.returncode, p.stdout

    def shared(self, mode='pass', timeout=None, left_out=()):
        return self.call('run', self.program, self.results, *left_out, mode=mode,
                         timeout=timeout)

    def case(self, name, mode='pass'):
        return self.call('case', self.program, self.results, name, mode=mode)

    def test_each_case_gives_its_own_verdict_and_lines(self):
        rc, _ = self.shared(mode='fail')
        self.assertEqual(rc, 0, 'a failing case leaves the shared run green')
        for name, want in (('Suite.One', 0), ('Suite.Two', 1), ('Param/Suite.Three/0', 0)):
            rc, out = self.case(name)
            self.assertEqual(rc, want, name)
            self.assertIn('line of ' + name, out)
            self.assertNotIn('runs alone', out)
            for other in ('Suite.One', 'Suite.Two', 'Param/Suite.Three/0'):
                if other != name:
                    self.assertNotIn('line of ' + other, out)
        self.assertIn('Expected equality', self.case('Suite.Two')[1])

    def test_cases_the_process_did_not_finish_run_alone(self):
        for mode, timeout in (('crash', None), ('hang', 2)):
            start = time.monotonic()
            rc, out = self.shared(mode=mode, timeout=timeout)
            self.assertEqual(rc, 0, mode)
            self.assertLess(time.monotonic() - start, 50, 'the hang is ended by the limit')
            self.assertIn('run alone: Suite.Two', out)
            rc, out = self.case('Suite.One', mode=mode)
            self.assertEqual((rc, 'runs alone' in out), (0, False))
            for name in ('Suite.Two', 'Param/Suite.Three/0'):
                rc, out = self.case(name, mode=mode)
                self.assertEqual(rc, 0, name)
                self.assertIn(name + ': runs alone', out)

    def test_a_fault_after_every_case_ended_fails_the_shared_run(self):
        rc, out = self.shared(mode='leak')
        self.assertEqual(rc, 1)
        self.assertIn('status 23 after all its cases had ended', out)

    def test_results_older_than_the_program_are_not_used(self):
        self.assertEqual(self.shared(mode='fail')[0], 0)
        later = time.time() + 10
        os.utime(self.program, (later, later))
        rc, out = self.case('Suite.Two', mode='pass')
        self.assertEqual(rc, 0)
        self.assertIn('runs alone', out)

    def test_cases_left_out_are_not_run_in_the_shared_process(self):
        rc, _ = self.shared(left_out=['Suite.Two'], mode='crash')
        self.assertEqual(rc, 0)
        self.assertFalse(os.path.exists(os.path.join(self.results, 'cases', 'Suite.Two.ok')))
        self.assertEqual(self.case('Param/Suite.Three/0')[0], 0)
        self.assertNotIn('runs alone', self.case('Param/Suite.Three/0')[1])


if __name__ == '__main__':
    unittest.main()
