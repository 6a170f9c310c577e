#!/usr/bin/python3
"""Reference values of the Boys function F_m(x) = gamma(m+1/2, x) / (2 x^(m+1/2))
(lower incomplete gamma), computed with mpmath at 40 digits.
Writes testdata/potential/boys_reference.txt (or OUTDIR/boys_reference.txt): lines
"m x F" with 17 significant digits; and boys_table_end.txt, the same lines for each
order m at arguments around the last point of its table (the first point x_j = 0.05 j
where the asymptotic form is within 1e-15 relative of F_m): the points x_j from
one step above it to 25 below, and x_j - 0.015 beside each.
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


def asymptotic(m, x):
    x = mp.mpf(x)
    a = mp.sqrt(mp.pi / 2) * mp.sqrt(1 / (2 * x))
    for k in range(m):
        a *= (2 * k + 1) / (2 * x)
    return a

out = os.path.join(outdir, 'boys_table_end.txt')
with open(out, 'w') as f:
    f.write('# m x F_m(x) around the last table point of order m (mpmath, 40 digits; '
            'tools/potential/make_boys_table.py)\n')
    for m in range(0, 13):
        j = 600 + 45 * m  # below the first such point of every order here
        assert abs(1 - asymptotic(m, j * 0.05) / boys(m, j * 0.05)) > mp.mpf('1e-15')
        while abs(1 - asymptotic(m, j * 0.05) / boys(m, j * 0.05)) > mp.mpf('1e-15'):
            j += 1
        # The table's own values reach that accuracy up to a unit of the last
        # place sooner: its last point lies up to about one bohr^-2 lower.
        f.write('# m=%d: last point at most %.17g\n' % (m, j * 0.05))
        for i in range(j + 1, j - 25, -1):
            for x in (i * 0.05, i * 0.05 - 0.015):
                f.write('%d %.17g %s\n' % (m, x, mp.nstr(boys(m, x), 20, min_fixed=-1, max_fixed=-1)))
