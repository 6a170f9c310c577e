#!/usr/bin/env python3
"""Writes the loop-free potential kernels for the class pairs of s, p, l (sp), d
and f shells: velpoint/generated/pot_kernels_inline.h (inline bodies, which the
potential worker inlines into its point loops) and
velpoint/generated/pot_kernels_closed.cpp (the pot_kernel_* functions of the
kernel table), and the Hermite sums of the potential worker
(velpoint/generated/pot_hermite_inline.h):
    python3 tools/potential/gen_pot_kernels.py [OUTDIR]   (default: velpoint/generated)"""
import os
import sys

def comps(l):
    out = []
    for i in range(l, -1, -1):
        for j in range(l - i, -1, -1):
            out.append((i, j, l - i - j))
    return out

CLASSES = [
    ('s', 0, [(0, 0, 0)]),
    ('p', 1, [(1, 0, 0), (0, 1, 0), (0, 0, 1)]),
    ('l', 1, [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]),
    ('d', 2, [(2, 0, 0), (0, 2, 0), (0, 0, 2), (1, 1, 0), (1, 0, 1), (0, 1, 1)]),
    ('f', 3, comps(3)),
]

def kernel(na, la, ca, nb, lb, cb):
    lines = []
    used = set()
    body = []
    o = 0
    for a in ca:
        for b in cb:
            e = [(lb + 1) * a[k] + b[k] for k in range(3)]
            p = [a[k] + b[k] for k in range(3)]
            K = sum(p)
            if K == 0:
                body.append('    out[%d] = F[0];' % o)
                o += 1
                continue
            orders = []
            for m in range(K, -1, -1):
                terms = []
                for i in range(p[0] + 1):
                    for j in range(p[1] + 1):
                        k = m - i - j
                        if k < 0 or k > p[2]:
                            continue
                        fac = []
                        for ax, (name, idx) in enumerate(zip('XYZ', (i, j, k))):
                            if p[ax] == 0:
                                continue
                            used.add((name, e[ax]))
                            fac.append('%s%d[%d]' % (name.lower(), e[ax], idx))
                        terms.append('*'.join(fac) if fac else '1.0')
                if terms:
                    orders.append((m, terms))
            expr = None
            for m, terms in orders:
                c = ' + '.join(terms)
                t = '(%s)*F[%d]' % (c, m) if len(terms) > 1 else '%s*F[%d]' % (c, m)
                expr = t if expr is None else '%s + %s' % (expr, t)
            body.append('    out[%d] = %s;' % (o, expr))
            o += 1
    names = set(n for n, _ in used)
    pn = {n: (n if n in names else '/*%s*/' % n) for n in 'XYZ'}
    head = ['inline void pot_closed_%s%s(const double *const *%s, const double *const *%s,' % (na, nb, pn['X'], pn['Y']),
            '                  const double *const *%s, const double *F, double *out)' % pn['Z'], '{']
    lines = head + lines
    for name, idx in sorted(used):
        lines.append('    const double *%s%d = %s[%d];' % (name.lower(), idx, name, idx))
    lines.extend(body)
    lines.append('}')
    return '\n'.join(lines)

# Hermite sums: for an angular momentum sum L, sum over t+u+v <= L of
# H[k] R_tuv (k counts the triples, t slowest, then u, then v), with the McMurchie-Davidson recursion
# R^n_(t+1)uv = t R^(n+1)_(t-1)uv + X R^(n+1)_tuv (and alike in u with Y, v
# with Z) from R^n_000 = G[n * gs] = (-2 gamma)^n F_n, written out with no
# loops (gs: the stride of the orders, so that a caller keeps the orders of a
# run of points in rows).
HERMITE_MAX = 6

def hermite(L):
    expr = {}
    order = []
    def name(n, t, u, v):
        return 'r%d_%d%d%d' % (n, t, u, v)
    for n in range(L, -1, -1):
        for t in range(L - n + 1):
            for u in range(L - n - t + 1):
                for v in range(L - n - t - u + 1):
                    if t + u + v == 0:
                        expr[(n, 0, 0, 0)] = 'G[%d * gs]' % n
                        continue
                    if t > 0:
                        d, lo, k = 'X', (n + 1, t - 1, u, v), t - 1
                        lo2 = (n + 1, t - 2, u, v)
                    elif u > 0:
                        d, lo, k = 'Y', (n + 1, t, u - 1, v), u - 1
                        lo2 = (n + 1, t, u - 2, v)
                    else:
                        d, lo, k = 'Z', (n + 1, t, u, v - 1), v - 1
                        lo2 = (n + 1, t, u, v - 2)
                    e = '%s * %s' % (d, name(*lo))
                    if k == 1:
                        e += ' + %s' % name(*lo2)
                    elif k > 1:
                        e += ' + %d * %s' % (k, name(*lo2))
                    expr[(n, t, u, v)] = e
                    order.append((n, t, u, v))
    # Only what the level-0 terms reach.
    need = set()
    stack = [(0, t, u, v) for (n, t, u, v) in expr if n == 0]
    while stack:
        k = stack.pop()
        if k in need:
            continue
        need.add(k)
        n, t, u, v = k
        if t + u + v == 0:
            continue
        for key in expr:
            if key[0] == n + 1 and name(*key) in expr[k].split():
                stack.append(key)
    lines = ['inline double pot_hermite_%d(const double *H, double X, double Y, double Z, const double *G, int gs)' % L,
             '{']
    for n in range(L, -1, -1):
        if (n, 0, 0, 0) in need:
            lines.append('    const double %s = G[%s];' % (name(n, 0, 0, 0), '%d * gs' % n if n else '0'))
    for k in order:
        if k in need:
            lines.append('    const double %s = %s;' % (name(*k), expr[k]))
    terms = []
    for t in range(L + 1):
        for u in range(L - t + 1):
            for v in range(L - t - u + 1):
                terms.append('H[%d] * %s' % (len(terms), name(0, t, u, v)))
    lines.append('    return ' + ('\n        + '.join(terms)).replace('\\n', '\n') + ';')
    lines.append('}')
    return '\n'.join(lines)

# The kernels belong to velpoint's namespace, opened after the includes and
# closed before the include guard's end, as in every other velpoint source.
NAMESPACE_OPEN = 'namespace velpoint {\n\n'
NAMESPACE_CLOSE = '} // namespace velpoint\n'

root = sys.argv[1] if len(sys.argv) > 1 else \
    os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'velpoint', 'generated')
with open(os.path.join(root, 'pot_kernels_inline.h'), 'w') as f:
    f.write('// Generated by tools/potential/gen_pot_kernels.py; do not edit.\n')
    f.write('// Loop-free potential kernels for the class pairs of s, p, sp, d and f shells:\n')
    f.write('// out[a * ncart_B + b] = sum over the Boys orders m, highest first, of C_m F[m].\n')
    f.write('#ifndef VELPOINT_POT_KERNELS_INLINE_H\n#define VELPOINT_POT_KERNELS_INLINE_H\n\n')
    f.write(NAMESPACE_OPEN)
    for na, la, ca in CLASSES:
        for nb, lb, cb in CLASSES:
            f.write(kernel(na, la, ca, nb, lb, cb) + '\n\n')
    f.write(NAMESPACE_CLOSE + '\n')
    f.write('#endif\n')
with open(os.path.join(root, 'pot_kernels_closed.cpp'), 'w') as f:
    f.write('// Generated by tools/potential/gen_pot_kernels.py; do not edit.\n')
    f.write('// The closed-form members of the potential kernel table.\n')
    f.write('#include "velpoint/pot_kernels.h"\n#include "velpoint/generated/pot_kernels_inline.h"\n\n')
    f.write(NAMESPACE_OPEN)
    for na, la, ca in CLASSES:
        for nb, lb, cb in CLASSES:
            f.write('void pot_kernel_%s%s(int, int, const double *const *X, const double *const *Y,\n'
                    '                  const double *const *Z, const double *F, double *out)\n'
                    '{\n    pot_closed_%s%s(X, Y, Z, F, out);\n}\n\n' % (na, nb, na, nb))
    f.write(NAMESPACE_CLOSE)
with open(os.path.join(root, 'pot_hermite_inline.h'), 'w') as f:
    f.write('// Generated by tools/potential/gen_pot_kernels.py; do not edit.\n')
    f.write('// Hermite sums of one primitive pair at one point, angular momentum sums 1..%d:\n' % HERMITE_MAX)
    f.write('// sum over t+u+v <= L of H[k] R_tuv(X, Y, Z), k counting the triples (t slowest, v\n')
    f.write('// fastest), R^n_000 = G[n * gs].\n')
    f.write('#ifndef VELPOINT_POT_HERMITE_INLINE_H\n#define VELPOINT_POT_HERMITE_INLINE_H\n\n')
    f.write(NAMESPACE_OPEN)
    f.write('const int pot_hermite_max = %d;\n\n' % HERMITE_MAX)
    for L in range(1, HERMITE_MAX + 1):
        f.write(hermite(L) + '\n\n')
    f.write(NAMESPACE_CLOSE + '\n')
    f.write('#endif\n')
