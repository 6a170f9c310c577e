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
#include "velpoint/density_kernels.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/gto_tables.h"
#include "velpoint/input.h"
#include "velpoint/kernel_select.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"
#include "velpoint/tile_density.h"

namespace velpoint {

namespace {

using namespace density_kernels;

// The points done in one pass and the last progress printed. The count the
// workers add to at every tile has a cache line of its own, as has the tile
// counter, so that neither takes the other's line or the progress line
// (read at every tile) from the other processors.
struct progress_state {
    alignas(64) std::atomic<int> done{0};
    alignas(64) std::mutex lock;
    std::atomic<double> printed{0};  // read unlocked to skip the lock; a stale value just takes it
};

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

}  // namespace

// The pass's data and a worker's buffers, which the tile kernels take: named
// outside this file only by kernel_select's record of the chosen kernels.
namespace density_eval {

// What every worker of one pass reads; set up on the calling thread.
struct pass_data {
    const grid *g;
    const moldata *mol;
    const gtobuilder *b;
    const gto_exp_tables *ex;
    double *values;
    int nuse;              // orbitals in use
    const double *ct;      // nbasis x nuse coefficients, function-major
    const double *w;       // nuse weights (density) or none (one orbital)
    const double *maxcmo;  // per shell index: largest |coefficient| over the orbitals in use
    int nthreads;          // workers (the builder's count)
    int radial_size;       // contraction columns of the radial block
    double start, step;    // progress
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
    // What the tiles gave the density kernel (density_kernel_work's fields),
    // added by each worker at its end.
    std::atomic<long long> *kernel_work;
};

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

}  // namespace density_eval

namespace {

using density_eval::pass_data;
using density_eval::worker_state;

struct worker_arg {
    const pass_data *d;
    int id;
};

// One atom's lines of a tile (lo .. hi): the powers of each line, r^2 and
// the exponential rows across the lines. Gives the atom's shells in reach of
// one of the tile's points (0 for none): an atom's shells in the order of
// decreasing range up to the first one out of reach of the whole box.
template <bool Lines3, class V>
__attribute__((always_inline)) inline int atom_tile_lines(const pass_data &d, const int a, const int lo[3],
                                                          const int hi[3], const double *const near2_row[3],
                                                          const double *qpow_row, tile_lines_of<V> &t)
{
    const tile_layout &L = d.tiles;
    const int q = Lines3 ? 2 : L.q, a1 = Lines3 ? 0 : L.other[0], a2 = Lines3 ? 1 : L.other[1];
    const shell_ranges *sr = d.b->shell_ranges;
    const int nsh = sr->nshat[a];
    if (nsh == 0) return 0;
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
    if (!reach) return 0;
    const double near2 = m2[0] + m2[1] + m2[2];
    const double *rng2 = d.range2[a];
    int ns = 0;
    while (ns < nsh && !(near2 > rng2[ns])) ++ns;
    if (ns == 0) return 0;
    double ***pd[3] = {d.b->pdx, d.b->pdy, d.b->pdz};
    const int np = d.ex->nprim_total;
    const int nl1 = hi[a1] - lo[a1], nl2 = hi[a2] - lo[a2];
    t.nlines = nl1 * nl2;
    // The powers by lanes: along the lines' axis one vector for all lines,
    // across them the line's own (a plane out of the atom's range has the
    // far powers: its points are out of reach of every shell, and its
    // exponentials are 0).
    t.Pq = (const V *)(qpow_row + (size_t)a * 8 * kLane);
    for (int u = 0; u < nl1; ++u)
        for (int v = 0; v < nl2; ++v) {
            const int line = u * nl2 + v;
            const int i1 = lo[a1] + u, i2 = lo[a2] + v;
            const double *P1 = pd[a1][i1][a], *P2 = pd[a2][i2][a];
            t.Pl[line][q] = nullptr;
            t.Pl[line][a1] = P1 ? P1 : kFar;
            t.Pl[line][a2] = P2 ? P2 : kFar;
            // r^2 as X[2] + Y[2] + Z[2] in axis order.
            t.r2[line] = axis_powers<Lines3>(t, line, 0, 2) + axis_powers<Lines3>(t, line, 1, 2) +
                         axis_powers<Lines3>(t, line, 2, 2);
            t.e1[line] = d.ex->e[a1] + (size_t)i1 * np;
            t.e2[line] = d.ex->e[a2] + (size_t)i2 * np;
        }
    // The tile's nearest r^2 over its points: the shells up to the last whose
    // range reaches one of them (ranges fall along the list, so a point in
    // reach of a shell is in reach of every shell before it).
    V near = t.r2[0];
    for (int l = 1; l < t.nlines; ++l) near = lane_min(near, t.r2[l]);
    double nearest = near[0];
    for (int k = 1; k < kLane; ++k) nearest = near[k] < nearest ? near[k] : nearest;
    while (ns > 0 && nearest > rng2[ns - 1]) --ns;
    return ns;
}

// The angular rows of shell type (row r of the worker's table) at the
// tile's lines, with the atom's npow powers.
// Row r of the worker's angular rows and of their maxima, as blocks of lane type V.
template <class V>
__attribute__((always_inline)) inline V (*table_row(worker_state &ws, const int r))[kLines]
{
    return reinterpret_cast<V(*)[kLines]>(ws.table[r]);
}
template <class V>
__attribute__((always_inline)) inline const V (*table_row(const worker_state &ws, const int r))[kLines]
{
    return reinterpret_cast<const V(*)[kLines]>(ws.table[r]);
}
template <class V>
__attribute__((always_inline)) inline V *maxima_row(worker_state &ws, const int r)
{
    return reinterpret_cast<V *>(ws.maxima[r]);
}

template <bool Lines3, class V>
__attribute__((always_inline)) inline void fill_angular_rows(const tile_lines_of<V> &t, worker_state &ws,
                                                             const int type, const int r, const int npow)
{
    // the p part of an l shell: its s part is 1; p and d rows want the
    // powers up to 2
    if (type == 2 || type == 3)
        angular_rows<Lines3, 2>(t, 2, 3, table_row<V>(ws, r), maxima_row<V>(ws, r));
    else if (type == 5)
        angular_rows<Lines3, 5>(t, 5, 3, table_row<V>(ws, r), maxima_row<V>(ws, r));
    else
        angular_rows<Lines3, 0>(t, type, npow, table_row<V>(ws, r), maxima_row<V>(ws, r));
}

// A shell's functions handed to put by its kind.
template <class Sink, class V>
__attribute__((always_inline)) inline void shell_functions(const shell &sh, const int k, const int r,
                                                           const worker_state &ws, const V *work, Sink &put)
{
    if (sh.type == 1)
        s_shell_functions(k, work, put);
    else if (sh.type == 3)
        l_shell_functions(table_row<V>(ws, 0), work, put);
    else
        angular_shell_functions(k, sh.size, table_row<V>(ws, r), work, put);
}

// The basis values of one tile's points, shell by shell, and what they give:
// for an orbital its value at each point (in out), for a density the tile's
// columns of basis values and coefficients for the kernel. Each point is
// screened as it would be alone: an atom's shells in the order of decreasing
// range up to the first one out of its reach, each counted when its largest
// radial and angular values and its largest coefficient reach the accuracy;
// the tile adds only that a shell out of reach of the whole box is not looked
// at. The tile's lines go side by side (a vector of lanes each), so that a
// shell's radial values, angular rows and columns are made once per tile.
// V: the eight lanes as one vector, or (AVX2) as a pair of halves, M its
// mask; the worker's buffers hold either (the same 64-byte blocks).
template <bool Lines3, class V, class M>
__attribute__((always_inline)) inline void eval_tile(const pass_data &d, worker_state &ws, const int lo[3],
                                                     const int hi[3])
{
    static_assert(sizeof(V) == sizeof(lanes) && sizeof(M) == sizeof(lane_mask), "a lane block is 64 bytes");
    const shell_ranges *sr = d.b->shell_ranges;
    const tile_layout &L = d.tiles;
    const int q = Lines3 ? 2 : L.q;
    const int natoms = sr->natoms;
    const shell *shells0 = d.mol->shells;
    V *const work = reinterpret_cast<V *>(ws.work.get());
    for (int t = 0; t < kDensityTile; ++t) ws.out[t] = 0;
    // The tile's row along each axis, in the tables by tile rows.
    const int trow[3] = {lo[0] / L.b[0], lo[1] / L.b[1], lo[2] / L.b[2]};
    const double *const near2_row[3] = {d.near2[0] + (size_t)trow[0] * natoms,
                                        d.near2[1] + (size_t)trow[1] * natoms,
                                        d.near2[2] + (size_t)trow[2] * natoms};
    const double *const qpow_row = d.qpow + (size_t)trow[q] * natoms * 8 * kLane;
    const double *const eq = d.eq + lo[q];
    tile_lines_of<V> t;
    for (int a = 0; a < natoms; ++a) {
        const int ns = atom_tile_lines<Lines3>(d, a, lo, hi, near2_row, qpow_row, t);
        if (ns == 0) continue;
        shell *const *list = sr->atshpt[a];
        bool filled[11] = {};
        for (int s = 0; s < ns; ++s) {
            const shell *sh = list[s];
            const int si = (int)(sh - shells0);
            const int type = sh->type;
            const int k = type == 3 ? 2 : sh->ngc;
            // Angular rows of the lanes, made once per atom and tile for each row.
            const int r = type == 1 ? -1 : gto_cterm_row(type);
            if (r >= 0 && !filled[r]) {
                fill_angular_rows<Lines3>(t, ws, type, r, d.npow[a]);
                filled[r] = true;
            }
            if (sh->nprim < 1) continue;  // no values: never counted
            shell_radial(t, *sh, k, eq, d.qstride, d.ex->prim_offset[si], work);
            // The points in reach of the shell, and their largest radial values.
            M counted[kLines];
            if (!screen_shell(t, work, k, r < 0 ? nullptr : maxima_row<V>(ws, r), type == 3, d.range2[a][s],
                              d.maxcmo[si], d.moacc, counted))
                continue;
            // The shell's functions in basis order, the lines side by side.
            const int first = sh->nfirst - 1;
            if (!d.w) {
                V acc[kLines];
                for (int l = 0; l < t.nlines; ++l) acc[l] = V{};
                orbital_sum_of<V, M> put{d.ct + first, counted, t.nlines, acc};
                shell_functions(*sh, k, r, ws, work, put);
                for (int l = 0; l < t.nlines; ++l) {
                    V v = load_lanes<V>(ws.out + (size_t)l * kLane);
                    v += lane_select(counted[l], acc[l]);
                    store_lanes(ws.out + (size_t)l * kLane, v);
                }
            } else {
                // The function's column and its coefficients: new to the tile, as
                // each shell is looked at once a tile.
                density_columns<std::vector<const double *>, V, M> put{
                    d.ct + (size_t)first * d.nuse, (size_t)d.nuse, counted, t.nlines, ws.pcv.get(), &ws.rows};
                shell_functions(*sh, k, r, ws, work, put);
            }
        }
    }
}

void eval_tile_sse2(const pass_data &d, worker_state &ws, const int *lo, const int *hi)
{
    if (d.tiles.q == 2)
        eval_tile<true, lanes, lane_mask>(d, ws, lo, hi);
    else
        eval_tile<false, lanes, lane_mask>(d, ws, lo, hi);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The AVX2 worker's lanes are pairs of four-double halves, which stay in
// registers (the other widths have registers of eight or keep the one vector).
__attribute__((target("avx2,fma"))) void eval_tile_avx2(const pass_data &d, worker_state &ws, const int *lo,
                                                        const int *hi)
{
    if (d.tiles.q == 2)
        eval_tile<true, paired_lanes, paired_mask>(d, ws, lo, hi);
    else
        eval_tile<false, paired_lanes, paired_mask>(d, ws, lo, hi);
}

__attribute__((target("avx512f"))) void eval_tile_avx512(const pass_data &d, worker_state &ws, const int *lo,
                                                         const int *hi)
{
    if (d.tiles.q == 2)
        eval_tile<true, lanes, lane_mask>(d, ws, lo, hi);
    else
        eval_tile<false, lanes, lane_mask>(d, ws, lo, hi);
}
#endif

}  // namespace

decltype(kernel_select::eval_tile) pick_eval_tile(int level)
{
    return VEL_WIDEST_KERNEL(level, eval_tile_sse2, eval_tile_avx2, eval_tile_avx512);
}

namespace {

void *worker(void *vp)
{
    const worker_arg *wa = (const worker_arg *)vp;
    const pass_data &d = *wa->d;
    const moldata *mol = d.mol;
    const int nuse = d.nuse;
    const int total = d.g->total;
    const tile_layout &L = d.tiles;
    const int nbas = mol->nbasis;
    const int T = kDensityTile;
    const decltype(kernel_select::eval_tile) eval = kernels().eval_tile;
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
    ws.work.reset((lanes *)std::aligned_alloc(sizeof(lanes),
                                              sizeof(lanes) * (size_t)std::max(d.radial_size, 2) * kLines));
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
    int n = d.nthreads;
    if (n < 1) n = 1;
    d.nthreads = n;
    const grid *g = d.g;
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

// A pass on p's grid with the builder's set-up: false where su has none for
// that grid.
bool start_pass(const gto_setup &su, const grid_property *p, pass_data &d)
{
    const gtobuilder *b = su.builder;
    const gto_exp_tables *ex = &su.exps;
    if (!b || b->grid != p->grid || !ex->mol) return false;
    d = pass_data{};
    d.g = p->grid;
    d.mol = ex->mol;
    d.b = b;
    d.ex = ex;
    d.values = p->values;
    d.nthreads = su.num_threads;
    d.radial_size = su.radial_size;
    d.moacc = b->shell_ranges->moacc;
    return true;
}

}  // namespace

int fill_mo(const gto_setup &su, grid_property *p, const moset *set, const char *number, const char *kind)
{
    if (!p || !set || !number || !number[0]) return 0;
    long long number_read = orbital_number(number);
    if (number_read < 1 || number_read > set->nmo) {
        vp_print("Density fill_mo: Molecular Orbital %s No. %lld cannot be computed\n", kind, number_read);
        return 0;
    }
    int N = (int)number_read;
    pass_data d;
    if (!start_pass(su, p, d)) return 0;
    vp_print("Computing Molecular Orbital %s No. %d:\n", kind, N);
    zero_grid_property(p);
    coefficients ct;
    std::vector<double> maxcmo;
    std::vector<int> use(1, N - 1);
    setup_coefficients(d.mol, set, use, ct, maxcmo);
    if (!ct) return 0;
    std::atomic<long long> work[5] = {};
    d.nuse = 1;
    d.ct = ct.get();
    d.w = nullptr;
    d.maxcmo = maxcmo.data();
    d.start = 0;
    d.step = 100.0 / p->grid->total;
    d.kernel_work = work;
    run_pass(d, "fill_mo");
    std::snprintf(p->kind, sizeof p->kind, "%s-%d", kind, N);
    vp_print(calc_aborted ? " ABORTED\n" : " DONE\n");
    return vp_failed() ? 0 : 1;
}

void fill_density(const gto_setup &su, grid_property *p, const moset *alpha, const double *aw,
                  const moset *beta, const double *bw, const char *name, density_kernel_work *work)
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
    pass_data d0;
    bool ready = start_pass(su, p, d0);
    std::atomic<long long> counts[5] = {};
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
        setup_coefficients(d0.mol, set, use, ct, maxcmo);
        if (!ct) break;
        pass_data d = d0;
        d.nuse = (int)use.size();
        d.ct = ct.get();
        d.w = wu.data();
        d.maxcmo = maxcmo.data();
        d.start = start;
        d.step = 100.0 / ((double)p->grid->total * passes);
        d.kernel_work = counts;
        run_pass(d, "fill_density");
        start = 50;
        if (side == 0 && passes == 2 && !calc_aborted) vp_print(" %.0f%%\n", 50.0);
    }
    if (work) {
        work->tiles += counts[0].load();
        work->functions += counts[1].load();
        work->functions_sq += counts[2].load();
        work->function_orbitals += counts[3].load();
        work->orbitals += counts[4].load();
        work->points = kDensityTile;
    }
    std::snprintf(p->kind, sizeof p->kind, "%s", name);
    vp_print(calc_aborted ? " ABORTED\n" : " DONE\n");
}

}  // namespace velpoint
