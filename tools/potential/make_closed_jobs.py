#!/usr/bin/env python3
"""Writes two small engine jobs with closed-form potentials into testdata/potential:
  pointq/pointq  three point charges (nuclear charges 0.62, -0.31, -0.31 on o, h, h),
                 one s function per atom, no electrons: V = sum q/r, CHELPG gives q back;
  sprim/sprim    one s primitive (exponent 0.8) on a helium atom, doubly occupied:
                 V = 2/r - 2 erf(sqrt(1.6) r)/r.
Run from the repository root: python3 tools/potential/make_closed_jobs.py [OUTDIR]
(default: testdata/potential)"""
import os
import struct
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else \
    os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'testdata', 'potential')


def record(payload):
    return struct.pack('<i', len(payload)) + payload + struct.pack('<i', len(payload))


def write_job(name, atoms, charge, nalpha, basis, nbasis, nshell, nprim, coefs):
    d = os.path.join(ROOT, name)
    os.makedirs(d, exist_ok=True)
    base = os.path.join(d, name)
    with open(base + '.control', 'w') as f:
        f.write('$natoms %d\n$nmol 1\n$ndummy 0 0\n$multiplicity 1\n$charge %d\n$nalpha %d\n$nbeta 0\n$intsize 2\n'
                % (len(atoms), charge, nalpha))
    with open(base + '.coord', 'w') as f:
        f.write('$coordinates\n')
        for a in atoms:
            f.write('%s %.10f %.10f %.10f %.6f %.6f\n' % a)
        f.write('$end\n')
    with open(base + '.basis', 'w') as f:
        f.write('$nbasis %d\n$nshell %d\n$nprim %d\n$basis\n%s$end\n' % (nbasis, nshell, nprim, basis))
    nmo = len(coefs)
    with open(base + '.mos', 'wb') as f:
        f.write(record(struct.pack('<ii', nmo, 1)))
        f.write(record(b''.join(struct.pack('<d', c) for row in coefs for c in row)))
        f.write(record(b''.join(struct.pack('<d', -1.0 + 0.1 * i) for i in range(nmo))))
    open(base + '.out', 'w').close()


write_job('pointq',
          [('o', 0.0, 0.0, -0.13, 0.62, 15.994915),
           ('h', 0.0, -1.49, 1.03, -0.31, 1.007825),
           ('h', 0.0, 1.49, 1.03, -0.31, 1.007825)],
          0, 0, 'for o\ns 1.0 1.0\nfor h\ns 1.0 1.0\n', 3, 3, 3,
          [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])
write_job('sprim',
          [('he', 0.1, -0.2, 0.3, 2.0, 4.002603)],
          0, 1, 'for he\ns 0.8 1.0\n', 1, 1, 1, [[1.0]])
