// The Hermite runs of the potential worker: a kept primitive pair of the
// Hermite form at the points of a tile, with the far-field F_0 and the
// row layout they share. Each instruction set's loops are a unit of their
// own (pot_hermite_plain.cpp, pot_hermite_avx2.cpp, pot_hermite_avx512.cpp);
// kernel_select.h picks the ones the processor runs.
#ifndef VELPOINT_POT_HERMITE_H
#define VELPOINT_POT_HERMITE_H

#include "velpoint/generated/pot_hermite_inline.h"

#include <cstddef>
#include <vector>

namespace velpoint {

struct boys_table;

namespace potw {

// Points per tile of the point loop.
const int kTile = 256;

// Class pairs up to this angular momentum sum take the Hermite form below.
const int kHermiteMax = pot_hermite_max;
const int kH = kHermiteMax + 1;  // extent of each Hermite index
const int kHermiteSize = kH * kH * kH;

// F_0 and 0.5/x past the Boys table for a run of arguments (pot_hermite_plain.cpp).
typedef void (*far_field_fn)(const double *, double *, double *, int, double);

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
    const boys_table *boys;  // the set-up's table the near points read
};

// A kept primitive pair of the Hermite form: P, exponent sum, squared range,
// end of the Boys table, angular momentum sum and its first coefficient.
struct qentry {
    double p[3];
    double g, s0, lim;
    int ls;
    size_t h;
};

// Number of Hermite triples t+u+v <= ls.
inline int hermite_count(int ls)
{
    return (ls + 1) * (ls + 2) * (ls + 3) / 6;
}

// The kept pairs of the Hermite form (and s-s), for every point block.
struct hermite_list {
    std::vector<qentry> pairs;
    std::vector<double> coefficients;
};

typedef void (*hrun_fn)(const hrun &);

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

// The first steps of fmch_vector_far for a run of arguments: bv[p] = 0.5/x
// and fv[p] = F_0(x) by the asymptotic form, x = xv[p], for every x above lim
// (the other entries are finite and unused: the caller takes the table there).
void far_field_f0(const double *xv, double *fv, double *bv, int n, double lim);

// The run of each angular momentum sum, in portable code, and the runs of
// the pairs' remainders past their point multipoles (remainder_tile: the
// points in range inside the pair's table only; every point away from P).
extern const hrun_fn hermite_runs_plain[kHermiteMax + 1];
extern const hrun_fn hermite_remainders_plain[kHermiteMax + 1];
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// far_field_f0 and the runs in AVX2 and FMA instructions, and the runs in
// AVX-512 ones (they take far_field_f0_avx2's form of F_0).
void far_field_f0_avx2(const double *xv, double *fv, double *bv, int n, double lim);
extern const hrun_fn hermite_runs_avx2[kHermiteMax + 1];
extern const hrun_fn hermite_remainders_avx2[kHermiteMax + 1];
extern const hrun_fn hermite_runs_avx512[kHermiteMax + 1];
#endif

}  // namespace potw
}  // namespace velpoint

#endif
