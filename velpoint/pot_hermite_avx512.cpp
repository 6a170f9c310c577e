// The Hermite runs in AVX-512 instructions, eight points per step.
#include "velpoint/pot_hermite.h"

#include "velpoint/pot_hermite_tile.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace velpoint {
namespace potw {

namespace {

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
        fmch_vector_rows(*r.boys, r.F, kTile, LS, r.xn, nn);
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
}  // namespace

const hrun_fn hermite_runs_avx512[kHermiteMax + 1] = {
    run_hermite_avx512_0, run_hermite_avx512_1, run_hermite_avx512_2, run_hermite_avx512_3,
    run_hermite_avx512_4, run_hermite_avx512_5, run_hermite_avx512_6};

}  // namespace potw
}  // namespace velpoint

#endif
