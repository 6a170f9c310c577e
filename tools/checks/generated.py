#!/usr/bin/env python3
"""Checks committed generated files against their generators.

    python3 tools/checks/generated.py NAME BUILD_DIR

runs generator NAME into a temporary directory and compares every file it
writes, byte for byte, with the committed file at the same place. Fails when
a file differs, is not committed, or the generator writes nothing.

Generators that need a peer program (psi4, RDKit, Open Babel) are not run
here: their stored output is itself the reference.
"""
import filecmp
import os
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
PY = sys.executable

# name -> (command with {out} and {build}, committed directory)
GENERATORS = {
    'pot_kernels': ([PY, 'tools/potential/gen_pot_kernels.py', '{out}'], 'velpoint/generated'),
    'boys_table': ([PY, 'tools/potential/make_boys_table.py', '{out}'], 'testdata/potential'),
    'closed_jobs': ([PY, 'tools/potential/make_closed_jobs.py', '{out}'], 'testdata/potential'),
    'logsift_jobs': ([PY, 'tools/logsift_jobs.py', '{out}'], 'testdata/jobs'),
    'logsift_streams': (['sh', 'tools/logsift_streams.sh', '{build}', '{out}'], 'testdata/jobs'),
    'builder_blocks': ([PY, 'tools/data/make_blocks.py', '{out}'], 'velmol/data'),
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in GENERATORS:
        sys.exit('usage: generated.py {%s} BUILD_DIR' % ','.join(sorted(GENERATORS)))
    name, build = sys.argv[1], os.path.abspath(sys.argv[2])
    command, committed = GENERATORS[name]
    if name == 'logsift_streams' and not os.access(os.path.join(build, 'bin', 'logsift'), os.X_OK):
        sys.exit('logsift is not built in %s' % build)
    bad = []
    with tempfile.TemporaryDirectory(prefix='vel-generated-') as out:
        cmd = [w.format(out=out, build=build) for w in command]
        run = subprocess.run(cmd, cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if run.returncode != 0:
            sys.stderr.write(run.stderr.decode(errors='replace'))
            sys.exit('%s failed (exit %d)' % (' '.join(cmd), run.returncode))
        count = 0
        for top, _, files in os.walk(out):
            for f in sorted(files):
                made = os.path.join(top, f)
                rel = os.path.relpath(made, out)
                kept = os.path.join(ROOT, committed, rel)
                count += 1
                if not os.path.isfile(kept):
                    bad.append('not committed: %s/%s' % (committed, rel))
                elif not filecmp.cmp(made, kept, shallow=False):
                    bad.append('differs from its generator: %s/%s' % (committed, rel))
        if count == 0:
            bad.append('%s wrote nothing' % name)
    for b in bad:
        print(b)
    if not bad:
        print('%s: %d files as generated' % (name, count))
    sys.exit(1 if bad else 0)


if __name__ == '__main__':
    main()
