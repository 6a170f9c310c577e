// UFF energy, analytic gradient, finite-difference Hessian and the
// evaluation that the optimizer calls once per cycle.
#include "geomrelax/geomrelax.h"

#include <cmath>
#include <cstdio>

namespace geomrelax {

namespace {
// Limits a cosine to [-1, 1] before it reaches acos or sqrt(1 - c * c). Rounding in the law of
// cosines can give 1.0000000000000002 for three atoms in a line, which acos would turn into NaN;
// here it becomes 1.0. A NaN fails the comparison and passes through unchanged.
inline double clamp1(double c)
{
    if (std::fabs(c) > 1.0) return c >= 0.0 ? 1.0 : -1.0;
    return c;
}

// The result points from b to a; the signs with which the bend, torsion and inversion gradients
// are handed to the atoms depend on that direction.
inline void sub3(const double *a, const double *b, double *out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
inline double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void write_breakdown(ff_streams &io, const uff_energy_parts &p)
{
    // A label of 20 characters and a value field of 15 make 35, which fits the 64 bytes of line.
    char line[64], f[32];
    ff_unit8(io, "");
    struct {
        const char *label;
        double v;
    } rows[6] = {{" TOTAL ENERGY       ", p.total},   {" Stretching         ", p.stretch},
                 {" Bending            ", p.bend},    {" Out-of-Plane Bend  ", p.inversion},
                 {" Torsion            ", p.torsion}, {" VdW energy         ", p.vdw}};
    for (auto &r : rows) {
        ff_fmt_f(f, 15, 8, r.v);
        std::snprintf(line, sizeof line, "%s%s", r.label, f);
        ff_unit8(io, line);
    }
}

// The distance matrix is stored once, at position i*n + j for i > j, so
// that the pair pass writes it in order; the angle terms read it back.
struct distances {
    const double *dist;
    int n;
    double operator()(int a, int b) const
    {
        // pair_terms fills just the lower triangle and the diagonal, so the larger index has to
        // select the row: D(1, 3) reads dist[3 * n + 1].
        return a > b ? dist[(size_t)a * n + b] : dist[(size_t)b * n + a];
    }
};

// Distances and pair terms in one pass. The cut-off applies to van der
// Waals pairs only: a bond keeps its restoring force however far it is
// stretched. Adds the bond sum (before its factor 1/2) to estr and the van
// der Waals sum to evdw.
void pair_terms(int n, double vdwc, const double *x, const int *conn, double *dist, const double *rpar,
                const double *kpar, double &estr, double &evdw, double *g)
{
    // The loop starts at atom 1 and sets its own diagonal elements, so the one of atom 0 is set
    // here.
    dist[0] = 0.0;
    for (int i = 1; i < n; ++i) {
        const double *xi = x + 3 * i;
        const int *ci = conn + (size_t)i * n;
        const double *ri = rpar + (size_t)i * n;
        const double *ki = kpar + (size_t)i * n;
        double *di = dist + (size_t)i * n;
        di[i] = 0.0;
        const double x0 = xi[0], x1 = xi[1], x2 = xi[2];
        for (int j = 0; j < i; ++j) {  // vectorised
            double dx = x0 - x[3 * j], dy = x1 - x[3 * j + 1], dz = x2 - x[3 * j + 2];
            di[j] = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        // The gradient of atom i is gathered in locals and added once after the row, while each
        // partner j is updated inside the loop.
        double gix = 0.0, giy = 0.0, giz = 0.0;
        for (int j = 0; j < i; ++j) {
            const double *xj = x + 3 * j;
            double dx = x0 - xj[0], dy = x1 - xj[1], dz = x2 - xj[2];
            double r = di[j];
            double k = ki[j];
            double f;
            if (r == 0.0) {
                // Coincident atoms: the bond energy counts, a van der Waals
                // pair is taken at 1e-6 A; no direction, so no gradient.
                if (ci[j] != 0)
                    estr += k * ri[j] * ri[j];
                else if (k != 0.0) {
                    // The sixth power of minimum distance over separation, with 1e-6 standing in
                    // for the zero separation: the result is huge but finite, where a division by
                    // r would give infinity.
                    double t6 = std::pow(ri[j] / 1e-6, 6);
                    evdw += k * (t6 * t6 - 2.0 * t6);
                }
                continue;
            }
            if (ci[j] != 0) {
                double dr = r - ri[j];
                estr += k * dr * dr;
                if (!g) continue;
                // f is (dE/dr) / r, so that f times dx, dy, dz is the gradient on atom i. The
                // energy is 1/2 k dr^2, hence no factor 2 here, while estr gathers k dr^2 and is
                // halved in evaluate. With k = 700, rest length 1.5 and r = 1.6, estr grows by 7
                // (3.5 once halved) and f is 700 * 0.1 / 1.6 = 43.75.
                f = k * dr / r;
            } else {
                // A zero k marks the pairs that uff_pair_params has excluded because they share a
                // neighbour. A pair exactly at the cut-off still counts.
                if (r > vdwc || k == 0.0) continue;
                double ir = 1.0 / r;
                double t = ri[j] * ir;
                double t2 = t * t, t4 = t2 * t2, t6 = t2 * t4, t12 = t4 * t4 * t4;
                evdw += k * (t12 - 2.0 * t6);
                if (!g) continue;
                // Again (dE/dr) / r. At r equal to ri[j], t is 1: the energy is -k and f is 0, so
                // rpar holds the distance of the minimum and kpar its depth.
                f = 12.0 * k * (t6 - t12) * (ir * ir);
            }
            double gx = f * dx, gy = f * dy, gz = f * dz;
            gix += gx;
            giy += gy;
            giz += gz;
            // Atom j takes the opposite of what atom i gets, so a pair adds no net force on the
            // molecule.
            g[3 * j] -= gx;
            g[3 * j + 1] -= gy;
            g[3 * j + 2] -= gz;
        }
        if (g) {
            g[3 * i] += gix;
            g[3 * i + 1] += giy;
            g[3 * i + 2] += giz;
        }
    }
}

// Bends; stop becomes FF_STOP_TERM where the gradient meets an unknown kind.
double bend_terms(const distances &D, const double *x, const uff_bend_list &bl, int &stop, double *g)
{
    double ebend = 0.0;
    for (int p = 0; p < bl.count; ++p) {
        // The lists hold atom numbers from 1; the coordinate and distance arrays count from 0.
        int I = (int)bl.i[p] - 1, J = (int)bl.j[p] - 1, K = (int)bl.k[p] - 1;
        int code = (int)bl.nb[p];
        double a = D(I, J), b = D(J, K), c = D(I, K);
        if (a == 0.0 || b == 0.0) continue;  // coincident atoms: no angle
        // Law of cosines from stored distances, with J as the apex. pair_terms must have run for
        // these same coordinates, or the angle belongs to an older geometry.
        double cs = clamp1((a * a + b * b - c * c) / (2.0 * a * b));
        double b3 = bl.b3[p];
        double e, de;
        if (code == 0) {
            double th = std::acos(cs);
            e = b3 * (bl.c0[p] + bl.c1[p] * cs + bl.c2[p] * std::cos(2.0 * th));
            // de is dE/d(cos), not dE/d(angle), in every branch, which avoids a division by the
            // sine. Here cos(2 th) = 2 cs^2 - 1 gives the term 4 c2 cs.
            de = b3 * (bl.c1[p] + 4.0 * bl.c2[p] * cs);
        } else if (code == 1) {
            // Linear form: zero at 180 degrees, where cs is -1, and rising as the angle closes.
            e = b3 * (1.0 + cs);
            de = b3;
        } else {
            double th = std::acos(cs);
            double m = code;
            // Periodic form with m minima around the circle. For m = 3 at 120 degrees, cos(360) =
            // 1 makes the energy zero, and 4 * 0.25 - 1 = 0 makes the derivative below zero as
            // well.
            e = b3 / (m * m) * (1.0 - std::cos(m * th));
            if (code == 3)
                de = -(b3 / 3.0) * (4.0 * cs * cs - 1.0);
            else if (code == 4)
                de = -b3 * (2.0 * cs * cs * cs - cs);
            else {
                // The energy formula holds for any m, but derivatives exist for 3 and 4 alone. An
                // energy-only call therefore goes through, and a gradient call reports the stop
                // while the loop carries on with a zero slope for this term.
                if (g) stop = FF_STOP_TERM;
                de = 0.0;
            }
        }
        ebend += e;
        if (!g) continue;
        // With u and v parallel the gradient of the cosine vanishes, so skipping the term here
        // drops only rounding noise.
        if (code != 1 && std::sqrt(1.0 - cs * cs) < 1e-8) continue;
        // cos = u.v / (|u||v|), u = I - J, v = K - J.
        double u[3], v[3];
        sub3(x + 3 * I, x + 3 * J, u);
        sub3(x + 3 * K, x + 3 * J, v);
        double ia = 1.0 / a, ib = 1.0 / b;
        for (int q = 0; q < 3; ++q) {
            double gi = de * (v[q] * ia * ib - cs * u[q] * ia * ia);
            double gk = de * (u[q] * ia * ib - cs * v[q] * ib * ib);
            g[3 * I + q] += gi;
            g[3 * K + q] += gk;
            // The apex takes minus the sum of the outer two, so that shifting all three atoms
            // together leaves the energy unchanged.
            g[3 * J + q] -= gi + gk;
        }
    }
    return ebend;
}

double torsion_terms(const distances &D, const double *x, const uff_torsion_list &tl, int &stop, double *g)
{
    double etor = 0.0;
    for (int p = 0; p < tl.count; ++p) {
        int A = (int)tl.i[p] - 1, B = (int)tl.j[p] - 1, Cc = (int)tl.k[p] - 1, Dd = (int)tl.l[p] - 1;
        double rab = D(A, B), rbc = D(B, Cc), rcd = D(Cc, Dd), rac = D(A, Cc), rbd = D(B, Dd);
        if (rab == 0.0 || rbc == 0.0 || rcd == 0.0) continue;  // coincident atoms
        double c1 = clamp1((rab * rab + rbc * rbc - rac * rac) / (2.0 * rab * rbc));
        double c2 = clamp1((rcd * rcd + rbc * rbc - rbd * rbd) / (2.0 * rbc * rcd));
        double s1 = std::sqrt(1.0 - c1 * c1), s2 = std::sqrt(1.0 - c2 * c2);
        // Three neighbouring atoms in a line leave the torsion angle undefined and would make the
        // denominator of cphi vanish; the term then gives neither energy nor gradient.
        if (s1 < 1e-8 || s2 < 1e-8) continue;
        double pv[3], qv[3], wv[3], e[3], f[3];
        sub3(x + 3 * Cc, x + 3 * B, pv);   // C - B
        sub3(x + 3 * B, x + 3 * A, qv);    // B - A
        sub3(x + 3 * Dd, x + 3 * Cc, wv);  // D - C
        cross_product(pv, qv, e);
        cross_product(wv, pv, f);
        double ne = std::sqrt(dot3(e, e)), nf = std::sqrt(dot3(f, f));
        // The denominator is |e| |f| written through distances and sines: |e| = rab * rbc * s1 and
        // |f| = rbc * rcd * s2. A cis chain gives +1 and a trans chain -1.
        double cphi = clamp1(dot3(e, f) / (rab * rbc * rbc * rcd * s1 * s2));
        double phi = std::acos(cphi);
        int nt = (int)tl.nt[p];
        double b4 = tl.b4[p], cosd = tl.cosd[p];
        etor += b4 * (1.0 - cosd * std::cos(nt * phi));
        if (!g) continue;
        double z = cphi, pz;
        // pz is d cos(nt phi) / d cos(phi), from the polynomials of the multiple angle: cos(2 phi)
        // = 2z^2 - 1 gives 4z, cos(3 phi) = 4z^3 - 3z gives 12z^2 - 3. These three values of nt
        // are the ones uff_torsion_params stores, so a new one there needs a branch here.
        if (nt == 2)
            pz = 4.0 * z;
        else if (nt == 3)
            pz = 12.0 * z * z - 3.0;
        else if (nt == 6)
            pz = 12.0 * z * (16.0 * z * z * (z * z - 1.0) + 3.0);
        else {
            stop = FF_STOP_TERM;
            continue;
        }
        double de = -b4 * cosd * pz;
        if (ne == 0.0 || nf == 0.0) continue;
        // d cos / d e and d cos / d f.
        double ge[3], gf[3];
        for (int q = 0; q < 3; ++q) {
            ge[q] = (f[q] / nf - z * e[q] / ne) / ne;
            gf[q] = (e[q] / ne - z * f[q] / nf) / nf;
        }
        // e = p x q, f = w x p.
        double dp1[3], dq[3], dw[3], dp2[3];
        cross_product(qv, ge, dp1);  // d(ge.(p x q))/dp = q x ge
        cross_product(ge, pv, dq);   // d/dq = ge x p
        cross_product(pv, gf, dw);   // d(gf.(w x p))/dw = p x gf
        cross_product(gf, wv, dp2);  // d/dp = gf x w
        for (int q = 0; q < 3; ++q) {
            double dp = dp1[q] + dp2[q];
            // Chain rule from bond vectors to atoms: q = B - A, p = C - B and w = D - C, so each
            // vector's derivative enters with plus at its head and minus at its tail. The four
            // contributions add up to zero.
            g[3 * A + q] += de * (-dq[q]);
            g[3 * B + q] += de * (-dp + dq[q]);
            g[3 * Cc + q] += de * (dp - dw[q]);
            g[3 * Dd + q] += de * dw[q];
        }
    }
    return etor;
}

double inversion_terms(const double *x, const uff_inversion_list &il, double *g)
{
    double einv = 0.0;
    for (int p = 0; p < il.count; ++p) {
        int I = (int)il.i[p] - 1, J = (int)il.j[p] - 1, K = (int)il.k[p] - 1, L = (int)il.l[p] - 1;
        double av[3], bv[3], nv[3], v[3];
        sub3(x + 3 * J, x + 3 * I, av);
        sub3(x + 3 * K, x + 3 * I, bv);
        sub3(x + 3 * L, x + 3 * I, v);
        cross_product(av, bv, nv);
        double nn = std::sqrt(dot3(nv, nv)), nvl = std::sqrt(dot3(v, v));
        // No plane exists when J and K lie in a line with the centre I, and no direction when L
        // sits on I.
        if (nn == 0.0 || nvl == 0.0) continue;
        double cpsi = clamp1(dot3(nv, v) / (nn * nvl));
        // Y is the angle between the bond I-L and the plane I-J-K, zero when L lies in the plane.
        // cpsi is measured from the normal, so it equals sin(Y).
        double Y = M_PI / 2.0 - std::acos(cpsi);
        double s0 = il.s0[p], s1 = il.s1[p], s2 = il.s2[p], b5 = il.b5[p];
        einv += b5 * (s0 + s1 * std::cos(Y) + s2 * std::cos(2.0 * Y));
        if (!g) continue;
        // In the plane cpsi is 0, and both parts of de carry it as a factor, so no gradient is
        // lost.
        if (std::fabs(Y) < 1e-8) continue;
        double cY = std::sqrt(1.0 - cpsi * cpsi);
        double de = -b5 * (4.0 * s2 * cpsi);
        // cos(Y) = sqrt(1 - cpsi^2) has the derivative -cpsi / cY, which has no bound when L
        // stands on the normal; the s1 part is left out there.
        if (s1 != 0.0 && cY > 1e-8) de += -b5 * s1 * cpsi / cY;
        double gn[3], gv[3];
        for (int q = 0; q < 3; ++q) {
            gn[q] = (v[q] / nvl - cpsi * nv[q] / nn) / nn;
            gv[q] = (nv[q] / nn - cpsi * v[q] / nvl) / nvl;
        }
        // n = a x b.
        double ga[3], gb[3];
        cross_product(bv, gn, ga);
        cross_product(gn, av, gb);
        for (int q = 0; q < 3; ++q) {
            g[3 * J + q] += de * ga[q];
            g[3 * K + q] += de * gb[q];
            g[3 * L + q] += de * gv[q];
            g[3 * I + q] -= de * (ga[q] + gb[q] + gv[q]);
        }
    }
    return einv;
}

// One routine serves both the energy alone (grad null) and energy+gradient.
// Returns FF_STOP_TERM when the gradient met a term of a kind it does not
// know, else 0.
int evaluate(ff_streams &io, int n, double vdwc, int print, const double *x, const int *conn, double *dist,
             const double *rpar, const double *kpar, const uff_bend_list &bl, const uff_torsion_list &tl,
             const uff_inversion_list &il, double &energy, double *g, uff_energy_parts *parts)
{
    // The term routines only add to g, so it has to start from zero.
    if (g) dzero(3 * n, g);
    int stop = 0;
    double estr = 0.0, evdw = 0.0;
    // This has to come first: it fills dist, from which the bends and torsions take their angles.
    pair_terms(n, vdwc, x, conn, dist, rpar, kpar, estr, evdw, g);
    const distances D{dist, n};
    double ebend = n > 2 ? bend_terms(D, x, bl, stop, g) : 0.0;
    double etor = n > 3 ? torsion_terms(D, x, tl, stop, g) : 0.0;
    double einv = n > 3 ? inversion_terms(x, il, g) : 0.0;
    estr *= 0.5;  // bond energy 1/2 k (r - r0)^2
    energy = (((estr + evdw) + ebend) + etor) + einv;
    const uff_energy_parts sums = {energy, estr, ebend, einv, etor, evdw};
    if (parts) *parts = sums;
    // Every evaluation writes its own breakdown at this level, also the two per coordinate of a
    // finite-difference Hessian: for water, 18 before the final one.
    if (print > 2) write_breakdown(io, sums);
    return stop;
}
}  // namespace

// Energy and gradient come back in the units of the parameters; uff_eval applies the force factor
// afterwards. A nonzero return still leaves the energy complete, with the unknown terms missing
// from the gradient.
int uff_energy_gradient(ff_streams &io, int n, double vdwc, int print, const double *coords, const int *types,
                        const int *conn, double *dist, const double *rpar, const double *kpar,
                        const uff_bend_list &bl, const uff_torsion_list &tl, const uff_inversion_list &il,
                        double &energy, double *grad, uff_energy_parts *parts)
{
    (void)types;
    return evaluate(io, n, vdwc, print, coords, conn, dist, rpar, kpar, bl, tl, il, energy, grad, parts);
}

// Without a gradient neither term routine can raise a stop, so this returns 0 whatever kinds the
// lists hold. dist is overwritten all the same.
int uff_energy(ff_streams &io, int n, double vdwc, int print, const double *coords, const int *types,
               const int *conn, double *dist, const double *rpar, const double *kpar, const uff_bend_list &bl,
               const uff_torsion_list &tl, const uff_inversion_list &il, double &energy,
               uff_energy_parts *parts)
{
    (void)types;
    return evaluate(io, n, vdwc, print, coords, conn, dist, rpar, kpar, bl, tl, il, energy, nullptr, parts);
}

void uff_eval(ff_streams &io, int n, int &jobtype, int nb, int nt, int ni, double vdwc, int print,
              double *coords, const int *conn, const int *types, double *dist, double *rpar, double *kpar,
              uff_bend_list &bl, uff_torsion_list &tl, uff_inversion_list &il, double *scratch,
              double &energy, double *force, double *hess, int &cycle, int &status)
{
    status = 0;
    // Lists and parameters are built once, on the first call, and reused as long as the caller
    // keeps cycle and the arrays. A failed setup returns before cycle is raised and leaves energy
    // and force untouched.
    if (cycle == 0) {
        status = uff_setup(io, n, nb, nt, ni, print, coords, types, conn, rpar, kpar, bl, tl, il);
        if (status) return;
    }
    ++cycle;
    const int m = 3 * n;
    if (jobtype == 1) {
        if (print > 1) ff_record(io, "  Hessian Calculated Using UFF Force Field");
        dzero(m * m, hess);
        double e;
        // Central differences of the analytic gradient. scratch takes the gradient at +0.001 and
        // force the one at -0.001; force is only borrowed here and is filled again further down.
        for (int c = 0; c < m; ++c) {
            double keep = coords[c];
            coords[c] = keep + 0.001;
            int s1 = uff_energy_gradient(io, n, vdwc, print, coords, types, conn, dist, rpar, kpar, bl, tl,
                                         il, e, scratch);
            coords[c] = keep - 0.001;
            int s2 = uff_energy_gradient(io, n, vdwc, print, coords, types, conn, dist, rpar, kpar, bl, tl,
                                         il, e, force);
            if (s1 || s2) status = FF_STOP_TERM;
            // Restoring the saved value brings back the exact coordinate; adding the step back
            // could leave a rounding error that builds up.
            coords[c] = keep;
            for (int r = 0; r < m; ++r) hess[(size_t)r * m + c] = (scratch[r] - force[r]) / 0.002;
        }
        // The difference columns are symmetric only up to rounding and step error, so each pair of
        // mirrored elements is replaced by its mean.
        for (int i = 1; i < m; ++i)
            for (int j = 0; j < i; ++j) {
                double a = 0.5 * (hess[(size_t)j * m + i] + hess[(size_t)i * m + j]);
                hess[(size_t)j * m + i] = hess[(size_t)i * m + j] = a;
            }
        if (print > 1) ff_record(io, "  Hessian Calculation Complete");
        for (long i = 0; i < (long)m * m; ++i) hess[i] *= UFF_HESS_FACTOR;
    }
    if (jobtype < 0) {
        // Nothing more is asked for; leave a defined energy and force.
        energy = 0.0;
        dzero(m, force);
        return;
    }
    // Runs at the restored coordinates, so after a Hessian dist, energy and force again belong to
    // the real geometry.
    int st = uff_energy_gradient(io, n, vdwc, print, coords, types, conn, dist, rpar, kpar, bl, tl, il,
                                 energy, force);
    if (st) status = st;
    vec_scale(m, UFF_FORCE_FACTOR, force);
}

}  // namespace geomrelax
