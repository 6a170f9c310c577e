#include "velpoint/tile_density.h"

#include <cstddef>
#include <cstring>

namespace velpoint {

namespace {

// One block of MB orbitals over TB points of the tile (W doubles a vector):
// the orbital values stay in registers across the whole sum over functions,
// and each orbital is squared and added to the points' sums in orbital order.
// The same order in every variant, so a point's sum is the same number for
// every tile position and thread.
template <class V, int W, int TB, int MB>
__attribute__((always_inline)) inline void orbital_block(const double *pc, const double *cc, int na, int nuse,
                                                         int m0, const double *w, V *sum)
{
    constexpr int NV = TB / W;
    V acc[MB][NV];
    for (int j = 0; j < MB; ++j)
        for (int v = 0; v < NV; ++v) acc[j][v] = V{};
    for (int c = 0; c < na; ++c) {
        V p[NV];
        std::memcpy(p, pc + (size_t)c * kDensityTile, sizeof p);
        const double *b = cc + (size_t)c * nuse + m0;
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
__attribute__((always_inline)) inline void tile_density_with(const double *pc, const double *cc, int na,
                                                             int nuse, const double *w, double *out)
{
    constexpr int NV = TB / W;
    for (int t0 = 0; t0 < kDensityTile; t0 += TB) {
        V sum[NV];
        for (int v = 0; v < NV; ++v) sum[v] = V{};
        const double *p = pc + t0;
        int m0 = 0;
        for (; m0 + MB <= nuse; m0 += MB) orbital_block<V, W, TB, MB>(p, cc, na, nuse, m0, w, sum);
        for (; m0 < nuse; ++m0) orbital_block<V, W, TB, 1>(p, cc, na, nuse, m0, w, sum);
        std::memcpy(out + t0, sum, sizeof sum);
    }
}

typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

void tile_density_sse2(const double *pc, const double *cc, int na, int nuse, const double *w, double *out)
{
    tile_density_with<v2d, 2, 8, 3>(pc, cc, na, nuse, w, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Twelve accumulators and the broadcasts fill AVX2's sixteen registers; the
// basis values come straight from memory into the multiply-adds.
__attribute__((target("avx2,fma"))) void tile_density_avx2(const double *pc, const double *cc, int na,
                                                           int nuse, const double *w, double *out)
{
    tile_density_with<v4d, 4, 16, 3>(pc, cc, na, nuse, w, out);
}

__attribute__((target("avx512f"))) void tile_density_avx512(const double *pc, const double *cc, int na,
                                                            int nuse, const double *w, double *out)
{
    tile_density_with<v8d, 8, 32, 4>(pc, cc, na, nuse, w, out);
}
#endif

typedef void (*tile_density_fn)(const double *, const double *, int, int, const double *, double *);

tile_density_fn pick_tile_density()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return tile_density_avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return tile_density_avx2;
#endif
    return tile_density_sse2;
}

// Chosen once, before any worker can ask (a function-local static is
// initialised under the language's own lock).
tile_density_fn chosen_tile_density()
{
    static const tile_density_fn f = pick_tile_density();
    return f;
}

}  // namespace

void tile_density(const double *pc, const double *cc, int na, int nuse, const double *w, double *out)
{
    chosen_tile_density()(pc, cc, na, nuse, w, out);
}

}  // namespace velpoint
