#!/usr/bin/python3
"""Reference values of the Boys function F_m(x) = gamma(m+1/2, x) / (2 x^(m+1/2))
(lower incomplete gamma), computed with mpmath at 40 digits.
Writes testdata/potential/boys_reference.txt (or OUTDIR/boys_reference.txt): lines
"m x F" with 17 significant digits.
    python3 tools/potential/make_boys_table.py [OUTDIR]"""
import os
import sys
import mpmath as mp

mp.mp.dps = 40
xs = [0.0, 1e-12, 1e-6, 0.001, 0.01, 0.025, 0.0250000001, 0.05, 0.075, 0.1, 0.3, 0.5, 0.77,
      1.0, 1.5, 2.0, 2.5, 3.3, 5.0, 7.125, 10.0, 12.5, 15.0, 17.3, 20.0, 25.0, 28.0, 31.0,
      31.85, 32.0, 33.3, 35.0, 37.5, 39.3, 39.999999, 40.0, 40.000001, 41.0, 45.0, 50.0,
      54.55, 58.7, 63.2, 63.3, 70.0, 100.0, 250.0, 1e3, 1e6] + [0.0137 + 2.371 * k for k in range(30)]

def boys(m, x):
    x = mp.mpf(x)
    if x == 0:
        return mp.mpf(1) / (2 * m + 1)
    a = mp.mpf(m) + mp.mpf(1) / 2
    return mp.gammainc(a, 0, x) / (2 * x ** a)

here = os.path.dirname(os.path.abspath(__file__))
outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'testdata', 'potential')
out = os.path.join(outdir, 'boys_reference.txt')
with open(out, 'w') as f:
    f.write('# m x F_m(x)  (mpmath, 40 digits; tools/potential/make_boys_table.py)\n')
    for m in range(0, 13):
        for x in xs:
            f.write('%d %.17g %s\n' % (m, x, mp.nstr(boys(m, x), 20, min_fixed=-1, max_fixed=-1)))
