// Benchmark (not a test): caffeine (24 atoms, 6-31G*, 230 functions) density
// and one orbital (HOMO, 51) on an 80^3 grid. The grid is the one psi4's
// cubeprop used for the same job (4 bohr overage), read at full precision
// from psi4's timings file (made by bench/psi4/run.sh), so the numbers can be
// set side by side with its timings, per cube written (its density task
// writes four: alpha, beta, total, spin; the orbital task one).
// Headline: whole velpoint processes (the program beside this one: start,
// load, grid, computing and the grid file, as a user waits for them) at 1, 2,
// 4 and all threads, each beside psi4 at the same thread count and psi4 at
// its best thread count. Then the computing alone, in this process.
//   velpoint_bench [job] [reps] [psi4 timings.json]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_paths.h"
#include "bench/psi4_timings.h"
#include "bench/velpoint_bench_util.h"
#include "velpoint/density.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"

using namespace velpoint;

using vpbench::loud;
using vpbench::now;
using vpbench::quiet;

namespace {

// The whole-process table: every thread count beside psi4 at the same count
// and psi4 at its best count, per cube; psi4's figure is its cubeprop task
// after its SCF, ours the whole program.
void whole_processes(const char *job, const double origin[3], const double step[3], const int cnt[3],
                     int reps, const std::string &psi4, const bench_scratch &scratch)
{
    const std::string velpoint = bench_program("velpoint");
    if (access(velpoint.c_str(), X_OK) != 0) {
        std::printf("whole processes: no velpoint beside this program\n");
        return;
    }
    const std::string out = scratch.fresh("grids");
    char num[9][40];
    for (int k = 0; k < 3; ++k) {
        std::snprintf(num[k], sizeof num[k], "%.17g", origin[k]);
        std::snprintf(num[3 + k], sizeof num[3 + k], "%.17g", step[k] * (cnt[k] - 1));
        std::snprintf(num[6 + k], sizeof num[6 + k], "%d", cnt[k]);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    std::vector<int> threads = {1, 2, 4};
    if (online > 4) threads.push_back((int)online);
    const double total = double(cnt[0]) * cnt[1] * cnt[2];
    std::printf(
        "\nwhole velpoint processes, load average %.1f; best of %d (range), wall seconds and "
        "user+system seconds\n",
        vpbench::load_average(), reps);
    std::printf("%-8s %7s %18s %8s %10s | %14s | %22s %8s\n", "task", "threads", "wall s", "cpu s",
                "M points/s", "psi4 s/cube", "psi4 best: threads s/cube", "ratio");
    for (int task = 0; task < 2; ++task) {
        const char *name = task == 0 ? "density" : "orbitals";
        const psi4_run best = psi4_best(psi4, name);
        double one = 0;
        for (int t : threads) {
            std::vector<std::string> args = {velpoint, job,
                                             "-xs",    num[0],
                                             "-ys",    num[1],
                                             "-zs",    num[2],
                                             "-xl",    num[3],
                                             "-yl",    num[4],
                                             "-zl",    num[5],
                                             "-xp",    num[6],
                                             "-yp",    num[7],
                                             "-zp",    num[8],
                                             "-numt",  std::to_string(t),
                                             "-path",  out,
                                             "-force"};
            if (task == 0)
                args.push_back("-den");
            else
                args.insert(args.end(), {"-moa", "51"});
            args.push_back("-end");
            double lo = 1e30, hi = 0, cpu = 0;
            for (int r = 0; r < reps; ++r) {
                vpbench::process_time pt = vpbench::run_process(args);
                if (!pt.ok) {
                    lo = 0;
                    break;
                }
                if (pt.wall < lo) lo = pt.wall, cpu = pt.cpu;
                if (pt.wall > hi) hi = pt.wall;
            }
            if (lo <= 0) {
                std::printf("%-8s %7d failed\n", name, t);
                continue;
            }
            if (t == 1) one = lo;
            const psi4_run same = psi4_find(psi4, name, t);
            char range[40], same_s[20] = "-", best_s[40] = "-", ratio[20] = "-";
            std::snprintf(range, sizeof range, "%.3f (%.3f-%.3f)", lo, lo, hi);
            if (same.found) std::snprintf(same_s, sizeof same_s, "%.3f", same.seconds / same.cubes);
            if (best.found) {
                std::snprintf(best_s, sizeof best_s, "%d %.3f", best.threads, best.seconds / best.cubes);
                std::snprintf(ratio, sizeof ratio, "%.1fx", best.seconds / best.cubes / lo);
            }
            std::printf("%-8s %7d %18s %8.3f %10.2f | %14s | %22s %8s", name, t, range, cpu, total / lo / 1e6,
                        same_s, best_s, ratio);
            if (t > 1 && one > 0) std::printf("  (%.1fx its 1-thread wall)", one / lo);
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const char *job = argc > 1 ? argv[1] : VEL_BENCH_JOB;
    int reps = argc > 2 ? std::atoi(argv[2]) : 3;
    if (reps < 1) reps = 1;
    const std::string psi4 = psi4_read_file(argc > 3 ? argv[3] : "/tmp/psi4-caffeine/timings.json");
    double t0 = now();
    quiet();
    moldata *mol = load_moldata(job);
    loud();
    if (!mol) {
        std::printf("cannot load %s\n", job);
        return 1;
    }
    std::printf("load %s: %d atoms, %d functions, %.3f s\n", job, mol->natoms, mol->nbasis, now() - t0);
    // psi4 cubeprop grid for caffeine: origin, steps, 80 points per axis (the
    // cube header's six decimals when psi4's timings are not there).
    double origin[3] = {-9.984300, -10.009747, -6.097517};
    double step[3] = {0.276472, 0.253585, 0.151731};
    int cnt[3] = {80, 80, 80};
    psi4_run grid_run;
    for (int t : {1, 2, 8})
        if (!grid_run.found) grid_run = psi4_find(psi4, "density", t);
    if (grid_run.found)
        for (int k = 0; k < 3; ++k) {
            origin[k] = grid_run.origin[k];
            step[k] = grid_run.spacing[k];
            cnt[k] = grid_run.points[k];
        }
    std::printf("grid %s: origin %.17g %.17g %.17g steps %.17g %.17g %.17g\n",
                grid_run.found ? "psi4's" : "from the cube header", origin[0], origin[1], origin[2], step[0],
                step[1], step[2]);
    double centre[3], half[3], sp[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        half[k] = step[k] * (cnt[k] - 1) / 2;
        centre[k] = origin[k] + half[k];
    }
    grid *g = make_box_grid(3, centre, half, sp, cnt);
    grid_property *p = new_grid_property(g);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    bench_scratch scratch("velpoint_bench");
    if (scratch.dir.empty()) {
        std::printf("cannot make a temporary directory\n");
        return 1;
    }
    whole_processes(job, origin, step, cnt, reps, psi4, scratch);
    int threads[3] = {1, 2, (int)online};
    double *w = select_mos(mol, nullptr, 1, 0);
    std::printf("\ncomputing only (in this process, best of %d; \"with file\" adds writing the grid file)\n",
                reps);
    std::printf("%-8s %7s %10s %12s %14s %14s %8s %10s\n", "task", "threads", "seconds", "points/s",
                "with file p/s", "psi4 p/s/cube", "ratio", "with file");
    for (int task = 0; task < 2; ++task)
        for (int ti = 0; ti < 3; ++ti) {
            quiet();
            prepare_gto_builder(mol, g, threads[ti], 1e-6);
            double best = 1e30, bestw = 1e30;
            for (int r = 0; r < reps; ++r) {
                double a = now();
                if (task == 0)
                    fill_density(p, mol->mos, w, nullptr, nullptr, "den");
                else
                    fill_mo(p, mol->mos, "51", "moa");
                double b = now();
                std::snprintf(p->path, sizeof p->path, "%s/computed.grid", scratch.dir.c_str());
                fout_double_scalar_property(p, 0, 1);
                double c = now();
                unlink(p->path);
                if (b - a < best) best = b - a;
                if (c - a < bestw) bestw = c - a;
            }
            reset_gto_builder();
            loud();
            const psi4_run run = psi4_find(psi4, task == 0 ? "density" : "orbitals", threads[ti]);
            // psi4's rate per cube it wrote (the orbital task writes one).
            const double ref = run.found && run.seconds > 0 ? double(run.points[0]) * run.points[1] *
                                                                  run.points[2] * run.cubes / run.seconds
                                                            : 0.0;
            std::printf("%-8s %7d %10.3f %12.0f %14.0f", task == 0 ? "density" : "orbital", threads[ti], best,
                        g->total / best, g->total / bestw);
            if (ref > 0)
                std::printf(" %14.0f %7.1fx %9.1fx\n", ref, g->total / best / ref, g->total / bestw / ref);
            else
                std::printf(" %14s %8s %10s\n", "-", "-", "-");
        }
    std::free(w);
    free_grid_property(p);
    free_grid(g);
    free_moldata(mol);
    return 0;
}
