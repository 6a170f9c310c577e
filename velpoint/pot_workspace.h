// A potential worker's arrays, sized by the set-up, and the tile rows its
// Hermite runs take from them.
#ifndef VELPOINT_POT_WORKSPACE_H
#define VELPOINT_POT_WORKSPACE_H

#include "util/alloc.h"
#include "velpoint/pot_far.h"
#include "velpoint/pot_hermite.h"
#include "velpoint/pot_internal.h"
#include "velpoint/grid.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace velpoint {
namespace potw {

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

// Points the far groups' sums take at once (up to 16 tiles: a worker's point
// block), so that few lanes of their polynomials run empty.
const int kFarChunk = 16 * kTile;

// At least one element, so that every row has an address.
inline size_t room(size_t n)
{
    return n ? n : 1;
}

// The figures of the set-up a worker sizes its arrays by.
struct worker_sizes {
    int L, Q, E, NN, BO, nx, ny, nz, maxb, maxc, maxg, npts;
    const boys_table *boys;  // the set-up's Boys table (of order 2L)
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
          npts(su.g->total),
          boys(su.boys)
    {
    }
    // The largest cartesian block of a shell pair (contraction columns included).
    int max_cart_block() const { return maxg * maxg * maxc * maxc; }
    int max_planes() const { return nx > ny ? (nx > nz ? nx : nz) : (ny > nz ? ny : nz); }
};

// The plane indices and coordinates of every point of the grid, the same for
// every worker: one table, filled by all of them in slices and then only read
// (a table of its own for each worker would be tens of megabytes of fresh
// pages each at every run).
struct point_table {
    std::unique_ptr<char, void (*)(void *)> block{nullptr, std::free};
    int *plane_x = nullptr, *plane_y = nullptr, *plane_z = nullptr;
    double *point_x = nullptr, *point_y = nullptr, *point_z = nullptr;
    // Room for n points; false when it cannot be had.
    bool reserve(size_t n)
    {
        n = room(n);
        const size_t ints = (n * sizeof(int) + 63) / 64 * 64, doubles = n * sizeof(double);
        block.reset(static_cast<char *>(alloc_large(3 * (ints + doubles), 1)));
        if (!block) return false;
        char *b = block.get();
        plane_x = reinterpret_cast<int *>(b);
        plane_y = reinterpret_cast<int *>(b + ints);
        plane_z = reinterpret_cast<int *>(b + 2 * ints);
        point_x = reinterpret_cast<double *>(b + 3 * ints);
        point_y = reinterpret_cast<double *>(b + 3 * ints + doubles);
        point_z = reinterpret_cast<double *>(b + 3 * ints + 2 * doubles);
        return true;
    }
};

// A worker's arrays; the shared set-up is only read.
struct workspace {
    explicit workspace(const worker_sizes &s)
        : plane_xs(room(s.nx)),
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
          inside_x(kFarChunk),
          inside_y(kFarChunk),
          inside_z(kFarChunk),
          inside_v(kFarChunk),
          inside(kFarChunk),
          outside(kFarChunk),
          far_key(kFarChunk),
          tile_boxes(static_cast<size_t>(6) * (s.npts / kTile + 2)),
          boys(s.boys)
    {
        for (size_t r = 0; r < fx_rows.size(); ++r) fx_rows[r] = fx.data() + r * s.NN;
        for (size_t r = 0; r < fy_rows.size(); ++r) fy_rows[r] = fy.data() + r * s.NN;
        for (size_t r = 0; r < fz_rows.size(); ++r) fz_rows[r] = fz.data() + r * s.NN;
    }
    // Grid points (the workers' shared table, point_table): plane index per
    // axis (x -1 for a point the fit does not use) and coordinates; the
    // coordinates of the planes.
    const int *plane_x = nullptr, *plane_y = nullptr, *plane_z = nullptr;
    const double *point_x = nullptr, *point_y = nullptr, *point_z = nullptr;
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
    // their places in the tile) and the flags of those outside it; of up to
    // kFarChunk points, those of one cut sum of the far groups, and which
    // sum each point takes.
    work_vector<double> inside_x, inside_y, inside_z, inside_v;
    work_vector<int> inside;
    work_vector<unsigned char> outside;
    work_vector<int> far_key;
    // Per tile of a block: its points' lowest and highest coordinates.
    work_vector<double> tile_boxes;
    far_scratch far;         // the far groups' scratch rows
    const boys_table *boys;  // the set-up's, only read
};

// The tile rows of the Hermite runs.
inline hrun tile_rows(workspace &w, far_field_fn far_field)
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
    r.boys = w.boys;
    return r;
}

}  // namespace potw
}  // namespace velpoint

#endif
