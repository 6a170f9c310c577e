// CHELPG charges: points in a shell around the molecule, constrained
// least-squares fit (LAPACK DGESV), symmetry averaging and the report.
#include "velpoint/chelpg.h"

#include <dlfcn.h>

#include "util/alloc.h"
#include "util/atomic_file.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace velpoint {

namespace {

using dgesv_fn = void (*)(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b,
                          const int *ldb, int *info);

// LAPACK's DGESV from OpenBLAS, loaded the first time a fit solves. Linked
// into the program, the library's start-up (loading it with libgfortran and
// its constructors looking at the processor) was 3 to 20 ms before main in
// every velpoint process, and most of them never fit. Null when no library
// can be loaded.
dgesv_fn linear_solver()
{
    static const dgesv_fn solve = [] {
        for (const char *name : {VELPOINT_LAPACK_LIBRARY, VELPOINT_LAPACK_FALLBACK, "libopenblas.so.0"}) {
            if (!name[0]) continue;
            void *lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (!lib) continue;
            void *f = dlsym(lib, "dgesv_");
            if (!f) {
                dlclose(lib);
                continue;
            }
            // A threaded build starts its pool as it loads: one thread per
            // call, since the fit is called from the main thread alone.
            if (void *t = dlsym(lib, "openblas_set_num_threads")) {
                void (*threads)(int) = nullptr;
                std::memcpy(&threads, &t, sizeof t);
                threads(1);
            }
            dgesv_fn s = nullptr;
            std::memcpy(&s, &f, sizeof f);
            return s;
        }
        return dgesv_fn{nullptr};
    }();
    return solve;
}

const double kExclude = 1.0;
const double kInclude = 1.8;
const double kAngToBohr = 1.889725991249198;
const double kAuPerDebye = 0.393427328;
// A point this close to a fitted nucleus is never used (1/r would blow up).
const double kMinDistance = 1e-3;

const double chelp_radii[111] = {
    0.0,  1.2,  1.4,  1.82, 1.87, 1.69, 1.7,  1.55, 1.52, 1.47, 1.54, 2.27, 1.73, 2.06, 2.1,  1.8,
    1.8,  1.75, 1.88, 2.75, 2.17, 2.26, 2.26, 2.15, 2.05, 2.1,  2.06, 2.05, 1.63, 1.4,  1.39, 1.87,
    2.1,  1.85, 1.9,  1.85, 2.02, 3.23, 2.94, 2.9,  2.85, 2.8,  2.2,  2.2,  2.2,  2.2,  1.63, 1.72,
    1.58, 1.93, 2.17, 2.16, 2.06, 1.98, 2.16, 3.42, 2.97, 2.4,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,
    2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.2,  2.2,  2.2,  2.2,  2.2,  2.2,  1.75, 1.66,
    1.55, 1.96, 2.02, 2.26, 2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,
    2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1,  2.1};

// The first fitted atom that has no CHELPG radius, or -1.
int atom_without_radius(const chelp_fit &fit)
{
    for (int k = 0; k < fit.n; ++k)
        if (fit.radii[k] <= 0.0) return k;
    return -1;
}

// The report's charges, their total and the dipole they make.
void write_charges(FILE *f, const chelp_fit &fit, const std::vector<double> &q, double rms, double maxrel)
{
    std::fprintf(f, "\nCHELPG results: \n\n");
    std::fprintf(f, "RMS error (a.u.) %f     Max. relative error %f\n\n", rms, maxrel);
    std::fprintf(f, " Atom       Charge\n\n");
    double tot = 0.0, mu[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < fit.n; ++k) {
        std::fprintf(f, " %-10s % f\n", fit.atoms[k].name, q[k]);
        tot += q[k];
        mu[0] += q[k] * fit.atoms[k].x;
        mu[1] += q[k] * fit.atoms[k].y;
        mu[2] += q[k] * fit.atoms[k].z;
    }
    std::fprintf(f, "\n Total      % f\n", tot);
    double len = std::sqrt(mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2]);
    std::fprintf(f, "\n CHELP dipole/D  = % f % f % f total= % f D\n\n", mu[0] / kAuPerDebye,
                 mu[1] / kAuPerDebye, mu[2] / kAuPerDebye, len / kAuPerDebye);
}

}  // namespace

double chelp_radius(int z)
{
    return (z >= 1 && z <= 110) ? chelp_radii[z] : 0.0;
}

chelp_fit::~chelp_fit()
{
    std::free(radii);
}

int chelp_init(chelp_fit &fit, moldata *mol, double thresh)
{
    if (!mol) return 0;
    std::free(fit.radii);
    fit.radii = nullptr;
    int n = mol->natoms - mol->ndummy[1];
    if (n < 0) n = 0;
    double *r = static_cast<double *>(std::calloc(n > 0 ? n : 1, sizeof(double)));
    if (!r) {
        fit.mol = nullptr;
        fit.atoms = nullptr;
        fit.n = 0;
        fit.charge = 0;
        return 0;
    }
    for (int i = 0; i < n; ++i) r[i] = kAngToBohr * chelp_radius(mol->atoms[i].atomic_number);
    fit.mol = mol;
    fit.n = n;
    fit.charge = mol->charge;
    fit.atoms = mol->atoms;
    fit.radii = r;
    fit.thresh = thresh;
    return 1;
}

void chelp_reset(chelp_fit &fit)
{
    std::free(fit.radii);
    fit.radii = nullptr;
    fit.n = 0;
    fit.atoms = nullptr;
    fit.charge = 0;
    fit.mol = nullptr;
    fit.thresh = 1e-7;
}

int chelp_prepared(const chelp_fit &fit)
{
    return fit.mol != nullptr ? 1 : 0;
}

int chelp_point_ok(const chelp_fit &fit, const double p[3])
{
    if (!fit.mol) return 1;
    bool inside = false;
    for (int k = 0; k < fit.n; ++k) {
        double dx = p[0] - fit.atoms[k].x, dy = p[1] - fit.atoms[k].y, dz = p[2] - fit.atoms[k].z;
        double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d < kExclude * fit.radii[k] || d < kMinDistance) return 0;
        if (d <= kInclude * fit.radii[k]) inside = true;
    }
    return inside ? 1 : 0;
}

void chelp_symmetrize(double *q, const symdata *sym, int n)
{
    if (!sym || sym->ntrans <= 1 || sym->nunique == n || !sym->unique || !sym->equiv) return;
    std::vector<char> mark(n);
    for (int u = 0; u < sym->nunique; ++u) {
        int atom = sym->unique[u] - 1;
        if (atom < 0 || atom >= n) continue;
        std::fill(mark.begin(), mark.end(), 0);
        for (int t = 0; t < sym->ntrans; ++t) {
            int e = sym->equiv[atom][t] - 1;
            if (e >= 0 && e < n) mark[e] = 1;
        }
        double sum = 0.0;
        int cnt = 0;
        for (int i = 0; i < n; ++i)
            if (mark[i]) {
                sum += q[i];
                ++cnt;
            }
        if (cnt == 0) continue;
        double mean = sum / cnt;
        for (int i = 0; i < n; ++i)
            if (mark[i]) q[i] = mean;
    }
}

int chelpg(const chelp_fit &fit, grid_property *prop, const char *job)
{
    // The report replaces <job>.chelp whole or not at all (never through a
    // fixed temporary name that another run or a planted link could share).
    std::string name = std::string(job ? job : "") + ".chelp";
    FILE *f = atomic_file_open(name.c_str());
    if (!f) {
        vp_fail("Chelp chelpg: cannot open output file");
        return 0;
    }
    auto finish = [&](bool fitted) {
        if (!atomic_file_commit(f)) {
            vp_print("Chelp chelpg: cannot write output file\n");
            return 0;
        }
        return fitted ? 1 : 0;
    };
    // A failed fit leaves its text in the report and says it on standard
    // output, so that a caller sees the failure.
    auto refuse = [&](const char *text) {
        std::fputs(text, f);
        vp_print("%s", text);
        return finish(false);
    };
    if (!fit.mol || !fit.atoms || fit.n == 0 || !fit.radii)
        return refuse("CHELP has not been properly initialized\n");
    if (!prop || !prop->grid || !prop->values)
        return refuse("Chelp chelpg: no electrostatic potential defined\n");
    // No radius: the atom would exclude no point, and points next to its
    // nucleus would dominate the fit.
    if (const int k = atom_without_radius(fit); k >= 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Chelp chelpg: no CHELPG radius for atom %s\n", fit.atoms[k].name);
        return refuse(text);
    }
    const int n = fit.n;
    const grid_points pts(prop->grid);
    const int total = prop->grid->total;
    // Kept points grow in steps; every allocation failure is reported in the
    // file (no exception may escape on a large grid).
    size_t room = 0;
    int m = 0;
    double *rp = nullptr, *vp = nullptr, *w = nullptr, *a = nullptr, *b = nullptr, *inv = nullptr;
    int *ipiv = nullptr;
    auto release = [&]() {
        std::free(rp);
        std::free(vp);
        std::free(w);
        std::free(a);
        std::free(b);
        std::free(ipiv);
        std::free(inv);
    };
    auto fail = [&](const char *text) {
        release();
        return refuse(text);
    };
    for (int i = 0; i < total; ++i) {
        int ijk[3];
        double c[3];
        pts.index_to_ijk(ijk, i);
        pts.point(c, ijk);
        double v = prop->values[i];
        if (!chelp_point_ok(fit, c) || !(std::fabs(v) >= fit.thresh)) continue;
        if (static_cast<size_t>(m) == room) {
            room = room ? 2 * room : 4096;
            double *r = static_cast<double *>(std::realloc(rp, sizeof(double) * 3 * room));
            if (!r) return fail("Chelp chelpg: rp is out of memory\n");
            rp = r;
            double *t = static_cast<double *>(std::realloc(vp, sizeof(double) * room));
            if (!t) return fail("Chelp chelpg: vp is out of memory\n");
            vp = t;
        }
        rp[3 * m] = c[0];
        rp[3 * m + 1] = c[1];
        rp[3 * m + 2] = c[2];
        vp[m++] = v;
    }
    if (m == 0) return fail("Chelp chelpg: no points inside chelp range\n");
    if (double *r = static_cast<double *>(std::realloc(rp, sizeof(double) * 3 * m)))
        rp = r;
    else
        return fail("Chelp chelpg: cannot reallocate rp\n");
    if (double *t = static_cast<double *>(std::realloc(vp, sizeof(double) * m)))
        vp = t;
    else
        return fail("Chelp chelpg: cannot reallocate vp\n");
    std::fprintf(f, "\nUsed %d out of %d points\n", m, total);

    const int N = n + 1;
    if (!(w = static_cast<double *>(std::calloc(m, sizeof(double)))))
        return fail("Chelp chelpg: cannot allocate w\n");
    if (!(a = static_cast<double *>(std::calloc(static_cast<size_t>(N) * N, sizeof(double)))))
        return fail("Chelp chelpg: cannot allocate a\n");
    if (!(b = static_cast<double *>(std::calloc(N, sizeof(double)))))
        return fail("Chelp chelpg: cannot allocate b\n");
    if (!(ipiv = static_cast<int *>(std::calloc(N, sizeof(int)))))
        return fail("Chelp chelpg: cannot allocate ipiv\n");
    for (int p = 0; p < m; ++p) w[p] = 1.0;
    auto dist_inv = [&](int p, int k) {
        double dx = rp[3 * p] - fit.atoms[k].x, dy = rp[3 * p + 1] - fit.atoms[k].y,
               dz = rp[3 * p + 2] - fit.atoms[k].z;
        return 1.0 / std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    // 1/r of every kept point and fitted atom, stored when there is room for it.
    inv = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(m) * n));
    if (inv)
        for (int p = 0; p < m; ++p)
            for (int k = 0; k < n; ++k) inv[static_cast<size_t>(p) * n + k] = dist_inv(p, k);
    auto rinv = [&](int p, int k) { return inv ? inv[static_cast<size_t>(p) * n + k] : dist_inv(p, k); };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = 0.0;
            for (int p = 0; p < m; ++p) s += w[p] * rinv(p, i) * rinv(p, j);
            a[static_cast<size_t>(j) * N + i] = s;
            a[static_cast<size_t>(i) * N + j] = s;
        }
        double s = 0.0;
        for (int p = 0; p < m; ++p) s += vp[p] * w[p] * rinv(p, i);
        b[i] = s;
        a[static_cast<size_t>(i) * N + n] = 1.0;  // last row
        a[static_cast<size_t>(n) * N + i] = 0.5;  // last column
    }
    a[static_cast<size_t>(n) * N + n] = 0.0;
    b[n] = fit.charge;
    int nrhs = 1, info = 0;
    const dgesv_fn dgesv = linear_solver();
    if (!dgesv) return fail("Chelp chelpg: cannot load the linear algebra library (OpenBLAS)\n");
    dgesv(&N, &nrhs, a, &N, ipiv, b, &N, &info);
    if (info != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Chelp chelpg: call to Lapack dgesv returned info=%d \n", info);
        return fail(text);
    }
    std::vector<double> q(b, b + n);
    double sq = 0.0, maxrel = -1.0;
    for (int p = 0; p < m; ++p) {
        double vf = 0.0;
        for (int k = 0; k < n; ++k) vf += q[k] * rinv(p, k);
        double d = std::fabs(vp[p] - vf);
        sq += d * d;
        // A fitted potential of exactly zero has no relative error.
        if (vf != 0.0) maxrel = std::fmax(maxrel, d / std::fabs(vf));
    }
    double rms = std::sqrt(sq / m);
    chelp_symmetrize(q.data(), fit.mol->symmetry, n);
    write_charges(f, fit, q, rms, maxrel);
    release();
    return finish(true);
}

}  // namespace velpoint
