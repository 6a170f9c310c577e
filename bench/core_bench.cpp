// Benchmark (not a test): read a results stream of 1,000, 10,000 and 30,000
// atoms and find bonds and force-field types, next to Open Babel converting
// the same molecule (obabel -ixyz -omol2). Each size runs in a child process,
// so the peak memory (maximum resident set) belongs to that size alone.
//
//   core_bench [sizes...]        default: 1000 10000 30000
//   core_bench --build [sizes...] read a build file (chain of carbons with its
//                                 bonds) of each size, default 10000 200000
#include "velmol/core/build_files.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/typing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace velmol;

namespace {

// One atom of a template molecule or of the generated set. sym points at a string literal, so
// copies share it and nothing needs freeing.
struct A {
    const char *sym;
    double x, y, z;
};

// Benzene and ethanol (Angstrom), placed alternately on a cubic lattice.
const A benzene[] = {{"C", 1.395, 0, 0},  {"C", 0.6975, 1.2081, 0},   {"C", -0.6975, 1.2081, 0},
                     {"C", -1.395, 0, 0}, {"C", -0.6975, -1.2081, 0}, {"C", 0.6975, -1.2081, 0},
                     {"H", 2.485, 0, 0},  {"H", 1.2425, 2.1521, 0},   {"H", -1.2425, 2.1521, 0},
                     {"H", -2.485, 0, 0}, {"H", -1.2425, -2.1521, 0}, {"H", 1.2425, -2.1521, 0}};
const A ethanol[] = {{"C", -1.23, -0.25, 0},  {"C", 0.08, 0.52, 0},      {"O", 1.17, -0.39, 0},
                     {"H", -2.08, 0.43, 0},   {"H", -1.29, -0.89, 0.88}, {"H", -1.29, -0.89, -0.88},
                     {"H", 0.13, 1.16, 0.88}, {"H", 0.13, 1.16, -0.88},  {"H", 2.0, 0.12, 0}};

// Writes the same n atoms to both files, in the same order and with the same decimals, so the two
// programs work on identical input. Filling stops at exactly n atoms, which can cut the last
// molecule short: for n = 1000, 47 benzene-ethanol pairs give 987 atoms, one more benzene makes
// 999, and a single ethanol carbon completes the count.
void make_files(int n, const std::string &vlm, const std::string &xyz)
{
    std::vector<A> atoms;
    // Smallest cube with room for n atoms at 10 per cell, just under the real average of 10.5 (12
    // and 9 alternating), so whole molecules fit. For n = 1000, side 4 holds 640 and is too small;
    // side 5 holds 1250.
    int side = 1;
    while (side * side * side * 10 < n) ++side;
    for (int k = 0; (int)atoms.size() < n; ++k) {
        // Cells fill along x, then y, then z. With side 5, molecule 95 lands in cell (0, 4, 3).
        int ix = k % side, iy = (k / side) % side, iz = k / (side * side);
        const A *mol = (k % 2) ? ethanol : benzene;
        int cnt = (k % 2) ? 9 : 12;
        for (int a = 0; a < cnt && (int)atoms.size() < n; ++a)
            atoms.push_back({mol[a].sym, mol[a].x + 6.5 * ix, mol[a].y + 6.5 * iy, mol[a].z + 6.5 * iz});
    }
    FILE *f = fopen(vlm.c_str(), "w");
    FILE *g = fopen(xyz.c_str(), "w");
    fprintf(f, "$coord 1.0\n");
    // An XYZ file starts with its atom count and a free comment line; the count must match the
    // atom lines that follow.
    fprintf(g, "%d\nbench\n", n);
    for (auto &a : atoms) {
        fprintf(f, "%14.8f %14.8f %14.8f %s\n", a.x, a.y, a.z, a.sym);
        fprintf(g, "%s %14.8f %14.8f %14.8f\n", a.sym, a.x, a.y, a.z);
    }
    fprintf(f, "$end\n");
    fclose(f);
    fclose(g);
}

// Seconds on a clock that never steps back. The zero point is arbitrary, so only differences mean
// anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Child: read the stream (the reader finds bonds and types), then time each
// detection on its own.
void run_ours(const std::string &vlm)
{
    double t0 = now();
    // release() takes the model out of its smart pointer, so this function must free it with
    // destroy_model.
    model *m = get_input(vlm.c_str(), {}).release();
    double t_read = now() - t0;
    if (!m) {
        printf("read failed\n");
        // The non-zero status is what makes child_stats return false, and the parent then marks
        // the row as failed.
        exit(1);
    }
    double t[6];
    const char *what[6] = {"Sybyl bonds",   "UFF bonds",   "distance orders",
                           "pairwise test", "Sybyl types", "UFF types"};
    // Runs parallel to the first four labels in what; the bond count reported comes from the
    // second entry, mode 1.
    int modes[4] = {0, 1, -1, 2};
    int nb = 0;
    for (int k = 0; k < 4; ++k) {
        double s = now();
        int r = autodetect_bonds(m, modes[k]);
        t[k] = now() - s;
        if (k == 1) nb = r;
    }
    // The loop above ended with mode 2. Mode 1 is run again, untimed, so both type detections
    // start from its result.
    autodetect_bonds(m, 1);
    for (int k = 0; k < 2; ++k) {
        double s = now();
        autodetect_ff_symbols(m, k);
        t[4 + k] = now() - s;
    }
    printf("  read+detect %.4f s (%d atoms, %d bonds)\n", t_read, m->nr_atoms, nb);
    for (int k = 0; k < 6; ++k) printf("    %-16s %.4f s\n", what[k], t[k]);
    destroy_model(m);
}

// Reaps exactly this child and reads its own resource usage; Linux gives ru_maxrss in kilobytes.
// True only for a normal exit with status 0. A child killed by a signal still fills sec and kb,
// but if wait4 fails they stay untouched, so callers set them to 0 first.
bool child_stats(pid_t pid, double *sec, long *kb)
{
    int status;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid) return false;
    *sec = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
    *kb = ru.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A build file of n carbons in a zigzag chain, every neighbour bonded.
void make_build_file(int n, const std::string &vlb)
{
    FILE *f = fopen(vlb.c_str(), "w");
    fprintf(f, "$coord 1.0\n");
    for (int i = 0; i < n; ++i)
        fprintf(f, "%16.10f%16.10f%16.10f    C  C.3 C_3\n", 1.25 * i, (i % 2) * 0.8, 0.0);
    fprintf(f, "$end\n$connectivity\n");
    // Atom numbers in the file start at 1, and n atoms give n - 1 lines, the bond count the
    // reading child checks.
    for (int i = 1; i < n; ++i) fprintf(f, "%d %d 2\n", i, i + 1);
    fprintf(f, "$end\n");
    fclose(f);
}

int build_files_bench(const std::vector<int> &sizes_in)
{
    std::vector<int> sizes = sizes_in;
    if (sizes.empty()) sizes = {10000, 200000};
    // Must be a writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/core_bench_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    printf("%8s %12s %10s\n", "atoms", "read s", "peak MB");
    for (int n : sizes) {
        std::string vlb = std::string(dir) + "/mol.vlb";
        make_build_file(n, vlb);
        fflush(stdout);
        double t0 = now();
        pid_t p = fork();
        if (p == 0) {
            bmodel *b = read_build_file(vlb.c_str()).release();
            bool ok = b && b->nr_atoms == n && b->nr_bonds == n - 1;
            if (b) destroy_bmodel(b);
            _exit(ok ? 0 : 1);
        }
        double sec = 0;
        long kb = 0;
        bool ok = child_stats(p, &sec, &kb);
        printf("%8d %12.3f %10.1f%s\n", n, now() - t0, kb / 1024.0, ok ? "" : "  (read failed)");
        unlink(vlb.c_str());
    }
    // rmdir removes only an empty directory, hence the unlink after each size.
    rmdir(dir);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes;
    if (argc > 1 && strcmp(argv[1], "--build") == 0) {
        for (int i = 2; i < argc; ++i) sizes.push_back(atoi(argv[i]));
        return build_files_bench(sizes);
    }
    for (int i = 1; i < argc; ++i) sizes.push_back(atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 10000, 30000};
    char dir[] = "/tmp/core_bench_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    printf("%8s %12s %10s %12s %10s %8s\n", "atoms", "velmol s", "velmol MB", "obabel s", "obabel MB",
           "ratio");
    for (int n : sizes) {
        std::string vlm = std::string(dir) + "/mol.vlm", xyz = std::string(dir) + "/mol.xyz";
        make_files(n, vlm, xyz);
        // Text still buffered here would be copied into the child by fork and printed twice, since
        // the child flushes stdout itself.
        fflush(stdout);
        double t0 = now();
        pid_t p = fork();
        if (p == 0) {
            run_ours(vlm);
            fflush(stdout);
            // _exit does not flush stdio, which is why the flush comes first.
            _exit(0);
        }
        double sec = 0, wall;
        long kb = 0;
        bool ok = child_stats(p, &sec, &kb);
        // Covers the child's whole life: fork, the read, each separately timed detection and the
        // teardown.
        wall = now() - t0;
        double ob_wall = -1;
        long ob_kb = 0;
        double ob_sec = 0;
        t0 = now();
        pid_t q = fork();
        if (q == 0) {
            // Flag 1 is O_WRONLY. The converted molecule goes to standard output, so this discards
            // it along with any messages.
            int null = open("/dev/null", 1);
            dup2(null, 1);
            dup2(null, 2);
            execlp("obabel", "obabel", "-ixyz", xyz.c_str(), "-omol2", (char *)nullptr);
            // Reached only if execlp could not start obabel; the row then shows -1.0 seconds and
            // ratio 0.
            _exit(127);
        }
        bool ob_ok = child_stats(q, &ob_sec, &ob_kb);
        ob_wall = now() - t0;
        // The ratio is obabel's time over velmol's: 3.0 s against 1.5 s prints 2.00, so above 1
        // means velmol took less time.
        printf("%8d %12.3f %10.1f %12.3f %10.1f %8.2f%s\n", n, wall, kb / 1024.0, ob_ok ? ob_wall : -1.0,
               ob_kb / 1024.0, ob_ok ? ob_wall / wall : 0.0, ok ? "" : "  (velmol child failed)");
        unlink(vlm.c_str());
        unlink(xyz.c_str());
    }
    rmdir(dir);
    return 0;
}
