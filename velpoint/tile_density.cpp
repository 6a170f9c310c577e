#include "velpoint/tile_density.h"

#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "velpoint/kernel_select.h"

namespace velpoint {

namespace {

// One block of MB orbitals over TB points of the tile (W doubles a vector):
// the orbital values stay in registers across the whole sum over functions,
// and each orbital is squared and added to the points' sums in orbital order.
// The same order in every variant, so a point's sum is the same number for
// every tile position and thread.
template <class V, int W, int TB, int MB>
__attribute__((always_inline)) inline void orbital_block(const double *pc, const double *const *cc, int na,
                                                         int m0, const double *w, V *sum)
{
    constexpr int NV = TB / W;
    V acc[MB][NV];
    for (int j = 0; j < MB; ++j)
        for (int v = 0; v < NV; ++v) acc[j][v] = V{};
    for (int c = 0; c < na; ++c) {
        V p[NV];
        std::memcpy(p, pc + (size_t)c * kDensityTile, sizeof p);
        const double *b = cc[c] + m0;
        for (int j = 0; j < MB; ++j) {
            const V bj = V{} + b[j];
            for (int v = 0; v < NV; ++v) acc[j][v] += p[v] * bj;
        }
    }
    for (int j = 0; j < MB; ++j) {
        const V wj = V{} + w[m0 + j];
        for (int v = 0; v < NV; ++v) sum[v] += wj * (acc[j][v] * acc[j][v]);
    }
}

template <class V, int W, int TB, int MB>
__attribute__((always_inline)) inline void tile_density_with(const double *pc, const double *const *cc,
                                                             int na, int nuse, const double *w, double *out)
{
    constexpr int NV = TB / W;
    for (int t0 = 0; t0 < kDensityTile; t0 += TB) {
        V sum[NV];
        for (int v = 0; v < NV; ++v) sum[v] = V{};
        const double *p = pc + t0;
        int m0 = 0;
        for (; m0 + MB <= nuse; m0 += MB) orbital_block<V, W, TB, MB>(p, cc, na, m0, w, sum);
        for (; m0 < nuse; ++m0) orbital_block<V, W, TB, 1>(p, cc, na, m0, w, sum);
        std::memcpy(out + t0, sum, sizeof sum);
    }
}

typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

void tile_density_sse2(const double *pc, const double *const *cc, int na, int nuse, const double *w,
                       double *out)
{
    tile_density_with<v2d, 2, 8, 3>(pc, cc, na, nuse, w, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// AVX2: orbital_block's sums, with the basis values loaded straight from the
// column and each coefficient broadcast from memory. Copying the column into
// vectors (the generic block's memcpy) goes through the stack in 16-byte
// halves under the compiler's generic tuning, and reading them back as
// 32-byte vectors stalls on every function: that copy took more than half
// the kernel's time. The operations and their order are orbital_block's, so
// every point's sum is the same number.
template <int MB>
__attribute__((target("avx2,fma"), always_inline)) inline void orbital_block_avx2(const double *pc,
                                                                                  const double *const *cc,
                                                                                  int na, int m0,
                                                                                  const double *w, v4d *sum)
{
    v4d acc[MB][4];
    for (int j = 0; j < MB; ++j)
        for (int v = 0; v < 4; ++v) acc[j][v] = v4d{};
    for (int c = 0; c < na; ++c) {
        const double *p = pc + (size_t)c * kDensityTile;
        const v4d p0 = (v4d)_mm256_loadu_pd(p), p1 = (v4d)_mm256_loadu_pd(p + 4),
                  p2 = (v4d)_mm256_loadu_pd(p + 8), p3 = (v4d)_mm256_loadu_pd(p + 12);
        const double *b = cc[c] + m0;
        for (int j = 0; j < MB; ++j) {
            const v4d bj = (v4d)_mm256_broadcast_sd(b + j);
            acc[j][0] += p0 * bj;
            acc[j][1] += p1 * bj;
            acc[j][2] += p2 * bj;
            acc[j][3] += p3 * bj;
        }
    }
    for (int j = 0; j < MB; ++j) {
        const v4d wj = v4d{} + w[m0 + j];
        for (int v = 0; v < 4; ++v) sum[v] += wj * (acc[j][v] * acc[j][v]);
    }
}

// Sixteen points at a time: twelve accumulators, the four columns and a
// broadcast in AVX2's sixteen registers.
__attribute__((target("avx2,fma"))) void tile_density_avx2(const double *pc, const double *const *cc, int na,
                                                           int nuse, const double *w, double *out)
{
    static_assert(kDensityTile % 16 == 0, "the AVX2 kernel takes a tile sixteen points at a time");
    for (int t0 = 0; t0 < kDensityTile; t0 += 16) {
        v4d sum[4] = {v4d{}, v4d{}, v4d{}, v4d{}};
        const double *p = pc + t0;
        int m0 = 0;
        for (; m0 + 3 <= nuse; m0 += 3) orbital_block_avx2<3>(p, cc, na, m0, w, sum);
        for (; m0 < nuse; ++m0) orbital_block_avx2<1>(p, cc, na, m0, w, sum);
        for (int v = 0; v < 4; ++v) _mm256_storeu_pd(out + t0 + (size_t)4 * v, (__m256d)sum[v]);
    }
}

// AVX-512: the whole tile in four registers a column, six orbitals at once
// (24 accumulators, the four columns and a broadcast in the 32 registers):
// six multiply-adds for each vector loaded, as a DGEMM kernel has. Written
// with the intrinsics: the generic vectors' broadcast (zero plus a number) and
// the column copied through the stack cost a third of the speed.
template <int MB>
__attribute__((target("avx512f"), always_inline)) inline void orbital_block_avx512(
    const double *pc, const double *const *cc, int na, int m0, const double *w, __m512d *sum)
{
    __m512d acc[MB][4];
    for (int j = 0; j < MB; ++j)
        for (int v = 0; v < 4; ++v) acc[j][v] = _mm512_setzero_pd();
    for (int c = 0; c < na; ++c) {
        const double *p = pc + (size_t)c * kDensityTile;
        const __m512d p0 = _mm512_loadu_pd(p), p1 = _mm512_loadu_pd(p + 8), p2 = _mm512_loadu_pd(p + 16),
                      p3 = _mm512_loadu_pd(p + 24);
        const double *b = cc[c] + m0;
        for (int j = 0; j < MB; ++j) {
            const __m512d bj = _mm512_set1_pd(b[j]);
            acc[j][0] = _mm512_fmadd_pd(p0, bj, acc[j][0]);
            acc[j][1] = _mm512_fmadd_pd(p1, bj, acc[j][1]);
            acc[j][2] = _mm512_fmadd_pd(p2, bj, acc[j][2]);
            acc[j][3] = _mm512_fmadd_pd(p3, bj, acc[j][3]);
        }
    }
    for (int j = 0; j < MB; ++j) {
        const __m512d wj = _mm512_set1_pd(w[m0 + j]);
        for (int v = 0; v < 4; ++v)
            sum[v] = _mm512_add_pd(sum[v], _mm512_mul_pd(wj, _mm512_mul_pd(acc[j][v], acc[j][v])));
    }
}

__attribute__((target("avx512f"))) void tile_density_avx512(const double *pc, const double *const *cc, int na,
                                                            int nuse, const double *w, double *out)
{
    static_assert(kDensityTile == 32, "the AVX-512 kernel holds a tile in four registers");
    __m512d sum[4];
    for (int v = 0; v < 4; ++v) sum[v] = _mm512_setzero_pd();
    int m0 = 0;
    for (; m0 + 6 <= nuse; m0 += 6) orbital_block_avx512<6>(pc, cc, na, m0, w, sum);
    for (; m0 < nuse; ++m0) orbital_block_avx512<1>(pc, cc, na, m0, w, sum);
    for (int v = 0; v < 4; ++v) _mm512_storeu_pd(out + 8 * v, sum[v]);
}
#endif

}  // namespace

int pick_vector_level()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 2;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return 1;
#endif
    return 0;
}

decltype(kernel_select::tile_density) pick_tile_density(int level)
{
    return VEL_WIDEST_KERNEL(level, tile_density_sse2, tile_density_avx2, tile_density_avx512);
}

int vector_level()
{
    return kernels().vector_level;
}

void tile_density_rows(const double *pc, const double *const *rows, int na, int nuse, const double *w,
                       double *out)
{
    kernels().tile_density(pc, rows, na, nuse, w, out);
}

void tile_density(const double *pc, const double *cc, int na, int nuse, const double *w, double *out)
{
    std::vector<const double *> rows((size_t)(na > 0 ? na : 1));
    for (int c = 0; c < na; ++c) rows[(size_t)c] = cc + (size_t)c * nuse;
    tile_density_rows(pc, rows.data(), na, nuse, w, out);
}

}  // namespace velpoint
