// Benchmark (not a test): caffeine (24 atoms, 6-31G*, 230 functions) density
// and one orbital (HOMO, 51) on an 80^3 grid at 1, 2 and all threads, in
// points per second, with and without writing the grid file. The grid is the
// one psi4's cubeprop used for the same job (4 bohr overage), so the numbers
// can be set side by side with its timings: given psi4's timings file (made by
// bench/psi4/caffeine_cubeprop.py), the table also shows psi4's points per
// second for the same task and threads, and the ratios.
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

#include "velpoint/density.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"

using namespace velpoint;

namespace {

int saved_stdout = -1;
void quiet() {
  std::fflush(stdout);
  saved_stdout = dup(1);
  int fd = open("/dev/null", O_WRONLY);
  dup2(fd, 1);
  close(fd);
}
void loud() {
  std::fflush(stdout);
  dup2(saved_stdout, 1);
  close(saved_stdout);
}
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// psi4's points per second for a task ("density", "orbitals") and thread count
// from its timings file; 0 when the file or the run is not there.
double psi4_rate(const std::string &json, const char *task, int threads) {
  const std::string tkey = "\"task\"";
  for (size_t p = json.find(tkey); p != std::string::npos; p = json.find(tkey, p + 1)) {
    size_t end = json.find(tkey, p + 1);
    std::string run = json.substr(p, end == std::string::npos ? std::string::npos : end - p);
    auto value = [&](const char *key) -> std::string {
      size_t k = run.find(std::string("\"") + key + "\"");
      if (k == std::string::npos) return "";
      k = run.find(':', k);
      if (k == std::string::npos) return "";
      ++k;
      while (k < run.size() && (run[k] == ' ' || run[k] == '"')) ++k;
      size_t e = k;
      while (e < run.size() && run[e] != ',' && run[e] != '"' && run[e] != '\n' && run[e] != '}')
        ++e;
      return run.substr(k, e - k);
    };
    if (value("task") == task && std::atoi(value("threads").c_str()) == threads)
      return std::atof(value("points_per_second").c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *job = argc > 1 ? argv[1] : VEL_BENCH_JOB;
  int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  if (reps < 1) reps = 1;
  std::string psi4;
  {
    std::ifstream f(argc > 3 ? argv[3] : "/tmp/psi4-caffeine/timings.json");
    std::stringstream ss;
    ss << f.rdbuf();
    psi4 = ss.str();
  }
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
  // psi4 cubeprop grid for caffeine: origin, steps, 80 points per axis.
  const double origin[3] = {-9.984300, -10.009747, -6.097517};
  const double step[3] = {0.276472, 0.253585, 0.151731};
  const int n = 80;
  double centre[3], half[3], sp[3] = {0, 0, 0};
  int cnt[3] = {n, n, n};
  for (int k = 0; k < 3; ++k) {
    half[k] = step[k] * (n - 1) / 2;
    centre[k] = origin[k] + half[k];
  }
  grid *g = make_box_grid(3, centre, half, sp, cnt);
  grid_property *p = new_grid_property(g);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  int threads[3] = {1, 2, (int)online};
  double *w = select_mos(mol, nullptr, 1, 0);
  std::printf("%-8s %7s %10s %12s %14s %12s %8s %10s\n", "task", "threads", "seconds",
              "points/s", "with file p/s", "psi4 p/s", "ratio", "with file");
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
      double ref = psi4_rate(psi4, task == 0 ? "density" : "orbitals", threads[ti]);
      std::printf("%-8s %7d %10.3f %12.0f %14.0f", task == 0 ? "density" : "orbital",
                  threads[ti], best, g->total / best, g->total / bestw);
      if (ref > 0)
        std::printf(" %12.0f %7.1fx %9.1fx\n", ref, g->total / best / ref, g->total / bestw / ref);
      else
        std::printf(" %12s %8s %10s\n", "-", "-", "-");
    }
  std::free(w);
  free_grid_property(p);
  free_grid(g);
  free_moldata(mol);
  return 0;
}
