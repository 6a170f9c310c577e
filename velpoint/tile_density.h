// The density of a tile of grid points from the basis values at those points:
// the product of the tile's basis values with the orbital coefficients, each
// orbital squared and weighted, in one pass that keeps the orbital values in
// registers. Our own kernel, not a BLAS call: the density workers call it side
// by side, and every point's sum runs in a fixed order, so a point's value
// does not depend on which worker computes it or how many there are.
#ifndef VELPOINT_TILE_DENSITY_H
#define VELPOINT_TILE_DENSITY_H

namespace velpoint {

// Points of a tile.
const int kDensityTile = 32;

// The widest vectors the processor runs: 0 SSE2, 1 AVX2 with FMA, 2 AVX-512
// (found once, kernel_select.h).
int vector_level();

// Of a kernel's versions for those vectors, the one for the vector level
// (VEL_WIDEST_KERNEL: only the SSE2 version where the others are not built).
template <class F>
F widest_kernel(int level, F sse2, F avx2, F avx512)
{
    return level == 2 ? avx512 : level == 1 ? avx2 : sse2;
}
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEL_WIDEST_KERNEL(level, sse2, avx2, avx512) widest_kernel(level, sse2, avx2, avx512)
#else
#define VEL_WIDEST_KERNEL(level, sse2, avx2, avx512) ((void)(level), (sse2))
#endif

// out[t] = sum over m < nuse of w[m] * (sum over c < na of pc[c*32 + t] * cc[c*nuse + m])^2
// for the 32 points t of the tile. pc holds na columns of 32 basis values,
// cc na rows of nuse coefficients. Safe to call from any number of threads.
void tile_density(const double *pc, const double *cc, int na, int nuse, const double *w, double *out);
// The same with the coefficients of column c in rows[c][0 .. nuse) (the rows
// of the orbitals' coefficient matrix, read where they are).
void tile_density_rows(const double *pc, const double *const *rows, int na, int nuse, const double *w,
                       double *out);

}  // namespace velpoint

#endif
