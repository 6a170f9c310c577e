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
#include <vector>

#include "util/alloc.h"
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
};

struct worker_arg {
    const pass_data *d;
    int id;
};

// Powers of a coordinate difference that no range reaches: a lane past the
// end of a line, or a point out of the atom's range on the fastest axis, is
// out of range of every shell and so never counts.
const double kFar[8] = {1, 1e30, 1e60, 1e90, 1e120, 1e150, 1e180, 1e210};

// One worker's buffers.
struct worker_state {
    int T = kDensityTile;
    std::unique_ptr<double[], void (*)(void *)> pcv{nullptr, std::free}, ccv{nullptr, std::free};
    std::vector<double> work;
    std::vector<int> col, act;
    double table[11][28][kLane];
    double maxima[11][kLane];
    double out[kDensityTile];
};

// The basis values of one tile's points, shell by shell, and what they give:
// for an orbital its value at each point (in out), for a density the tile's
// columns of basis values and coefficients for the kernel. Each point is
// screened as it would be alone: an atom's shells in the order of decreasing
// range up to the first one out of its reach, each counted when its largest
// radial and angular values and its largest coefficient reach the accuracy;
// the tile adds only that a shell out of reach of the whole box is not looked
// at.
__attribute__((always_inline)) inline void eval_tile(const pass_data &d, worker_state &ws, const int lo[3],
                                                     const int hi[3])
{
    const moldata *mol = d.mol;
    const shell_ranges *sr = d.b->shell_ranges;
    const tile_layout &L = d.tiles;
    const int q = L.q, a1 = L.other[0], a2 = L.other[1];
    const int natoms = sr->natoms;
    const int np = d.ex->nprim_total;
    const int nuse = d.nuse;
    const int T = kDensityTile;
    const shell *shells0 = mol->shells;
    double ***pd[3] = {d.b->pdx, d.b->pdy, d.b->pdz};
    const int nq = hi[q] - lo[q];
    const int nl1 = hi[a1] - lo[a1], nl2 = hi[a2] - lo[a2];
    double *const pc = ws.pcv.get();
    double *const cc = ws.ccv.get();
    double *const work = ws.work.data();
    for (int t = 0; t < T; ++t) ws.out[t] = 0;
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
            double m = 1e300;
            for (int i = lo[k]; i < hi[k]; ++i) {
                const double *P = pd[k][i][a];
                if (P && P[2] < m) m = P[2];
            }
            m2[k] = m;
            reach = m < 1e300;
        }
        if (!reach) continue;
        const double near2 = m2[0] + m2[1] + m2[2];
        const double *rng2 = d.range2[a];
        int ns = 0;
        while (ns < nsh && !(near2 > rng2[ns])) ++ns;
        if (ns == 0) continue;
        shell *const *list = sr->atshpt[a];
        for (int u = 0; u < nl1; ++u)
            for (int v = 0; v < nl2; ++v) {
                const int line = u * nl2 + v;
                const int i1 = lo[a1] + u, i2 = lo[a2] + v;
                const double *P1 = pd[a1][i1][a];
                if (!P1) continue;
                const double *P2 = pd[a2][i2][a];
                if (!P2) continue;
                const double *Pq[kLane];
                double r2[kLane];
                bool live[kLane];
                for (int t = 0; t < kLane; ++t) {
                    const double *P = t < nq ? pd[q][lo[q] + t][a] : nullptr;
                    Pq[t] = P ? P : kFar;
                }
                // r^2 as X[2] + Y[2] + Z[2] in axis order.
                for (int t = 0; t < kLane; ++t) {
                    const double *X = a1 == 0 ? P1 : Pq[t];
                    const double *Y = a1 == 1 ? P1 : a2 == 1 ? P2 : Pq[t];
                    const double *Z = a2 == 2 ? P2 : Pq[t];
                    r2[t] = X[2] + Y[2] + Z[2];
                    live[t] = true;
                }
                bool filled[11] = {};
                const double *e1 = d.ex->e[a1] + (size_t)i1 * np;
                const double *e2 = d.ex->e[a2] + (size_t)i2 * np;
                double *val = ws.out + line * kLane;
                for (int s = 0; s < ns; ++s) {
                    const double lim = rng2[s];
                    bool any = false;
                    for (int t = 0; t < kLane; ++t) {
                        live[t] = live[t] && !(r2[t] > lim);
                        any |= live[t];
                    }
                    if (!any) break;
                    const shell *sh = list[s];
                    const int si = (int)(sh - shells0);
                    const int type = sh->type;
                    const int k = type == 3 ? 2 : sh->ngc;
                    const int wdt = k + 1;
                    const int off = d.ex->prim_offset[si];
                    // Contracted radial values of the lanes.
                    for (int j = 0; j < k; ++j)
                        for (int t = 0; t < kLane; ++t) work[j * kLane + t] = 0;
                    for (int i = 0; i < sh->nprim; ++i) {
                        const double pre = sh->prefact[i];
                        const double fixed = e1[off + i] * e2[off + i];
                        const double *ez = d.eq + (size_t)(off + i) * d.qstride + lo[q];
                        const double *row = sh->basdat + (size_t)i * wdt;
                        double g[kLane];
                        for (int t = 0; t < kLane; ++t) g[t] = pre * (fixed * ez[t]);
                        for (int j = 0; j < k; ++j) {
                            const double c = row[1 + j];
                            for (int t = 0; t < kLane; ++t) work[j * kLane + t] += c * g[t];
                        }
                    }
                    double R[kLane];
                    for (int t = 0; t < kLane; ++t) R[t] = 0;
                    for (int j = 0; j < k; ++j)
                        for (int t = 0; t < kLane; ++t) R[t] = std::max(R[t], std::fabs(work[j * kLane + t]));
                    // Angular rows of the lanes, made once per atom and line for each row.
                    const int r = type == 1 ? -1 : gto_cterm_row(type);
                    if (r >= 0 && !filled[r]) {
                        for (int t = 0; t < kLane; ++t) {
                            const double *X = a1 == 0 ? P1 : Pq[t];
                            const double *Y = a1 == 1 ? P1 : a2 == 1 ? P2 : Pq[t];
                            const double *Z = a2 == 2 ? P2 : Pq[t];
                            double row[28];
                            int n = gto_fill_row(row, type, X, Y, Z);
                            double m = 0;
                            for (int f = 0; f < n; ++f) {
                                ws.table[r][f][t] = row[f];
                                if (std::fabs(row[f]) > m) m = std::fabs(row[f]);
                            }
                            ws.maxima[r][t] = m;
                        }
                        filled[r] = true;
                    }
                    const double mc = d.maxcmo[si];
                    bool counted[kLane];
                    bool anyc = false;
                    for (int t = 0; t < kLane; ++t) {
                        double A = r < 0 ? 1.0 : ws.maxima[r][t];
                        if (type == 3) A = A > 1 ? A : 1;
                        counted[t] = live[t] && !(R[t] * A * mc < d.moacc);
                        anyc |= counted[t];
                    }
                    if (!anyc) continue;
                    // The shell's functions in basis order, lane by lane.
                    const int first = sh->nfirst - 1;
                    const int F = type == 1 ? 1 : type == 3 ? 4 : sh->size;
                    const int nf = type == 3 ? 4 : k * F;
                    double acc[kLane];
                    for (int t = 0; t < kLane; ++t) acc[t] = 0;
                    for (int fn = 0; fn < nf; ++fn) {
                        double phi[kLane];
                        if (type == 1) {
                            for (int t = 0; t < kLane; ++t) phi[t] = work[fn * kLane + t];
                        } else if (type == 3) {
                            if (fn == 0)
                                for (int t = 0; t < kLane; ++t) phi[t] = work[t];
                            else
                                for (int t = 0; t < kLane; ++t)
                                    phi[t] = ws.table[0][fn - 1][t] * work[kLane + t];
                        } else {
                            const int gcol = fn / F, f = fn % F;
                            for (int t = 0; t < kLane; ++t)
                                phi[t] = ws.table[r][f][t] * work[gcol * kLane + t];
                        }
                        for (int t = 0; t < kLane; ++t) phi[t] = counted[t] ? phi[t] : 0.0;
                        if (!d.w) {
                            const double c = d.ct[first + fn];
                            for (int t = 0; t < kLane; ++t) acc[t] += phi[t] * c;
                        } else {
                            int &c = ws.col[(size_t)(first + fn)];
                            if (c < 0) {
                                // A function new to the tile: its (zero) column and its coefficients.
                                c = (int)ws.act.size();
                                ws.act.push_back(first + fn);
                                std::memcpy(cc + (size_t)c * nuse, d.ct + (size_t)(first + fn) * nuse,
                                            sizeof(double) * (size_t)nuse);
                            }
                            double *dst = pc + (size_t)c * T + line * kLane;
                            for (int t = 0; t < kLane; ++t) dst[t] = phi[t];
                        }
                    }
                    if (!d.w)
                        for (int t = 0; t < kLane; ++t) val[t] += counted[t] ? acc[t] : 0.0;
                }
            }
    }
}

typedef void (*eval_tile_fn)(const pass_data &, worker_state &, const int *, const int *);

void eval_tile_sse2(const pass_data &d, worker_state &ws, const int *lo, const int *hi)
{
    eval_tile(d, ws, lo, hi);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2,fma"))) void eval_tile_avx2(const pass_data &d, worker_state &ws, const int *lo,
                                                        const int *hi)
{
    eval_tile(d, ws, lo, hi);
}

__attribute__((target("avx512f"))) void eval_tile_avx512(const pass_data &d, worker_state &ws, const int *lo,
                                                         const int *hi)
{
    eval_tile(d, ws, lo, hi);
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
    // kDensityTile rows), the coefficients of those functions. The coefficient
    // columns are left unset: a column and its coefficients are written when a
    // function first appears in a tile. The basis values start zero and are
    // zeroed again after each tile, the columns it used in one stretch.
    // Columns are used from the first on, as many as the functions of the
    // busiest tile (a few hundred of a large basis), so the blocks' pages past
    // those are never touched: zeroed vectors made every worker fault in
    // megabytes of fresh pages per pass, kernel work that grew with the workers.
    ws.pcv.reset((double *)std::calloc(d.w ? (size_t)T * nbas : 1, sizeof(double)));
    ws.ccv.reset((double *)std::malloc(sizeof(double) * (d.w ? (size_t)nbas * nuse : 1)));
    if (!ws.pcv || !ws.ccv) {
        vp_fail("Density worker: cannot allocate the columns of %d functions", nbas);
        return nullptr;
    }
    ws.work.assign((size_t)std::max(gto_radial_work_size(), 2) * kLane, 0.0);
    ws.col.assign(d.w ? (size_t)nbas : 0, -1);
    ws.act.reserve(d.w ? (size_t)nbas : 0);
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
            tile_density(ws.pcv.get(), ws.ccv.get(), (int)ws.act.size(), nuse, d.w, ws.out);
            std::memset(ws.pcv.get(), 0, sizeof(double) * (size_t)T * ws.act.size());
            for (int f : ws.act) ws.col[(size_t)f] = -1;
            ws.act.clear();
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
                for (int t = 0; t < hi[q] - lo[q]; ++t) {
                    ijk[q] = lo[q] + t;
                    int p = (ijk[0] * L.cnt[1] + ijk[1]) * L.cnt[2] + ijk[2];
                    d.values[p] += ws.out[line * kLane + t];
                    ++nt;
                }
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
    return nullptr;
}

// Runs one pass with the builder's worker count. A thread that cannot be
// started or joined is a failure of the program (vp_fail): the workers
// started are stopped and joined.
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
    // serial stretch of every pass.
    std::unique_ptr<double[]> eq(new double[(size_t)std::max(np, 1) * d.qstride]);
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
        for (int i = 0; i < d.qstride; ++i) eq[(size_t)i] = 0;
    d.eq = eq.get();
    const shell_ranges *sr = d.b->shell_ranges;
    std::vector<std::vector<double>> r2((size_t)sr->natoms);
    std::vector<const double *> r2p((size_t)sr->natoms);
    for (int a = 0; a < sr->natoms; ++a) {
        for (int s = 0; s < sr->nshat[a]; ++s) r2[(size_t)a].push_back(sr->ranges[a][s] * sr->ranges[a][s]);
        r2p[(size_t)a] = r2[(size_t)a].data();
    }
    d.range2 = r2p.data();
    progress_state progress;
    progress.printed.store(d.start);
    d.progress = &progress;
    alignas(64) std::atomic<long> next_tile{0};
    d.next_tile = &next_tile;
    std::vector<pthread_t> th((size_t)n);
    std::vector<worker_arg> args((size_t)n);
    int started = 0;
    for (int t = 0; t < n; ++t, ++started) {
        args[t] = {&d, t};
        int rc = pthread_create(&th[t], nullptr, worker, &args[t]);
        if (rc) {
            vp_fail("Density %s: cannot create thread %d, error code is %d\n", routine, t, rc);
            break;
        }
    }
    for (int t = 0; t < started; ++t) {
        int rc = pthread_join(th[t], nullptr);
        if (rc) vp_fail("Density %s: cannot join thread %d, error code is %d\n", routine, t, rc);
    }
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
    // On huge pages: the pieces below faulted its pages in one by one.
    ct.reset((double *)alloc_zeroed_large((size_t)nb * nu, sizeof(double)));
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
