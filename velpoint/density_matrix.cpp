// Built with -ffp-contract=off (see CMakeLists.txt): a product fused into its
// sum would give other bits on machines with and without fused multiply-add.
#include "velpoint/density_matrix.h"

#include "velpoint/kernel_select.h"
#include "velpoint/tile_density.h"

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace velpoint {

namespace {

// Row i of the products, column by column of a row of coefficients at a time.
void products_plain(const double *a, int lda, int nocc, int i0, int i1, double *const *out)
{
    for (int i = i0; i < i1; ++i) {
        double *o = out[i - i0];
        for (int j = 0; j <= i; ++j) o[j] = 0;
        for (int k = 0; k < nocc; ++k) {
            const double *row = a + (size_t)k * lda;
            const double aik = row[i];
            for (int j = 0; j <= i; ++j) o[j] = o[j] + aik * row[j];
        }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// MB rows by 32 columns in 4 x MB registers over all orbitals: the loads of a
// coefficient row's 32 values serve MB rows.
template <int MB>
__attribute__((target("avx512f"), always_inline)) inline void panel_avx512(const double *a, int lda, int nocc,
                                                                           int r0, int j0, int ncols, int i0,
                                                                           double *const *out)
{
    __m512d acc[MB][4];
    for (int r = 0; r < MB; ++r)
        for (int v = 0; v < 4; ++v) acc[r][v] = _mm512_setzero_pd();
    __mmask8 m[4];
    for (int v = 0; v < 4; ++v) {
        int n = std::max(0, std::min(8, ncols - 8 * v));
        m[v] = (__mmask8)((1u << n) - 1u);
    }
    for (int k = 0; k < nocc; ++k) {
        const double *row = a + (size_t)k * lda;
        __m512d p[4];
        for (int v = 0; v < 4; ++v) p[v] = _mm512_maskz_loadu_pd(m[v], row + j0 + 8 * v);
        for (int r = 0; r < MB; ++r) {
            const __m512d b = _mm512_set1_pd(row[r0 + r]);
            for (int v = 0; v < 4; ++v) acc[r][v] = _mm512_add_pd(acc[r][v], _mm512_mul_pd(b, p[v]));
        }
    }
    for (int r = 0; r < MB; ++r) {
        const int i = r0 + r;
        // Columns j <= i of this panel.
        const int keep = std::min(ncols, i - j0 + 1);
        if (keep <= 0) continue;
        double *o = out[i - i0] + j0;
        for (int v = 0; v < 4; ++v) {
            int n = std::max(0, std::min(8, keep - 8 * v));
            if (n > 0) _mm512_mask_storeu_pd(o + 8 * v, (__mmask8)((1u << n) - 1u), acc[r][v]);
        }
    }
}

// Panels of columns outer, groups of rows inner: a panel's coefficients
// (32 values of every orbital) stay in the cache for all the rows' groups.
__attribute__((target("avx512f"))) void products_avx512(const double *a, int lda, int nocc, int i0, int i1,
                                                        double *const *out)
{
    const int full = i0 + (i1 - i0) / 6 * 6;
    for (int j0 = 0; j0 < i1; j0 += 32) {
        for (int r0 = i0; r0 < full; r0 += 6) {
            const int last = r0 + 5;
            if (j0 <= last) panel_avx512<6>(a, lda, nocc, r0, j0, std::min(32, last + 1 - j0), i0, out);
        }
        for (int r0 = full; r0 < i1; ++r0)
            if (j0 <= r0) panel_avx512<1>(a, lda, nocc, r0, j0, std::min(32, r0 + 1 - j0), i0, out);
    }
}
#endif

}  // namespace

decltype(kernel_select::occupied_products) pick_occupied_products(int level)
{
    return VEL_WIDEST_KERNEL(level, products_plain, products_plain, products_avx512);
}

void occupied_products(const double *a, int lda, int nocc, int i0, int i1, double *const *out)
{
    if (i1 <= i0) return;
    if (nocc <= 0) {
        for (int i = i0; i < i1; ++i)
            for (int j = 0; j <= i; ++j) out[i - i0][j] = 0;
        return;
    }
    kernels().occupied_products(a, lda, nocc, i0, i1, out);
}

}  // namespace velpoint
