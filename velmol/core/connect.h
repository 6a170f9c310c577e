// Connectivity and force-field typing routines of the older style.
//
// The routines with a trailing underscore take every argument by reference,
// n x n matrices as flat arrays of n * n values (entry (i, j) at i * n + j,
// atoms counted from 0 in memory, from 1 in the atom argument of getlic_),
// coordinates in Angstrom, atomic numbers (element index + 1).
//
// Bond-matrix values of the Sybyl and UFF routines: 0 no bond, -1 bond of
// undetermined order, 1 single, 2 double, 3 triple, 4 amide, 5 aromatic.
// vorensbondf_ uses 1 single, 2 double, 3 triple, 4 aromatic, 5 amide,
// 6 "2.5", 7 hydrogen bond.
//
// All of them run on a sparse neighbour graph found with a cell grid (the
// conn_* routines below, which the preparing layer of the typing module calls
// directly); the matrix forms only convert in and out. Results do not depend
// on the atom order or on the orientation of the molecule: every pass of the
// bond finders decides from the state at the start of the pass.
#ifndef VELMOL_CORE_CONNECT_H
#define VELMOL_CORE_CONNECT_H

#include <vector>

namespace velmol {

void bond_(int *n, int *iprint, int *iatnum, double *xyz, double *dist, int *nval, int *nopen, int *ibond,
           int *status);
void bondf_(int *n, int *iprint, int *iatnum, double *xyz, double *dist, int *nval, int *nopen, int *ibond,
            int *status);
void connectf_(int *n, int *iprint, int *iall, int *iatnum, double *xyz, double *dist, int *work1, int *work2,
               int *itype, int *ibond, int *status);
void uffconnectf_(int *n, int *iprint, int *iall, int *iatnum, double *xyz, double *dist, int *work1,
                  int *work2, int *itype, int *ibond, int *status);
void chkaromatic_(int *n, int *iatnum, int *ibond);
void getlic_(int *n, int *ibond, int *iatom, int *mhigh, int *nnb, int *nsum);
void vorensbondf_(int *n, int *iprint, int *iatnum, double *xyz, int *ibond);

// Element tables by atomic number (1..103; anything else gives 0).
double conn_sybyl_radius(int anum);
double conn_uff_radius(int anum);
double conn_vorens_radius(int anum);
int conn_valence(int anum);
int conn_default_sybyl(int anum);
int conn_default_uff(int anum);
// UFF type name without description ("C_R"), "" for 0 or out of range.
const char *conn_uff_short_name(int t);

// Sparse bond graph: edges (a < b) with a matrix value and the distance.
struct conn_graph {
    int n = 0;
    std::vector<int> ea, eb, val;
    std::vector<double> dist;
    std::vector<std::vector<int>> adj;  // edge indexes of each atom
};

// Adds an edge (either order); returns its index.
int conn_add_edge(conn_graph &g, int a, int b, int value, double d);
void conn_init(conn_graph &g, int n);
// Sorts the edges by (first atom, second atom) and rebuilds adj.
void conn_sort(conn_graph &g);

// The cells of the neighbour searches: cubes of side `cell` (at least the
// largest distance searched, larger where the box would need more than
// 2n + 1000 of them) from `lo`, dims[0] x dims[1] x dims[2] of them over
// the box of the finite coordinates. A point outside the box counts in the
// nearest cell at the edge, which keeps every pair closer than `cell` in
// neighbouring cells.
struct conn_cells {
    double lo[3] = {0, 0, 0};
    double cell = 0.0;
    long dims[3] = {1, 1, 1};
    // Sizes the cells for n points (point(i) gives the three coordinates).
    template <class Point>
    void fit(int n, Point point, double max_cut);
    long count() const { return dims[0] * dims[1] * dims[2]; }
    // The cell of p; *outside (when given) tells whether p lay off the box.
    long index(const double *p, bool *outside = nullptr) const;
    // Calls fn(c) for the cell c itself and its neighbours (27 or fewer).
    template <class Fn>
    void around(long c, Fn fn) const;
};

// Calls fn(i, j, d) for every pair i < j closer than (or at) cutoff(i, j),
// where the cutoff never exceeds max_cut. Cell grid; coordinates in any unit.
// Pairs come in no particular order.
template <class Cut, class Fn>
void conn_grid_pairs(int n, const double *xyz, double max_cut, Cut cutoff, Fn fn);

// The Sybyl (uff 0) or UFF (uff 1) bond finder; returns 0, or -1 when the
// molecule is rejected (the bonds found are kept all the same).
int conn_find_bonds(conn_graph &g, int n, const int *anum, const double *xyz, int uff);
// Aromatic check over the bonds of g.
void conn_aromatic(conn_graph &g, const int *anum);
// Neighbour summary of one atom (0-based).
void conn_lic(const conn_graph &g, int atom, int *mhigh, int *nnb, int *nsum);
// Types: ff 0 Sybyl 5.2, 1 UFF. Atoms are typed when retype_all is 1 or their
// type is -1. Returns 1 when every type is set, -2 when some stayed -1.
int conn_type(const conn_graph &g, const int *anum, int ff, int retype_all, int *types);
// Bond orders from distances (vorensbondf_ values).
void conn_vorens(conn_graph &g, int n, const int *anum, const double *xyz);

// ---- template implementation
}  // namespace velmol

#include <algorithm>
#include <cmath>

namespace velmol {

template <class Point>
void conn_cells::fit(int n, Point point, double max_cut)
{
    lo[0] = lo[1] = lo[2] = 0.0;
    double hi[3] = {0, 0, 0};
    bool first = true;
    for (int i = 0; i < n; ++i) {
        const double *p = point(i);
        for (int k = 0; k < 3; ++k) {
            double v = p[k];
            if (!std::isfinite(v)) continue;
            if (first) {
                lo[0] = hi[0] = p[0];
                lo[1] = hi[1] = p[1];
                lo[2] = hi[2] = p[2];
                first = false;
            }
            lo[k] = std::min(lo[k], v);
            hi[k] = std::max(hi[k], v);
        }
    }
    cell = max_cut;
    for (;;) {
        long total = 1;
        for (int k = 0; k < 3; ++k) {
            double ext = (hi[k] - lo[k]) / cell;
            if (!std::isfinite(ext)) ext = 0.0;  // absurd coordinates: one cell
            dims[k] = ext < 1e6 ? (long)ext + 1 : 1000001;
            total = total > 4000000000L / dims[k] ? 4000000001L : total * dims[k];
        }
        if (total <= 2L * n + 1000) break;
        cell *= 1.5;
    }
}

inline long conn_cells::index(const double *p, bool *outside) const
{
    long c[3];
    bool off = false;
    for (int k = 0; k < 3; ++k) {
        double q = (p[k] - lo[k]) / cell;
        long ci = std::isfinite(q) && q < 1e9 ? (long)q : 0;
        c[k] = std::min(std::max(ci, 0L), dims[k] - 1);
        off = off || c[k] != ci || q < 0.0;
    }
    if (outside) *outside = off;
    return (c[2] * dims[1] + c[1]) * dims[0] + c[0];
}

template <class Fn>
void conn_cells::around(long c, Fn fn) const
{
    long cx = c % dims[0], cy = (c / dims[0]) % dims[1], cz = c / (dims[0] * dims[1]);
    for (long z = std::max(cz - 1, 0L); z <= std::min(cz + 1, dims[2] - 1); ++z)
        for (long y = std::max(cy - 1, 0L); y <= std::min(cy + 1, dims[1] - 1); ++y)
            for (long x = std::max(cx - 1, 0L); x <= std::min(cx + 1, dims[0] - 1); ++x)
                fn((z * dims[1] + y) * dims[0] + x);
}

template <class Cut, class Fn>
void conn_grid_pairs(int n, const double *xyz, double max_cut, Cut cutoff, Fn fn)
{
    if (n < 2 || !(max_cut > 0)) return;
    conn_cells cells;
    cells.fit(
        n, [xyz](int i) { return xyz + 3 * i; }, max_cut);
    const long ncell = cells.count();
    std::vector<long> cell_of(n);
    std::vector<int> count(ncell + 1, 0);
    for (int i = 0; i < n; ++i) {
        cell_of[i] = cells.index(xyz + 3 * i);
        count[cell_of[i] + 1]++;
    }
    for (long c = 0; c < ncell; ++c) count[c + 1] += count[c];
    std::vector<int> order(n), fill(count.begin(), count.end() - 1);
    for (int i = 0; i < n; ++i) order[fill[cell_of[i]]++] = i;
    for (int i = 0; i < n; ++i)
        cells.around(cell_of[i], [&](long cc) {
            for (int p = count[cc]; p < count[cc + 1]; ++p) {
                int j = order[p];
                if (j <= i) continue;
                double dx = xyz[3 * i] - xyz[3 * j], dy = xyz[3 * i + 1] - xyz[3 * j + 1],
                       dz = xyz[3 * i + 2] - xyz[3 * j + 2];
                double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (d <= cutoff(i, j)) fn(i, j, d);
            }
        });
}

}  // namespace velmol

#endif
