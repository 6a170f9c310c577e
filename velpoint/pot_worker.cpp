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
#include "velpoint/pot_far.h"
#include "velpoint/pot_kernels.h"
#include "velpoint/generated/pot_hermite_inline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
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
        for (int k = 0; k < 3; ++k)
            y = _mm256_mul_pd(y, _mm256_fnmadd_pd(_mm256_mul_pd(hx, y), y, three_halves));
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
far_field_fn pick_far_field()
{
    return far_field_f0;
}
#endif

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
    double *xn, *F;  // Boys arguments and values of the near points
    far_field_fn far_field;
};

// The last pass: v[p] -= sum of H R_tuv at the points of a tile.
template <int LS>
__attribute__((always_inline)) inline void hermite_sums(const double *H, const double *__restrict X,
                                                        const double *__restrict Y,
                                                        const double *__restrict Z,
                                                        const double *__restrict G, double *__restrict v,
                                                        int n)
{
    VEL_IVDEP
    for (int p = 0; p < n; ++p) {
        double s;
        if constexpr (LS == 0)
            s = H[0] * G[p];
        else if constexpr (LS == 1)
            s = pot_hermite_1(H, X[p], Y[p], Z[p], G + p, kTile);
        else if constexpr (LS == 2)
            s = pot_hermite_2(H, X[p], Y[p], Z[p], G + p, kTile);
        else if constexpr (LS == 3)
            s = pot_hermite_3(H, X[p], Y[p], Z[p], G + p, kTile);
        else if constexpr (LS == 4)
            s = pot_hermite_4(H, X[p], Y[p], Z[p], G + p, kTile);
        else if constexpr (LS == 5)
            s = pot_hermite_5(H, X[p], Y[p], Z[p], G + p, kTile);
        else
            s = pot_hermite_6(H, X[p], Y[p], Z[p], G + p, kTile);
        v[p] -= s;
    }
}

// The table values of the near points of a tile (0 <= x <= lim) over the rows.
template <int LS>
__attribute__((always_inline)) inline void near_field(const hrun &r, const double *xv, double *G)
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

template <int LS>
__attribute__((always_inline)) inline void hermite_tile(const hrun &r)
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
inline int hermite_count(int ls)
{
    return (ls + 1) * (ls + 2) * (ls + 3) / 6;
}

typedef void (*hrun_fn)(const hrun &);
template <int LS>
void run_hermite(const hrun &r)
{
    hermite_tile<LS>(r);
}
static_assert(kHermiteMax == 6, "one run per angular momentum sum");
const hrun_fn kHermiteRuns[kHermiteMax + 1] = {run_hermite<0>, run_hermite<1>, run_hermite<2>, run_hermite<3>,
                                               run_hermite<4>, run_hermite<5>, run_hermite<6>};
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The first passes fused, four points per step: P-C, the Boys argument and
// the range test, the far-field F_0 by the inverse square root of
// far_field_f0_avx2, and the rows of the orders; then the near points and the
// sums as above.
template <int LS>
__attribute__((target("avx2,fma"))) void hermite_tile_avx2(const hrun &r)
{
    const int n = r.npc;
    double *__restrict xv = r.xv;
    double *__restrict X = r.X;
    double *__restrict Y = r.Y;
    double *__restrict Z = r.Z;
    double *__restrict G = r.G;
    const __m256d px = _mm256_set1_pd(r.px), py = _mm256_set1_pd(r.py), pz = _mm256_set1_pd(r.pz);
    const __m256d s0 = _mm256_set1_pd(r.s0), g = _mm256_set1_pd(r.g), lim = _mm256_set1_pd(r.xfln);
    const __m256d m2g = _mm256_set1_pd(-2.0 * r.g), half = _mm256_set1_pd(0.5),
                  three_halves = _mm256_set1_pd(1.5);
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
        for (int k = 0; k < 3; ++k)
            y = _mm256_mul_pd(y, _mm256_fnmadd_pd(_mm256_mul_pd(hx, y), y, three_halves));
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

#define VEL_AVX2_RUN(LS)                                                          \
    __attribute__((target("avx2,fma"))) void run_hermite_avx2_##LS(const hrun &r) \
    {                                                                             \
        hermite_tile_avx2<LS>(r);                                                 \
    }
// clang-format off
VEL_AVX2_RUN(0)
VEL_AVX2_RUN(1)
VEL_AVX2_RUN(2)
VEL_AVX2_RUN(3)
VEL_AVX2_RUN(4)
VEL_AVX2_RUN(5)
VEL_AVX2_RUN(6)
// clang-format on
#undef VEL_AVX2_RUN
const hrun_fn kHermiteRunsAvx2[kHermiteMax + 1] = {run_hermite_avx2_0, run_hermite_avx2_1, run_hermite_avx2_2,
                                                   run_hermite_avx2_3, run_hermite_avx2_4, run_hermite_avx2_5,
                                                   run_hermite_avx2_6};
// The same with eight points per step in 512-bit vectors: 1/sqrt(x) from the
// 14-bit estimate and two Newton steps. The last points of the tile take a
// masked step of their own. The near points are packed as the steps find
// them (compress stores of their arguments, one mask a step), and their table
// values are put back into the rows by expand loads under the same masks: the
// same products as near_field, without its scalar pass over the tile.
template <int LS>
__attribute__((target("avx512f"))) void hermite_tile_avx512(const hrun &r)
{
    const int n = r.npc;
    double *__restrict X = r.X;
    double *__restrict Y = r.Y;
    double *__restrict Z = r.Z;
    double *__restrict G = r.G;
    const __m512d px = _mm512_set1_pd(r.px), py = _mm512_set1_pd(r.py), pz = _mm512_set1_pd(r.pz);
    const __m512d s0 = _mm512_set1_pd(r.s0), g = _mm512_set1_pd(r.g), lim = _mm512_set1_pd(r.xfln);
    const __m512d mg = _mm512_set1_pd(-r.g), half = _mm512_set1_pd(0.5), three_halves = _mm512_set1_pd(1.5);
    const __m512d c = _mm512_set1_pd(1.2533141373155 * 0.70710678118654752440), h0 = _mm512_set1_pd(r.H[0]);
    __mmask8 masks[kTile / 8];
    int nn = 0;
    const int steps = (n + 7) / 8;
    for (int k = 0; k < steps; ++k) {
        const int p = 8 * k;
        const __mmask8 live =
            (n - p >= 8) ? static_cast<__mmask8>(0xFF) : static_cast<__mmask8>((1u << (n - p)) - 1u);
        const __m512d a = _mm512_sub_pd(px, _mm512_maskz_loadu_pd(live, r.cx + p));
        const __m512d b = _mm512_sub_pd(py, _mm512_maskz_loadu_pd(live, r.cy + p));
        const __m512d e = _mm512_sub_pd(pz, _mm512_maskz_loadu_pd(live, r.cz + p));
        const __m512d r2 = _mm512_fmadd_pd(e, e, _mm512_fmadd_pd(b, b, _mm512_mul_pd(a, a)));
        const __mmask8 in = _mm512_mask_cmp_pd_mask(live, r2, s0, _CMP_LE_OQ);
        const __m512d x = _mm512_mul_pd(g, r2);
        // P - C as it is: out of range every row of the orders is zero, so
        // every term of the sums is (the Boys arguments are not read again).
        if constexpr (LS > 0) {
            _mm512_mask_storeu_pd(X + p, live, a);
            _mm512_mask_storeu_pd(Y + p, live, b);
            _mm512_mask_storeu_pd(Z + p, live, e);
        }
        const __mmask8 near = _mm512_mask_cmp_pd_mask(in, x, lim, _CMP_LE_OQ);
        masks[k] = near;
        _mm512_mask_compressstoreu_pd(r.xn + nn, near, x);
        nn += __builtin_popcount(near);
        // The zero-masked forms: GCC 12 warns of the unset source the plain ones pass.
        const __m512d xc = _mm512_maskz_max_pd(0xFF, x, lim);
        __m512d y = _mm512_maskz_rsqrt14_pd(0xFF, xc);
        const __m512d hx = _mm512_mul_pd(half, xc);
        // Relative error below 2^-14, then 5.6e-9, then 4.7e-17 (under half
        // a unit of the last place), then rounding: two steps.
        for (int it = 0; it < 2; ++it)
            y = _mm512_mul_pd(y, _mm512_fnmadd_pd(_mm512_mul_pd(hx, y), y, three_halves));
        __m512d gm = _mm512_maskz_mov_pd(in, _mm512_mul_pd(c, y));
        if constexpr (LS == 0) {
            // s-s: the sum is H_0 F_0, taken here at the points past the
            // table (zero out of range) and at the near ones below.
            const __mmask8 done = static_cast<__mmask8>(live & ~near);
            const __m512d v = _mm512_maskz_loadu_pd(done, r.vals + p);
            _mm512_mask_storeu_pd(r.vals + p, done, _mm512_sub_pd(v, _mm512_mul_pd(h0, gm)));
            continue;
        }
        _mm512_mask_storeu_pd(G + p, live, gm);
        // 0.5 y^2 (-2g) = y^2 (-g), the same number (powers of two).
        const __m512d f = _mm512_mul_pd(_mm512_mul_pd(y, y), mg);
        for (int m = 0; m < LS; ++m) {
            gm = _mm512_mul_pd(gm, _mm512_mul_pd(_mm512_set1_pd(2 * m + 1), f));
            _mm512_mask_storeu_pd(G + static_cast<size_t>(m + 1) * kTile + p, live, gm);
        }
    }
    if (nn > 0) {
        fmch_vector_rows(r.F, kTile, LS, r.xn, nn);
        double fm = 1.0;
        for (int m = 0; m <= LS; ++m) {
            const double *Fm = r.F + static_cast<size_t>(m) * kTile;
            double *Gm = G + static_cast<size_t>(m) * kTile;
            const __m512d fv = _mm512_set1_pd(fm);
            int k = 0;
            for (int s = 0; s < steps; ++s) {
                const __mmask8 near = masks[s];
                if (!near) continue;
                const __m512d vals = _mm512_maskz_expandloadu_pd(near, Fm + k);
                if constexpr (LS == 0) {
                    double *vs = r.vals + static_cast<size_t>(8) * s;
                    const __m512d v = _mm512_maskz_loadu_pd(near, vs);
                    _mm512_mask_storeu_pd(vs, near, _mm512_sub_pd(v, _mm512_mul_pd(h0, vals)));
                } else {
                    _mm512_mask_storeu_pd(Gm + static_cast<size_t>(8) * s, near, _mm512_mul_pd(vals, fv));
                }
                k += __builtin_popcount(near);
            }
            fm *= -2.0 * r.g;
        }
    }
    if constexpr (LS > 0) hermite_sums<LS>(r.H, X, Y, Z, G, r.vals, n);
}

#define VEL_AVX512_RUN(LS)                                                         \
    __attribute__((target("avx512f"))) void run_hermite_avx512_##LS(const hrun &r) \
    {                                                                              \
        hermite_tile_avx512<LS>(r);                                                \
    }
// clang-format off
VEL_AVX512_RUN(0)
VEL_AVX512_RUN(1)
VEL_AVX512_RUN(2)
VEL_AVX512_RUN(3)
VEL_AVX512_RUN(4)
VEL_AVX512_RUN(5)
VEL_AVX512_RUN(6)
// clang-format on
#undef VEL_AVX512_RUN
const hrun_fn kHermiteRunsAvx512[kHermiteMax + 1] = {
    run_hermite_avx512_0, run_hermite_avx512_1, run_hermite_avx512_2, run_hermite_avx512_3,
    run_hermite_avx512_4, run_hermite_avx512_5, run_hermite_avx512_6};
const hrun_fn *pick_hermite_runs()
{
    if (pick_far_field() == far_field_f0) return kHermiteRuns;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") ? kHermiteRunsAvx512 : kHermiteRunsAvx2;
}
#else
const hrun_fn *pick_hermite_runs()
{
    return kHermiteRuns;
}
#endif

// An allocator that leaves numbers uninitialised: a worker's arrays are
// written before they are read, and zero-filling them would touch every page
// of tens of megabytes per worker (the THO factor rows are sized for the
// largest primitive-pair count on every plane) that a job may never use.
template <class T>
struct uninit_alloc : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = uninit_alloc<U>;
    };
    uninit_alloc() = default;
    template <class U>
    uninit_alloc(const uninit_alloc<U> &) noexcept
    {
    }
    template <class U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using work_vector = std::vector<T, uninit_alloc<T>>;

// A 3-D table of alloc_3d_double_array, released with it.
struct table3 {
    double ***t;
    int n1, n2, n3;
    table3(int a, int b, int c) : t(alloc_3d_double_array(a, b, c)), n1(a), n2(b), n3(c)
    {
        if (!t) throw std::bad_alloc();
    }
    ~table3() { dealloc_3d_double_array(t, n1, n2, n3); }
    table3(const table3 &) = delete;
    table3 &operator=(const table3 &) = delete;
};

// At least one element, so that every row has an address.
inline size_t room(size_t n)
{
    return n ? n : 1;
}

// The figures of the set-up a worker sizes its arrays by.
struct worker_sizes {
    int L, Q, E, NN, BO, nx, ny, nz, maxb, maxc, maxg, npts;
    explicit worker_sizes(const pot_setup &su)
        : L(su.tho.lmax),
          Q(su.max_nprim2),
          E((L + 1) * (L + 1)),
          NN(2 * L + 1),
          BO(su.tho.boys_order),
          nx(su.nx),
          ny(su.ny),
          nz(su.nz),
          maxb(su.max_block),
          maxc(su.max_ncart),
          maxg(su.max_ngc),
          npts(su.g->total)
    {
    }
    // The largest cartesian block of a shell pair (contraction columns included).
    int max_cart_block() const { return maxg * maxg * maxc * maxc; }
    int max_planes() const { return nx > ny ? (nx > nz ? nx : nz) : (ny > nz ? ny : nz); }
};

// A worker's arrays; the shared set-up is only read.
struct workspace {
    explicit workspace(const worker_sizes &s)
        : plane_x(room(s.npts)),
          plane_y(room(s.npts)),
          plane_z(room(s.npts)),
          point_x(room(s.npts)),
          point_y(room(s.npts)),
          point_z(room(s.npts)),
          plane_xs(room(s.nx)),
          plane_ys(room(s.ny)),
          plane_zs(room(s.nz)),
          density(room(static_cast<size_t>(s.maxb) * s.maxb)),
          cart_weights(room(s.max_cart_block())),
          unit(room(static_cast<size_t>(s.max_cart_block()) * s.max_cart_block())),
          unit_rows(room(s.max_cart_block())),
          coef_a(room(s.maxb)),
          coef_b(room(s.maxb)),
          pair_weights(room(static_cast<size_t>(s.Q) * s.maxc * s.maxc)),
          exponent_sum(room(s.Q)),
          range2(room(s.Q)),
          centre(room(static_cast<size_t>(3) * s.Q)),
          hermite(room(static_cast<size_t>(s.Q) * kHermiteSize)),
          hermite_axes(room(static_cast<size_t>(3) * (s.L + 1) * (s.L + 1) * kH)),
          boys_values(room(s.BO + 1)),
          integrals(room(static_cast<size_t>(s.maxc) * s.maxc)),
          fx(room(static_cast<size_t>(s.nx) * s.Q * s.E * s.NN)),
          fy(room(static_cast<size_t>(s.ny) * s.Q * s.E * s.NN)),
          fz(room(static_cast<size_t>(s.nz) * s.Q * s.E * s.NN)),
          fx_rows(room(static_cast<size_t>(s.nx) * s.Q * s.E)),
          fy_rows(room(static_cast<size_t>(s.ny) * s.Q * s.E)),
          fz_rows(room(static_cast<size_t>(s.nz) * s.Q * s.E)),
          pc_x(room(static_cast<size_t>(s.nx) * s.Q * (s.BO + 1))),
          pc_y(room(static_cast<size_t>(s.ny) * s.Q * (s.BO + 1))),
          pc_z(room(static_cast<size_t>(s.nz) * s.Q * (s.BO + 1))),
          inv4g_powers(room(s.BO + 1)),
          fj_x(s.L + 1, s.L + 1, 2 * s.L + 1),
          fj_y(s.L + 1, s.L + 1, 2 * s.L + 1),
          fj_z(s.L + 1, s.L + 1, 2 * s.L + 1),
          plane_rows(room(s.max_planes())),
          pc_rows(room(s.max_planes())),
          args(kTile),
          far_f0(kTile),
          half_inv(kTile),
          dx(kTile),
          dy(kTile),
          dz(kTile),
          orders(static_cast<size_t>(kHermiteMax + 1) * kTile),
          near(kTile + 1),
          near_args(kTile + 1),
          near_values(static_cast<size_t>(kHermiteMax + 1) * kTile),
          inside_x(kTile),
          inside_y(kTile),
          inside_z(kTile),
          inside_v(kTile),
          inside(kTile),
          outside(kTile),
          tile_boxes(static_cast<size_t>(6) * (s.npts / kTile + 2))
    {
        for (size_t r = 0; r < fx_rows.size(); ++r) fx_rows[r] = fx.data() + r * s.NN;
        for (size_t r = 0; r < fy_rows.size(); ++r) fy_rows[r] = fy.data() + r * s.NN;
        for (size_t r = 0; r < fz_rows.size(); ++r) fz_rows[r] = fz.data() + r * s.NN;
    }
    // Grid points: plane index per axis (x -1 for a point the fit does not
    // use) and coordinates; the coordinates of the planes.
    work_vector<int> plane_x, plane_y, plane_z;
    work_vector<double> point_x, point_y, point_z;
    work_vector<double> plane_xs, plane_ys, plane_zs;
    // One shell pair: its density block, the density weights of its cartesian
    // block, the unit rows the spherical transform runs over, the contraction
    // coefficients of one primitive of each shell.
    work_vector<double> density, cart_weights, unit;
    work_vector<double *> unit_rows;
    work_vector<double> coef_a, coef_b;
    // Its kept primitive pairs: weights per component pair [q][maxc^2],
    // exponent sum, squared range, P; Hermite coefficients [q][t][u][v] and
    // the one-axis Hermite tables of one pair.
    work_vector<double> pair_weights, exponent_sum, range2, centre, hermite, hermite_axes;
    // The THO form: Boys values and the integral block at a point; factors
    // [plane][q][e][n] per axis with their rows; powers (P-C)^k [plane][q][k]
    // per axis; powers of 1/(4 gamma); f_j tables; per-plane rows of one q.
    work_vector<double> boys_values, integrals, fx, fy, fz;
    work_vector<double *> fx_rows, fy_rows, fz_rows;
    work_vector<double> pc_x, pc_y, pc_z, inv4g_powers;
    table3 fj_x, fj_y, fj_z;
    work_vector<double **> plane_rows;
    work_vector<double *> pc_rows;
    // Rows of a tile: Boys arguments, far-field F_0 and 0.5/x, P-C, the Boys
    // orders; the near points, their arguments and Boys values.
    work_vector<double> args, far_f0, half_inv, dx, dy, dz, orders;
    work_vector<int> near;
    work_vector<double> near_args, near_values;
    // The points of a tile inside a far group's radius (coordinates, values,
    // their places in the tile) and the flags of those outside it.
    work_vector<double> inside_x, inside_y, inside_z, inside_v;
    work_vector<int> inside;
    work_vector<unsigned char> outside;
    // Per tile of a block: its points' lowest and highest coordinates.
    work_vector<double> tile_boxes;
};

// Plane indices and coordinates of every point (last axis fastest); a point
// the CHELPG filter rejects gets x index -1 and lies so far away that no pair
// reaches it, for the point loops that run without branches.
void point_tables(workspace &w, const worker_sizes &s, const unsigned char *mask)
{
    for (int g = 0; g < s.npts; ++g) {
        if (mask && !mask[g]) {
            w.plane_x[g] = -1;
            continue;
        }
        const int ix = g / (s.ny * s.nz);
        const int rem = g - ix * s.ny * s.nz;
        const int iy = rem / s.nz;
        w.plane_x[g] = ix;
        w.plane_y[g] = iy;
        w.plane_z[g] = rem - iy * s.nz;
    }
    grid_point_routine point = grid_point_fn();
    double c[3];
    for (int i = 0; i < s.nx; ++i) {
        int ijk[3] = {i, 0, 0};
        point(c, ijk);
        w.plane_xs[i] = c[0];
    }
    for (int i = 0; i < s.ny; ++i) {
        int ijk[3] = {0, i, 0};
        point(c, ijk);
        w.plane_ys[i] = c[1];
    }
    for (int i = 0; i < s.nz; ++i) {
        int ijk[3] = {0, 0, i};
        point(c, ijk);
        w.plane_zs[i] = c[2];
    }
    for (int g = 0; g < s.npts; ++g) {
        if (w.plane_x[g] < 0) {
            w.point_x[g] = 1e150;
            w.point_y[g] = w.point_z[g] = 0.0;
            continue;
        }
        w.point_x[g] = w.plane_xs[w.plane_x[g]];
        w.point_y[g] = w.plane_ys[w.plane_y[g]];
        w.point_z[g] = w.plane_zs[w.plane_z[g]];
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

// The kept pairs of the Hermite form (and s-s), for every point block.
struct hermite_list {
    std::vector<qentry> pairs;
    std::vector<double> coefficients;
};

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

// Moves each Hermite pair's end of the Boys table down to where the
// asymptotic form is within budget / (the Hermite pairs) of the
// table's values at every point beyond, for all its orders: past that
// argument the pair takes the asymptotic form (and its far group may stand
// for it), inside it the table as before. asymptotic_change is a sum of terms
// c r^a x^(-k-1) exp(-x) with a <= ls, r^a proportional to x^(a/2): each
// decreases with x once x > ls/2, so where the bound holds at an argument it
// holds at every larger one, and the lowest such argument is found by
// halving (from ls on at the least). So at a point all pairs together move
// by at most budget from the integrals over the whole table.
void early_asymptotic(hermite_list &h, double budget)
{
    if (h.pairs.empty()) return;
    const double eps = budget / static_cast<double>(h.pairs.size());
    for (qentry &e : h.pairs) {
        const double *H = h.coefficients.data() + e.h;
        if (!(asymptotic_change(H, e.ls, e.g, e.lim) <= eps)) continue;
        double lo = e.ls > 1 ? e.ls : 1.0, hi = e.lim;
        if (asymptotic_change(H, e.ls, e.g, lo) <= eps) {
            e.lim = lo;
            continue;
        }
        for (int it = 0; it < 30 && hi - lo > 0.02; ++it) {
            const double mid = 0.5 * (lo + hi);
            (asymptotic_change(H, e.ls, e.g, mid) <= eps ? hi : lo) = mid;
        }
        e.lim = hi;
    }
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
    const double xfln = fmch_xfl(lsum);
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
        const int *tx = w.plane_x.data() + t0, *ty = w.plane_y.data() + t0, *tz = w.plane_z.data() + t0;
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
                    fmch_vector(farray, lsum, x);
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

// The tile rows of the Hermite runs.
hrun tile_rows(workspace &w, far_field_fn far_field)
{
    hrun r;
    r.xv = w.args.data();
    r.fv = w.far_f0.data();
    r.bv = w.half_inv.data();
    r.X = w.dx.data();
    r.Y = w.dy.data();
    r.Z = w.dz.data();
    r.G = w.orders.data();
    r.near = w.near.data();
    r.xn = w.near_args.data();
    r.F = w.near_values.data();
    r.far_field = far_field;
    return r;
}

// Hermite pair e at n points (coordinates cx, cy, cz), subtracted from vals.
inline void run_pair(hrun &r, const hermite_list &h, const qentry &e, const hrun_fn *runs, const double *cx,
                     const double *cy, const double *cz, double *vals, int n)
{
    r.px = e.p[0];
    r.py = e.p[1];
    r.pz = e.p[2];
    r.s0 = e.s0;
    r.g = e.g;
    r.xfln = e.lim;
    r.H = h.coefficients.data() + e.h;
    r.npc = n;
    r.cx = cx;
    r.cy = cy;
    r.cz = cz;
    r.vals = vals;
    runs[e.ls](r);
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
            run_pair(r, h, e, runs, w.point_x.data() + t0, w.point_y.data() + t0, w.point_z.data() + t0,
                     values + t0, n);
        }
}

// Hermite pairs whose Boys arguments are past the table at every point from
// a distance of their centre O on, summed there into one expansion
// (pot_far.h): the expansion at the points from that distance on, the pairs
// themselves at the points inside it.
struct far_group {
    double o[3];
    int degree;
    double r2;  // squared distance from which the expansion stands for the pairs
    std::vector<double> q;
    hermite_list pairs;
};

// Where a far group's radius lies, by the pairs' offsets d from the centre
// and the distances b past which their Boys arguments leave the table: a
// pair joins the first tier with d + b and far_shift_ratio d within it.
// Each group's own radius is then what its pairs and its error bound give.
const double kFarTiers[] = {1.5, 2.5, 4.0, 6.0, 9.0, 12.0};
const int kFarTierCount = 6;
const double far_shift_ratio = 7.0;
// The error allowed to all expansions at one point together (Eh/e): each
// group's cut is proven at most kFarError / groups at every point outside its
// radius (far_radius, the Poisson bound of pot_far.cpp), so all of them at
// most kFarError. Where a group stands for its pairs their Boys arguments are
// all past their end of the table (early_asymptotic), where the pairs take
// the same asymptotic form: the expansion differs there from them by the cut
// and rounding alone. Of the 1e-9 Eh/e the potential promises against the
// exact integrals (the whole table, no expansion), 5e-10 goes to the cuts,
// 2e-10 to the early asymptotic form (kAsymptoticError) and the rest is left
// to rounding (at most 2.6e-12 seen on the test grids).
const double kFarError = 5e-10;

// Moves the Hermite pairs that far groups can take from herm into groups,
// by atom (the centres of the shells) and tier. A pair joins only where it
// is in range at every point of the grid, so that at no point the expansion
// holds a pair that the point loop would leave out.
void build_far_groups(std::vector<far_group> &groups, hermite_list &herm, const workspace &w,
                      const worker_sizes &s, const shell *shells, int nshell)
{
    std::vector<const atomdata *> centres;
    for (int i = 0; i < nshell; ++i) {
        bool seen = false;
        for (const atomdata *c : centres) seen |= c == shells[i].center;
        if (!seen) centres.push_back(shells[i].center);
    }
    if (centres.empty() || herm.pairs.empty()) return;
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    const work_vector<double> *planes[3] = {&w.plane_xs, &w.plane_ys, &w.plane_zs};
    const int counts[3] = {s.nx, s.ny, s.nz};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < counts[k]; ++i) {
            lo[k] = std::fmin(lo[k], (*planes[k])[i]);
            hi[k] = std::fmax(hi[k], (*planes[k])[i]);
        }
    // The farthest corner of the grid's box from a point.
    auto farthest2 = [&](const double *p) {
        double r2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = std::fmax(std::fabs(p[k] - lo[k]), std::fabs(p[k] - hi[k]));
            r2 += d * d;
        }
        return r2;
    };
    const int ng = static_cast<int>(centres.size()) * kFarTierCount;
    std::vector<int> group_of(herm.pairs.size(), -1);
    std::vector<double> reach(ng, 0.0);
    for (size_t i = 0; i < herm.pairs.size(); ++i) {
        const qentry &e = herm.pairs[i];
        if (e.ls > far_pair_degree || e.s0 < farthest2(e.p)) continue;
        int a = 0;
        double d2 = HUGE_VAL;
        for (size_t c = 0; c < centres.size(); ++c) {
            const double dx = e.p[0] - centres[c]->x, dy = e.p[1] - centres[c]->y,
                         dz = e.p[2] - centres[c]->z;
            const double r2 = dx * dx + dy * dy + dz * dz;
            if (r2 < d2) d2 = r2, a = static_cast<int>(c);
        }
        const double d = std::sqrt(d2);
        // Strictly past the table: g (R - d)^2 > lim for every R beyond.
        const double b = std::sqrt(e.lim / e.g) * (1.0 + 1e-9) + 1e-12;
        for (int t = 0; t < kFarTierCount; ++t)
            if (d + b <= kFarTiers[t] && far_shift_ratio * d <= kFarTiers[t]) {
                group_of[i] = a * kFarTierCount + t;
                reach[group_of[i]] = std::fmax(reach[group_of[i]], d + b);
                break;
            }
    }
    // One group at a time through one expansion, so that its tables stay warm.
    std::vector<std::vector<size_t>> members(ng);
    for (size_t i = 0; i < herm.pairs.size(); ++i)
        if (group_of[i] >= 0) members[group_of[i]].push_back(i);
    int used = 0;
    for (int gi = 0; gi < ng; ++gi) used += members[gi].empty() ? 0 : 1;
    const double eps = kFarError / (used > 0 ? used : 1);
    std::vector<int> slot(ng, -1);
    far_expansion ex;
    for (int gi = 0; gi < ng; ++gi) {
        if (members[gi].empty()) continue;
        const atomdata *c = centres[gi / kFarTierCount];
        ex.o[0] = c->x;
        ex.o[1] = c->y;
        ex.o[2] = c->z;
        ex.shift = 0.0;
        ex.pairs = 0;
        for (double &b : ex.bound) b = 0.0;
        std::fill(ex.moments.begin(), ex.moments.end(), 0.0);
        for (size_t i : members[gi]) {
            const qentry &e = herm.pairs[i];
            far_add_bound(ex, e.p, std::sqrt(M_PI / (4.0 * e.g)), herm.coefficients.data() + e.h, e.ls);
        }
        // The degree the group needs to stand for its pairs from their Boys reach
        // on; a group whose radius leaves no point of the grid outside keeps its
        // pairs in the common list.
        far_choose_degree(ex, eps, reach[gi]);
        const double R = std::fmax(reach[gi], far_radius(ex, eps));
        if (!(R * R < farthest2(ex.o))) continue;
        for (size_t i : members[gi]) {
            const qentry &e = herm.pairs[i];
            far_add_moments(ex, e.p, std::sqrt(M_PI / (4.0 * e.g)), herm.coefficients.data() + e.h, e.ls);
        }
        slot[gi] = static_cast<int>(groups.size());
        far_group g;
        for (int k = 0; k < 3; ++k) g.o[k] = ex.o[k];
        g.r2 = R * R;
        g.degree = ex.degree;
        g.q.resize(far_coefficient_count(g.degree));
        far_polynomial(ex, g.q.data());
        groups.push_back(std::move(g));
    }
    hermite_list rest;
    rest.pairs.reserve(herm.pairs.size());
    rest.coefficients.reserve(herm.coefficients.size());
    for (int gi = 0; gi < ng; ++gi)
        if (slot[gi] >= 0) groups[slot[gi]].pairs.pairs.reserve(members[gi].size());
    for (size_t i = 0; i < herm.pairs.size(); ++i) {
        const qentry &e = herm.pairs[i];
        hermite_list &to =
            (group_of[i] >= 0 && slot[group_of[i]] >= 0) ? groups[slot[group_of[i]]].pairs : rest;
        qentry c = e;
        c.h = to.coefficients.size();
        const int nh = hermite_count(e.ls);
        to.coefficients.insert(to.coefficients.end(), herm.coefficients.begin() + e.h,
                               herm.coefficients.begin() + e.h + nh);
        to.pairs.push_back(c);
    }
    herm = std::move(rest);
}

// The far groups of one centre, by radius (smallest first), and their sums:
// a point outside the radii of the first k groups (and so of no other, the
// radii growing) takes the sum of their k expansions as one polynomial,
// sums[k - 1] of degree degrees[k - 1] (the largest of theirs), and the pairs
// of the others. The sum of the cut expansions is the same function as the
// expansions one by one (to rounding), so each group's bound holds as it is.
struct far_centre {
    double o[3];
    std::vector<int> members;  // indices into the groups
    std::vector<int> degrees;
    std::vector<std::vector<double>> sums;
};

// The coefficients of q (degree n, far_eval's order) added into dst (degree D >= n, the same order).
void add_polynomial(std::vector<double> &dst, int D, const std::vector<double> &q, int n)
{
    const int w = far_degree + 1;
    std::vector<double> dense(static_cast<size_t>(w) * w * w, 0.0);
    int k = 0;
    for (int a = n; a >= 0; --a)
        for (int b = n - a; b >= 0; --b)
            for (int c = n - a - b; c >= 0; --c) dense[(a * w + b) * w + c] = q[k++];
    k = 0;
    for (int a = D; a >= 0; --a)
        for (int b = D - a; b >= 0; --b)
            for (int c = D - a - b; c >= 0; --c) dst[k++] += dense[(a * w + b) * w + c];
}

// The centres of the groups (which share a centre: groups of one atom are
// made one after another), each with its cumulative sums.
void build_far_centres(std::vector<far_centre> &centres, const std::vector<far_group> &groups)
{
    for (size_t i = 0; i < groups.size(); ++i) {
        const far_group &g = groups[i];
        if (centres.empty() || centres.back().o[0] != g.o[0] || centres.back().o[1] != g.o[1] ||
            centres.back().o[2] != g.o[2]) {
            centres.emplace_back();
            std::memcpy(centres.back().o, g.o, sizeof g.o);
        }
        centres.back().members.push_back(static_cast<int>(i));
    }
    for (far_centre &c : centres) {
        std::stable_sort(c.members.begin(), c.members.end(),
                         [&](int x, int y) { return groups[x].r2 < groups[y].r2; });
        int D = 0;
        std::vector<double> sum;
        for (int m : c.members) {
            const far_group &g = groups[m];
            if (g.degree > D || sum.empty()) {
                // Widen the sum so far to the new degree.
                std::vector<double> wider(far_coefficient_count(std::max(D, g.degree)), 0.0);
                if (!sum.empty()) add_polynomial(wider, std::max(D, g.degree), sum, D);
                D = std::max(D, g.degree);
                sum.swap(wider);
            }
            add_polynomial(sum, D, g.q, g.degree);
            c.degrees.push_back(D);
            c.sums.push_back(sum);
        }
    }
}

// The far groups at the points b0..b0+bn-1, tile by tile and centre by
// centre: at each point the sum of the expansions of the groups whose radius
// it is outside, the pairs of the others (gathered, so that the point loops
// run over them alone). A point the fit does not use (far away) takes
// neither, as no pair reaches it. Gives the count of points the expansions
// took (a point once for each group).
long far_block(workspace &w, const std::vector<far_group> &groups, const std::vector<far_centre> &centres,
               const hrun_fn *runs, far_field_fn far_field, double *values, int b0, int bn)
{
    hrun r = tile_rows(w, far_field);
    long taken = 0;
    int outside[kTile];  // per point, how many groups of the centre stand for their pairs; -1 unused
    for (const far_centre &c : centres) {
        const int K = static_cast<int>(c.members.size());
        for (int t0 = b0; t0 < b0 + bn; t0 += kTile) {
            const int n = (b0 + bn - t0 < kTile) ? b0 + bn - t0 : kTile;
            const double *cx = w.point_x.data() + t0, *cy = w.point_y.data() + t0,
                         *cz = w.point_z.data() + t0;
            double *v = values + t0;
            int lo = K, hi = 0;
            for (int p = 0; p < n; ++p) {
                const double dx = c.o[0] - cx[p], dy = c.o[1] - cy[p], dz = c.o[2] - cz[p];
                const double d2 = dx * dx + dy * dy + dz * dz;
                int k = -1;
                if (cx[p] < 1e100) {
                    k = 0;
                    while (k < K && d2 >= groups[c.members[k]].r2) ++k;
                    taken += k;
                    lo = std::min(lo, k);
                    hi = std::max(hi, k);
                }
                outside[p] = k;
            }
            // The points of each sum gathered, so that no lane of the
            // polynomials runs for a point of another (each lane's sums are
            // its own: the same numbers wherever the point lies).
            for (int k = std::max(lo, 1); k <= hi; ++k) {
                int nk = 0;
                for (int p = 0; p < n; ++p)
                    if (outside[p] == k) {
                        w.inside[nk] = p;
                        w.inside_x[nk] = cx[p];
                        w.inside_y[nk] = cy[p];
                        w.inside_z[nk] = cz[p];
                        w.inside_v[nk] = v[p];
                        w.outside[nk] = 1;
                        ++nk;
                    }
                if (nk == 0) continue;
                far_eval_points(c.sums[k - 1].data(), c.degrees[k - 1], c.o, w.inside_x.data(),
                                w.inside_y.data(), w.inside_z.data(), w.outside.data(), w.inside_v.data(),
                                nk);
                for (int i = 0; i < nk; ++i) v[w.inside[i]] = w.inside_v[i];
            }
            // Group i's pairs at the points not outside its radius.
            for (int i = lo; i < K; ++i) {
                const far_group &g = groups[c.members[i]];
                int nin = 0;
                for (int p = 0; p < n; ++p)
                    if (outside[p] >= 0 && outside[p] <= i) {
                        w.inside[nin] = p;
                        w.inside_x[nin] = cx[p];
                        w.inside_y[nin] = cy[p];
                        w.inside_z[nin] = cz[p];
                        w.inside_v[nin] = v[p];
                        ++nin;
                    }
                if (nin == 0) continue;
                for (const qentry &e : g.pairs.pairs)
                    run_pair(r, g.pairs, e, runs, w.inside_x.data(), w.inside_y.data(), w.inside_z.data(),
                             w.inside_v.data(), nin);
                for (int k = 0; k < nin; ++k) v[w.inside[k]] = w.inside_v[k];
            }
        }
    }
    return taken;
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

// Every worker builds every shell pair's kept primitive pairs (the Hermite
// form up to f-f, the THO form beyond), so that the point blocks below can go
// to whichever worker is free and each point still takes every pair in one
// order.  Gives false when the program failed or the run was aborted; marks
// get the progress figures due.
bool build_pairs(workspace &w, const worker_sizes &s, const pot_ints_arg *arg, hermite_list &herm_pairs,
                 tho_list &tho_pairs, std::vector<double> &marks)
{
    const int nshell = arg->nshell;
    const double npairs = static_cast<double>(nshell) * (nshell + 1) / 2.0;
    const double tau = arg->setup->threshold / all_primitive_pairs(arg->shells, nshell);
    double last = 0.0;
    long k = 0;
    for (int i = 0; i < nshell; ++i) {
        for (int j = 0; j <= i; ++j) {
            ++k;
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
                keep_hermite_pairs(herm_pairs, w, s, nq, ss ? 0 : lsum, ss ? fmch_xfl(0) : fmch_xfl(lsum));
            else if (nq > 0)
                keep_tho_pair(tho_pairs, w, s, i, j, nq, shell_ncart_table[ti] * shell_ncart_table[tj]);
            // The progress line of this pair is printed when the point blocks
            // below have done the matching share of the work.
            const double pct = k / npairs * 100.0;
            if (pct >= last + 10.0) {
                last = pct;
                marks.push_back(pct);
            }
            if (calc_aborted.load(std::memory_order_relaxed)) return false;
        }
    }
    return true;
}

}  // namespace

void *pot_ints(void *argp)
{
    const pot_ints_arg *arg = static_cast<const pot_ints_arg *>(argp);
    const int tid = arg->thread_id;
    try {
        const pot_setup &su = *arg->setup;
        const worker_sizes s(su);
        workspace w(s);
        if (vp_failed()) return nullptr;
        point_tables(w, s, arg->mask);
        hermite_list herm_pairs;
        tho_list tho_pairs;
        std::vector<double> marks;
        if (!build_pairs(w, s, arg, herm_pairs, tho_pairs, marks)) return nullptr;
        std::vector<far_group> far_groups;
        if (su.far_field) {
            early_asymptotic(herm_pairs, std::fmin(kAsymptoticError, su.threshold));
            build_far_groups(far_groups, herm_pairs, w, s, arg->shells, arg->nshell);
        }
        std::vector<far_centre> far_centres;
        build_far_centres(far_centres, far_groups);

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
        bool stop = false;
        long far_points = 0;
        if (!herm_pairs.pairs.empty() || !tho_pairs.pairs.empty() || !far_groups.empty()) {
            // Blocks taken in turn by whichever worker is free: every worker
            // has every pair, so each block is done by one worker alone.
            const int nblocks = (npts + kBlock - 1) / kBlock;
            for (int b; !stop && (b = arg->next_block->fetch_add(1)) < nblocks;) {
                const int b0 = b * kBlock;
                const int bn = npts - b0 < kBlock ? npts - b0 : kBlock;
                far_points +=
                    far_block(w, far_groups, far_centres, hermite_runs, far_field, arg->values, b0, bn);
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
    return nullptr;
}

}  // namespace velpoint
