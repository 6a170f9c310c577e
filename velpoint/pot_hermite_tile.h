// The passes of a Hermite run over a tile that every instruction set's
// version shares: inline, so that each version compiles them as its own.
#ifndef VELPOINT_POT_HERMITE_TILE_H
#define VELPOINT_POT_HERMITE_TILE_H

#include "velpoint/boys.h"
#include "velpoint/pot_hermite.h"

// The point loops write rows no other row aliases (GCC's vectoriser is told so).
#if defined(__GNUC__) && !defined(__clang__)
#define VEL_IVDEP _Pragma("GCC ivdep")
#else
#define VEL_IVDEP
#endif

namespace velpoint {
namespace potw {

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

// The table values of the near points of a tile (0 <= x <= lim) over the
// rows; gives how many (their indices in r.near).
template <int LS>
__attribute__((always_inline)) inline int near_field(const hrun &r, const double *xv, double *G)
{
    const double lim = r.xfln, m2g = -2.0 * r.g;
    int nn = 0;
    for (int p = 0; p < r.npc; ++p) {
        const double x = xv[p];
        r.xn[nn] = x;
        r.near[nn] = p;
        nn += (x >= 0.0 && !(x > lim)) ? 1 : 0;
    }
    if (nn == 0) return 0;
    fmch_vector_rows(*r.boys, r.F, kTile, LS, r.xn, nn);
    double f = 1.0;
    for (int m = 0; m <= LS; ++m) {
        const double *Fm = r.F + static_cast<size_t>(m) * kTile;
        for (int k = 0; k < nn; ++k) G[m * kTile + r.near[k]] = Fm[k] * f;
        f *= m2g;
    }
    return nn;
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

// A pair's exact share less its point multipole at the points of a tile:
// -sum H (R_tuv - R^as_tuv), the rows (-2g)^m (F_m - F^as_m), F^as the
// asymptotic form the far field and the expansions take. Past the end of
// the pair's table (x > lim) F_m is F^as_m, so only the points in range and
// inside it take part (their indices, arguments and P - C packed first), the
// others are left as they are. The points must lie away from P (x > 0, where
// F^as is finite): a far group keeps its points so (far_core_argument).
template <int LS>
__attribute__((always_inline)) inline void remainder_tile(const hrun &r)
{
    const int n = r.npc;
    const double lim = r.xfln, g = r.g, s0 = r.s0, m2g = -2.0 * r.g;
    const double px = r.px, py = r.py, pz = r.pz;
    const double *__restrict cx = r.cx;
    const double *__restrict cy = r.cy;
    const double *__restrict cz = r.cz;
    double *__restrict xv = r.xv;
    // The arguments (-1 for a point out of range or past the table), and
    // most runs end here with none inside.
    VEL_IVDEP
    for (int p = 0; p < n; ++p) {
        const double a = px - cx[p], b = py - cy[p], c = pz - cz[p];
        const double r2 = a * a + b * b + c * c;
        const double x = g * r2;
        xv[p] = (r2 <= s0 && !(x > lim)) ? x : -1.0;
    }
    int inside = 0;
    VEL_IVDEP
    for (int p = 0; p < n; ++p) inside += xv[p] >= 0.0 ? 1 : 0;
    if (inside == 0) return;
    int *__restrict near = r.near;
    double *__restrict xn = r.xn;
    int nn = 0;
    for (int p = 0; p < n; ++p) {
        xn[nn] = xv[p];
        near[nn] = p;
        nn += xv[p] >= 0.0 ? 1 : 0;
    }
    double *__restrict X = r.X;
    double *__restrict Y = r.Y;
    double *__restrict Z = r.Z;
    for (int k = 0; k < nn; ++k) {
        const int p = near[k];
        X[k] = px - cx[p];
        Y[k] = py - cy[p];
        Z[k] = pz - cz[p];
    }
    fmch_vector_rows(*r.boys, r.F, kTile, LS, r.xn, nn);
    r.far_field(r.xn, r.fv, r.bv, nn, 0.0);
    double *__restrict G = r.G;
    const double *__restrict F = r.F;
    VEL_IVDEP
    for (int k = 0; k < nn; ++k) {
        double a = r.fv[k], h = 1.0;
        const double f = r.bv[k] * m2g;
        G[k] = F[k] - a;
        for (int m = 0; m < LS; ++m) {
            a *= (2 * m + 1) * f;
            h *= m2g;
            G[(m + 1) * kTile + k] = F[(m + 1) * kTile + k] * h - a;
        }
    }
    // The sums from zero over the packed points, then added to theirs.
    double *__restrict v = xv;
    for (int k = 0; k < nn; ++k) v[k] = 0.0;
    hermite_sums<LS>(r.H, X, Y, Z, G, v, nn);
    double *__restrict vals = r.vals;
    for (int k = 0; k < nn; ++k) vals[near[k]] += v[k];
}

}  // namespace potw
}  // namespace velpoint

#endif
