// Benchmark of logsift on a large generated job (about 3,000 basis
// functions, 300 atoms, a long optimisation, alpha and beta orbitals),
// next to plain cat of the same files.  The figure that counts, logsift's
// stream written to a file against cat copying that stream to a file, comes
// from paired whole-process runs (logsift, cat, logsift, cat, ...), each
// started after the files written before have reached the disk, with the
// machine's load average before each pair.
//
//   logsift_bench [job.out [pairs]]
//
// Without an argument the job is generated into /tmp/logsift_bench by
// tools/logsift_jobs.py --big (300 atoms, 200 cycles).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "logsift/logsift.h"

using namespace logsift;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long long file_size(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

std::string quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

double loadavg() {
  double l = -1;
  if (FILE *f = fopen("/proc/loadavg", "r")) {
    if (fscanf(f, "%lf", &l) != 1) l = -1;
    fclose(f);
  }
  return l;
}

// Wall seconds of a command; its CPU seconds (user, system) in cpu.
double timed(const std::string &cmd, double cpu[2]) {
  struct rusage r0, r1;
  getrusage(RUSAGE_CHILDREN, &r0);
  double t0 = now();
  if (system(cmd.c_str()) != 0) fprintf(stderr, "command failed: %s\n", cmd.c_str());
  double t = now() - t0;
  getrusage(RUSAGE_CHILDREN, &r1);
  auto sec = [](const timeval &a, const timeval &b) { return (double)(b.tv_sec - a.tv_sec) + 1e-6 * (double)(b.tv_usec - a.tv_usec); };
  cpu[0] = sec(r0.ru_utime, r1.ru_utime);
  cpu[1] = sec(r0.ru_stime, r1.ru_stime);
  return t;
}

double best_of(int n, const std::string &cmd) {
  double best = 1e30;
  for (int i = 0; i < n; ++i) {
    double t0 = now();
    if (system(cmd.c_str()) != 0) fprintf(stderr, "command failed: %s\n", cmd.c_str());
    best = std::min(best, now() - t0);
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  std::string job;
  const int pairs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  printf("load average at the start: %.1f (%ld cores)\n", loadavg(), sysconf(_SC_NPROCESSORS_ONLN));
  if (argc > 1) {
    job = argv[1];
  } else {
    std::string dir = "/tmp/logsift_bench";
    std::string gen = std::string(VEL_SOURCE_DIR) + "/tools/logsift_jobs.py";
    std::string py = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::string cmd = py + " " + quote(gen) + " --big " + quote(dir) + " 300 200 > /dev/null";
    printf("generating the job: %s\n", cmd.c_str());
    if (system(cmd.c_str()) != 0) {
      fprintf(stderr, "could not generate the job\n");
      return 1;
    }
    job = dir + "/big/big.out";
  }
  std::string base = job.substr(0, job.size() - 4);
  long long in_bytes = 0;
  std::string files;
  for (const char *e : {"control", "coord", "basis", "mos", "mob", "out", "log"}) {
    std::string p = base + "." + e;
    if (file_size(p) > 0) {
      in_bytes += file_size(p);
      files += " " + quote(p);
    }
  }
  // in-process, output to /dev/null
  double tin = 1e30;
  long long out_bytes = 0;
  for (int i = 0; i < 3; ++i) {
    FILE *o = fopen("/dev/null", "w");
    FILE *e = fopen("/dev/null", "w");
    const char *av[] = {"logsift", job.c_str()};
    double t0 = now();
    logsift_run(2, av, o, e);
    tin = std::min(tin, now() - t0);
    fclose(o);
    fclose(e);
  }
  std::string stream = "/tmp/logsift_bench_stream.vlm";
  std::string bin = std::string(VEL_BINARY_DIR) + "/bin/logsift";
  double tprog = best_of(3, quote(bin) + " " + quote(job) + " > " + quote(stream) + " 2>/dev/null");
  out_bytes = file_size(stream);
  double tprog_null = best_of(3, quote(bin) + " " + quote(job) + " > /dev/null 2>/dev/null");
  double tcat_in = best_of(3, "cat" + files + " > /dev/null");
  double tcat_out = best_of(3, "cat " + quote(stream) + " > /dev/null");
  double tcat_copy = best_of(3, "cat " + quote(stream) + " > /tmp/logsift_bench_copy.vlm");
  const double MB = 1e6;
  printf("job: %s\ninput files: %.1f MB, stream: %.1f MB\n", job.c_str(), in_bytes / MB, out_bytes / MB);
  printf("%-40s %9s %12s %12s\n", "run", "seconds", "in MB/s", "out MB/s");
  printf("%-40s %9.3f %12.1f %12.1f\n", "logsift in-process > /dev/null", tin, in_bytes / MB / tin,
         out_bytes / MB / tin);
  printf("%-40s %9.3f %12.1f %12.1f\n", "logsift program > /dev/null", tprog_null,
         in_bytes / MB / tprog_null, out_bytes / MB / tprog_null);
  printf("%-40s %9.3f %12.1f %12.1f\n", "logsift program > file", tprog, in_bytes / MB / tprog,
         out_bytes / MB / tprog);
  printf("%-40s %9.3f %12.1f %12s\n", "cat of the job files > /dev/null", tcat_in,
         in_bytes / MB / tcat_in, "-");
  printf("%-40s %9.3f %12s %12.1f\n", "cat of the stream > /dev/null", tcat_out, "-",
         out_bytes / MB / tcat_out);
  printf("%-40s %9.3f %12s %12.1f\n", "cat of the stream > file", tcat_copy, "-",
         out_bytes / MB / tcat_copy);
  // Paired runs: logsift's stream to a file, cat of that stream to a file.
  printf("\npaired runs, stream to a file (%d pairs):\n", pairs);
  double best_ls = 1e30, best_cat = 1e30, rmin = 1e30, rmax = 0;
  const std::string ls_cmd = quote(bin) + " " + quote(job) + " > " + quote(stream) + " 2>/dev/null";
  const std::string cat_cmd = "cat " + quote(stream) + " > /tmp/logsift_bench_copy.vlm";
  for (int p = 0; p < pairs; ++p) {
    double load_now = loadavg();
    // Each run starts with the data of the one before written out, so that
    // neither waits for the other's 378 MB to reach the disk.
    double ca[2], cb[2];
    sync();
    double a = timed(ls_cmd, ca);
    sync();
    double b = timed(cat_cmd, cb);
    best_ls = std::min(best_ls, a);
    best_cat = std::min(best_cat, b);
    rmin = std::min(rmin, a / b);
    rmax = std::max(rmax, a / b);
    printf("  pair %d (load %.1f): logsift %.3f s (CPU %.2f user, %.2f system), cat %.3f s (CPU %.2f user, %.2f "
           "system), ratio %.2f\n",
           p + 1, load_now, a, ca[0], ca[1], b, cb[0], cb[1], a / b);
  }
  printf("best: logsift %.3f s, cat %.3f s: logsift %.2fx the time of cat (pairs %.2f-%.2fx)\n", best_ls, best_cat,
         best_ls / best_cat, rmin, rmax);
  printf("load average at the end: %.1f\n", loadavg());
  remove("/tmp/logsift_bench_copy.vlm");
  return 0;
}
