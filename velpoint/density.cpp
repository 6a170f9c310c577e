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

// The points done in one pass and the last progress printed.
struct progress_state {
    std::atomic<int> done{0};
    std::mutex lock;
    std::atomic<double> printed{0};  // read unlocked to skip the lock; a stale value just takes it
};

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
    double moacc;
};

struct worker_arg {
    const pass_data *d;
    int id;
};

void *worker(void *vp)
{
    const worker_arg *wa = (const worker_arg *)vp;
    const pass_data &d = *wa->d;
    const moldata *mol = d.mol;
    const shell_ranges *sr = d.b->shell_ranges;
    const int nuse = d.nuse;
    const int total = active_grid()->total;
    const int natoms = sr->natoms;
    const int np = d.ex->nprim_total;
    double table[11][28];
    double maxima[11];
    std::vector<double> phiv((size_t)max_shell_block(mol) + 4);
    double *phi = phiv.data();
    std::vector<double> work((size_t)(gto_radial_work_size() > 2 ? gto_radial_work_size() : 2) + 2);
    const shell *shells0 = mol->shells;
    // Density: the tile's basis values by columns (one per function in use,
    // kDensityTile rows), the coefficients of those functions, the tile's density.
    const int nbas = mol->nbasis;
    const int T = kDensityTile;
    // Left unset: a column and its coefficients are written when a function
    // first appears in a tile, so zeroing them here would only cost every
    // worker a pass over nbasis x orbitals.
    // The basis values start zero and are zeroed again after each tile, the
    // columns it used in one stretch: one memset per tile, not per function.
    std::unique_ptr<double[]> pcv(new double[d.w ? (size_t)T * nbas : 1]()),
        ccv(new double[d.w ? (size_t)nbas * nuse : 1]), otv(new double[(size_t)T]);
    double *const pc = pcv.get(), *const cc = ccv.get(), *const ot = otv.get();
    std::vector<int> col(d.w ? (size_t)nbas : 0, -1), act;
    act.reserve(d.w ? (size_t)nbas : 0);
    // Tiles of T consecutive points, dealt to the workers in turn: each worker
    // writes whole cache lines of values of its own, and the points of a tile
    // lie close together, so they share most of their functions. A point's
    // value does not depend on its tile: its functions are summed in the
    // basis order whatever the other points of the tile use.
    // A small grid gets tiles of fewer points (the rest of the kernel's rows
    // stay zero), so that every worker has many and progress moves in steps.
    const int stride = d.nthreads;
    const int tp = std::max(1, std::min(T, total / (stride * 64)));
    for (int p0 = wa->id * tp; p0 < total; p0 += stride * tp) {
        int nt = 0;  // points of this tile: p0, p0 + 1, ...
        for (int p = p0; nt < tp && p < total; ++p, ++nt) {
            int ijk[3] = {0, 0, 0};
            grid_index_to_ijk(ijk, p);
            const double *ex = d.ex->e[0] + (size_t)ijk[0] * np;
            const double *ey = d.ex->e[1] + (size_t)ijk[1] * np;
            const double *ez = d.ex->e[2] + (size_t)ijk[2] * np;
            double value = 0;
            for (int a = 0; a < natoms; ++a) {
                const double *X = d.b->pdx[ijk[0]][a];
                if (!X) continue;
                const double *Y = d.b->pdy[ijk[1]][a];
                if (!Y) continue;
                const double *Z = d.b->pdz[ijk[2]][a];
                if (!Z) continue;
                double r2 = X[2] + Y[2] + Z[2];
                double r = std::sqrt(r2);
                const int nsh = sr->nshat[a];
                shell *const *list = sr->atshpt[a];
                const double *rng = sr->ranges[a];
                // Shells come by decreasing range: past the first, the atom gives nothing.
                if (nsh == 0 || r > rng[0]) continue;
                // Eleven stores, not a call of memset once per atom and point.
                maxima[0] = maxima[1] = maxima[2] = maxima[3] = maxima[4] = maxima[5] = 0;
                maxima[6] = maxima[7] = maxima[8] = maxima[9] = maxima[10] = 0;
                for (int s = 0; s < nsh; ++s) {
                    if (r > rng[s]) break;
                    const shell *sh = list[s];
                    const int si = (int)(sh - shells0);
                    // Contracted radial values from the per-plane exponentials.
                    const int type = sh->type;
                    const int k = type == 3 ? 2 : sh->ngc;
                    const int wdt = k + 1;
                    const int off = d.ex->prim_offset[si];
                    // One or two columns nearly always: plain stores, not a call of
                    // memset per shell and point.
                    work[0] = 0;
                    work[1] = 0;
                    for (int j = 2; j < k; ++j) work[j] = 0;
                    for (int i = 0; i < sh->nprim; ++i) {
                        double g = sh->prefact[i] * (ex[off + i] * ey[off + i] * ez[off + i]);
                        const double *row = sh->basdat + (size_t)i * wdt;
                        for (int j = 0; j < k; ++j) work[j] += row[1 + j] * g;
                    }
                    double R = 0;
                    for (int j = 0; j < k; ++j)
                        if (std::fabs(work[j]) > R) R = std::fabs(work[j]);
                    double A = comp_cterm(table, maxima, X, Y, Z, type);
                    if (R * A * d.maxcmo[si] < d.moacc) continue;
                    // Function values of the shell at the point, in basis order.
                    int nf;
                    if (type == 1) {
                        nf = k;
                        for (int g = 0; g < k; ++g) phi[g] = work[g];
                    } else if (type == 3) {
                        nf = 4;
                        phi[0] = work[0];
                        phi[1] = table[0][0] * work[1];
                        phi[2] = table[0][1] * work[1];
                        phi[3] = table[0][2] * work[1];
                    } else {
                        const double *rowv = table[gto_cterm_row(type)];
                        int F = sh->size;
                        nf = 0;
                        for (int g = 0; g < k; ++g)
                            for (int f = 0; f < F; ++f) phi[nf++] = rowv[f] * work[g];
                    }
                    const int first = sh->nfirst - 1;
                    if (!d.w) {
                        const double *c = d.ct + first;
                        double v = 0;
                        for (int f = 0; f < nf; ++f) v += phi[f] * c[f];
                        value += v;
                    } else {
                        for (int f = 0; f < nf; ++f) {
                            int &c = col[(size_t)(first + f)];
                            if (c < 0) {
                                // A function new to the tile: its (zero) column and its coefficients.
                                c = (int)act.size();
                                act.push_back(first + f);
                                std::memcpy(cc + (size_t)c * nuse, d.ct + (size_t)(first + f) * nuse,
                                            sizeof(double) * (size_t)nuse);
                            }
                            pc[(size_t)c * T + nt] = phi[f];
                        }
                    }
                }
            }
            if (!d.w) d.values[p] += value;
        }
        if (d.w) {
            // The tile's orbitals from the functions any of its points uses, squared
            // and weighted (points past the grid's end have zero columns).
            tile_density(pc, cc, (int)act.size(), nuse, d.w, ot);
            for (int t = 0; t < nt; ++t) d.values[p0 + t] += ot[(size_t)t];
            std::memset(pc, 0, sizeof(double) * (size_t)T * act.size());
            for (int f : act) col[(size_t)f] = -1;
            act.clear();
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
    progress_state progress;
    progress.printed.store(d.start);
    d.progress = &progress;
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

// maxcmo per shell over the orbitals in use, and the coefficient matrix
// (function-major) of those orbitals.
void setup_coefficients(const moldata *mol, const moset *set, const std::vector<int> &use,
                        std::unique_ptr<double[]> &ct, std::vector<double> &maxcmo)
{
    int nb = mol->nbasis, nu = (int)use.size();
    // Every element is written below: left unset here.
    ct.reset(new double[(size_t)nb * nu]);
    for (int m = 0; m < nu; ++m)
        for (int mu = 0; mu < nb; ++mu) ct[(size_t)mu * nu + m] = set->coef[use[m]][mu];
    maxcmo.assign((size_t)mol->nshell, 0.0);
    for (int s = 0; s < mol->nshell; ++s) {
        const shell &sh = mol->shells[s];
        int nf = sh.type == 3 ? 4 : sh.ngc * sh.size;
        double mx = 0;
        for (int f = 0; f < nf; ++f)
            for (int m = 0; m < nu; ++m) {
                double v = std::fabs(set->coef[use[m]][sh.nfirst - 1 + f]);
                if (v > mx) mx = v;
            }
        maxcmo[s] = mx;
    }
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
    std::unique_ptr<double[]> ct;
    std::vector<double> maxcmo;
    std::vector<int> use(1, N - 1);
    setup_coefficients(mol, set, use, ct, maxcmo);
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
        std::unique_ptr<double[]> ct;
        std::vector<double> maxcmo;
        setup_coefficients(mol, set, use, ct, maxcmo);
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
