// Benchmark (not a test): velpoint's set-up against its computing as the basis
// grows. For each job: loading (files, density matrices, checksums), the
// density matrices alone, the overlap matrix (built only on demand), the
// orbital builder at 1 and 8 threads, and orbital 5 and the density on a 40^3
// grid over the molecule at 1 and 8 threads; best of three, in seconds.
//   velpoint_setup_bench [job...]
// Without jobs it writes the generated benchmark jobs of about 250, 500, 1,000
// and 2,000 functions (tools/logsift_jobs.py --big, found from the program's
// place in the tree: <tree>/build/bin/velpoint_setup_bench) into a temporary
// directory and removes them afterwards.
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/velpoint_bench_util.h"
#include "velpoint/density.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/overlap.h"
#include "velpoint/output.h"
#include "util/alloc.h"

extern char **environ;

using namespace velpoint;
using vpbench::loud;
using vpbench::now;
using vpbench::quiet;

namespace {

// The generator beside the program's tree, or none.
std::string generator_path() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = 0;
  std::string dir(exe);
  for (int up = 0; up < 3; ++up) dir = dir.substr(0, dir.rfind('/'));
  std::string p = dir + "/tools/logsift_jobs.py";
  return access(p.c_str(), R_OK) == 0 ? p : "";
}

// Runs python3 <generator> --big <dir> <atoms> 1; true when it ended well.
bool generate(const std::string &gen, const std::string &dir, int atoms) {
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

template <class F> double best_of(int reps, F f) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    double a = now();
    f();
    double b = now() - a;
    if (b < best) best = b;
  }
  return best;
}

void bench_job(const char *job, int reps) {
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
  for (int ti = 0; ti < 2; ++ti) {
    builder[ti] = best_of(reps, [&] {
      reset_gto_builder();
      prepare_gto_builder(mol, g, threads[ti], 1e-6);
    });
    mo[ti] = best_of(reps, [&] { fill_mo(p, mol->mos, "5", "moa"); });
    den[ti] = best_of(reps, [&] { fill_density(p, mol->mos, w, nullptr, nullptr, "den"); });
    reset_gto_builder();
  }
  loud();
  std::printf("%9d %8.3f %9.3f %8.3f %9.4f %9.4f %8.3f %8.3f %8.3f %8.3f\n", mol->nbasis, load, dens, overlap,
              builder[0], builder[1], mo[0], mo[1], den[0], den[1]);
  std::fflush(stdout);
  std::free(w);
  free_grid_property(p);
  free_grid(g);
  free_moldata(mol);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> jobs;
  for (int i = 1; i < argc; ++i) jobs.push_back(argv[i]);
  std::string tmp;
  if (jobs.empty()) {
    std::string gen = generator_path();
    if (gen.empty()) {
      std::printf("no jobs given and tools/logsift_jobs.py not found beside the program's tree\n");
      return 1;
    }
    char t[] = "/tmp/velpoint_setup_bench_XXXXXX";
    if (!mkdtemp(t)) {
      std::printf("cannot make a temporary directory\n");
      return 1;
    }
    tmp = t;
    for (int atoms : {26, 52, 104, 207}) {
      std::string d = tmp + "/" + std::to_string(atoms);
      if (!generate(gen, d, atoms)) {
        std::printf("cannot generate the job of %d atoms\n", atoms);
        break;
      }
      jobs.push_back(d + "/big/big");
    }
  }
  double la[3] = {0, 0, 0};
  if (getloadavg(la, 3) < 0) la[0] = -1;
  std::printf("load average %.2f; seconds, best of 3; compute on 40^3 points\n", la[0]);
  std::printf("%9s %8s %9s %8s %9s %9s %8s %8s %8s %8s\n", "functions", "load", "density", "overlap",
              "builder1", "builder8", "moa 1", "moa 8", "den 1", "den 8");
  for (const std::string &j : jobs) bench_job(j.c_str(), 3);
  if (!tmp.empty())
    nftw(
        tmp.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  return 0;
}
