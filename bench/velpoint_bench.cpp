// Benchmark (not a test): caffeine (24 atoms, 6-31G*, 230 functions) density
// and one orbital (HOMO, 51) on an 80^3 grid at 1, 2 and all threads, in
// points per second, with and without writing the grid file. The grid is the
// one psi4's cubeprop used for the same job (4 bohr overage), read at full
// precision from psi4's timings file (made by bench/psi4/run.sh), so the
// numbers can be set side by side with its timings: the table also shows
// psi4's points per second for the same task and threads, per cube written
// (its density task writes four: alpha, beta, total, spin), and the ratios.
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

int main(int argc, char **argv) {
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
  std::printf("load %s: %d atoms, %d functions, %.3f s\n", job, mol->natoms, mol->nbasis,
              now() - t0);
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
              grid_run.found ? "psi4's" : "from the cube header", origin[0], origin[1], origin[2],
              step[0], step[1], step[2]);
  double centre[3], half[3], sp[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    half[k] = step[k] * (cnt[k] - 1) / 2;
    centre[k] = origin[k] + half[k];
  }
  grid *g = make_box_grid(3, centre, half, sp, cnt);
  grid_property *p = new_grid_property(g);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  int threads[3] = {1, 2, (int)online};
  double *w = select_mos(mol, nullptr, 1, 0);
  std::printf("%-8s %7s %10s %12s %14s %14s %8s %10s\n", "task", "threads", "seconds",
              "points/s", "with file p/s", "psi4 p/s/cube", "ratio", "with file");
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
        std::snprintf(p->path, sizeof p->path, "/tmp/velpoint_bench_%d.grid", (int)getpid());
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
      const double ref = run.found && run.seconds > 0
                             ? double(run.points[0]) * run.points[1] * run.points[2] * run.cubes / run.seconds
                             : 0.0;
      std::printf("%-8s %7d %10.3f %12.0f %14.0f", task == 0 ? "density" : "orbital",
                  threads[ti], best, g->total / best, g->total / bestw);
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
