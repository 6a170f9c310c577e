// The Hermite runs and the far-field F_0 in AVX2 and FMA instructions,
// four points per step.
#include "velpoint/pot_hermite.h"

#include "velpoint/pot_hermite_tile.h"

#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace velpoint {
namespace potw {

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

namespace {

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
    const __m256d h0 = _mm256_set1_pd(r.H[0]);
    int nearc = 0, p = 0;
    for (; p + 4 <= n; p += 4) {
        const __m256d a = _mm256_sub_pd(px, _mm256_loadu_pd(r.cx + p));
        const __m256d b = _mm256_sub_pd(py, _mm256_loadu_pd(r.cy + p));
        const __m256d e = _mm256_sub_pd(pz, _mm256_loadu_pd(r.cz + p));
        const __m256d r2 = _mm256_fmadd_pd(e, e, _mm256_fmadd_pd(b, b, _mm256_mul_pd(a, a)));
        const __m256d in = _mm256_cmp_pd(r2, s0, _CMP_LE_OQ);
        const __m256d x = _mm256_mul_pd(g, r2);
        _mm256_storeu_pd(xv + p, _mm256_blendv_pd(minus1, x, in));
        if constexpr (LS > 0) {
            _mm256_storeu_pd(X + p, _mm256_and_pd(in, a));
            _mm256_storeu_pd(Y + p, _mm256_and_pd(in, b));
            _mm256_storeu_pd(Z + p, _mm256_and_pd(in, e));
        }
        const __m256d nearm = _mm256_and_pd(in, _mm256_cmp_pd(x, lim, _CMP_LE_OQ));
        nearc |= _mm256_movemask_pd(nearm);
        const __m256d xc = _mm256_max_pd(x, lim);
        __m256d y = _mm256_cvtps_pd(_mm_rsqrt_ps(_mm256_cvtpd_ps(xc)));
        const __m256d hx = _mm256_mul_pd(half, xc);
        for (int k = 0; k < 3; ++k)
            y = _mm256_mul_pd(y, _mm256_fnmadd_pd(_mm256_mul_pd(hx, y), y, three_halves));
        __m256d gm = _mm256_and_pd(in, _mm256_mul_pd(c, y));
        if constexpr (LS == 0) {
            // s-s: the sum at once, v - H_0 F_0 in one rounding as the
            // sums' loop has it, but for the near points (after the table).
            const __m256d vv = _mm256_loadu_pd(r.vals + p);
            _mm256_storeu_pd(r.vals + p, _mm256_blendv_pd(_mm256_fnmadd_pd(h0, gm, vv), vv, nearm));
            continue;
        }
        _mm256_storeu_pd(G + p, gm);
        const __m256d f = _mm256_mul_pd(_mm256_mul_pd(half, _mm256_mul_pd(y, y)), m2g);
        for (int m = 0; m < LS; ++m) {
            gm = _mm256_mul_pd(gm, _mm256_mul_pd(_mm256_set1_pd(2 * m + 1), f));
            _mm256_storeu_pd(G + static_cast<size_t>(m + 1) * kTile + p, gm);
        }
    }
    // The last points as hermite_tile does them.
    const int tail = p;
    if (p < n && first_passes<LS>(r, p, far_field_f0)) nearc = 1;
    const int nn = nearc ? near_field<LS>(r, xv, G) : 0;
    if constexpr (LS == 0) {
        const double H0 = r.H[0];
        for (int k = 0; k < nn; ++k)
            if (r.near[k] < tail) r.vals[r.near[k]] = std::fma(-H0, G[r.near[k]], r.vals[r.near[k]]);
        hermite_sums<0>(r.H, X, Y, Z, G + tail, r.vals + tail, n - tail);
    } else {
        hermite_sums<LS>(r.H, X, Y, Z, G, r.vals, n);
    }
}

#define VEL_AVX2_RUN(LS)                                                          \
    __attribute__((target("avx2,fma"))) void run_hermite_avx2_##LS(const hrun &r) \
    {                                                                             \
        hermite_tile_avx2<LS>(r);                                                 \
    }
#define VEL_AVX2_REMAINDER(LS)                                                      \
    __attribute__((target("avx2,fma"))) void run_remainder_avx2_##LS(const hrun &r) \
    {                                                                               \
        remainder_tile<LS>(r);                                                      \
    }
// clang-format off
VEL_AVX2_REMAINDER(0)
VEL_AVX2_REMAINDER(1)
VEL_AVX2_REMAINDER(2)
VEL_AVX2_REMAINDER(3)
VEL_AVX2_REMAINDER(4)
VEL_AVX2_REMAINDER(5)
VEL_AVX2_REMAINDER(6)
VEL_AVX2_RUN(0)
VEL_AVX2_RUN(1)
VEL_AVX2_RUN(2)
VEL_AVX2_RUN(3)
VEL_AVX2_RUN(4)
VEL_AVX2_RUN(5)
VEL_AVX2_RUN(6)
// clang-format on
#undef VEL_AVX2_RUN
#undef VEL_AVX2_REMAINDER
}  // namespace

const hrun_fn hermite_runs_avx2[kHermiteMax + 1] = {
    run_hermite_avx2_0, run_hermite_avx2_1, run_hermite_avx2_2, run_hermite_avx2_3,
    run_hermite_avx2_4, run_hermite_avx2_5, run_hermite_avx2_6};
const hrun_fn hermite_remainders_avx2[kHermiteMax + 1] = {
    run_remainder_avx2_0, run_remainder_avx2_1, run_remainder_avx2_2, run_remainder_avx2_3,
    run_remainder_avx2_4, run_remainder_avx2_5, run_remainder_avx2_6};

}  // namespace potw
}  // namespace velpoint

#endif
