// Far-field expansions of the potential (see pot_far.h).
#include "velpoint/pot_far.h"

#include <cmath>
#include <cstring>

#include "velpoint/kernel_select.h"

namespace velpoint {

namespace {

const int kD = far_degree + 1;  // extent of each power in the dense tables

inline int dense(int a, int b, int c, int w)
{
    return (a * w + b) * w + c;
}

// The harmonic part of the homogeneous polynomial p of degree n (dense, w^3
// entries, w > n) by Hobson's formula: p(grad) 1/r = (-1)^n (2n-1)!! h(y) / r^(2n+1),
// h = sum_k (-1)^k r^2k lap^k p / (2^k k! (2n-1)(2n-3)...(2n-2k+1)).  out gets
// h (degree n entries only; the others are left as they are).
void harmonic_part(const double *p, int n, int w, double *out, std::vector<double> &lap,
                   std::vector<double> &term, std::vector<double> &next)
{
    // Only the entries of the degree at hand are read or written at each
    // step; the tables are sized once and never cleared whole.
    const size_t size = static_cast<size_t>(w) * w * w;
    if (lap.size() < size) lap.resize(size);
    if (term.size() < size) term.resize(size);
    if (next.size() < size) next.resize(size);
    for (int a = 0; a <= n; ++a)
        for (int b = 0; a + b <= n; ++b) {
            const int i = dense(a, b, n - a - b, w);
            out[i] = p[i];
            lap[i] = p[i];
        }
    double coef = 1.0;
    for (int k = 1; 2 * k <= n; ++k) {
        const int m = n - 2 * k;  // degree of lap^k p
        for (int a = 0; a <= m; ++a)
            for (int b = 0; a + b <= m; ++b) {
                const int c = m - a - b;
                next[dense(a, b, c, w)] = (a + 2) * (a + 1) * lap[dense(a + 2, b, c, w)] +
                                          (b + 2) * (b + 1) * lap[dense(a, b + 2, c, w)] +
                                          (c + 2) * (c + 1) * lap[dense(a, b, c + 2, w)];
            }
        for (int a = 0; a <= m; ++a)
            for (int b = 0; a + b <= m; ++b) {
                const int i = dense(a, b, m - a - b, w);
                lap[i] = next[i];
                term[i] = next[i];
            }
        coef *= -1.0 / (2.0 * k * (2.0 * n - 2.0 * k + 1.0));
        // r^2k lap^k p, one factor r^2 at a time.
        for (int deg = m; deg < n; deg += 2) {
            for (int a = 0; a <= deg + 2; ++a)
                for (int b = 0; a + b <= deg + 2; ++b) next[dense(a, b, deg + 2 - a - b, w)] = 0.0;
            for (int a = 0; a <= deg; ++a)
                for (int b = 0; a + b <= deg; ++b) {
                    const int c = deg - a - b;
                    const double t = term[dense(a, b, c, w)];
                    next[dense(a + 2, b, c, w)] += t;
                    next[dense(a, b + 2, c, w)] += t;
                    next[dense(a, b, c + 2, w)] += t;
                }
            for (int a = 0; a <= deg + 2; ++a)
                for (int b = 0; a + b <= deg + 2; ++b) {
                    const int i = dense(a, b, deg + 2 - a - b, w);
                    term[i] = next[i];
                }
        }
        for (int a = 0; a <= n; ++a)
            for (int b = 0; a + b <= n; ++b) {
                const int i = dense(a, b, n - a - b, w);
                out[i] += coef * term[i];
            }
    }
}

double double_factorial_odd(int n)  // (2n-1)!!
{
    double f = 1.0;
    for (int k = 1; k <= n; ++k) f *= 2.0 * k - 1.0;
    return f;
}

inline double power(double x, int n)
{
    double p = 1.0;
    for (int k = 0; k < n; ++k) p *= x;
    return p;
}

// sum over m >= M of (2m+1) x^m, 0 <= x < 1.
double tail(int M, double x)
{
    if (x == 0.0) return M == 0 ? 1.0 : 0.0;
    return power(x, M) * ((2.0 * M + 1.0) / (1.0 - x) + 2.0 * x / ((1.0 - x) * (1.0 - x)));
}

// The error bound at distance R with the Poisson sphere at kappa R: each
// degree-j part is harmonic in its centre's offset from O inside |offset| <
// R, at most bound_j / ((1 - kappa) R)^(j+1) on the sphere |offset| = kappa R,
// so its Taylor terms of degree m are at most (2m+1) (shift / kappa R)^m times
// that; the expansion leaves out the terms m > degree - j.
double error_bound(const far_expansion &e, double R, double kappa)
{
    const double x = e.shift / (kappa * R);
    if (!(x < 1.0)) return HUGE_VAL;
    double E = 0.0;
    for (int j = 0; j <= far_pair_degree; ++j) {
        if (e.bound[j] == 0.0) continue;
        if (j > e.degree) return HUGE_VAL;
        E += e.bound[j] * tail(e.degree - j + 1, x) / power((1.0 - kappa) * R, j + 1);
    }
    return E;
}

}  // namespace

far_expansion::far_expansion() : moments(static_cast<size_t>(kD) * kD * kD, 0.0) {}

void far_add_bound(far_expansion &e, const double P[3], double scale, const double *H, int ls,
                   far_scratch &scratch)
{
    const double d[3] = {P[0] - e.o[0], P[1] - e.o[1], P[2] - e.o[2]};
    const double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (dist > e.shift) e.shift = dist;
    ++e.pairs;
    // The bound of each degree: |sum_tau h_tau d^tau 1/|y|| = (2j-1)!! |h(y)| /
    // |y|^(2j+1), with |h(y)| at most the sum of its coefficients' sizes times |y|^j.
    const int w = far_pair_degree + 1;
    std::vector<double> &p = scratch.bound.p, &hp = scratch.bound.hp, &lap = scratch.bound.lap,
                        &term = scratch.bound.term, &next = scratch.bound.next;
    p.resize(static_cast<size_t>(w) * w * w);
    hp.resize(p.size());
    for (int j = 0; j <= ls; ++j) {
        int k = 0;
        for (int t = 0; t <= ls; ++t)
            for (int u = 0; u + t <= ls; ++u)
                for (int v = 0; v + u + t <= ls; ++v, ++k)
                    if (t + u + v == j) p[dense(t, u, v, w)] = scale * H[k];
        harmonic_part(p.data(), j, w, hp.data(), lap, term, next);
        double s = 0.0;
        for (int a = 0; a <= j; ++a)
            for (int b = 0; a + b <= j; ++b) s += std::fabs(hp[dense(a, b, j - a - b, w)]);
        e.bound[j] += double_factorial_odd(j) * s;
    }
}

void far_add_moments(far_expansion &e, const double P[3], double scale, const double *H, int ls)
{
    const double d[3] = {P[0] - e.o[0], P[1] - e.o[1], P[2] - e.o[2]};
    const int N = e.degree;
    // d^s / s! per axis.
    double pw[3][kD];
    for (int k = 0; k < 3; ++k) {
        pw[k][0] = 1.0;
        for (int s = 1; s <= N; ++s) pw[k][s] = pw[k][s - 1] * d[k] / s;
    }
    // Taylor moments: d^tau 1/|P - C| = sum_s d^s / s! d^(tau+s) 1/|O - C|.
    int k = 0;
    for (int t = 0; t <= ls; ++t)
        for (int u = 0; u + t <= ls; ++u)
            for (int v = 0; v + u + t <= ls; ++v, ++k) {
                const double h = scale * H[k];
                const int top = N - t - u - v;
                if (h == 0.0 || top < 0) continue;
                for (int a = 0; a <= top; ++a) {
                    const double ha = h * pw[0][a];
                    for (int b = 0; a + b <= top; ++b) {
                        const double hb = ha * pw[1][b];
                        double *m = &e.moments[dense(t + a, u + b, v, kD)];
                        const int cmax = top - a - b;
                        for (int c = 0; c <= cmax; ++c) m[c] += hb * pw[2][c];
                    }
                }
            }
}

void far_add(far_expansion &e, const double P[3], double scale, const double *H, int ls, far_scratch &scratch)
{
    far_add_bound(e, P, scale, H, ls, scratch);
    far_add_moments(e, P, scale, H, ls);
}

namespace {

// The spheres of the Poisson bounds, as fractions of the distance.
const double kKappas[] = {0.5, 0.6, 0.7, 0.8, 0.9};

// Whether the radius for eps is at most R: the bound falls with the distance
// (x and 1/R both shrink), so it is where the bound at R is within eps for
// one of far_radius's spheres.
bool far_within(const far_expansion &e, double eps, double R)
{
    return far_error(e, R) <= eps;
}

}  // namespace

double far_error(const far_expansion &e, double R)
{
    double best = HUGE_VAL;
    for (double kappa : kKappas) best = std::fmin(best, error_bound(e, R, kappa));
    return best;
}

int far_choose_degree(far_expansion &e, double eps, double reach)
{
    e.degree = far_degree;
    if (!far_within(e, eps, reach)) return far_degree;
    int lowest = 0;
    while (lowest < far_pair_degree && e.bound[lowest + 1] != 0.0) ++lowest;
    for (int n = lowest; n < far_degree; ++n) {
        e.degree = n;
        if (far_within(e, eps, reach)) return n;
    }
    e.degree = far_degree;
    return far_degree;
}

void far_polynomial(const far_expansion &e, double *q, far_scratch &scratch)
{
    const size_t size = static_cast<size_t>(kD) * kD * kD;
    std::vector<double> &Q = scratch.poly.p, &hp = scratch.poly.hp, &lap = scratch.poly.lap,
                        &term = scratch.poly.term, &next = scratch.poly.next;
    Q.assign(size, 0.0);
    hp.resize(size);
    for (int n = 0; n <= e.degree; ++n) {
        harmonic_part(e.moments.data(), n, kD, hp.data(), lap, term, next);
        const double f = (n % 2 ? -1.0 : 1.0) * double_factorial_odd(n);
        for (int a = 0; a <= n; ++a)
            for (int b = 0; a + b <= n; ++b) {
                const int i = dense(a, b, n - a - b, kD);
                Q[i] += f * hp[i];
            }
    }
    const int N = e.degree;
    int k = 0;
    for (int a = N; a >= 0; --a)
        for (int b = N - a; b >= 0; --b)
            for (int c = N - a - b; c >= 0; --c) q[k++] = Q[dense(a, b, c, kD)];
}

double far_radius(const far_expansion &e, double eps)
{
    double best = HUGE_VAL;
    // The widest sphere first, which is the best of them for most groups.
    for (int i = static_cast<int>(sizeof kKappas / sizeof kKappas[0]) - 1; i >= 0; --i) {
        const double kappa = kKappas[i];
        // The bound never rises with R, rounding and all (each step of
        // error_bound is a rounded operation rising or falling with R, on
        // numbers of one sign), and the search below ends on an R within
        // eps: a sphere whose bound at the best R so far is not within eps
        // ends past it, and so leaves the least as it is.
        if (best < HUGE_VAL && !(error_bound(e, best, kappa) <= eps)) continue;
        double lo = e.shift / kappa, hi = 1e6;
        if (!(error_bound(e, hi, kappa) <= eps)) continue;
        if (lo <= 0.0) lo = 1e-9;
        if (error_bound(e, lo, kappa) <= eps) {
            best = std::fmin(best, lo);
            continue;
        }
        // Halving the ratio hi/lo: forty steps leave it within 1e-9 of one.
        for (int it = 0; it < 40 && hi > lo * (1.0 + 1e-9); ++it) {
            const double mid = std::sqrt(lo * hi);
            (error_bound(e, mid, kappa) <= eps ? hi : lo) = mid;
        }
        best = std::fmin(best, hi);
    }
    return best;
}

double far_eval(const double *q, int N, double ux, double uy, double uz)
{
    int k = 0;
    double qa = 0.0;
    for (int a = N; a >= 0; --a) {
        double qb = 0.0;
        for (int b = N - a; b >= 0; --b) {
            double qc = 0.0;
            for (int c = N - a - b; c >= 0; --c) qc = qc * uz + q[k++];
            qb = qb * uy + qc;
        }
        qa = qa * ux + qb;
    }
    return qa;
}

namespace {

typedef double v2 __attribute__((vector_size(16)));
typedef double v4 __attribute__((vector_size(32)));
typedef double v8 __attribute__((vector_size(64)));

// The Horner sums of far_eval for the points of one pass, in C chains of
// vectors V (as wide as the registers of the instruction set, so that the
// chains stay in registers: with AVX2's sixteen, six chains spill fewer of
// the outer sums than eight); every lane takes the same steps, whatever its
// chain, so a point's sum is the same number in any pass. q is of
// degree D, cut at n <= D: the terms of degree above n are stepped over, so
// the sums are those of the cut polynomial on its own.
template <class V, int C>
__attribute__((always_inline)) inline void horner_run(const double *q, int D, int n, const V *ux, const V *uy,
                                                      const V *uz, V *out)
{
    V qa[C];
    for (int i = 0; i < C; ++i) qa[i] = V{};
    int k = 0;
    for (int a = D; a >= 0; --a) {
        const int ra = D - a;  // b + c <= ra in q
        if (a > n) {
            k += (ra + 1) * (ra + 2) / 2;
            continue;
        }
        V qb[C];
        for (int i = 0; i < C; ++i) qb[i] = V{};
        for (int b = ra; b >= 0; --b) {
            const int rb = ra - b;  // c <= rb in q
            if (a + b > n) {
                k += rb + 1;
                continue;
            }
            const int top = n - a - b;  // c <= top in the cut
            k += rb - top;
            V qc[C];
            for (int i = 0; i < C; ++i) qc[i] = V{};
            for (int c = top; c >= 0; --c, ++k) {
                const double coef = q[k];
                for (int i = 0; i < C; ++i) qc[i] = qc[i] * uz[i] + coef;
            }
            for (int i = 0; i < C; ++i) qb[i] = qb[i] * uy[i] + qc[i];
        }
        for (int i = 0; i < C; ++i) qa[i] = qa[i] * ux[i] + qb[i];
    }
    for (int i = 0; i < C; ++i) out[i] = qa[i];
}

template <class V, int C>
__attribute__((always_inline)) inline void eval_points(const double *q, int D, int N, const double o[3],
                                                       const double *cx, const double *cy, const double *cz,
                                                       const unsigned char *use, double *v, int n)
{
    constexpr int kRun = static_cast<int>(sizeof(V) / sizeof(double)) * C;  // points per pass
    alignas(64) double ux[kRun], uy[kRun], uz[kRun], ir[kRun], res[kRun];
    for (int p0 = 0; p0 < n; p0 += kRun) {
        const int m = n - p0 < kRun ? n - p0 : kRun;
        bool any = false;
        for (int i = 0; i < m; ++i) any |= use[p0 + i] != 0;
        if (!any) continue;
        for (int i = 0; i < kRun; ++i) {
            if (i < m && use[p0 + i]) {
                const double x = o[0] - cx[p0 + i], y = o[1] - cy[p0 + i], z = o[2] - cz[p0 + i];
                const double inv = 1.0 / std::sqrt(x * x + y * y + z * z);
                const double inv2 = inv * inv;
                ux[i] = x * inv2;
                uy[i] = y * inv2;
                uz[i] = z * inv2;
                ir[i] = inv;
            } else {
                ux[i] = uy[i] = uz[i] = ir[i] = 0.0;
            }
        }
        V vx[C], vy[C], vz[C], out[C];
        std::memcpy(vx, ux, sizeof vx);
        std::memcpy(vy, uy, sizeof vy);
        std::memcpy(vz, uz, sizeof vz);
        horner_run<V, C>(q, D, N, vx, vy, vz, out);
        std::memcpy(res, out, sizeof res);
        for (int i = 0; i < m; ++i)
            if (use[p0 + i]) v[p0 + i] -= ir[i] * res[i];
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx512f"))) void eval_points_avx512(const double *q, int D, int N, const double o[3],
                                                           const double *cx, const double *cy,
                                                           const double *cz, const unsigned char *use,
                                                           double *v, int n)
{
    eval_points<v8, 4>(q, D, N, o, cx, cy, cz, use, v, n);
}
__attribute__((target("avx2,fma"))) void eval_points_avx2(const double *q, int D, int N, const double o[3],
                                                          const double *cx, const double *cy,
                                                          const double *cz, const unsigned char *use,
                                                          double *v, int n)
{
    eval_points<v4, 6>(q, D, N, o, cx, cy, cz, use, v, n);
}
#endif
void eval_points_plain(const double *q, int D, int N, const double o[3], const double *cx, const double *cy,
                       const double *cz, const unsigned char *use, double *v, int n)
{
    eval_points<v2, 16>(q, D, N, o, cx, cy, cz, use, v, n);
}

}  // namespace

decltype(kernel_select::far_eval_points) pick_far_eval_points()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return eval_points_avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return eval_points_avx2;
#endif
    return eval_points_plain;
}

void far_eval_points(const double *q, int N, const double o[3], const double *cx, const double *cy,
                     const double *cz, const unsigned char *use, double *v, int n)
{
    far_eval_points_cut(q, N, N, o, cx, cy, cz, use, v, n);
}

void far_eval_points_cut(const double *q, int D, int N, const double o[3], const double *cx, const double *cy,
                         const double *cz, const unsigned char *use, double *v, int n)
{
    kernels().far_eval_points(q, D, N, o, cx, cy, cz, use, v, n);
}

}  // namespace velpoint
