// Benchmark of the electrostatic potential (velpoint -ep): a box grid around
// an engine job at 1, 2 and all threads; prints grid points per second and
// points x shell pairs per second, wall and CPU seconds.  Given psi4's timings
// (bench/psi4/run.sh, cubeprop "esp" task), the grid is psi4's own at full
// precision and each line also gives psi4's figures of the same thread count
// and the ratios.
//
//   potential_bench [job] [n] [overage] [thresh] [threads] [psi4 timings.json]
//     job      engine job name (default testdata/reference/caffeine/caffeine)
//     n        points per axis (default 60)
//     overage  bohr added around the atoms (default 4, as psi4's cubeprop)
//     thresh   screening threshold (default 1e-6, velpoint's -thresh default)
//     threads  comma-separated thread counts (default 1,2,<processors of its affinity>)
//     timings  psi4's timings file (default /tmp/psi4-caffeine/timings.json;
//              without it the box is built from n and overage)
#include "bench/processors.h"
#include "bench/psi4_timings.h"
#include "velpoint/grid.h"
#include "velpoint/moldata.h"
#include "velpoint/pot_internal.h"
#include "velpoint/potential.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace velpoint;

static double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

int main(int argc, char **argv)
{
    std::string job =
        argc > 1 ? argv[1] : std::string(VEL_SOURCE_DIR) + "/testdata/reference/caffeine/caffeine";
    int n = argc > 2 ? std::atoi(argv[2]) : 60;
    double over = argc > 3 ? std::atof(argv[3]) : 4.0;
    double thresh = argc > 4 ? std::atof(argv[4]) : 1e-6;
    moldata *mol = load_moldata(job.c_str());
    if (!mol) {
        std::fprintf(stderr, "cannot load %s\n", job.c_str());
        return 1;
    }
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int a = 0; a < mol->natoms; ++a) {
        double p[3] = {mol->atoms[a].x, mol->atoms[a].y, mol->atoms[a].z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = p[k] < lo[k] ? p[k] : lo[k];
            hi[k] = p[k] > hi[k] ? p[k] : hi[k];
        }
    }
    double c[3], h[3], sp[3] = {0, 0, 0};
    int cnt[3] = {n, n, n};
    for (int k = 0; k < 3; ++k) {
        c[k] = 0.5 * (lo[k] + hi[k]);
        h[k] = 0.5 * (hi[k] - lo[k]) + over;
    }
    const std::string psi4 = psi4_read_file(argc > 6 ? argv[6] : "/tmp/psi4-caffeine/timings.json");
    psi4_run grid_run;
    for (int t : {1, 2, 8})
        if (!grid_run.found) grid_run = psi4_find(psi4, "esp", t);
    if (grid_run.found) {
        // psi4's points: origin + i * spacing along each axis.
        for (int k = 0; k < 3; ++k) {
            cnt[k] = grid_run.points[k];
            h[k] = 0.5 * grid_run.spacing[k] * (cnt[k] - 1);
            c[k] = grid_run.origin[k] + h[k];
        }
    }
    grid *g = make_box_grid(3, c, h, sp, cnt);
    const int online = bench_processors();
    std::vector<int> threads = {1, 2};
    if (online > 2) threads.push_back(online);
    if (argc > 5) {
        threads.clear();
        for (const char *p = argv[5]; *p;) {
            threads.push_back(std::atoi(p));
            while (*p && *p != ',') ++p;
            if (*p == ',') ++p;
        }
    }
    double pairs = 0.5 * mol->nshell * (mol->nshell + 1.0);
    std::fprintf(stderr, "job %s: %d atoms, %d shells, %d functions, %d points, thresh %g\n", job.c_str(),
                 mol->natoms, mol->nshell, mol->nbasis, g->total, thresh);
    std::fprintf(stderr, "grid origin %.17g %.17g %.17g steps %.17g %.17g %.17g (%s)\n", g->origin[0],
                 g->origin[1], g->origin[2], g->steps[0], g->steps[1], g->steps[2],
                 grid_run.found ? "psi4's" : "own box");
    std::vector<double> v(g->total);
    pot_setup su;
    for (int t : threads) {
        if (!elepot_init(su, mol, g, t, 400, thresh)) return 1;
        auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpu_seconds();
        fill_elepot(su, v.data(), mol, chelp_fit{});
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpu_seconds() - c0;
        elepot_reset(su);
        std::fprintf(stderr, "threads %d: %.2f s (CPU %.2f s), %.0f points/s, %.3g points x shell pairs/s", t,
                     s, cpu, g->total / s, g->total * pairs / s);
        const psi4_run ref = psi4_find(psi4, "esp", t);
        if (ref.found)
            std::fprintf(stderr, "; psi4 esp %.2f s (CPU %.2f s): %.2fx its speed, %.2fx on CPU time",
                         ref.seconds, ref.cpu_seconds, ref.seconds / s,
                         cpu > 0 ? ref.cpu_seconds / cpu : 0.0);
        std::fprintf(stderr, "\n");
    }
    free_grid(g);
    free_moldata(mol);
    return 0;
}
