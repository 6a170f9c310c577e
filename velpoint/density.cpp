// Orbitals and densities on grids with worker threads ("Density" module).
#include "velpoint/density.h"

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "util/alloc.h"
#include "util/basis_functions.h"
#include "velpoint/basis.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/gto_tables.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"
#include "velpoint/tile_density.h"

namespace velpoint {

namespace {

// density_kernel_work's fields, added to by every density pass.
std::atomic<long long> kernel_work[5];

// The points done in one pass and the last progress printed. The count the
// workers add to at every tile has a cache line of its own, as has the tile
// counter, so that neither takes the other's line or the progress line
// (read at every tile) from the other processors.
struct progress_state {
    alignas(64) std::atomic<int> done{0};
    alignas(64) std::mutex lock;
    std::atomic<double> printed{0};  // read unlocked to skip the lock; a stale value just takes it
};

// Points of one line of a tile, along the grid's fastest axis: the basis
// values of the line's points are computed side by side, one vector lane a
// point, with the same operations in every lane.
const int kLane = 8;
// Lines of a tile: the density kernel's tile holds kLines x kLane points.
const int kLines = kDensityTile / kLane;

// Tiles: boxes of neighbouring grid points, laid out from the grid alone, so
// that every worker count cuts the grid into the same tiles and a point's
// value is the same number at every count. A box rather than a run of the
// fastest axis: its points lie close together in all three directions, so
// fewer shells reach any of them and each is looked at once for the box.
struct tile_layout {
    int q = 0;               // the fastest axis (the grid's last)
    int cnt[3] = {1, 1, 1};  // points per axis (1 for an axis the grid lacks)
    int b[3] = {1, 1, 1};    // tile size per axis; b[q] <= kLane, lines <= kLines
    int nt[3] = {1, 1, 1};   // tiles per axis
    int other[2] = {0, 0};   // the axes of a tile's lines
    long total = 0;          // tiles
};

tile_layout make_tile_layout(const grid *g)
{
    tile_layout t;
    t.q = g->dimension - 1;
    for (int k = 0; k < g->dimension; ++k) t.cnt[k] = g->counts[k];
    for (int k = 0, o = 0; k < 3; ++k)
        if (k != t.q && o < 2) t.other[o++] = k;
    const long total = g->total;
    if (total < 32768) {
        // A small grid: tiles of a few points, so that there are many of them
        // and progress moves in steps (an 8^3 grid still prints every tenth).
        t.b[t.q] = (int)std::min<long>(std::min<long>(kLane, t.cnt[t.q]), std::max(1L, total / 1024));
    } else {
        t.b[t.q] = std::min(kLane, t.cnt[t.q]);
        // Lines over the other axes, each doubling the shorter side of the box.
        auto side = [&](int k) { return k < g->dimension ? t.b[k] * g->steps[k] : 1e300; };
        for (int n = 1; n * 2 <= kLines;) {
            int a = t.other[0], c = t.other[1];
            int k = side(a) <= side(c) ? a : c;
            if (t.b[k] * 2 > t.cnt[k]) k = k == a ? c : a;
            if (t.b[k] * 2 > t.cnt[k]) break;
            t.b[k] *= 2;
            n *= 2;
        }
    }
    t.total = 1;
    for (int k = 0; k < 3; ++k) {
        t.nt[k] = (t.cnt[k] + t.b[k] - 1) / t.b[k];
        t.total *= t.nt[k];
    }
    return t;
}

// What every worker of one pass reads; set up on the calling thread.
struct pass_data {
    const moldata *mol;
    const gtobuilder *b;
    const gto_exp_tables *ex;
    double *values;
    int nuse;              // orbitals in use
    const double *ct;      // nbasis x nuse coefficients, function-major
    const double *w;       // nuse weights (density) or none (one orbital)
    const double *maxcmo;  // per shell index: largest |coefficient| over the orbitals in use
    int nthreads;
    double start, step;  // progress
    struct progress_state *progress;
    std::atomic<long> *next_tile;  // the first tile no worker has taken
    double moacc;
    tile_layout tiles;
    // exp(-alpha d^2) of the fastest axis by primitive, then plane (rows of
    // qstride values, zero past the last plane), so a line's lanes load together.
    const double *eq;
    int qstride;
    // Per atom, the squares of its shells' ranges in the order of its list.
    const double *const *range2;
    // Per axis, tile row (of the tile layout along that axis) and atom: the
    // least squared distance of the row's planes that hold the atom's powers,
    // 1e300 where none does.
    const double *near2[3];
    // Per tile row along the lines' axis and atom, 8 vectors of lanes: the
    // powers d^0 .. d^7 of the row's points, lane by lane (those of a plane
    // out of the atom's range, or past the grid's end, kFar's).
    const double *qpow;
    // Per atom, the powers its tables hold (d^0 up to its highest angular momentum, at least d^2).
    const int *npow;
    // What the tiles gave the density kernel, added by each worker at its end.
    std::atomic<long long> *kernel_work;
};

struct worker_arg {
    const pass_data *d;
    int id;
};

// Powers of a coordinate difference that no range reaches: a lane past the
// end of a line, or a point out of the atom's range on the fastest axis, is
// out of range of every shell and so never counts.
const double kFar[8] = {1, 1e30, 1e60, 1e90, 1e120, 1e150, 1e180, 1e210};

// Eight doubles: the points of one line of a tile, one lane a point. Every
// helper below is inlined into the kernels of each vector width, so no
// vector of this width crosses a call (the warning of its calling convention
// is for calls; the standard containers' copies of them, placed at the end
// of the file, are not called across objects either).
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double lanes __attribute__((vector_size(64)));
typedef long long lane_mask __attribute__((vector_size(64)));

// x in every lane, as lane 0 copied into all: the compiler makes that one
// broadcast, where the list of eight copies became eight masked broadcasts
// (one a lane) in the AVX-512 version wherever the powers go into arrays.
__attribute__((always_inline)) inline lanes splat(double x)
{
#if defined(__clang__)
    const lanes v = {x};
    return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0);
#else
    return __builtin_shuffle(lanes{x}, lane_mask{});
#endif
}

__attribute__((always_inline)) inline lanes load_lanes(const double *p)
{
    lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((always_inline)) inline bool any_lane(lane_mask m)
{
    long long a = 0;
    for (int t = 0; t < kLane; ++t) a |= m[t];
    return a != 0;
}

// The lanes of x where m is set, 0 elsewhere (selected by bits: the
// compiler's vector selects of this width fail where it has narrower ones).
__attribute__((always_inline)) inline lanes lane_select(lane_mask m, lanes x)
{
    return (lanes)((lane_mask)x & m);
}

__attribute__((always_inline)) inline lanes lane_abs(lanes x)
{
    return (lanes)((lane_mask)x & (lane_mask{} + 0x7fffffffffffffffLL));
}

__attribute__((always_inline)) inline lanes lane_min(lanes a, lanes b)
{
    const lane_mask m = b < a;
    return (lanes)(((lane_mask)b & m) | ((lane_mask)a & ~m));
}

__attribute__((always_inline)) inline lanes lane_max(lanes a, lanes b)
{
    const lane_mask m = a < b;
    return (lanes)(((lane_mask)b & m) | ((lane_mask)a & ~m));
}

// One worker's buffers.
struct worker_state {
    int T = kDensityTile;
    std::unique_ptr<double[], void (*)(void *)> pcv{nullptr, std::free};
    std::vector<const double *> rows;  // per column, its function's coefficients
    // Contracted radial values: [column][line] (on 64 bytes, as the vectors want).
    std::unique_ptr<lanes[], void (*)(void *)> work{nullptr, std::free};
    lanes table[11][28][kLines];  // angular rows: [row][function][line]
    lanes maxima[11][kLines];
    double out[kDensityTile];
    // What the tiles gave the density kernel (density_kernel_work's fields).
    long long tiles = 0, functions = 0, functions_sq = 0, function_orbitals = 0, orbitals = 0;
};

// The basis values of one tile's points, shell by shell, and what they give:
// for an orbital its value at each point (in out), for a density the tile's
// columns of basis values and coefficients for the kernel. Each point is
// screened as it would be alone: an atom's shells in the order of decreasing
// range up to the first one out of its reach, each counted when its largest
// radial and angular values and its largest coefficient reach the accuracy;
// the tile adds only that a shell out of reach of the whole box is not looked
// at. The tile's lines go side by side (a vector of lanes each), so that a
// shell's radial values, angular rows and columns are made once per tile.
// Lines3: the tile's lines run along the third axis (that of every 3D grid),
// so which axis has the vector of powers is known to the compiler.
template <bool Lines3>
__attribute__((always_inline)) inline void eval_tile(const pass_data &d, worker_state &ws, const int lo[3],
                                                     const int hi[3])
{
    const moldata *mol = d.mol;
    const shell_ranges *sr = d.b->shell_ranges;
    const tile_layout &L = d.tiles;
    const int q = Lines3 ? 2 : L.q, a1 = Lines3 ? 0 : L.other[0], a2 = Lines3 ? 1 : L.other[1];
    const int natoms = sr->natoms;
    const int np = d.ex->nprim_total;
    const int nuse = d.nuse;
    const int T = kDensityTile;
    const shell *shells0 = mol->shells;
    double ***pd[3] = {d.b->pdx, d.b->pdy, d.b->pdz};
    const int nl1 = hi[a1] - lo[a1], nl2 = hi[a2] - lo[a2];
    const int nlines = nl1 * nl2;
    double *const pc = ws.pcv.get();
    lanes *const work = ws.work.get();
    for (int t = 0; t < T; ++t) ws.out[t] = 0;
    // The tile's row along each axis, in the tables by tile rows.
    const int trow[3] = {lo[0] / L.b[0], lo[1] / L.b[1], lo[2] / L.b[2]};
    const double *const near2_row[3] = {d.near2[0] + (size_t)trow[0] * natoms,
                                        d.near2[1] + (size_t)trow[1] * natoms,
                                        d.near2[2] + (size_t)trow[2] * natoms};
    const double *const qpow_row = d.qpow + (size_t)trow[q] * natoms * 8 * kLane;
    for (int a = 0; a < natoms; ++a) {
        const int nsh = sr->nshat[a];
        if (nsh == 0) continue;
        // The box's nearest squared distance per axis over the planes that
        // hold the atom's powers (a point of a plane without them is out of
        // reach); rounding is monotonic, so no point of the box has a smaller
        // r^2 than their sum.
        double m2[3];
        bool reach = true;
        for (int k = 0; k < 3 && reach; ++k) {
            m2[k] = near2_row[k][a];
            reach = m2[k] < 1e300;
        }
        if (!reach) continue;
        const double near2 = m2[0] + m2[1] + m2[2];
        const double *rng2 = d.range2[a];
        int ns = 0;
        while (ns < nsh && !(near2 > rng2[ns])) ++ns;
        if (ns == 0) continue;
        shell *const *list = sr->atshpt[a];
        const int npow = d.npow[a];
        // The powers by lanes: along the lines' axis one vector for all lines,
        // across them the line's own (a plane out of the atom's range has the
        // far powers: its points are out of reach of every shell, and its
        // exponentials are 0).
        const lanes *const Pq = (const lanes *)(qpow_row + (size_t)a * 8 * kLane);
        // Per line its powers on each axis: the line's own across it, none
        // (the vector Pq) along it.
        const double *Pl[kLines][3];
        auto axis_powers = [&](const int l, const int axis, const int k) {
            if (Lines3) return axis == 2 ? Pq[k] : splat(Pl[l][axis][k]);
            return Pl[l][axis] ? splat(Pl[l][axis][k]) : Pq[k];
        };
        lanes r2[kLines];
        const double *e1[kLines], *e2[kLines];
        for (int u = 0; u < nl1; ++u)
            for (int v = 0; v < nl2; ++v) {
                const int line = u * nl2 + v;
                const int i1 = lo[a1] + u, i2 = lo[a2] + v;
                const double *P1 = pd[a1][i1][a], *P2 = pd[a2][i2][a];
                Pl[line][q] = nullptr;
                Pl[line][a1] = P1 ? P1 : kFar;
                Pl[line][a2] = P2 ? P2 : kFar;
                // r^2 as X[2] + Y[2] + Z[2] in axis order.
                r2[line] = axis_powers(line, 0, 2) + axis_powers(line, 1, 2) + axis_powers(line, 2, 2);
                e1[line] = d.ex->e[a1] + (size_t)i1 * np;
                e2[line] = d.ex->e[a2] + (size_t)i2 * np;
            }
        // The tile's nearest r^2 over its points: the shells up to the last whose
        // range reaches one of them (ranges fall along the list, so a point in
        // reach of a shell is in reach of every shell before it).
        lanes near = r2[0];
        for (int l = 1; l < nlines; ++l) near = lane_min(near, r2[l]);
        double nearest = near[0];
        for (int t = 1; t < kLane; ++t) nearest = near[t] < nearest ? near[t] : nearest;
        while (ns > 0 && nearest > rng2[ns - 1]) --ns;
        if (ns == 0) continue;
        bool filled[11] = {};
        for (int s = 0; s < ns; ++s) {
            const shell *sh = list[s];
            const int si = (int)(sh - shells0);
            const int type = sh->type;
            const int k = type == 3 ? 2 : sh->ngc;
            const int wdt = k + 1;
            const int off = d.ex->prim_offset[si];
            // Angular rows of the lanes, made once per atom and tile for each row.
            const int r = type == 1 ? -1 : gto_cterm_row(type);
            // The row of shell type rt (rt0 where known to the compiler, 0 where
            // not) from the powers up to npw.
            auto angular_rows = [&](auto rt0, const int rt, const int npw) __attribute__((always_inline))
            {
                for (int l = 0; l < nlines; ++l) {
                    lanes X[8], Y[8], Z[8], row[28];
                    for (int e = 0; e < npw; ++e)
                        X[e] = axis_powers(l, 0, e), Y[e] = axis_powers(l, 1, e), Z[e] = axis_powers(l, 2, e);
                    const int n =
                        shell_angular_row(row, decltype(rt0)::value ? decltype(rt0)::value : rt, X, Y, Z);
                    // The largest in two chains side by side (the same maximum).
                    lanes m0 = lanes{}, m1 = lanes{};
                    int f = 0;
                    for (; f + 1 < n; f += 2) {
                        ws.table[r][f][l] = row[f];
                        ws.table[r][f + 1][l] = row[f + 1];
                        m0 = lane_max(m0, lane_abs(row[f]));
                        m1 = lane_max(m1, lane_abs(row[f + 1]));
                    }
                    if (f < n) {
                        ws.table[r][f][l] = row[f];
                        m0 = lane_max(m0, lane_abs(row[f]));
                    }
                    ws.maxima[r][l] = lane_max(m0, m1);
                }
            };
            if (r >= 0 && !filled[r]) {
                // the p part of an l shell: its s part is 1; p and d rows want
                // the powers up to 2
                if (type == 2 || type == 3)
                    angular_rows(std::integral_constant<int, 2>{}, 2, 3);
                else if (type == 5)
                    angular_rows(std::integral_constant<int, 5>{}, 5, 3);
                else
                    angular_rows(std::integral_constant<int, 0>{}, type, npow);
                filled[r] = true;
            }
            // Contracted radial values of the lanes: the first primitive's terms
            // set them (the same numbers as added to zeros), the others add.
            auto primitive = [&](const int i, auto first) {
                const int pi = off + i;
                const double pre = sh->prefact[i];
                const lanes ez = load_lanes(d.eq + (size_t)pi * d.qstride + lo[q]);
                const double *row = sh->basdat + (size_t)i * wdt;
                for (int l = 0; l < nlines; ++l) {
                    const double fixed = e1[l][pi] * e2[l][pi];
                    const lanes g = pre * (fixed * ez);
                    for (int j = 0; j < k; ++j) {
                        if (decltype(first)::value)
                            work[j * kLines + l] = lanes{} + row[1 + j] * g;
                        else
                            work[j * kLines + l] += row[1 + j] * g;
                    }
                }
            };
            // The same sums for NP primitives and K contractions known to the
            // compiler: a line's sums stay in registers over the primitives
            // (each lane's terms added in the same order).
            auto sums = [&](auto np_c, auto k_c) __attribute__((always_inline))
            {
                constexpr int NP = decltype(np_c)::value, K = decltype(k_c)::value;
                lanes ez[NP];
                for (int i = 0; i < NP; ++i) ez[i] = load_lanes(d.eq + (size_t)(off + i) * d.qstride + lo[q]);
                for (int l = 0; l < nlines; ++l) {
                    lanes w[K];
                    for (int i = 0; i < NP; ++i) {
                        const int pi = off + i;
                        const double fixed = e1[l][pi] * e2[l][pi];
                        const lanes g = sh->prefact[i] * (fixed * ez[i]);
                        const double *row = sh->basdat + (size_t)i * (K + 1);
                        for (int j = 0; j < K; ++j) {
                            if (i == 0)
                                w[j] = lanes{} + row[1 + j] * g;
                            else
                                w[j] += row[1 + j] * g;
                        }
                    }
                    for (int j = 0; j < K; ++j) work[j * kLines + l] = w[j];
                }
            };
            if (sh->nprim < 1) continue;  // no values: never counted
            using c1 = std::integral_constant<int, 1>;
            using c2 = std::integral_constant<int, 2>;
            using c3 = std::integral_constant<int, 3>;
            using c6 = std::integral_constant<int, 6>;
            if (k == 1 && sh->nprim == 1)
                sums(c1{}, c1{});
            else if (k == 1 && sh->nprim == 3)
                sums(c3{}, c1{});
            else if (k == 1 && sh->nprim == 6)
                sums(c6{}, c1{});
            else if (k == 2 && sh->nprim == 1)
                sums(c1{}, c2{});
            else if (k == 2 && sh->nprim == 3)
                sums(c3{}, c2{});
            else {
                primitive(0, std::true_type{});
                for (int i = 1; i < sh->nprim; ++i) primitive(i, std::false_type{});
            }
            // The points in reach of the shell, and their largest radial values.
            const lanes lim = splat(rng2[s]);
            lane_mask live[kLines];
            for (int l = 0; l < nlines; ++l) live[l] = ~(r2[l] > lim);
            lanes R[kLines];
            for (int l = 0; l < nlines; ++l) {
                R[l] = lane_abs(work[l]);
                for (int j = 1; j < k; ++j) R[l] = lane_max(R[l], lane_abs(work[j * kLines + l]));
            }
            const lanes mc = splat(d.maxcmo[si]);
            const lanes acc_limit = splat(d.moacc);
            lane_mask counted[kLines];
            lane_mask anyc = lane_mask{};
            for (int l = 0; l < nlines; ++l) {
                lanes A = r < 0 ? splat(1.0) : ws.maxima[r][l];
                if (type == 3) A = lane_max(A, splat(1.0));
                counted[l] = live[l] & ~(R[l] * A * mc < acc_limit);
                anyc |= counted[l];
            }
            if (!any_lane(anyc)) continue;
            // The shell's functions in basis order, the lines side by side.
            const int first = sh->nfirst - 1;
            const int F = type == 1 ? 1 : type == 3 ? 4 : sh->size;
            const int nf = type == 3 ? 4 : k * F;
            lanes acc[kLines];
            for (int l = 0; l < nlines; ++l) acc[l] = lanes{};
            // Function fn of the shell from its values at the lines' points
            // (value(l) those of line l), each line written where it goes.
            auto function = [&](const int fn, auto value) __attribute__((always_inline))
            {
                if (!d.w) {
                    const lanes c = splat(d.ct[first + fn]);
                    for (int l = 0; l < nlines; ++l) acc[l] += lane_select(counted[l], value(l)) * c;
                } else {
                    // The function's column and its coefficients: new to the tile, as
                    // each shell is looked at once a tile. Every lane of the column:
                    // those of the lines the tile lacks are 0.
                    const size_t c = ws.rows.size();
                    ws.rows.push_back(d.ct + (size_t)(first + fn) * nuse);
                    double *const col = pc + c * T;
                    for (int l = 0; l < nlines; ++l) {
                        const lanes v = lane_select(counted[l], value(l));
                        std::memcpy(col + (size_t)l * kLane, &v, sizeof v);
                    }
                    for (int l = nlines; l < kLines; ++l) {
                        const lanes v = lanes{};
                        std::memcpy(col + (size_t)l * kLane, &v, sizeof v);
                    }
                }
            };
            if (type == 1) {
                for (int fn = 0; fn < nf; ++fn)
                    function(
                        fn, [&](const int l)
                                __attribute__((always_inline)) { return work[fn * kLines + l]; });
            } else if (type == 3) {
                function(
                    0, [&](const int l) __attribute__((always_inline)) { return work[l]; });
                for (int fn = 1; fn < 4; ++fn)
                    function(
                        fn, [&](const int l) __attribute__((always_inline)) {
                            return ws.table[0][fn - 1][l] * work[kLines + l];
                        });
            } else {
                // Contraction by contraction, each over the row's functions.
                for (int gcol = 0, fn = 0; gcol < k; ++gcol)
                    for (int f = 0; f < F; ++f, ++fn)
                        function(
                            fn, [&](const int l) __attribute__((always_inline)) {
                                return ws.table[r][f][l] * work[gcol * kLines + l];
                            });
            }
            if (!d.w)
                for (int l = 0; l < nlines; ++l) {
                    lanes v = load_lanes(ws.out + (size_t)l * kLane);
                    v += lane_select(counted[l], acc[l]);
                    std::memcpy(ws.out + (size_t)l * kLane, &v, sizeof v);
                }
        }
    }
}

typedef void (*eval_tile_fn)(const pass_data &, worker_state &, const int *, const int *);

void eval_tile_sse2(const pass_data &d, worker_state &ws, const int *lo, const int *hi)
{
    if (d.tiles.q == 2)
        eval_tile<true>(d, ws, lo, hi);
    else
        eval_tile<false>(d, ws, lo, hi);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2,fma"))) void eval_tile_avx2(const pass_data &d, worker_state &ws, const int *lo,
                                                        const int *hi)
{
    if (d.tiles.q == 2)
        eval_tile<true>(d, ws, lo, hi);
    else
        eval_tile<false>(d, ws, lo, hi);
}

__attribute__((target("avx512f"))) void eval_tile_avx512(const pass_data &d, worker_state &ws, const int *lo,
                                                         const int *hi)
{
    if (d.tiles.q == 2)
        eval_tile<true>(d, ws, lo, hi);
    else
        eval_tile<false>(d, ws, lo, hi);
}
#endif

// Chosen by the first worker of the process (under the language's own lock).
eval_tile_fn chosen_eval_tile()
{
    static const eval_tile_fn f = VEL_WIDEST_KERNEL(eval_tile_sse2, eval_tile_avx2, eval_tile_avx512);
    return f;
}

void *worker(void *vp)
{
    const worker_arg *wa = (const worker_arg *)vp;
    const pass_data &d = *wa->d;
    const moldata *mol = d.mol;
    const int nuse = d.nuse;
    const int total = active_grid()->total;
    const tile_layout &L = d.tiles;
    const int nbas = mol->nbasis;
    const int T = kDensityTile;
    const eval_tile_fn eval = chosen_eval_tile();
    worker_state ws;
    // Density: the tile's basis values by columns (one per function in use,
    // kDensityTile rows) and, per column, where its function's coefficients
    // lie in the coefficient matrix (read there, not copied). A column is
    // written when its function first appears in a tile, every lane at once
    // (its shell's values, 0 where the screen drops a point), so no column
    // needs zeroing between tiles.
    // Columns are used from the first on, as many as the functions of the
    // busiest tile (a few hundred of a large basis), so the blocks' pages past
    // those are never touched: zeroed vectors made every worker fault in
    // megabytes of fresh pages per pass, kernel work that grew with the workers.
    ws.pcv.reset((double *)std::calloc(d.w ? (size_t)T * nbas : 1, sizeof(double)));
    ws.rows.reserve(d.w ? (size_t)nbas : 0);
    ws.work.reset((lanes *)std::aligned_alloc(
        sizeof(lanes), sizeof(lanes) * (size_t)std::max(gto_radial_work_size(), 2) * kLines));
    if (!ws.pcv || !ws.work) {
        vp_fail("Density worker: cannot allocate the columns of %d functions", nbas);
        return nullptr;
    }
    // Each worker takes the next tile not yet taken and writes only its tiles'
    // points. Taken, not dealt: tiles near atoms cost many times those away
    // from them, and a worker the machine holds back would keep the others
    // waiting for its share.
    for (long tix; (tix = d.next_tile->fetch_add(1, std::memory_order_relaxed)) < L.total;) {
        long rest = tix;
        int tk[3];
        for (int k = 2; k >= 0; --k) {
            tk[k] = (int)(rest % L.nt[k]);
            rest /= L.nt[k];
        }
        int lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            lo[k] = tk[k] * L.b[k];
            hi[k] = std::min(L.cnt[k], lo[k] + L.b[k]);
        }
        eval(d, ws, lo, hi);
        if (d.w) {
            // The tile's orbitals from the functions any of its points uses, squared
            // and weighted (lanes of no point have zero columns).
            const long long na = (long long)ws.rows.size();
            tile_density_rows(ws.pcv.get(), ws.rows.data(), (int)na, nuse, d.w, ws.out);
            ws.tiles += 1;
            ws.functions += na;
            ws.functions_sq += na * na;
            ws.function_orbitals += na * nuse;
            ws.orbitals += nuse;
            ws.rows.clear();
        }
        const int q = L.q, a1 = L.other[0], a2 = L.other[1];
        const int nl2 = hi[a2] - lo[a2];
        int nt = 0;
        for (int u = lo[a1]; u < hi[a1]; ++u)
            for (int v = lo[a2]; v < hi[a2]; ++v) {
                const int line = (u - lo[a1]) * nl2 + (v - lo[a2]);
                int ijk[3];
                ijk[a1] = u;
                ijk[a2] = v;
                ijk[q] = lo[q];
                // The points of a line lie side by side (q is the fastest axis).
                double *dst = d.values + ((ijk[0] * L.cnt[1] + ijk[1]) * L.cnt[2] + ijk[2]);
                const double *src = ws.out + (size_t)line * kLane;
                if (hi[q] - lo[q] == kLane)
                    for (int t = 0; t < kLane; ++t) dst[t] += src[t];
                else
                    for (int t = 0; t < hi[q] - lo[q]; ++t) dst[t] += src[t];
                nt += hi[q] - lo[q];
            }
        {
            // Progress from the points all workers have done, printed by whichever
            // worker passes the next step; never the pass's own end, which the
            // caller prints.
            const int done = d.progress->done.fetch_add(nt) + nt;
            const double pcnt = d.start + (done - 1) * d.step;
            if (pcnt <= d.start + total * d.step - 0.5 &&
                pcnt >= d.progress->printed.load(std::memory_order_relaxed) + 10) {
                std::lock_guard<std::mutex> hold(d.progress->lock);
                if (pcnt >= d.progress->printed.load(std::memory_order_relaxed) + 10) {
                    vp_print(" %.0f%%\n", pcnt);
                    d.progress->printed.store(pcnt, std::memory_order_relaxed);
                }
            }
        }
        if (calc_aborted.load(std::memory_order_relaxed)) break;
    }
    const long long counts[5] = {ws.tiles, ws.functions, ws.functions_sq, ws.function_orbitals, ws.orbitals};
    for (int i = 0; i < 5; ++i) d.kernel_work[i].fetch_add(counts[i], std::memory_order_relaxed);
    return nullptr;
}

// Runs one pass with the builder's worker count.
void run_pass(pass_data &d, const char *routine)
{
    int n = gto_num_threads();
    if (n < 1) n = 1;
    d.nthreads = n;
    const grid *g = active_grid();
    d.tiles = make_tile_layout(g);
    const int q = d.tiles.q, nq = d.tiles.cnt[q], np = d.ex->nprim_total;
    d.qstride = nq + kLane;
    // Laid out in pieces of primitives, each writing its rows whole (their
    // padding zeros too): made and zeroed on one thread, the layout was a
    // serial stretch of every pass. On huge pages (alloc_large): faulted in
    // 4 KiB at a time, a large job's rows cost more than their layout.
    std::unique_ptr<double, void (*)(void *)> eq{
        (double *)alloc_large((size_t)std::max(np, 1) * d.qstride, sizeof(double)), std::free};
    if (!eq) {
        vp_fail("Density %s: cannot allocate the exponentials of %d primitives", routine, np);
        return;
    }
    const double *const ein = d.ex->e[q];
    const int epieces = (long)np * nq < 65536 ? 1 : pieces_wanted();
    run_in_pieces(epieces, [&](int piece) {
        for (int p = np * piece / epieces; p < np * (piece + 1) / epieces; ++p) {
            double *row = eq.get() + (size_t)p * d.qstride;
            for (int i = 0; i < nq; ++i) row[i] = ein[(size_t)i * np + p];
            for (int i = nq; i < d.qstride; ++i) row[i] = 0;
        }
    });
    if (np == 0)
        for (int i = 0; i < d.qstride; ++i) eq.get()[i] = 0;
    d.eq = eq.get();
    const shell_ranges *sr = d.b->shell_ranges;
    std::vector<std::vector<double>> r2((size_t)sr->natoms);
    std::vector<const double *> r2p((size_t)sr->natoms);
    for (int a = 0; a < sr->natoms; ++a) {
        for (int s = 0; s < sr->nshat[a]; ++s) r2[(size_t)a].push_back(sr->ranges[a][s] * sr->ranges[a][s]);
        r2p[(size_t)a] = r2[(size_t)a].data();
    }
    d.range2 = r2p.data();
    std::unique_ptr<double[], void (*)(void *)> qpow{nullptr, std::free};
    std::vector<int> npow((size_t)sr->natoms, 3);
    for (int a = 0; a < sr->natoms; ++a)
        for (int s = 0; s < sr->nshat[a]; ++s)
            npow[(size_t)a] = std::max(npow[(size_t)a], shell_l(sr->atshpt[a][s]->type) + 1);
    d.npow = npow.data();
    {
        const tile_layout &L = d.tiles;
        const int na = sr->natoms, nrow = L.nt[q];
        qpow.reset((double *)alloc_large(64 * (size_t)std::max(1, nrow * na), sizeof(double)));
        if (!qpow) {
            vp_fail("Density %s: cannot allocate the powers of %d atoms", routine, na);
            return;
        }
        double ***pd = q == 0 ? d.b->pdx : q == 1 ? d.b->pdy : d.b->pdz;
        for (int row = 0; row < nrow; ++row)
            for (int a = 0; a < na; ++a)
                for (int k = 0; k < 8; ++k)
                    for (int t = 0; t < kLane; ++t) {
                        const int i = row * L.b[q] + t;
                        const double *P = t < L.b[q] && i < nq ? pd[i][a] : nullptr;
                        qpow[(((size_t)row * na + a) * 8 + k) * kLane + t] =
                            P && k < npow[(size_t)a] ? P[k] : kFar[k];
                    }
        d.qpow = qpow.get();
    }
    d.kernel_work = kernel_work;
    std::vector<double> near[3];
    for (int k = 0; k < 3; ++k) {
        const tile_layout &L = d.tiles;
        near[k].assign((size_t)L.nt[k] * (size_t)sr->natoms, 1e300);
        double ***pd = k == 0 ? d.b->pdx : k == 1 ? d.b->pdy : d.b->pdz;
        for (int i = 0; i < L.cnt[k]; ++i)
            for (int a = 0; a < sr->natoms; ++a) {
                const double *P = pd[i][a];
                double &m = near[k][(size_t)(i / L.b[k]) * sr->natoms + a];
                if (P && P[2] < m) m = P[2];
            }
        d.near2[k] = near[k].data();
    }
    progress_state progress;
    progress.printed.store(d.start);
    d.progress = &progress;
    alignas(64) std::atomic<long> next_tile{0};
    d.next_tile = &next_tile;
    // The workers on the threads kept for the program's steps (the caller one
    // of them): starting a pass's threads cost milliseconds on this virtual
    // machine. Tiles are taken, so a worker that cannot be started leaves its
    // tiles to the others.
    std::vector<worker_arg> args((size_t)n);
    for (int t = 0; t < n; ++t) args[(size_t)t] = {&d, t};
    run_in_pieces_on(n, n, [&](int t) { worker(&args[(size_t)t]); });
}

struct free_block {
    void operator()(double *p) const { std::free(p); }
};
using coefficients = std::unique_ptr<double[], free_block>;

// maxcmo per shell over the orbitals in use, and the coefficient matrix
// (function-major) of those orbitals; no matrix (and a failure) where its
// memory cannot be had.
void setup_coefficients(const moldata *mol, const moset *set, const std::vector<int> &use, coefficients &ct,
                        std::vector<double> &maxcmo)
{
    int nb = mol->nbasis, nu = (int)use.size();
    // On huge pages: the pieces below faulted its pages in one by one. Not
    // zeroed: they write every element (a large job's megabytes were zeroed
    // on one thread first).
    ct.reset((double *)alloc_large((size_t)nb * nu, sizeof(double)));
    if (!ct) {
        vp_fail("Density: cannot allocate the coefficients of %d orbitals", nu);
        return;
    }
    maxcmo.assign((size_t)mol->nshell, 0.0);
    // In pieces side by side, by functions and then by shells, each piece
    // writing its own rows: for a large job this was a serial stretch of each
    // pass.
    const int pieces = (long)nb * nu < 65536 ? 1 : pieces_wanted();
    double *const c = ct.get();
    run_in_pieces(pieces, [&](int piece) {
        for (int mu = nb * piece / pieces; mu < nb * (piece + 1) / pieces; ++mu)
            for (int m = 0; m < nu; ++m) c[(size_t)mu * nu + m] = set->coef[use[m]][mu];
    });
    const int ns = mol->nshell;
    run_in_pieces(pieces, [&](int piece) {
        for (int s = ns * piece / pieces; s < ns * (piece + 1) / pieces; ++s) {
            const shell &sh = mol->shells[s];
            int nf = sh.type == 3 ? 4 : sh.ngc * sh.size;
            double mx = 0;
            for (int f = 0; f < nf; ++f)
                for (int m = 0; m < nu; ++m) {
                    double v = std::fabs(c[(size_t)(sh.nfirst - 1 + f) * nu + m]);
                    if (v > mx) mx = v;
                }
            maxcmo[(size_t)s] = mx;
        }
    });
}

bool builder_ready(const moldata **mol)
{
    const gtobuilder *b = current_gto_builder();
    const gto_exp_tables *ex = gto_current_exp_tables();
    if (!b || !ex || !ex->mol) return false;
    *mol = ex->mol;
    return true;
}

}  // namespace

density_kernel_work density_kernel_work_done()
{
    density_kernel_work w;
    w.tiles = kernel_work[0].load();
    w.functions = kernel_work[1].load();
    w.functions_sq = kernel_work[2].load();
    w.function_orbitals = kernel_work[3].load();
    w.orbitals = kernel_work[4].load();
    w.points = kDensityTile;
    return w;
}

void reset_density_kernel_work()
{
    for (auto &c : kernel_work) c.store(0);
}

int fill_mo(grid_property *p, const moset *set, const char *number, const char *kind)
{
    if (!p || !set || !number || !number[0]) return 0;
    long long number_read = orbital_number(number);
    if (number_read < 1 || number_read > set->nmo) {
        vp_print("Density fill_mo: Molecular Orbital %s No. %lld cannot be computed\n", kind, number_read);
        return 0;
    }
    int N = (int)number_read;
    const moldata *mol = nullptr;
    if (!builder_ready(&mol)) return 0;
    vp_print("Computing Molecular Orbital %s No. %d:\n", kind, N);
    zero_grid_property(p);
    set_active_grid(p->grid);
    coefficients ct;
    std::vector<double> maxcmo;
    std::vector<int> use(1, N - 1);
    setup_coefficients(mol, set, use, ct, maxcmo);
    if (!ct) return 0;
    pass_data d{};
    d.mol = mol;
    d.b = current_gto_builder();
    d.ex = gto_current_exp_tables();
    d.values = p->values;
    d.nuse = 1;
    d.ct = ct.get();
    d.w = nullptr;
    d.maxcmo = maxcmo.data();
    d.start = 0;
    d.step = 100.0 / p->grid->total;
    d.moacc = d.b->shell_ranges->moacc;
    run_pass(d, "fill_mo");
    std::snprintf(p->kind, sizeof p->kind, "%s-%d", kind, N);
    vp_print(calc_aborted ? " ABORTED\n" : " DONE\n");
    return vp_failed() ? 0 : 1;
}

void fill_density(grid_property *p, const moset *alpha, const double *aw, const moset *beta, const double *bw,
                  const char *name)
{
    if (!p) return;
    auto count = [](const moset *s, const double *w) {
        int n = 0;
        if (s && w)
            for (int i = 0; i < s->nmo; ++i)
                if (w[i] != 0) n = i + 1;
        return n;
    };
    int nA = count(alpha, aw), nB = count(beta, bw);
    int passes = (nA > 0) + (nB > 0);
    vp_print("Computing Electronic Density %s:\n", name);
    zero_grid_property(p);
    const moldata *mol = nullptr;
    bool ready = builder_ready(&mol);
    double start = 0;
    for (int side = 0; side < 2 && ready; ++side) {
        const moset *set = side == 0 ? alpha : beta;
        const double *w = side == 0 ? aw : bw;
        int n = side == 0 ? nA : nB;
        if (!set || n == 0) continue;
        if (side == 1 && calc_aborted) break;
        std::vector<int> use;
        std::vector<double> wu;
        for (int i = 0; i < n; ++i)
            if (w[i] != 0) {
                use.push_back(i);
                wu.push_back(w[i]);
            }
        coefficients ct;
        std::vector<double> maxcmo;
        setup_coefficients(mol, set, use, ct, maxcmo);
        if (!ct) break;
        set_active_grid(p->grid);
        pass_data d{};
        d.mol = mol;
        d.b = current_gto_builder();
        d.ex = gto_current_exp_tables();
        d.values = p->values;
        d.nuse = (int)use.size();
        d.ct = ct.get();
        d.w = wu.data();
        d.maxcmo = maxcmo.data();
        d.start = start;
        d.step = 100.0 / ((double)p->grid->total * passes);
        d.moacc = d.b->shell_ranges->moacc;
        run_pass(d, "fill_density");
        start = 50;
        if (side == 0 && passes == 2 && !calc_aborted) vp_print(" %.0f%%\n", 50.0);
    }
    std::snprintf(p->kind, sizeof p->kind, "%s", name);
    vp_print(calc_aborted ? " ABORTED\n" : " DONE\n");
}

}  // namespace velpoint
