// Benchmark (not a test): velpoint's set-up against its computing as the basis
// grows. For each job: loading (files, density matrices, checksums), the
// density matrix alone, the overlap matrix (built only on demand), the
// orbital builder at 1 and 8 threads, and orbital 5 and the density on a 40^3
// grid over the molecule at 1 and 8 threads; best of three, in seconds, in
// this process. Then whole velpoint processes (the program beside this one)
// set up on a grid of 3^3 points (-den -moa 5, so the computing is next to
// nothing) at 1 and 8 threads; with --before <another velpoint>, that
// program and ours run in interleaved pairs (before, ours, before, ...).
//   velpoint_setup_bench [--before <velpoint>] [--pairs n] [job...]
// Without jobs it writes the generated benchmark jobs of about 250, 500, 1,000
// and 2,000 functions (logsift_jobs.py --big, from bench-helpers/ beside the
// program) into a fresh temporary directory and removes them afterwards.
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_paths.h"
#include "bench/velpoint_bench_util.h"
#include "velpoint/density.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/overlap.h"
#include "velpoint/output.h"
#include "util/alloc.h"

using namespace velpoint;
using vpbench::loud;
using vpbench::now;
using vpbench::quiet;

namespace {

// Runs python3 <generator> --big <dir> <atoms> 1; true when it ended well.
bool generate(const std::string &gen, const std::string &dir, int atoms)
{
    std::string a = std::to_string(atoms);
    const char *argv[] = {"python3", gen.c_str(), "--big", dir.c_str(), a.c_str(), "1", nullptr};
    pid_t pid;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid, "python3", &fa, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return false;
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

template <class F>
double best_of(int reps, F f)
{
    double best = 1e30;
    for (int r = 0; r < reps; ++r) {
        double a = now();
        f();
        double b = now() - a;
        if (b < best) best = b;
    }
    return best;
}

void bench_job(const char *job, int reps)
{
    quiet();
    moldata *mol = nullptr;
    double load = best_of(reps, [&] {
        free_moldata(mol);
        mol = load_moldata(job);
    });
    loud();
    if (!mol) {
        std::printf("%s: cannot load\n", job);
        return;
    }
    double dens = best_of(reps, [&] {
        dealloc_tri_double_block(
            Compute_density(mol->mos, mol->mob, mol->nalpha, mol->nbeta, mol->closed, mol->nbasis));
    });
    double a0 = now();
    moldata_overlap(mol);
    double overlap = now() - a0;
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = 1e300, hi[k] = -1e300;
    for (int i = 0; i < mol->natoms; ++i) {
        double c[3] = {mol->atoms[i].x, mol->atoms[i].y, mol->atoms[i].z};
        for (int k = 0; k < 3; ++k) lo[k] = c[k] < lo[k] ? c[k] : lo[k], hi[k] = c[k] > hi[k] ? c[k] : hi[k];
    }
    double centre[3], half[3], sp[3] = {0, 0, 0};
    int cnt[3] = {40, 40, 40};
    for (int k = 0; k < 3; ++k) centre[k] = (lo[k] + hi[k]) / 2, half[k] = (hi[k] - lo[k]) / 2 + 5.7;
    grid *g = make_box_grid(3, centre, half, sp, cnt);
    grid_property *p = new_grid_property(g);
    double *w = select_mos(mol, nullptr, 1, 0);
    double builder[2], mo[2], den[2];
    const int threads[2] = {1, 8};
    quiet();
    gto_setup su;
    for (int ti = 0; ti < 2; ++ti) {
        set_pieces_wanted(threads[ti]);
        builder[ti] = best_of(reps, [&] {
            reset_gto_builder(su);
            prepare_gto_builder(su, mol, g, threads[ti], 1e-6);
        });
        mo[ti] = best_of(reps, [&] { fill_mo(su, p, mol->mos, "5", "moa"); });
        den[ti] = best_of(reps, [&] { fill_density(su, p, mol->mos, w, nullptr, nullptr, "den"); });
        reset_gto_builder(su);
    }
    set_pieces_wanted(0);
    loud();
    std::printf("%9d %8.3f %9.3f %8.3f %9.4f %9.4f %8.3f %8.3f %8.3f %8.3f  load %.1f\n", mol->nbasis, load,
                dens, overlap, builder[0], builder[1], mo[0], mo[1], den[0], den[1], vpbench::load_average());
    std::fflush(stdout);
    std::free(w);
    free_grid_property(p);
    free_grid(g);
    free_moldata(mol);
}

// Whole processes of set-up: the velpoints given, one after another in each
// round (interleaved), at the thread count; wall and user+system seconds.
void whole_setup(const char *job, const std::vector<std::string> &programs, int threads, int rounds,
                 const bench_scratch &scratch)
{
    const std::string out = scratch.fresh("grids");
    std::vector<std::vector<vpbench::process_time>> t(programs.size());
    double load_lo = 1e30, load_hi = -1;
    for (int r = 0; r < rounds; ++r)
        for (size_t p = 0; p < programs.size(); ++p) {
            t[p].push_back(vpbench::run_velpoint(
                {programs[p], job, "-xp", "3", "-yp", "3", "-zp", "3", "-numt", std::to_string(threads),
                 "-path", out, "-force", "-den", "-moa", "5", "-end"},
                out, 2));
            const double l = vpbench::load_average();
            load_lo = std::min(load_lo, l), load_hi = std::max(load_hi, l);
        }
    for (size_t p = 0; p < programs.size(); ++p) {
        std::printf("  %-7s %2d threads, wall:", p + 1 == programs.size() ? "ours" : "before", threads);
        std::vector<double> wall;
        for (const vpbench::process_time &x : t[p]) {
            std::printf(x.ok ? " %.3f" : " failed", x.wall);
            if (x.ok) wall.push_back(x.wall);
        }
        std::printf("; user+sys:");
        for (const vpbench::process_time &x : t[p]) std::printf(x.ok ? " %.3f" : " -", x.cpu);
        std::sort(wall.begin(), wall.end());
        if (!wall.empty())
            std::printf("; wall median %.3f (%.3f-%.3f)", wall[wall.size() / 2], wall.front(), wall.back());
        std::printf("; load %.1f-%.1f\n", load_lo, load_hi);
    }
    if (programs.size() == 2) {
        std::vector<double> ratio, cpu;
        for (int r = 0; r < rounds; ++r)
            if (t[0][r].ok && t[1][r].ok) {
                ratio.push_back(t[0][r].wall / t[1][r].wall);
                cpu.push_back(t[0][r].cpu / t[1][r].cpu);
            }
        std::sort(ratio.begin(), ratio.end());
        std::sort(cpu.begin(), cpu.end());
        if (!ratio.empty())
            std::printf(
                "  pairs: before/ours wall %.1f-%.1fx (median %.1fx), user+sys %.1f-%.1fx (median %.1fx)\n",
                ratio.front(), ratio.back(), ratio[ratio.size() / 2], cpu.front(), cpu.back(),
                cpu[cpu.size() / 2]);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> jobs;
    std::string before;
    int pairs = 5;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--before") && i + 1 < argc)
            before = argv[++i];
        else if (!std::strcmp(argv[i], "--pairs") && i + 1 < argc)
            pairs = std::max(1, std::atoi(argv[++i]));
        else if (argv[i][0] == '-')
            vpbench::refuse_option(argv[i],
                                   "velpoint_setup_bench [--before <velpoint>] [--pairs n] [job...]");
        else
            jobs.push_back(argv[i]);
    }
    bench_scratch scratch("velpoint_setup_bench");
    if (scratch.dir.empty()) {
        std::printf("cannot make a temporary directory\n");
        return 1;
    }
    if (jobs.empty()) {
        std::string gen = bench_helper("logsift_jobs.py");
        if (gen.empty()) return 1;
        for (int atoms : {26, 52, 104, 207}) {
            std::string d = scratch.dir + "/" + std::to_string(atoms);
            if (!generate(gen, d, atoms)) {
                std::printf("cannot generate the job of %d atoms\n", atoms);
                break;
            }
            jobs.push_back(d + "/big/big");
        }
    }
    std::printf("load average %.2f; seconds, best of 3; compute on 40^3 points\n", vpbench::load_average());
    std::printf("%9s %8s %9s %8s %9s %9s %8s %8s %8s %8s\n", "functions", "load", "density", "overlap",
                "builder1", "builder8", "moa 1", "moa 8", "den 1", "den 8");
    for (const std::string &j : jobs) bench_job(j.c_str(), 3);
    const std::string ours = bench_program("velpoint");
    if (access(ours.c_str(), X_OK) != 0) return 0;
    std::vector<std::string> programs;
    if (!before.empty()) programs.push_back(before);
    programs.push_back(ours);
    for (const std::string &j : jobs) {
        std::printf("\nwhole processes, set-up of %s (load average %.1f)\n", j.c_str(),
                    vpbench::load_average());
        for (int t : {1, 8}) whole_setup(j.c_str(), programs, t, pairs, scratch);
    }
    return 0;
}
