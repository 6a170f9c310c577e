// Potential worker: the electronic part of the potential for this worker's
// share of the shell pairs, subtracted from its own value array.
#include "velpoint/pot_internal.h"

#include "util/alloc.h"
#include "velpoint/basis.h"
#include "velpoint/boys.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/gtoprod.h"
#include "velpoint/kernel_select.h"
#include "velpoint/moldata.h"
#include "velpoint/pot_kernels.h"
#include "velpoint/generated/pot_hermite_inline.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

// The point loops write rows no other row aliases (GCC's vectoriser is told so).
#if defined(__GNUC__) && !defined(__clang__)
#define VEL_IVDEP _Pragma("GCC ivdep")
#else
#define VEL_IVDEP
#endif

namespace velpoint {

namespace {

struct work {
    int tid;
    double *farray, *intp;
    double *cfl, *cfm, *cfn;           // [plane][q][e][n]
    double **cflp, **cfmp, **cfnp;     // [plane][q][e] -> row of n
    double ***ftabx, ***ftaby, ***ftabz;
    double *powe;
    double *pcpowx, *pcpowy, *pcpowz;  // [plane][q][k]
    double *cca, *ccb;
    double *mult, *ga, *s0thrs;
    double *wcart;                     // density weights of a pair's cartesian block
    double *wq;                        // [q][component pair]: weights contracted per primitive pair
    double *unit;                      // unit rows the spherical transform runs over
    double **unitp;
    double *herm;                      // [q][t][u][v]: Hermite coefficients of a primitive pair
    double *hax;                       // one-axis Hermite tables of a primitive pair
    double ***planes;                  // per-plane row tables for one q
    double **pcrows;                   // per-plane power rows for one q
    double *xs, *ys, *zs;              // plane coordinates
    int *offx, *offy, *offz;           // plane indices of every grid point
    double *xv, *fv, *bv;              // Boys arguments, far-field F_0 and 0.5/x of a tile
    double *tx, *ty, *tz, *tg;         // P-C and the Boys orders (rows) of a tile
    int *near;                         // points of a tile inside the Boys table
    double *xn, *tf;                   // their Boys arguments and values (rows)
    double *cx, *cy, *cz;              // coordinates of every point
    double *pq;                        // P of every kept primitive pair
};

// A work array that cannot be had fails the program (vp_fail), which also
// stops the other workers; the worker frees what it has and returns.
void *must(void *p, int tid, const char *name)
{
    if (!p) vp_fail("Elepot pot_ints: thread %d cannot allocate %s\n", tid, name);
    return p;
}

// The first steps of fmch_vector_far for a run of arguments: bv[p] = 0.5/x
// and fv[p] = F_0(x) by the asymptotic form, x = xv[p], for every x above lim
// (the other entries are finite and unused: the caller takes the table there).
void far_field_f0(const double *xv, double *fv, double *bv, int n, double lim)
{
    int p = 0;
#if defined(__SSE2__)
    const __m128d half = _mm_set1_pd(0.5), c = _mm_set1_pd(1.2533141373155), l = _mm_set1_pd(lim);
    for (; p + 2 <= n; p += 2) {
        __m128d b = _mm_div_pd(half, _mm_max_pd(_mm_loadu_pd(xv + p), l));
        _mm_storeu_pd(bv + p, b);
        _mm_storeu_pd(fv + p, _mm_mul_pd(c, _mm_sqrt_pd(b)));
    }
#endif
    for (; p < n; ++p) {
        const double b = 0.5 / (xv[p] > lim ? xv[p] : lim);
        bv[p] = b;
        fv[p] = 1.2533141373155 * std::sqrt(b);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with four arguments per AVX2 instruction and no division or square
// root: 1/sqrt(x) from the single-precision estimate and three Newton steps
// (relative error 4e-4, 2e-7, 6e-14, then rounding), bv = 0.5 y^2 and
// fv = sqrt(pi/2) sqrt(0.5) y.  The divider is what bounds the far field
// otherwise: one division and one square root per point and pair.
__attribute__((target("avx2,fma"))) void far_field_f0_avx2(const double *xv, double *fv, double *bv, int n,
                                                            double lim)
{
    int p = 0;
    const __m256d l = _mm256_set1_pd(lim), half = _mm256_set1_pd(0.5), three_halves = _mm256_set1_pd(1.5);
    const __m256d c = _mm256_set1_pd(1.2533141373155 * 0.70710678118654752440);
    for (; p + 4 <= n; p += 4) {
        const __m256d x = _mm256_max_pd(_mm256_loadu_pd(xv + p), l);
        __m256d y = _mm256_cvtps_pd(_mm_rsqrt_ps(_mm256_cvtpd_ps(x)));
        const __m256d hx = _mm256_mul_pd(half, x);
        for (int k = 0; k < 3; ++k) y = _mm256_mul_pd(y, _mm256_fnmadd_pd(_mm256_mul_pd(hx, y), y, three_halves));
        _mm256_storeu_pd(bv + p, _mm256_mul_pd(half, _mm256_mul_pd(y, y)));
        _mm256_storeu_pd(fv + p, _mm256_mul_pd(c, y));
    }
    if (p < n) far_field_f0(xv + p, fv + p, bv + p, n - p, lim);
}

typedef void (*far_field_fn)(const double *, double *, double *, int, double);
far_field_fn pick_far_field()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return far_field_f0_avx2;
    return far_field_f0;
}
#else
typedef void (*far_field_fn)(const double *, double *, double *, int, double);
far_field_fn pick_far_field() { return far_field_f0; }
#endif

template <class T> T *alloc(size_t n, int tid, const char *name)
{
    if (n == 0) n = 1;
    return static_cast<T *>(must(std::malloc(sizeof(T) * n), tid, name));
}

double ***alloc3(int a, int b, int c, int tid, const char *name)
{
    return static_cast<double ***>(must(alloc_3d_double_array(a, b, c), tid, name));
}

// Points per tile of the point loop.
const int kTile = 256;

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

// Class pairs up to this angular momentum sum take the Hermite form below.
const int kHermiteMax = pot_hermite_max;
const int kH = kHermiteMax + 1;  // extent of each Hermite index
const int kHermiteSize = kH * kH * kH;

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

// The pair's share at the points of a tile by the Hermite form: for LS = l_A +
// l_B, -sum over t+u+v <= LS of H[tuv] R_tuv, where H holds the pair's
// Hermite coefficients contracted with its density weights and prefactor and
// R_tuv the derivatives of the Boys function at P - C (McMurchie-Davidson
// recursion from R^n_000 = (-2g)^n F_n).  The integrals are the same as the
// kernels' (the same Boys values; sums in another order).  In passes over the
// tile, so that the far field (most points) runs without branches: the
// components of P - C and the Boys arguments, the asymptotic F_0, the orders
// as rows, the table values of the near points over them, then the sums.
struct hrun {
    int npc;
    const double *cx, *cy, *cz;  // point coordinates (far away for a point the fit does not use)
    double px, py, pz;           // P
    double *vals;
    double s0, g, xfln;
    const double *H;
    double *xv, *fv, *bv, *X, *Y, *Z, *G;  // tile work rows (G: LS + 1 rows of kTile)
    int *near;
    double *xn, *F;                        // Boys arguments and values of the near points
    far_field_fn far_field;
};

// The last pass: v[p] -= sum of H R_tuv at the points of a tile.
template <int LS>
__attribute__((always_inline)) inline void hermite_sums(const double *H, const double *__restrict X,
                                                        const double *__restrict Y, const double *__restrict Z,
                                                        const double *__restrict G, double *__restrict v, int n)
{
VEL_IVDEP
    for (int p = 0; p < n; ++p) {
        double s;
        if constexpr (LS == 0) s = H[0] * G[p];
        else if constexpr (LS == 1) s = pot_hermite_1(H, X[p], Y[p], Z[p], G + p, kTile);
        else if constexpr (LS == 2) s = pot_hermite_2(H, X[p], Y[p], Z[p], G + p, kTile);
        else if constexpr (LS == 3) s = pot_hermite_3(H, X[p], Y[p], Z[p], G + p, kTile);
        else if constexpr (LS == 4) s = pot_hermite_4(H, X[p], Y[p], Z[p], G + p, kTile);
        else if constexpr (LS == 5) s = pot_hermite_5(H, X[p], Y[p], Z[p], G + p, kTile);
        else s = pot_hermite_6(H, X[p], Y[p], Z[p], G + p, kTile);
        v[p] -= s;
    }
}

// The table values of the near points of a tile (0 <= x <= lim) over the rows.
template <int LS> __attribute__((always_inline)) inline void near_field(const hrun &r, const double *xv, double *G)
{
    const double lim = r.xfln, m2g = -2.0 * r.g;
    int nn = 0;
    for (int p = 0; p < r.npc; ++p) {
        const double x = xv[p];
        r.xn[nn] = x;
        r.near[nn] = p;
        nn += (x >= 0.0 && !(x > lim)) ? 1 : 0;
    }
    if (nn == 0) return;
    fmch_vector_rows(r.F, kTile, LS, r.xn, nn);
    double f = 1.0;
    for (int m = 0; m <= LS; ++m) {
        const double *Fm = r.F + m * kTile;
        for (int k = 0; k < nn; ++k) G[m * kTile + r.near[k]] = Fm[k] * f;
        f *= m2g;
    }
}

// P-C, the Boys arguments and the range test, the far-field F_0 and the rows
// of the orders at points p0..npc-1 of a tile; gives whether one of them lies
// inside the Boys table.
template <int LS>
__attribute__((always_inline)) inline bool first_passes(const hrun &r, int p0, far_field_fn far_field)
{
    const int n = r.npc;
    double *__restrict xv = r.xv;
    double *__restrict X = r.X;
    double *__restrict Y = r.Y;
    double *__restrict Z = r.Z;
    double *__restrict G = r.G;
    const double *__restrict fv = r.fv;
    const double *__restrict bv = r.bv;
    const double s0 = r.s0, g = r.g, m2g = -2.0 * r.g, lim = r.xfln;
    const double *__restrict cx = r.cx;
    const double *__restrict cy = r.cy;
    const double *__restrict cz = r.cz;
    const double px = r.px, py = r.py, pz = r.pz;
VEL_IVDEP
    for (int p = p0; p < n; ++p) {
        const double a = px - cx[p], b = py - cy[p], c = pz - cz[p];
        const double r2 = a * a + b * b + c * c;
        const bool in = r2 <= s0;
        xv[p] = in ? g * r2 : -1.0;
        X[p] = in ? a : 0.0;
        Y[p] = in ? b : 0.0;
        Z[p] = in ? c : 0.0;
    }
    far_field(xv + p0, r.fv + p0, r.bv + p0, n - p0, lim);
VEL_IVDEP
    for (int p = p0; p < n; ++p) {
        const double x = xv[p];
        double a = x < 0.0 ? 0.0 : fv[p];
        G[p] = a;
        const double f = bv[p] * m2g;
        for (int m = 0; m < LS; ++m) {
            a *= (2 * m + 1) * f;
            G[(m + 1) * kTile + p] = a;
        }
    }
    // Most tiles have no point inside the table: counted (vectorised) first.
    int nn = 0;
VEL_IVDEP
    for (int p = p0; p < n; ++p) nn += (xv[p] >= 0.0 && !(xv[p] > lim)) ? 1 : 0;
    return nn > 0;
}

template <int LS> __attribute__((always_inline)) inline void hermite_tile(const hrun &r)
{
    if (first_passes<LS>(r, 0, r.far_field)) near_field<LS>(r, r.xv, r.G);
    hermite_sums<LS>(r.H, r.X, r.Y, r.Z, r.G, r.vals, r.npc);
}

// A kept primitive pair of the Hermite form: P, exponent sum, squared range,
// end of the Boys table, angular momentum sum and its first coefficient.
struct qentry {
    double p[3];
    double g, s0, lim;
    int ls;
    size_t h;
};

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

// Number of Hermite triples t+u+v <= ls.
inline int hermite_count(int ls) { return (ls + 1) * (ls + 2) * (ls + 3) / 6; }

// Grows *buf to hold n items (doubling); nullptr (the program failed) when it cannot.
template <class T> T *grow(T **buf, size_t *cap, size_t n, int tid)
{
    if (n <= *cap) return *buf;
    size_t c = *cap ? *cap : 256;
    while (c < n) c *= 2;
    T *p = static_cast<T *>(std::realloc(*buf, c * sizeof(T)));
    if (!p) return static_cast<T *>(must(nullptr, tid, "intc"));
    *buf = p;
    *cap = c;
    return p;
}

typedef void (*hrun_fn)(const hrun &);
template <int LS> void run_hermite(const hrun &r) { hermite_tile<LS>(r); }
static_assert(kHermiteMax == 6, "one run per angular momentum sum");
const hrun_fn kHermiteRuns[kHermiteMax + 1] = {run_hermite<0>, run_hermite<1>, run_hermite<2>, run_hermite<3>,
                                               run_hermite<4>, run_hermite<5>, run_hermite<6>};
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The first passes fused, four points per step: P-C, the Boys argument and
// the range test, the far-field F_0 by the inverse square root of
// far_field_f0_avx2, and the rows of the orders; then the near points and the
// sums as above.
template <int LS> __attribute__((target("avx2,fma"))) void hermite_tile_avx2(const hrun &r)
{
    const int n = r.npc;
    double *__restrict xv = r.xv;
    double *__restrict X = r.X;
    double *__restrict Y = r.Y;
    double *__restrict Z = r.Z;
    double *__restrict G = r.G;
    const __m256d px = _mm256_set1_pd(r.px), py = _mm256_set1_pd(r.py), pz = _mm256_set1_pd(r.pz);
    const __m256d s0 = _mm256_set1_pd(r.s0), g = _mm256_set1_pd(r.g), lim = _mm256_set1_pd(r.xfln);
    const __m256d m2g = _mm256_set1_pd(-2.0 * r.g), half = _mm256_set1_pd(0.5), three_halves = _mm256_set1_pd(1.5);
    const __m256d c = _mm256_set1_pd(1.2533141373155 * 0.70710678118654752440), minus1 = _mm256_set1_pd(-1.0);
    int nearc = 0, p = 0;
    for (; p + 4 <= n; p += 4) {
        const __m256d a = _mm256_sub_pd(px, _mm256_loadu_pd(r.cx + p));
        const __m256d b = _mm256_sub_pd(py, _mm256_loadu_pd(r.cy + p));
        const __m256d e = _mm256_sub_pd(pz, _mm256_loadu_pd(r.cz + p));
        const __m256d r2 = _mm256_fmadd_pd(e, e, _mm256_fmadd_pd(b, b, _mm256_mul_pd(a, a)));
        const __m256d in = _mm256_cmp_pd(r2, s0, _CMP_LE_OQ);
        const __m256d x = _mm256_mul_pd(g, r2);
        _mm256_storeu_pd(xv + p, _mm256_blendv_pd(minus1, x, in));
        _mm256_storeu_pd(X + p, _mm256_and_pd(in, a));
        _mm256_storeu_pd(Y + p, _mm256_and_pd(in, b));
        _mm256_storeu_pd(Z + p, _mm256_and_pd(in, e));
        nearc |= _mm256_movemask_pd(_mm256_and_pd(in, _mm256_cmp_pd(x, lim, _CMP_LE_OQ)));
        const __m256d xc = _mm256_max_pd(x, lim);
        __m256d y = _mm256_cvtps_pd(_mm_rsqrt_ps(_mm256_cvtpd_ps(xc)));
        const __m256d hx = _mm256_mul_pd(half, xc);
        for (int k = 0; k < 3; ++k) y = _mm256_mul_pd(y, _mm256_fnmadd_pd(_mm256_mul_pd(hx, y), y, three_halves));
        __m256d gm = _mm256_and_pd(in, _mm256_mul_pd(c, y));
        _mm256_storeu_pd(G + p, gm);
        const __m256d f = _mm256_mul_pd(_mm256_mul_pd(half, _mm256_mul_pd(y, y)), m2g);
        for (int m = 0; m < LS; ++m) {
            gm = _mm256_mul_pd(gm, _mm256_mul_pd(_mm256_set1_pd(2 * m + 1), f));
            _mm256_storeu_pd(G + (m + 1) * kTile + p, gm);
        }
    }
    // The last points as hermite_tile does them.
    if (p < n && first_passes<LS>(r, p, far_field_f0)) nearc = 1;
    if (nearc) near_field<LS>(r, xv, G);
    hermite_sums<LS>(r.H, X, Y, Z, G, r.vals, n);
}

#define VEL_AVX2_RUN(LS) \
    __attribute__((target("avx2,fma"))) void run_hermite_avx2_##LS(const hrun &r) { hermite_tile_avx2<LS>(r); }
VEL_AVX2_RUN(0) VEL_AVX2_RUN(1) VEL_AVX2_RUN(2) VEL_AVX2_RUN(3) VEL_AVX2_RUN(4) VEL_AVX2_RUN(5) VEL_AVX2_RUN(6)
#undef VEL_AVX2_RUN
const hrun_fn kHermiteRunsAvx2[kHermiteMax + 1] = {run_hermite_avx2_0, run_hermite_avx2_1, run_hermite_avx2_2,
                                                   run_hermite_avx2_3, run_hermite_avx2_4, run_hermite_avx2_5,
                                                   run_hermite_avx2_6};
const hrun_fn *pick_hermite_runs()
{
    return pick_far_field() == far_field_f0 ? kHermiteRuns : kHermiteRunsAvx2;
}
#else
const hrun_fn *pick_hermite_runs() { return kHermiteRuns; }
#endif

// The kept primitive pairs of the shell pairs beyond the Hermite form, shell
// pair by shell pair: P, exponent sum, squared range and the weights of their
// ncc cartesian component pairs.
struct tho_pair {
    int i, j, nq;
    size_t q0, w0;
};
struct tho_store {
    std::vector<tho_pair> pairs;
    std::vector<double> p, g, s0, wq;
};

bool keep_tho_pair(tho_store &t, int i, int j, int nq, int ncc, const work &w, int maxc)
{
    try {
        t.pairs.push_back({i, j, nq, t.g.size(), t.wq.size()});
        for (int q = 0; q < nq; ++q) {
            for (int d = 0; d < 3; ++d) t.p.push_back(w.pq[3 * q + d]);
            t.g.push_back(w.ga[q]);
            t.s0.push_back(w.s0thrs[q]);
            const double *wqq = w.wq + static_cast<size_t>(q) * maxc * maxc;
            t.wq.insert(t.wq.end(), wqq, wqq + ncc);
        }
    } catch (const std::bad_alloc &) {
        must(nullptr, w.tid, "intc");
        return false;
    }
    return true;
}

} // namespace

void *pot_ints(void *argp)
{
    const pot_ints_arg *arg = static_cast<const pot_ints_arg *>(argp);
    const int tid = arg->thread_id;
    const int L = tho_lmax;
    const int Q = elepot_max_nprim2;
    const int E = (L + 1) * (L + 1);
    const int NN = 2 * L + 1;
    const int BO = elepot_boys_order;
    const int nx = elepot_nx, ny = elepot_ny, nz = elepot_nz;
    const int maxb = elepot_max_block;
    const int maxc = elepot_max_ncart;
    const int maxg = elepot_max_ngc;

    work w;
    w.tid = tid;
    w.farray = alloc<double>(BO + 1, tid, "farray");
    w.intp = alloc<double>(static_cast<size_t>(maxc) * maxc, tid, "intp");
    w.cfl = alloc<double>(static_cast<size_t>(nx) * Q * E * NN, tid, "cfl");
    w.cfm = alloc<double>(static_cast<size_t>(ny) * Q * E * NN, tid, "cfm");
    w.cfn = alloc<double>(static_cast<size_t>(nz) * Q * E * NN, tid, "cfn");
    w.cflp = alloc<double *>(static_cast<size_t>(nx) * Q * E, tid, "cfl");
    w.cfmp = alloc<double *>(static_cast<size_t>(ny) * Q * E, tid, "cfm");
    w.cfnp = alloc<double *>(static_cast<size_t>(nz) * Q * E, tid, "cfn");
    if (w.cflp && w.cfl)
        for (size_t r = 0; r < static_cast<size_t>(nx) * Q * E; ++r) w.cflp[r] = w.cfl + r * NN;
    if (w.cfmp && w.cfm)
        for (size_t r = 0; r < static_cast<size_t>(ny) * Q * E; ++r) w.cfmp[r] = w.cfm + r * NN;
    if (w.cfnp && w.cfn)
        for (size_t r = 0; r < static_cast<size_t>(nz) * Q * E; ++r) w.cfnp[r] = w.cfn + r * NN;
    w.ftabx = alloc3(L + 1, L + 1, 2 * L + 1, tid, "ftabx");
    w.ftaby = alloc3(L + 1, L + 1, 2 * L + 1, tid, "ftaby");
    w.ftabz = alloc3(L + 1, L + 1, 2 * L + 1, tid, "ftabz");
    w.powe = alloc<double>(BO + 1, tid, "powe");
    w.pcpowx = alloc<double>(static_cast<size_t>(nx) * Q * (BO + 1), tid, "pcpowx");
    w.pcpowy = alloc<double>(static_cast<size_t>(ny) * Q * (BO + 1), tid, "pcpowy");
    w.pcpowz = alloc<double>(static_cast<size_t>(nz) * Q * (BO + 1), tid, "pcpowz");
    w.cca = alloc<double>(maxb, tid, "cca");
    w.ccb = alloc<double>(maxb, tid, "ccb");
    w.mult = alloc<double>(static_cast<size_t>(maxb) * maxb, tid, "mult");
    w.ga = alloc<double>(Q, tid, "ga");
    w.s0thrs = alloc<double>(Q, tid, "s0thrs");
    // The largest cartesian block of a shell pair (contraction columns included).
    const int maxl = maxg * maxg * maxc * maxc;
    w.wcart = alloc<double>(maxl, tid, "mult");
    w.wq = alloc<double>(static_cast<size_t>(Q) * maxc * maxc, tid, "ccab");
    w.unit = alloc<double>(static_cast<size_t>(maxl) * maxl, tid, "intcf");
    w.unitp = alloc<double *>(maxl, tid, "intc");
    w.herm = alloc<double>(static_cast<size_t>(Q) * kHermiteSize, tid, "ccab");
    w.hax = alloc<double>(static_cast<size_t>(3) * (L + 1) * (L + 1) * kH, tid, "ccab");
    int nplmax = nx > ny ? nx : ny;
    if (nz > nplmax) nplmax = nz;
    w.planes = alloc<double **>(nplmax, tid, "cfl");
    w.pcrows = alloc<double *>(nplmax, tid, "pcpowx");
    w.xs = alloc<double>(nx, tid, "pcpowx");
    w.ys = alloc<double>(ny, tid, "pcpowy");
    w.zs = alloc<double>(nz, tid, "pcpowz");
    w.xv = alloc<double>(kTile, tid, "intc");
    w.fv = alloc<double>(kTile, tid, "intc");
    w.bv = alloc<double>(kTile, tid, "intc");
    w.tx = alloc<double>(kTile, tid, "intc");
    w.ty = alloc<double>(kTile, tid, "intc");
    w.tz = alloc<double>(kTile, tid, "intc");
    w.tg = alloc<double>(static_cast<size_t>(kHermiteMax + 1) * kTile, tid, "intc");
    w.near = alloc<int>(kTile + 1, tid, "intc");
    w.xn = alloc<double>(kTile + 1, tid, "intc");
    w.cx = alloc<double>(elepot_grid->total, tid, "intc");
    w.cy = alloc<double>(elepot_grid->total, tid, "intc");
    w.cz = alloc<double>(elepot_grid->total, tid, "intc");
    w.pq = alloc<double>(static_cast<size_t>(3) * Q, tid, "ga");
    w.tf = alloc<double>(static_cast<size_t>(kHermiteMax + 1) * kTile, tid, "intc");
    const int npts = elepot_grid->total;
    w.offx = alloc<int>(npts, tid, "intc");
    w.offy = alloc<int>(npts, tid, "intc");
    w.offz = alloc<int>(npts, tid, "intc");
    auto release = [&]() {
        std::free(w.farray);
        std::free(w.intp);
        std::free(w.cfl); std::free(w.cfm); std::free(w.cfn);
        std::free(w.cflp); std::free(w.cfmp); std::free(w.cfnp);
        dealloc_3d_double_array(w.ftabx, L + 1, L + 1, 2 * L + 1);
        dealloc_3d_double_array(w.ftaby, L + 1, L + 1, 2 * L + 1);
        dealloc_3d_double_array(w.ftabz, L + 1, L + 1, 2 * L + 1);
        std::free(w.powe);
        std::free(w.pcpowx); std::free(w.pcpowy); std::free(w.pcpowz);
        std::free(w.cca); std::free(w.ccb);
        std::free(w.mult); std::free(w.ga); std::free(w.s0thrs);
        std::free(w.wcart); std::free(w.wq); std::free(w.unit); std::free(w.unitp);
        std::free(w.herm); std::free(w.hax);
        std::free(w.planes); std::free(w.pcrows);
        std::free(w.xs); std::free(w.ys); std::free(w.zs);
        std::free(w.offx); std::free(w.offy); std::free(w.offz);
        std::free(w.xv); std::free(w.fv); std::free(w.bv);
        std::free(w.tx); std::free(w.ty); std::free(w.tz); std::free(w.tg); std::free(w.near);
        std::free(w.xn); std::free(w.tf);
        std::free(w.cx); std::free(w.cy); std::free(w.cz); std::free(w.pq);
    };
    if (vp_failed()) {
        release();
        return nullptr;
    }
    // Plane indices of every point (last axis fastest); a point the CHELPG
    // filter rejects gets -1 and no electronic contribution.
    for (int g = 0; g < npts; ++g) {
        if (arg->mask && !arg->mask[g]) {
            w.offx[g] = -1;
            continue;
        }
        const int ix = g / (ny * nz);
        const int rem = g - ix * ny * nz;
        const int iy = rem / nz;
        w.offx[g] = ix;
        w.offy[g] = iy;
        w.offz[g] = rem - iy * nz;
    }

    grid_point_routine point = grid_point_fn();
    {
        double c[3];
        int ijk[3] = {0, 0, 0};
        for (int i = 0; i < nx; ++i) { ijk[0] = i; ijk[1] = 0; ijk[2] = 0; point(c, ijk); w.xs[i] = c[0]; }
        for (int i = 0; i < ny; ++i) { ijk[0] = 0; ijk[1] = i; ijk[2] = 0; point(c, ijk); w.ys[i] = c[1]; }
        for (int i = 0; i < nz; ++i) { ijk[0] = 0; ijk[1] = 0; ijk[2] = i; point(c, ijk); w.zs[i] = c[2]; }
    }
    // The same as coordinates per point, for the point loops that run without
    // branches; a point the fit does not use lies so far away that no pair
    // reaches it.
    for (int g = 0; g < npts; ++g) {
        if (w.offx[g] < 0) {
            w.cx[g] = 1e150;
            w.cy[g] = w.cz[g] = 0.0;
            continue;
        }
        w.cx[g] = w.xs[w.offx[g]];
        w.cy[g] = w.ys[w.offy[g]];
        w.cz[g] = w.zs[w.offz[g]];
    }

    const far_field_fn far_field = pick_far_field();
    const hrun_fn *const hermite_runs = pick_hermite_runs();
    const int nshell = arg->nshell;
    const double npairs = static_cast<double>(nshell) * (nshell + 1) / 2.0;
    // Every primitive pair of the molecule, for the share of the threshold
    // that one left out may take.
    double all_prim_pairs = 0.0;
    for (int i = 0; i < nshell; ++i)
        for (int j = 0; j <= i; ++j) all_prim_pairs += static_cast<double>(arg->shells[i].nprim) * arg->shells[j].nprim;
    if (all_prim_pairs < 1.0) all_prim_pairs = 1.0;
    double last = 0.0;
    long k = 0;
    bool stop = false;
    // Kept primitive pairs of the Hermite form with their coefficients, and
    // the progress lines due.
    qentry *list = nullptr;
    double *pool = nullptr, *marks = nullptr;
    size_t list_cap = 0, pool_cap = 0, marks_cap = 0, pool_n = 0;
    int list_n = 0, marks_n = 0;
    tho_store tho;

    for (int i = 0; i < nshell && !stop; ++i) {
        for (int j = 0; j <= i; ++j) {
            ++k;
            // Every worker keeps every pair for the shared point blocks.
            const shell &si = arg->shells[i];
            const shell &sj = arg->shells[j];
            const double pct = k / npairs * 100.0;
            const int ti = si.type, tj = sj.type;
            const int li = shell_l_table[ti], lj = shell_l_table[tj];
            const int nci = shell_ncart_table[ti], ncj = shell_ncart_table[tj];
            const int gi_n = si.ngc, gj_n = sj.ngc;
            const bool sph = shell_is_spherical(ti) || shell_is_spherical(tj);
            const int lsum = li + lj;
            const bool ss = (ti == 1 && tj == 1);
            const double xfl0 = fmch_xfl(0), xfln = fmch_xfl(lsum);
            intc_prod_fn kacc = which_intc_accum(ti, tj);
            if (!kacc) {
                stop = true;
                break;
            }
            // Up to f-f the Hermite form; beyond, the kernels.
            const bool herm = lsum >= 1 && lsum <= kHermiteMax;
            density_block(arg->density, w.mult, si.nfirst, si.ngc, si.size,
                                              sj.nfirst, sj.ngc, sj.size);
            const int ncc = nci * ncj;
            const int npk = gi_n * gj_n;
            const int lda = ncc * npk;
            const int M = si.size * gi_n * sj.size * gj_n;
            // The pair's share of the potential is -sum over its functions of
            // D times the integral block; the spherical transform is linear, so
            // it moves onto the density side once per pair: weights of the
            // cartesian block, wcart[e] = sum_m mult[m] (T unit_e)[m].
            if (sph) {
                for (int e = 0; e < lda; ++e) {
                    w.unitp[e] = w.unit + static_cast<size_t>(e) * lda;
                    std::memset(w.unitp[e], 0, sizeof(double) * lda);
                    w.unitp[e][e] = 1.0;
                }
                cart_to_spherical(w.unitp, w.intp, ti, gi_n, tj, gj_n, lda);
                for (int e = 0; e < lda; ++e) {
                    double v = 0.0;
                    for (int m = 0; m < M; ++m) v += w.mult[m] * w.unitp[e][m];
                    w.wcart[e] = v;
                }
            } else {
                for (int e = 0; e < lda; ++e) w.wcart[e] = w.mult[e];
            }
            const int wi = (ti == 3) ? 2 : gi_n, wj = (tj == 3) ? 2 : gj_n;
            const double A[3] = {si.center->x, si.center->y, si.center->z};
            const double B[3] = {sj.center->x, sj.center->y, sj.center->z};

            // Primitive pairs (the same for every chunk, so built once per pair).
            int nq = 0;
            for (int a = 0; a < si.nprim; ++a) {
                const double *ra = si.basdat + a * (wi + 1);
                const double al = ra[0];
                const double Na = si.prefact[a];
                if (ti == 3) {
                    w.cca[0] = ra[1];
                    w.cca[1] = w.cca[2] = w.cca[3] = ra[2];
                } else {
                    for (int g = 0; g < gi_n; ++g)
                        for (int c = 0; c < nci; ++c) w.cca[g * nci + c] = ra[1 + g];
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
                        w.ccb[0] = rb[1] * pre;
                        w.ccb[1] = w.ccb[2] = w.ccb[3] = rb[2] * pre;
                    } else {
                        for (int g = 0; g < gj_n; ++g)
                            for (int c = 0; c < ncj; ++c) w.ccb[g * ncj + c] = rb[1 + g] * pre;
                    }
                    // Every contraction column takes the same primitive integrals:
                    // their coefficients and density weights summed per component pair.
                    double *wqq = w.wq + static_cast<size_t>(q) * maxc * maxc;
                    for (int c = 0; c < ncc; ++c) wqq[c] = 0.0;
                    for (int gi = 0; gi < gi_n; ++gi)
                        for (int gj = 0; gj < gj_n; ++gj) {
                            const double *wk = w.wcart + (gi * gj_n + gj) * ncc;
                            for (int ci = 0; ci < nci; ++ci)
                                for (int cj = 0; cj < ncj; ++cj)
                                    wqq[ci * ncj + cj] += w.ccb[gj * ncj + cj] * w.cca[gi * nci + ci] * wk[ci * ncj + cj];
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
                    {
                        const double PA[3] = {P[0] - A[0], P[1] - A[1], P[2] - A[2]};
                        const double PB[3] = {P[0] - B[0], P[1] - B[1], P[2] - B[2]};
                        double mt[3][7][7];
                        for (int d = 0; d < 3; ++d)
                            for (int ia = 0; ia <= li && ia < 7; ++ia)
                                for (int jb = 0; jb <= lj && jb < 7; ++jb)
                                    mt[d][ia][jb] = poly_bound(ia > 0 ? std::fabs(PA[d]) : 0.0,
                                                               jb > 0 ? std::fabs(PB[d]) : 0.0, ia + jb, gam);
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
                                    m = HUGE_VAL;  // beyond i shells: no bound, always kept
                                S += m;
                            }
                        const double tau = elepot_threshold / all_prim_pairs;
                        if (!(2.0 * S >= tau)) continue;
                        ++nq;
                        w.ga[q] = gam;
                        for (int d = 0; d < 3; ++d) w.pq[3 * q + d] = P[d];
                        const double rq = S * std::sqrt(2.0 * M_PI / gam) / tau;
                        w.s0thrs[q] = rq * rq;
                    }
                    if (ss) continue;  // the point blocks need P and the weight only
                    if (herm) {
                        // Hermite coefficients of the pair, weighted by its
                        // components' weights.
                        const size_t ax = static_cast<size_t>(L + 1) * (L + 1) * kH;
                        double *ex = w.hax, *ey = w.hax + ax, *ez = w.hax + 2 * ax;
                        hermite_axis(ex, li, lj, gam, P[0] - A[0], P[0] - B[0]);
                        hermite_axis(ey, li, lj, gam, P[1] - A[1], P[1] - B[1]);
                        hermite_axis(ez, li, lj, gam, P[2] - A[2], P[2] - B[2]);
                        double *H = w.herm + static_cast<size_t>(q) * kHermiteSize;
                        for (int h = 0; h < kHermiteSize; ++h) H[h] = 0.0;
                        const int fa = shell_first_cart[ti], fb = shell_first_cart[tj];
                        for (int ci = 0; ci < nci; ++ci)
                            for (int cj = 0; cj < ncj; ++cj) {
                                const double wc = wqq[ci * ncj + cj];
                                if (wc == 0.0) continue;
                                const int *pa[3] = {cart_power_x, cart_power_y, cart_power_z};
                                const double *e3[3] = {ex, ey, ez};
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
                        continue;
                    }
                }
            }

            if (nq > 0 && (ss || herm)) {
                // Kept for the point blocks below, all pairs of this worker at once.
                for (int q = 0; q < nq && !stop; ++q) {
                    const int ls = ss ? 0 : lsum;
                    const int nh = hermite_count(ls);
                    qentry *e = grow(&list, &list_cap, list_n + 1, tid);
                    double *hp = grow(&pool, &pool_cap, pool_n + nh, tid);
                    if (!e || !hp) {
                        stop = true;
                        break;
                    }
                    e = list + list_n++;
                    e->p[0] = w.pq[3 * q];
                    e->p[1] = w.pq[3 * q + 1];
                    e->p[2] = w.pq[3 * q + 2];
                    e->g = w.ga[q];
                    e->s0 = w.s0thrs[q];
                    e->lim = ss ? xfl0 : xfln;
                    e->ls = ls;
                    e->h = pool_n;
                    if (ss) {
                        pool[pool_n] = w.wq[static_cast<size_t>(q) * maxc * maxc];
                    } else {
                        const double *H = w.herm + static_cast<size_t>(q) * kHermiteSize;
                        int k2 = 0;
                        for (int t = 0; t <= ls; ++t)
                            for (int u = 0; u + t <= ls; ++u)
                                for (int v = 0; v + u + t <= ls; ++v) pool[pool_n + k2++] = H[(t * kH + u) * kH + v];
                    }
                    pool_n += nh;
                }
            } else if (nq > 0) {
                // Kept for the point blocks below, as the Hermite pairs are:
                // a point then takes every pair in one order whatever worker
                // computes it and however many there are.
                if (!keep_tho_pair(tho, i, j, nq, ncc, w, maxc)) {
                    stop = true;
                    break;
                }
            }

            // The progress line of this pair is printed when the point blocks
            // below have done the matching share of the work.
            if (pct >= last + 10.0) {
                last = pct;
                double *pp = grow(&marks, &marks_cap, marks_n + 1, tid);
                if (!pp) stop = true;
                else marks[marks_n++] = pct;
            }

            if (calc_aborted.load(std::memory_order_relaxed)) {
                stop = true;
                break;
            }
        }
        if (calc_aborted.load(std::memory_order_relaxed)) stop = true;
    }

    // The pairs in the Hermite form (nearly all): point blocks outermost, so
    // that the coordinates and values of a block stay in cache while every
    // kept pair adds to them; within a block, pair by pair over its tiles.
    // Each point then takes the pairs in the same order whatever the number
    // of workers.
    // Blocks of up to 16 tiles, at least eight per worker when the grid allows.
    int kBlock = npts / (8 * elepot_num_threads);
    kBlock = kBlock / kTile * kTile;
    if (kBlock < kTile) kBlock = kTile;
    if (kBlock > 16 * kTile) kBlock = 16 * kTile;
    int printed = 0;
    auto progress = [&](double done) {
        const int upto = static_cast<int>(done * marks_n);
        for (; printed < upto && printed < marks_n; ++printed)
            if (tid == elepot_num_threads - 1) {
                std::printf(" %.0f%%\n", marks[printed]);
                std::fflush(stdout);
            }
    };
    // A shell pair beyond the Hermite form at the points b0..b0+bn-1: its
    // plane tables, then the kernel at every point its pairs reach.
    auto tho_block = [&](const tho_pair &tp, int b0, int bn) {
        const shell &si = arg->shells[tp.i];
        const shell &sj = arg->shells[tp.j];
        const int ti = si.type, tj = sj.type;
        const int li = shell_l_table[ti], lj = shell_l_table[tj];
        const int lsum = li + lj;
        const int lp = lsum > 2 ? lsum : 2;
        const int ncc = shell_ncart_table[ti] * shell_ncart_table[tj];
        const double xfln = fmch_xfl(lsum);
        pot_kernel_fn kern = select_pot_kernel(ti, tj);
        const double A[3] = {si.center->x, si.center->y, si.center->z};
        const double B[3] = {sj.center->x, sj.center->y, sj.center->z};
        const int nq = tp.nq;
        for (int q = 0; q < nq; ++q) {
            const double *P = &tho.p[3 * (tp.q0 + q)];
            const double gam = tho.g[tp.q0 + q];
            double *px = w.pcpowx + static_cast<size_t>(q) * (BO + 1);
            for (int ix = 0; ix < nx; ++ix)
                powx(px + static_cast<size_t>(ix) * Q * (BO + 1), lp, P[0] - w.xs[ix]);
            double *py = w.pcpowy + static_cast<size_t>(q) * (BO + 1);
            for (int iy = 0; iy < ny; ++iy)
                powx(py + static_cast<size_t>(iy) * Q * (BO + 1), lp, P[1] - w.ys[iy]);
            double *pz = w.pcpowz + static_cast<size_t>(q) * (BO + 1);
            for (int iz = 0; iz < nz; ++iz)
                powx(pz + static_cast<size_t>(iz) * Q * (BO + 1), lp, P[2] - w.zs[iz]);
            powx(w.powe, lsum, 1.0 / (4.0 * gam));
            fjtab(w.ftabx, li, lj, P[0] - A[0], P[0] - B[0]);
            fjtab(w.ftaby, li, lj, P[1] - A[1], P[1] - B[1]);
            fjtab(w.ftabz, li, lj, P[2] - A[2], P[2] - B[2]);
            for (int ix = 0; ix < nx; ++ix) {
                w.planes[ix] = w.cflp + (static_cast<size_t>(ix) * Q + q) * E;
                w.pcrows[ix] = px + static_cast<size_t>(ix) * Q * (BO + 1);
            }
            tho_factors(w.planes, nx, w.pcrows, w.ftabx, w.powe, li, lj);
            for (int iy = 0; iy < ny; ++iy) {
                w.planes[iy] = w.cfmp + (static_cast<size_t>(iy) * Q + q) * E;
                w.pcrows[iy] = py + static_cast<size_t>(iy) * Q * (BO + 1);
            }
            tho_factors(w.planes, ny, w.pcrows, w.ftaby, w.powe, li, lj);
            for (int iz = 0; iz < nz; ++iz) {
                w.planes[iz] = w.cfnp + (static_cast<size_t>(iz) * Q + q) * E;
                w.pcrows[iz] = pz + static_cast<size_t>(iz) * Q * (BO + 1);
            }
            tho_factors(w.planes, nz, w.pcrows, w.ftabz, w.powe, li, lj);
        }
        const size_t pstride = static_cast<size_t>(Q) * (BO + 1);
        // Points in tiles, so that the point tables of a tile stay in cache
        // while every kept pair adds to its values.
        for (int t0 = b0; t0 < b0 + bn; t0 += kTile) {
            const int tn = (b0 + bn - t0 < kTile) ? b0 + bn - t0 : kTile;
            const int *tx = w.offx + t0, *ty = w.offy + t0, *tz = w.offz + t0;
            double *tv = arg->values + t0;
            for (int q = 0; q < nq; ++q) {
                const double *pxq = w.pcpowx + q * (BO + 1) + 2;
                const double *pyq = w.pcpowy + q * (BO + 1) + 2;
                const double *pzq = w.pcpowz + q * (BO + 1) + 2;
                const double s0 = tho.s0[tp.q0 + q];
                const double gq = tho.g[tp.q0 + q];
                const double *cq = &tho.wq[tp.w0 + static_cast<size_t>(q) * ncc];
                double *xv = w.xv, *fv = w.fv, *bv = w.bv;
                boys_arguments(xv, tn, tx, ty, tz, pxq, pyq, pzq, pstride, s0, gq);
                far_field(xv, fv, bv, tn, xfln);
                for (int p = 0; p < tn; ++p) {
                    const double x = xv[p];
                    if (x < 0.0) continue;
                    const int ix = tx[p], iy = ty[p], iz = tz[p];
                    if (x > xfln) {
                        // fmch_vector_far with its first steps done above
                        double a = fv[p];
                        const double b = bv[p];
                        w.farray[0] = a;
                        for (int m = 0; m < lsum; ++m) {
                            a *= (2 * m + 1) * b;
                            w.farray[m + 1] = a;
                        }
                    } else {
                        fmch_vector(w.farray, lsum, x);
                    }
                    kern(ti, tj, w.cflp + (static_cast<size_t>(ix) * Q + q) * E,
                         w.cfmp + (static_cast<size_t>(iy) * Q + q) * E,
                         w.cfnp + (static_cast<size_t>(iz) * Q + q) * E, w.farray, w.intp);
                    double v = 0.0;
                    for (int e = 0; e < ncc; ++e) v += w.intp[e] * cq[e];
                    tv[p] -= v;
                }
            }
        }
    };
    if (!stop && (list_n > 0 || !tho.pairs.empty())) {
        hrun r;
        r.xv = w.xv;
        r.fv = w.fv;
        r.bv = w.bv;
        r.X = w.tx;
        r.Y = w.ty;
        r.Z = w.tz;
        r.G = w.tg;
        r.near = w.near;
        r.xn = w.xn;
        r.F = w.tf;
        r.far_field = far_field;
        // Blocks taken in turn by whichever worker is free: every worker has
        // every pair, so each block is done by one worker alone.
        const int nblocks = (npts + kBlock - 1) / kBlock;
        for (int b; !stop && (b = arg->next_block->fetch_add(1)) < nblocks;) {
            const int b0 = b * kBlock;
            const int bn = npts - b0 < kBlock ? npts - b0 : kBlock;
            for (int qi = 0; qi < list_n; ++qi) {
                const qentry &e = list[qi];
                r.px = e.p[0];
                r.py = e.p[1];
                r.pz = e.p[2];
                r.s0 = e.s0;
                r.g = e.g;
                r.xfln = e.lim;
                r.H = pool + e.h;
                const hrun_fn run = hermite_runs[e.ls];
                for (int t0 = b0; t0 < b0 + bn; t0 += kTile) {
                    r.npc = (b0 + bn - t0 < kTile) ? b0 + bn - t0 : kTile;
                    r.cx = w.cx + t0;
                    r.cy = w.cy + t0;
                    r.cz = w.cz + t0;
                    r.vals = arg->values + t0;
                    run(r);
                }
            }
            for (const tho_pair &tp : tho.pairs) tho_block(tp, b0, bn);
            const int done = arg->done_blocks->fetch_add(1) + 1;
            progress(static_cast<double>(done) / nblocks);
            if (calc_aborted.load(std::memory_order_relaxed)) stop = true;
        }
    }
    if (!stop) progress(1.0);
    std::free(list);
    std::free(pool);
    std::free(marks);

    release();
    return nullptr;
}

} // namespace velpoint
