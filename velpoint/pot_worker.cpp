// Potential worker: the electronic part of the potential at the point blocks
// this worker takes (every shell pair at each), subtracted from its own value array.
#include "velpoint/pot_internal.h"

#include "util/alloc.h"
#include "velpoint/basis.h"
#include "velpoint/boys.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/gtoprod.h"
#include "velpoint/kernel_select.h"
#include "velpoint/moldata.h"
#include "velpoint/pot_alike.h"
#include "velpoint/pot_far.h"
#include "velpoint/pot_far_groups.h"
#include "velpoint/pot_hermite.h"
#include "velpoint/pot_kernels.h"
#include "velpoint/pot_workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace velpoint {

using namespace potw;

namespace {

// Grid points a worker takes at a time where all share out the grid's points
// (filling the point table, adding the workers' arrays).
const int kPointSlice = 8192;

// A work array that cannot be had fails the program (vp_fail), which also
// stops the other workers; the worker frees what it has and returns.
void *must(void *p, int tid, const char *name)
{
    if (!p) vp_fail("Elepot pot_ints: thread %d cannot allocate %s\n", tid, name);
    return p;
}

// Boys arguments gamma*|P-C|^2 of one kept pair at the points of a tile, from
// the plane rows of |P-C|^2 (offsets per axis; a negative x offset marks a
// point the fit does not use); -1 where the pair is out of range.
inline void boys_arguments(double *xv, int tn, const int *tx, const int *ty, const int *tz, const double *pxq,
                           const double *pyq, const double *pzq, size_t pstride, double s0, double gq)
{
    for (int p = 0; p < tn; ++p) {
        const int ix = tx[p];
        double x = -1.0;
        if (ix >= 0) {
            const double r2 = pxq[ix * pstride] + pyq[ty[p] * pstride] + pzq[tz[p] * pstride];
            if (r2 <= s0) x = gq * r2;
        }
        xv[p] = x;
    }
}

// Hermite expansion along one axis of a primitive pair (exponent sum g, P-A
// and P-B along the axis): e[(i * (lb + 1) + j) * kH + t] = E^(ij)_t, the
// coefficient of the t-th Hermite Gaussian in (x-A)^i (x-B)^j times the
// Gaussian product (its prefactor left out).
void hermite_axis(double *e, int la, int lb, double g, double pa, double pb)
{
    const double h = 0.5 / g;
    const int nb = lb + 1;
    for (int k = 0; k < (la + 1) * nb * kH; ++k) e[k] = 0.0;
    e[0] = 1.0;
    for (int i = 0; i <= la; ++i)
        for (int j = 0; j <= lb; ++j) {
            if (i == 0 && j == 0) continue;
            // Raise j when it can be raised, i otherwise.
            const double *src = (j > 0) ? e + (i * nb + j - 1) * kH : e + ((i - 1) * nb + j) * kH;
            const double d = (j > 0) ? pb : pa;
            double *dst = e + (i * nb + j) * kH;
            const int top = i + j;
            for (int t = 0; t <= top; ++t) {
                double v = d * (t < top ? src[t] : 0.0);
                if (t > 0) v += h * src[t - 1];
                if (t + 1 < top) v += (t + 1) * src[t + 1];
                dst[t] = v;
            }
        }
}

// Largest value over d >= 0 of (d + m)^n exp(-g d^2 / 2), which bounds the
// cartesian factors (x-A)^i (x-B)^j of a pair along an axis under half its
// Gaussian (|x-A| <= |x-P| + |P-A|, m the larger offset of the factors present).
double poly_bound(double ma, double mb, int n, double g)
{
    if (n == 0) return 1.0;
    const double m = ma > mb ? ma : mb;
    const double d = 0.5 * (std::sqrt(m * m + 4.0 * n / g) - m);
    return std::pow(d + m, n) * std::exp(-0.5 * g * d * d);
}

// The coordinates of the grid's planes, for one worker.
void plane_tables(workspace &w, const worker_sizes &s, const grid *gr)
{
    const grid_points pts(gr);
    double c[3];
    for (int i = 0; i < s.nx; ++i) {
        int ijk[3] = {i, 0, 0};
        pts.point(c, ijk);
        w.plane_xs[i] = c[0];
    }
    for (int i = 0; i < s.ny; ++i) {
        int ijk[3] = {0, i, 0};
        pts.point(c, ijk);
        w.plane_ys[i] = c[1];
    }
    for (int i = 0; i < s.nz; ++i) {
        int ijk[3] = {0, 0, i};
        pts.point(c, ijk);
        w.plane_zs[i] = c[2];
    }
}

// Plane indices and coordinates of the points g0..g1-1 (last axis fastest);
// a point the CHELPG filter rejects gets x index -1 and lies so far away that
// no pair reaches it, for the point loops that run without branches.
void point_slice(point_table &t, const workspace &w, const worker_sizes &s, const unsigned char *mask, int g0,
                 int g1)
{
    for (int g = g0; g < g1; ++g) {
        if (mask && !mask[g]) {
            t.plane_x[g] = t.plane_y[g] = t.plane_z[g] = -1;
            t.point_x[g] = 1e150;
            t.point_y[g] = t.point_z[g] = 0.0;
            continue;
        }
        const int ix = g / (s.ny * s.nz);
        const int rem = g - ix * s.ny * s.nz;
        const int iy = rem / s.nz;
        const int iz = rem - iy * s.nz;
        t.plane_x[g] = ix;
        t.plane_y[g] = iy;
        t.plane_z[g] = iz;
        t.point_x[g] = w.plane_xs[ix];
        t.point_y[g] = w.plane_ys[iy];
        t.point_z[g] = w.plane_zs[iz];
    }
}

// The pair's share of the potential is -sum over its functions of D times
// the integral block; the spherical transform is linear, so it moves onto the
// density side once per pair: weights of the cartesian block,
// cart_weights[e] = sum_m density[m] (T unit_e)[m].
void cartesian_weights(workspace &w, const shell &si, const shell &sj, double *const *density)
{
    const int ti = si.type, tj = sj.type;
    const int gi_n = si.ngc, gj_n = sj.ngc;
    density_block(density, w.density.data(), si.nfirst, si.ngc, si.size, sj.nfirst, sj.ngc, sj.size);
    const int lda = shell_ncart_table[ti] * shell_ncart_table[tj] * gi_n * gj_n;
    const int M = si.size * gi_n * sj.size * gj_n;
    if (shell_is_spherical(ti) || shell_is_spherical(tj)) {
        for (int e = 0; e < lda; ++e) {
            w.unit_rows[e] = w.unit.data() + static_cast<size_t>(e) * lda;
            std::memset(w.unit_rows[e], 0, sizeof(double) * lda);
            w.unit_rows[e][e] = 1.0;
        }
        cart_to_spherical(w.unit_rows.data(), w.integrals.data(), ti, gi_n, tj, gj_n, lda);
        for (int e = 0; e < lda; ++e) {
            double v = 0.0;
            for (int m = 0; m < M; ++m) v += w.density[m] * w.unit_rows[e][m];
            w.cart_weights[e] = v;
        }
    } else {
        for (int e = 0; e < lda; ++e) w.cart_weights[e] = w.density[e];
    }
}

// Upper bound of the cartesian factors summed with the pair weights wqq
// (poly_bound per axis); beyond i shells no bound, the pair always kept.
double factor_bound(const double *wqq, const double P[3], const double A[3], const double B[3], int ti,
                    int tj, double gam)
{
    const int li = shell_l_table[ti], lj = shell_l_table[tj];
    const int nci = shell_ncart_table[ti], ncj = shell_ncart_table[tj];
    const double PA[3] = {P[0] - A[0], P[1] - A[1], P[2] - A[2]};
    const double PB[3] = {P[0] - B[0], P[1] - B[1], P[2] - B[2]};
    double mt[3][7][7];
    for (int d = 0; d < 3; ++d)
        for (int ia = 0; ia <= li && ia < 7; ++ia)
            for (int jb = 0; jb <= lj && jb < 7; ++jb)
                mt[d][ia][jb] = poly_bound(ia > 0 ? std::fabs(PA[d]) : 0.0, jb > 0 ? std::fabs(PB[d]) : 0.0,
                                           ia + jb, gam);
    const int fa = shell_first_cart[ti], fb = shell_first_cart[tj];
    double S = 0.0;
    for (int ci = 0; ci < nci; ++ci)
        for (int cj = 0; cj < ncj; ++cj) {
            double m = std::fabs(wqq[ci * ncj + cj]);
            if (li < 7 && lj < 7)
                m *= mt[0][cart_power_x[fa + ci]][cart_power_x[fb + cj]] *
                     mt[1][cart_power_y[fa + ci]][cart_power_y[fb + cj]] *
                     mt[2][cart_power_z[fa + ci]][cart_power_z[fb + cj]];
            else
                m = HUGE_VAL;
            S += m;
        }
    return S;
}

// Hermite coefficients of primitive pair q, weighted by its components' weights.
void hermite_coefficients(workspace &w, int q, const double *wqq, const double P[3], const double A[3],
                          const double B[3], int ti, int tj, double gam, int L)
{
    const int li = shell_l_table[ti], lj = shell_l_table[tj];
    const int nci = shell_ncart_table[ti], ncj = shell_ncart_table[tj];
    const size_t ax = static_cast<size_t>(L + 1) * (L + 1) * kH;
    double *ex = w.hermite_axes.data(), *ey = ex + ax, *ez = ex + 2 * ax;
    hermite_axis(ex, li, lj, gam, P[0] - A[0], P[0] - B[0]);
    hermite_axis(ey, li, lj, gam, P[1] - A[1], P[1] - B[1]);
    hermite_axis(ez, li, lj, gam, P[2] - A[2], P[2] - B[2]);
    double *H = w.hermite.data() + static_cast<size_t>(q) * kHermiteSize;
    for (int h = 0; h < kHermiteSize; ++h) H[h] = 0.0;
    const int fa = shell_first_cart[ti], fb = shell_first_cart[tj];
    const int *pa[3] = {cart_power_x, cart_power_y, cart_power_z};
    const double *e3[3] = {ex, ey, ez};
    for (int ci = 0; ci < nci; ++ci)
        for (int cj = 0; cj < ncj; ++cj) {
            const double wc = wqq[ci * ncj + cj];
            if (wc == 0.0) continue;
            const double *r3[3];
            int top[3];
            for (int d = 0; d < 3; ++d) {
                const int ia = pa[d][fa + ci], jb = pa[d][fb + cj];
                r3[d] = e3[d] + (ia * (lj + 1) + jb) * kH;
                top[d] = ia + jb;
            }
            for (int t = 0; t <= top[0]; ++t)
                for (int u = 0; u <= top[1]; ++u) {
                    const double xy = wc * r3[0][t] * r3[1][u];
                    for (int v = 0; v <= top[2]; ++v) H[(t * kH + u) * kH + v] += xy * r3[2][v];
                }
        }
}

// The primitive pairs of a shell pair whose bound reaches tau: their P,
// exponent sums, squared ranges and weights per component pair (and, in the
// Hermite form, their Hermite coefficients); gives how many.
int primitive_pairs(workspace &w, const worker_sizes &s, const shell &si, const shell &sj, double tau,
                    bool herm)
{
    const int ti = si.type, tj = sj.type;
    const int nci = shell_ncart_table[ti], ncj = shell_ncart_table[tj];
    const int gi_n = si.ngc, gj_n = sj.ngc;
    const int ncc = nci * ncj;
    const int wi = (ti == 3) ? 2 : gi_n, wj = (tj == 3) ? 2 : gj_n;
    const double A[3] = {si.center->x, si.center->y, si.center->z};
    const double B[3] = {sj.center->x, sj.center->y, sj.center->z};
    int nq = 0;
    for (int a = 0; a < si.nprim; ++a) {
        const double *ra = si.basdat + a * (wi + 1);
        const double al = ra[0];
        const double Na = si.prefact[a];
        if (ti == 3) {
            w.coef_a[0] = ra[1];
            w.coef_a[1] = w.coef_a[2] = w.coef_a[3] = ra[2];
        } else {
            for (int g = 0; g < gi_n; ++g)
                for (int c = 0; c < nci; ++c) w.coef_a[g * nci + c] = ra[1 + g];
        }
        for (int b = 0; b < sj.nprim; ++b) {
            const double *rb = sj.basdat + b * (wj + 1);
            const double be = rb[0];
            const double Nb = sj.prefact[b];
            const double gam = al + be;
            const double P[3] = {(al * A[0] + be * B[0]) / gam, (al * A[1] + be * B[1]) / gam,
                                 (al * A[2] + be * B[2]) / gam};
            const double K = gauss_product_factor(A, B, al, be);
            const double pre = Na * 2.0 * M_PI * Nb * (1.0 / gam) * K;
            const int q = nq;  // kept when its bound below reaches the threshold
            if (tj == 3) {
                w.coef_b[0] = rb[1] * pre;
                w.coef_b[1] = w.coef_b[2] = w.coef_b[3] = rb[2] * pre;
            } else {
                for (int g = 0; g < gj_n; ++g)
                    for (int c = 0; c < ncj; ++c) w.coef_b[g * ncj + c] = rb[1 + g] * pre;
            }
            // Every contraction column takes the same primitive integrals:
            // their coefficients and density weights summed per component pair.
            double *wqq = w.pair_weights.data() + static_cast<size_t>(q) * s.maxc * s.maxc;
            for (int c = 0; c < ncc; ++c) wqq[c] = 0.0;
            for (int gi = 0; gi < gi_n; ++gi)
                for (int gj = 0; gj < gj_n; ++gj) {
                    const double *wk = w.cart_weights.data() + (gi * gj_n + gj) * ncc;
                    for (int ci = 0; ci < nci; ++ci)
                        for (int cj = 0; cj < ncj; ++cj)
                            wqq[ci * ncj + cj] +=
                                w.coef_b[gj * ncj + cj] * w.coef_a[gi * nci + ci] * wk[ci * ncj + cj];
                }
            // The pair's share at a point C is -sum_c wqq_c (gamma / 2 pi K)
            // times the integral of its cartesian factors, the Gaussian
            // product and 1/|r-C|.  Half the exponent bounds the factors
            // (poly_bound) and the other half integrates against 1/|r-C| to
            // (2 pi/gamma)^(3/2) erf(sqrt(gamma/2) R)/R, at most
            // (2 pi/gamma)^(3/2) min(sqrt(2 gamma/pi), 1/R): so
            // |share| <= S sqrt(2 pi/gamma) min(sqrt(2 gamma/pi), 1/R),
            // S = sum_c |wqq_c| (bound of the factors).  A share left out is
            // below thresh / (all primitive pairs), so at any point all left
            // out add up to less than the threshold.
            const double S = factor_bound(wqq, P, A, B, ti, tj, gam);
            if (!(2.0 * S >= tau)) continue;
            ++nq;
            w.exponent_sum[q] = gam;
            for (int d = 0; d < 3; ++d) w.centre[3 * q + d] = P[d];
            const double rq = S * std::sqrt(2.0 * M_PI / gam) / tau;
            w.range2[q] = rq * rq;
            // The point blocks of s-s need P and the weight only.
            if (herm) hermite_coefficients(w, q, wqq, P, A, B, ti, tj, gam, s.L);
        }
    }
    return nq;
}

void keep_hermite_pairs(hermite_list &h, const workspace &w, const worker_sizes &s, int nq, int ls,
                        double lim)
{
    const int nh = hermite_count(ls);
    for (int q = 0; q < nq; ++q) {
        qentry e;
        e.p[0] = w.centre[3 * q];
        e.p[1] = w.centre[3 * q + 1];
        e.p[2] = w.centre[3 * q + 2];
        e.g = w.exponent_sum[q];
        e.s0 = w.range2[q];
        e.lim = lim;
        e.ls = ls;
        e.h = h.coefficients.size();
        h.pairs.push_back(e);
        h.coefficients.resize(e.h + nh);
        double *pool = h.coefficients.data() + e.h;
        if (ls == 0) {
            pool[0] = w.pair_weights[static_cast<size_t>(q) * s.maxc * s.maxc];
        } else {
            const double *H = w.hermite.data() + static_cast<size_t>(q) * kHermiteSize;
            int k2 = 0;
            for (int t = 0; t <= ls; ++t)
                for (int u = 0; u + t <= ls; ++u)
                    for (int v = 0; v + u + t <= ls; ++v) pool[k2++] = H[(t * kH + u) * kH + v];
        }
    }
}

// The error allowed at one point to the Hermite pairs' asymptotic form below
// the Boys table's end, all pairs together (Eh/e), and never more than the
// threshold asked for (-thresh); see early_asymptotic.
const double kAsymptoticError = 2e-10;

// A bound of how much the asymptotic form changes a pair's share at a point
// where its Boys argument is x = g r^2 (r = |P - C|): the form raises each
// F_n by at most t_n(x) (fmch_asymptotic_excess), so R^n_000 = (-2g)^n F_n by
// at most (2g)^n t_n, and R^0_tuv, built from them by the recursion
// R^n_(t+1)uv = t R^(n+1)_(t-1)uv + X R^(n+1)_tuv (and so on in u, v), by at
// most the same recursion over those bounds with |X|, |Y|, |Z| <= r (every
// coefficient non-negative). The share changes by at most the sum over the
// triples of |H_tuv| times that.
double asymptotic_change(const double *H, int ls, double g, double x)
{
    double t[kHermiteMax + 1];
    fmch_asymptotic_excess(t, ls, x);
    const double r = std::sqrt(x / g);
    // R[n][t][u][v] for t + u + v <= ls - n.
    double R[kH][kH][kH][kH];
    double f = 1.0;
    for (int n = 0; n <= ls; ++n, f *= 2.0 * g) R[n][0][0][0] = f * t[n];
    for (int n = ls - 1; n >= 0; --n)
        for (int a = 0; a <= ls - n; ++a)
            for (int b = 0; a + b <= ls - n; ++b)
                for (int c = 0; a + b + c <= ls - n; ++c) {
                    if (a + b + c == 0) continue;
                    double v;
                    if (a > 0)
                        v = r * R[n + 1][a - 1][b][c] + (a > 1 ? (a - 1) * R[n + 1][a - 2][b][c] : 0.0);
                    else if (b > 0)
                        v = r * R[n + 1][a][b - 1][c] + (b > 1 ? (b - 1) * R[n + 1][a][b - 2][c] : 0.0);
                    else
                        v = r * R[n + 1][a][b][c - 1] + (c > 1 ? (c - 1) * R[n + 1][a][b][c - 2] : 0.0);
                    R[n][a][b][c] = v;
                }
    double sum = 0.0;
    int k = 0;
    for (int a = 0; a <= ls; ++a)
        for (int b = 0; a + b <= ls; ++b)
            for (int c = 0; a + b + c <= ls; ++c, ++k) sum += std::fabs(H[k]) * R[0][a][b][c];
    // A margin for the rounding of the bound itself.
    return sum * (1.0 + 1e-6);
}

// Moves a Hermite pair's end of the Boys table down to where the
// asymptotic form is within eps = budget / (the Hermite pairs) of the
// table's values at every point beyond, for all its orders: past that
// argument the pair takes the asymptotic form (and its far group may stand
// for it), inside it the table as before. asymptotic_change is a sum of terms
// c r^a x^(-k-1) exp(-x) with a <= ls, r^a proportional to x^(a/2): each
// decreases with x once x > ls/2, so where the bound holds at an argument it
// holds at every larger one, and the lowest such argument is found by
// halving (from ls on at the least). So at a point all pairs together move
// by at most budget from the integrals over the whole table
// (early_asymptotic_share gives the pair's part of it).
void early_asymptotic(qentry &e, const hermite_list &h, double eps)
{
    const double *H = h.coefficients.data() + e.h;
    if (!(asymptotic_change(H, e.ls, e.g, e.lim) <= eps)) return;
    double lo = e.ls > 1 ? e.ls : 1.0, hi = e.lim;
    if (asymptotic_change(H, e.ls, e.g, lo) <= eps) {
        e.lim = lo;
        return;
    }
    for (int it = 0; it < 30 && hi - lo > 0.02; ++it) {
        const double mid = 0.5 * (lo + hi);
        (asymptotic_change(H, e.ls, e.g, mid) <= eps ? hi : lo) = mid;
    }
    e.lim = hi;
}

// Each pair's share of the budget.
double early_asymptotic_share(const hermite_list &h, double budget)
{
    return h.pairs.empty() ? 0.0 : budget / static_cast<double>(h.pairs.size());
}

// The kept primitive pairs of the shell pairs beyond the Hermite form, shell
// pair by shell pair: P, exponent sum, squared range and the weights of their
// ncc cartesian component pairs.
struct tho_pair {
    int i, j, nq;
    size_t q0, w0;
};
struct tho_list {
    std::vector<tho_pair> pairs;
    std::vector<double> p, g, s0, wq;
};

void keep_tho_pair(tho_list &t, const workspace &w, const worker_sizes &s, int i, int j, int nq, int ncc)
{
    t.pairs.push_back({i, j, nq, t.g.size(), t.wq.size()});
    for (int q = 0; q < nq; ++q) {
        for (int d = 0; d < 3; ++d) t.p.push_back(w.centre[3 * q + d]);
        t.g.push_back(w.exponent_sum[q]);
        t.s0.push_back(w.range2[q]);
        const double *wqq = w.pair_weights.data() + static_cast<size_t>(q) * s.maxc * s.maxc;
        t.wq.insert(t.wq.end(), wqq, wqq + ncc);
    }
}

// The THO factors of primitive pair q on every plane of the three axes.
void tho_plane_tables(workspace &w, const worker_sizes &s, const tho_tables &tho, int q, const double P[3],
                      double gam, const double A[3], const double B[3], int li, int lj)
{
    const int lsum = li + lj;
    const int lp = lsum > 2 ? lsum : 2;
    const size_t row = static_cast<size_t>(s.BO + 1);
    const size_t stride = static_cast<size_t>(s.Q) * row;
    double *px = w.pc_x.data() + static_cast<size_t>(q) * row;
    for (int ix = 0; ix < s.nx; ++ix) powx(px + ix * stride, lp, P[0] - w.plane_xs[ix]);
    double *py = w.pc_y.data() + static_cast<size_t>(q) * row;
    for (int iy = 0; iy < s.ny; ++iy) powx(py + iy * stride, lp, P[1] - w.plane_ys[iy]);
    double *pz = w.pc_z.data() + static_cast<size_t>(q) * row;
    for (int iz = 0; iz < s.nz; ++iz) powx(pz + iz * stride, lp, P[2] - w.plane_zs[iz]);
    powx(w.inv4g_powers.data(), lsum, 1.0 / (4.0 * gam));
    fjtab(w.fj_x.t, li, lj, P[0] - A[0], P[0] - B[0]);
    fjtab(w.fj_y.t, li, lj, P[1] - A[1], P[1] - B[1]);
    fjtab(w.fj_z.t, li, lj, P[2] - A[2], P[2] - B[2]);
    struct axis {
        int n;
        double **rows;
        double *pc;
        double ***fj;
    } axes[3] = {{s.nx, w.fx_rows.data(), px, w.fj_x.t},
                 {s.ny, w.fy_rows.data(), py, w.fj_y.t},
                 {s.nz, w.fz_rows.data(), pz, w.fj_z.t}};
    for (const axis &a : axes) {
        for (int ip = 0; ip < a.n; ++ip) {
            w.plane_rows[ip] = a.rows + (static_cast<size_t>(ip) * s.Q + q) * s.E;
            w.pc_rows[ip] = a.pc + ip * stride;
        }
        tho_factors(tho, w.plane_rows.data(), a.n, w.pc_rows.data(), a.fj, w.inv4g_powers.data(), li, lj);
    }
}

// A shell pair beyond the Hermite form at the points b0..b0+bn-1: its plane
// tables, then the kernel at every point its pairs reach, subtracted from values.
void tho_block(workspace &w, const worker_sizes &s, const tho_tables &tho, const tho_list &t,
               const tho_pair &tp, const shell *shells, double *values, int b0, int bn,
               far_field_fn far_field)
{
    const shell &si = shells[tp.i];
    const shell &sj = shells[tp.j];
    const int ti = si.type, tj = sj.type;
    const int li = shell_l_table[ti], lj = shell_l_table[tj];
    const int lsum = li + lj;
    const int ncc = shell_ncart_table[ti] * shell_ncart_table[tj];
    const double xfln = fmch_xfl(*w.boys, lsum);
    pot_kernel_fn kern = select_pot_kernel(ti, tj);
    const double A[3] = {si.center->x, si.center->y, si.center->z};
    const double B[3] = {sj.center->x, sj.center->y, sj.center->z};
    const int nq = tp.nq;
    for (int q = 0; q < nq; ++q)
        tho_plane_tables(w, s, tho, q, &t.p[3 * (tp.q0 + q)], t.g[tp.q0 + q], A, B, li, lj);
    const size_t row = static_cast<size_t>(s.BO + 1);
    const size_t pstride = static_cast<size_t>(s.Q) * row;
    double *farray = w.boys_values.data();
    // Points in tiles, so that the point tables of a tile stay in cache while
    // every kept pair adds to its values.
    for (int t0 = b0; t0 < b0 + bn; t0 += kTile) {
        const int tn = (b0 + bn - t0 < kTile) ? b0 + bn - t0 : kTile;
        const int *tx = w.plane_x + t0, *ty = w.plane_y + t0, *tz = w.plane_z + t0;
        double *tv = values + t0;
        for (int q = 0; q < nq; ++q) {
            const double *pxq = w.pc_x.data() + q * row + 2;
            const double *pyq = w.pc_y.data() + q * row + 2;
            const double *pzq = w.pc_z.data() + q * row + 2;
            const double *cq = &t.wq[tp.w0 + static_cast<size_t>(q) * ncc];
            double *xv = w.args.data(), *fv = w.far_f0.data(), *bv = w.half_inv.data();
            boys_arguments(xv, tn, tx, ty, tz, pxq, pyq, pzq, pstride, t.s0[tp.q0 + q], t.g[tp.q0 + q]);
            far_field(xv, fv, bv, tn, xfln);
            for (int p = 0; p < tn; ++p) {
                const double x = xv[p];
                if (x < 0.0) continue;
                const int ix = tx[p], iy = ty[p], iz = tz[p];
                if (x > xfln) {
                    // fmch_vector_far with its first steps done above
                    double a = fv[p];
                    const double b = bv[p];
                    farray[0] = a;
                    for (int m = 0; m < lsum; ++m) {
                        a *= (2 * m + 1) * b;
                        farray[m + 1] = a;
                    }
                } else {
                    fmch_vector(*w.boys, farray, lsum, x);
                }
                kern(ti, tj, w.fx_rows.data() + (static_cast<size_t>(ix) * s.Q + q) * s.E,
                     w.fy_rows.data() + (static_cast<size_t>(iy) * s.Q + q) * s.E,
                     w.fz_rows.data() + (static_cast<size_t>(iz) * s.Q + q) * s.E, farray,
                     w.integrals.data());
                double v = 0.0;
                for (int e = 0; e < ncc; ++e) v += w.integrals[e] * cq[e];
                tv[p] -= v;
            }
        }
    }
}

// The Hermite pairs at the points b0..b0+bn-1, pair by pair over its tiles.
void hermite_block(workspace &w, const hermite_list &h, const hrun_fn *runs, far_field_fn far_field,
                   double *values, int b0, int bn)
{
    hrun r = tile_rows(w, far_field);
    // The box of each tile's points (those the fit uses): a pair out of
    // range of the whole box adds nothing to any of them.
    const int ntiles = (bn + kTile - 1) / kTile;
    double *box = w.tile_boxes.data();
    for (int k = 0; k < ntiles; ++k) {
        const int t0 = b0 + k * kTile;
        const int n = (b0 + bn - t0 < kTile) ? b0 + bn - t0 : kTile;
        double *bk = box + static_cast<size_t>(6) * k;
        bk[0] = bk[1] = bk[2] = HUGE_VAL;
        bk[3] = bk[4] = bk[5] = -HUGE_VAL;
        for (int p = t0; p < t0 + n; ++p) {
            if (!(w.point_x[p] < 1e100)) continue;
            const double c[3] = {w.point_x[p], w.point_y[p], w.point_z[p]};
            for (int d = 0; d < 3; ++d) {
                bk[d] = std::fmin(bk[d], c[d]);
                bk[3 + d] = std::fmax(bk[3 + d], c[d]);
            }
        }
    }
    for (const qentry &e : h.pairs)
        for (int k = 0; k < ntiles; ++k) {
            const double *bk = box + static_cast<size_t>(6) * k;
            double d2 = 0.0;
            for (int d = 0; d < 3; ++d) {
                const double out = std::fmax(std::fmax(bk[d] - e.p[d], e.p[d] - bk[3 + d]), 0.0);
                d2 += out * out;
            }
            if (!(d2 <= e.s0)) continue;  // also a tile without a point of the fit
            const int t0 = b0 + k * kTile;
            const int n = (b0 + bn - t0 < kTile) ? b0 + bn - t0 : kTile;
            run_pair(r, h, e, runs, w.point_x + t0, w.point_y + t0, w.point_z + t0, values + t0, n);
        }
}

// Every primitive pair of the molecule, for the share of the threshold that
// one left out may take.
double all_primitive_pairs(const shell *shells, int nshell)
{
    double n = 0.0;
    for (int i = 0; i < nshell; ++i)
        for (int j = 0; j <= i; ++j) n += static_cast<double>(shells[i].nprim) * shells[j].nprim;
    return n < 1.0 ? 1.0 : n;
}

// The kept primitive pairs of shell pairs (i, 0..i): the Hermite form up to
// f-f, the THO form beyond. Gives false when the program failed or the run
// was aborted.
struct pair_row {
    hermite_list herm;
    tho_list tho;
};

bool build_row(workspace &w, const worker_sizes &s, const pot_ints_arg *arg, double tau, int i, pair_row &row)
{
    for (int j = 0; j <= i; ++j) {
        const shell &si = arg->shells[i];
        const shell &sj = arg->shells[j];
        const int ti = si.type, tj = sj.type;
        const int lsum = shell_l_table[ti] + shell_l_table[tj];
        const bool ss = (ti == 1 && tj == 1);
        if (!which_intc_accum(ti, tj)) return false;
        // Up to f-f the Hermite form; beyond, the kernels.
        const bool herm = lsum >= 1 && lsum <= kHermiteMax;
        cartesian_weights(w, si, sj, arg->density);
        const int nq = primitive_pairs(w, s, si, sj, tau, herm);
        if (nq > 0 && (ss || herm))
            keep_hermite_pairs(row.herm, w, s, nq, ss ? 0 : lsum, fmch_xfl(*s.boys, ss ? 0 : lsum));
        else if (nq > 0)
            keep_tho_pair(row.tho, w, s, i, j, nq, shell_ncart_table[ti] * shell_ncart_table[tj]);
        if (calc_aborted.load(std::memory_order_relaxed)) return false;
    }
    return true;
}

// The rows one after another, as one worker building every shell pair in
// turn would have them (each list's offsets moved to its place).
void join_rows(std::vector<pair_row> &rows, hermite_list &herm, tho_list &tho)
{
    for (pair_row &r : rows) {
        const size_t h0 = herm.coefficients.size();
        for (qentry e : r.herm.pairs) {
            e.h += h0;
            herm.pairs.push_back(e);
        }
        herm.coefficients.insert(herm.coefficients.end(), r.herm.coefficients.begin(),
                                 r.herm.coefficients.end());
        const size_t q0 = tho.g.size(), w0 = tho.wq.size();
        for (tho_pair tp : r.tho.pairs) {
            tp.q0 += q0;
            tp.w0 += w0;
            tho.pairs.push_back(tp);
        }
        tho.p.insert(tho.p.end(), r.tho.p.begin(), r.tho.p.end());
        tho.g.insert(tho.g.end(), r.tho.g.begin(), r.tho.g.end());
        tho.s0.insert(tho.s0.end(), r.tho.s0.begin(), r.tho.s0.end());
        tho.wq.insert(tho.wq.end(), r.tho.wq.begin(), r.tho.wq.end());
        r = pair_row();
    }
}

// The rows joined (join_rows) and their alike pairs joined: the alike pairs
// are taken straight from the rows, so the Hermite pairs are copied once.
void join_rows_alike(std::vector<pair_row> &rows, hermite_list &herm, tho_list &tho, const boys_table &boys)
{
    std::vector<const hermite_list *> lists;
    lists.reserve(rows.size() + 1);
    lists.push_back(&herm);
    for (const pair_row &r : rows) lists.push_back(&r.herm);
    hermite_list joined;
    if (join_alike_lists(lists, joined, boys)) {
        for (pair_row &r : rows) r.herm = hermite_list();
        herm = std::move(joined);
    }
    join_rows(rows, herm, tho);
}

// The progress figures due as the point blocks do the shell pairs' share of
// the work: every 10 % of the pairs.
std::vector<double> progress_marks(int nshell)
{
    std::vector<double> marks;
    const double npairs = static_cast<double>(nshell) * (nshell + 1) / 2.0;
    double last = 0.0;
    long k = 0;
    for (int i = 0; i < nshell; ++i)
        for (int j = 0; j <= i; ++j) {
            const double pct = ++k / npairs * 100.0;
            if (pct >= last + 10.0) {
                last = pct;
                marks.push_back(pct);
            }
        }
    return marks;
}

}  // namespace

// What the workers build together before the point blocks (every kept pair
// of the molecule, the far groups and their centres), then only read, and the
// meeting points of its steps. A worker that fails or sees the run stopped
// still comes to every meeting, so that no other waits for it; the last to
// come says for all whether they go on.
struct pot_team {
    std::mutex m;
    std::condition_variable cv;
    int workers = -1;  // set by pot_team_start
    int arrived = 0;
    long round = 0;
    bool failed = false, go = true;
    std::atomic<int> next{0};
    std::atomic<bool> summed{false};
    std::vector<pair_row> rows;
    hermite_list herm;
    tho_list tho;
    std::vector<double> marks;
    far_plan plan;
    std::vector<far_group> groups;
    std::vector<far_centre> centres;
    point_table points;
};

pot_team *pot_team_new()
{
    return new pot_team;
}

void pot_team_delete(pot_team *t)
{
    delete t;
}

void pot_team_start(pot_team *t, int workers)
{
    {
        std::lock_guard<std::mutex> lock(t->m);
        t->workers = workers;
    }
    t->cv.notify_all();
}

bool pot_team_summed(const pot_team *t)
{
    return t->summed.load();
}

namespace {

// Waits until the workers have all come (ok: this one's step went well);
// gives whether they all did and the run goes on. The shared counter of
// work items starts again from 0 for the next step.
bool meet(pot_team &t, bool ok)
{
    std::unique_lock<std::mutex> lock(t.m);
    t.cv.wait(lock, [&] { return t.workers >= 0; });
    if (!ok) t.failed = true;
    const long round = t.round;
    if (++t.arrived == t.workers) {
        t.arrived = 0;
        t.go = !t.failed && !vp_failed() && !calc_aborted.load();
        t.next.store(0);
        ++t.round;
        lock.unlock();
        t.cv.notify_all();
        return t.go;
    }
    t.cv.wait(lock, [&] { return t.round != round; });
    return t.go;
}

// One step of a worker's set-up: false where it threw for want of memory
// (reported as the worker's failure).
template <class F>
bool step(int tid, F f)
{
    try {
        return f();
    } catch (const std::bad_alloc &) {
        must(nullptr, tid, "intc");
        return false;
    }
}

// The far groups' steps of the set-up: the pairs' early asymptotic ends, the
// plan (the first worker) and the groups (all, as they come); false where
// the run does not go on.
bool far_steps(pot_team &team, workspace &w, const worker_sizes &s, const pot_ints_arg *arg, int tid)
{
    const pot_setup &su = *arg->setup;
    bool ok = step(tid, [&] {
        const int n = static_cast<int>(team.herm.pairs.size());
        const double eps = early_asymptotic_share(team.herm, std::fmin(kAsymptoticError, su.threshold));
        const int chunk = 64;
        for (int k; (k = team.next.fetch_add(chunk)) < n;)
            for (int q = k; q < n && q < k + chunk; ++q) early_asymptotic(team.herm.pairs[q], team.herm, eps);
        return true;
    });
    if (!meet(team, ok)) return false;
    ok = step(tid, [&] {
        if (tid == 0) far_plan_groups(team.plan, team.herm, w, s, arg->shells, arg->nshell);
        return true;
    });
    if (!meet(team, ok)) return false;
    ok = step(tid, [&] {
        const int ng = far_plan_size(team.plan);
        for (int gi; (gi = team.next.fetch_add(1)) < ng;) far_build_group(team.plan, team.herm, gi, w.far);
        return true;
    });
    return meet(team, ok);
}

}  // namespace

void *pot_ints(void *argp)
{
    const pot_ints_arg *arg = static_cast<const pot_ints_arg *>(argp);
    const int tid = arg->thread_id;
    pot_team &team = *arg->team;
    const pot_setup &su = *arg->setup;
    const worker_sizes s(su);
    std::unique_ptr<workspace> wp;
    // Every worker takes shell rows as they come, the largest first; the
    // first worker joins them in order, then all take the pairs' ends of the
    // Boys table and the far groups as they come, and the first worker puts
    // the groups in order; then all take the list of the pairs of no group
    // and the centres' sums. So the lists are those of one worker building
    // every shell pair in turn, whatever the worker count.
    bool ok = step(tid, [&] {
        wp.reset(new workspace(s));
        if (vp_failed()) return false;
        plane_tables(*wp, s, su.g);
        if (tid == 0) {
            team.rows.resize(arg->nshell);
            if (!team.points.reserve(static_cast<size_t>(s.npts))) throw std::bad_alloc();
        }
        return true;
    });
    if (!meet(team, ok)) return nullptr;
    workspace &w = *wp;
    ok = step(tid, [&] {
        for (int g0; (g0 = team.next.fetch_add(kPointSlice)) < s.npts;)
            point_slice(team.points, w, s, arg->mask, g0, std::min(g0 + kPointSlice, s.npts));
        w.plane_x = team.points.plane_x;
        w.plane_y = team.points.plane_y;
        w.plane_z = team.points.plane_z;
        w.point_x = team.points.point_x;
        w.point_y = team.points.point_y;
        w.point_z = team.points.point_z;
        return true;
    });
    if (!meet(team, ok)) return nullptr;
    ok = step(tid, [&] {
        const double tau = arg->setup->threshold / all_primitive_pairs(arg->shells, arg->nshell);
        for (int k; (k = team.next.fetch_add(1)) < arg->nshell;) {
            const int i = arg->nshell - 1 - k;
            if (!build_row(w, s, arg, tau, i, team.rows[i])) return false;
        }
        return true;
    });
    if (!meet(team, ok)) return nullptr;
    ok = step(tid, [&] {
        if (tid != 0) return true;
        join_rows_alike(team.rows, team.herm, team.tho, *su.boys);
        team.rows = std::vector<pair_row>();
        team.marks = progress_marks(arg->nshell);
        return true;
    });
    if (!meet(team, ok)) return nullptr;
    if (su.far_field && !far_steps(team, w, s, arg, tid)) return nullptr;
    ok = step(tid, [&] {
        if (tid != 0) return true;
        if (su.far_field) far_take_groups(team.groups, team.plan);
        far_centre_list(team.centres, team.groups);
        return true;
    });
    if (!meet(team, ok)) return nullptr;
    // The pairs of no group, and each centre's sums, side by side.
    ok = step(tid, [&] {
        const int nc = static_cast<int>(team.centres.size());
        for (int k; (k = team.next.fetch_add(1)) <= nc;)
            if (k == 0) {
                if (su.far_field) far_rest_pairs(team.herm, team.plan);
                team.plan = far_plan();
            } else {
                far_centre_sums(team.centres[k - 1], team.groups);
            }
        return true;
    });
    if (!meet(team, ok)) return nullptr;
    try {
        const hermite_list &herm_pairs = team.herm;
        const tho_list &tho_pairs = team.tho;
        const std::vector<double> &marks = team.marks;
        const std::vector<far_group> &far_groups = team.groups;
        const std::vector<far_centre> &far_centres = team.centres;

        // Point blocks outermost, so that the coordinates and values of a
        // block stay in cache while every kept pair adds to them; within a
        // block the Hermite pairs, then the others, each over its tiles.
        // Blocks of up to 16 tiles, at least eight per worker when the grid allows.
        const int npts = s.npts;
        int kBlock = npts / (8 * su.num_threads);
        kBlock = kBlock / kTile * kTile;
        if (kBlock < kTile) kBlock = kTile;
        if (kBlock > 16 * kTile) kBlock = 16 * kTile;
        const int nmarks = static_cast<int>(marks.size());
        int printed = 0;
        auto progress = [&](double done) {
            const int upto = static_cast<int>(done * nmarks);
            for (; printed < upto && printed < nmarks; ++printed)
                if (tid == su.num_threads - 1) {
                    std::printf(" %.0f%%\n", marks[printed]);
                    std::fflush(stdout);
                }
        };
        const far_field_fn far_field = pick_far_field();
        const hrun_fn *const hermite_runs = pick_hermite_runs();
        const hrun_fn *const hermite_remainders = pick_hermite_remainders();
        bool stop = false;
        long far_points = 0;
        if (!herm_pairs.pairs.empty() || !tho_pairs.pairs.empty() || !far_groups.empty()) {
            // Blocks taken in turn by whichever worker is free: every worker
            // has every pair, so each block is done by one worker alone.
            const int nblocks = (npts + kBlock - 1) / kBlock;
            for (int b; !stop && (b = arg->next_block->fetch_add(1)) < nblocks;) {
                const int b0 = b * kBlock;
                const int bn = npts - b0 < kBlock ? npts - b0 : kBlock;
                far_points += far_block(w, far_groups, far_centres, hermite_runs, hermite_remainders,
                                        far_field, arg->values, b0, bn);
                hermite_block(w, herm_pairs, hermite_runs, far_field, arg->values, b0, bn);
                for (const tho_pair &tp : tho_pairs.pairs)
                    tho_block(w, s, su.tho, tho_pairs, tp, arg->shells, arg->values, b0, bn, far_field);
                const int done = arg->done_blocks->fetch_add(1) + 1;
                progress(static_cast<double>(done) / nblocks);
                if (calc_aborted.load(std::memory_order_relaxed)) stop = true;
            }
        }
        if (arg->far_points) arg->far_points->fetch_add(far_points);
        if (!stop) progress(1.0);
    } catch (const std::bad_alloc &) {
        must(nullptr, tid, "intc");
    }
    // Every worker's array added into the first's, a slice of points each,
    // in worker order at every point.
    if (!meet(team, true)) return nullptr;
    for (int g0; (g0 = team.next.fetch_add(kPointSlice)) < s.npts;) {
        double *const v = arg->parts[0];
        const int g1 = std::min(g0 + kPointSlice, s.npts);
        for (int t = 1; t < team.workers; ++t) {
            const double *p = arg->parts[t];
            for (int g = g0; g < g1; ++g) v[g] += p[g];
        }
    }
    if (tid == 0) team.summed.store(true);
    return nullptr;
}

}  // namespace velpoint
