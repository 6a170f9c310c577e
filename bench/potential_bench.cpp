// Benchmark of the electrostatic potential (velpoint -ep): a box grid around
// an engine job at 1, 2 and all threads; prints grid points per second and
// points x shell pairs per second.  Compare with psi4's cubeprop "esp" task on
// the same grid (bench/psi4/caffeine_cubeprop.py).
//
//   potential_bench [job] [n] [overage] [thresh]
//     job      engine job name (default testdata/reference/caffeine/caffeine)
//     n        points per axis (default 60)
//     overage  bohr added around the atoms (default 4, as psi4's cubeprop)
//     thresh   screening threshold (default 1e-6, velpoint's -thresh default)
//     threads  comma-separated thread counts (default 1,2,<processors online>)
#include "velpoint/grid.h"
#include "velpoint/moldata.h"
#include "velpoint/potential.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velpoint;

int main(int argc, char **argv)
{
    std::string job = argc > 1 ? argv[1] : std::string(VEL_SOURCE_DIR) + "/testdata/reference/caffeine/caffeine";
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
    grid *g = make_box_grid(3, c, h, sp, cnt);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    std::vector<int> threads = {1, 2};
    if (online > 2) threads.push_back(static_cast<int>(online));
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
    std::fprintf(stderr, "grid origin %.6f %.6f %.6f steps %.6f %.6f %.6f\n", g->origin[0], g->origin[1], g->origin[2],
                 g->steps[0], g->steps[1], g->steps[2]);
    std::vector<double> v(g->total);
    for (int t : threads) {
        if (!elepot_init(mol, g, t, 400, thresh)) return 1;
        auto t0 = std::chrono::steady_clock::now();
        fill_elepot(v.data(), mol);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        elepot_reset();
        std::fprintf(stderr, "threads %d: %.2f s, %.0f points/s, %.3g points x shell pairs/s\n", t, s, g->total / s,
                     g->total * pairs / s);
    }
    free_grid(g);
    free_moldata(mol);
    return 0;
}
