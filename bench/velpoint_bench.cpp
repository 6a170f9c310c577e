// Benchmark (not a test): velpoint's density and one orbital (HOMO, 51) of
// caffeine (24 atoms, 6-31G*, 230 functions) on an 80^3 grid, the grid psi4's
// cubeprop used for the same job (4 bohr overage), read at full precision from
// psi4's timings file when there is one. Every figure is a median with its
// range over interleaved pairs (the two sides of a pair run one after the
// other, then the next pair), with the load average over its runs beside it.
//   velpoint_bench [--pairs n] [--psi4] [--big] [--before <velpoint>] [--floor] [job [psi4 timings.json]]
// Sections:
// - --floor (alone): the density against its floor, in this process at 1
//   thread: the floating-point work of the tile kernel over the functions the
//   tile screen keeps (2 na^2 per point, na those a tile keeps: the product
//   with the density matrix; and what the kernel does with the orbitals,
//   2 na n + 3 n, n the occupied ones), the processor's multiply-add peak (a
//   loop of independent multiply-adds in registers at the kernel's vector
//   width) and the density's time over the floor's (work / peak);
// - whole velpoint processes (the program beside this one: start, load, grid,
//   computing and the grid file, as a user waits for them), 1 thread against
//   all processors in pairs;
// - --big: the same for the generated job of 1,933 functions (logsift_jobs.py
//   --big, 200 atoms, from bench-helpers/) on its default box at 80^3;
// - --psi4: psi4 (bench-helpers/psi4_cubeprop.py, one process per run with
//   OpenMP and OpenBLAS started at its thread count) and velpoint in pairs at
//   1 thread and at all processors (those of the affinity mask, so taskset
//   sets them), each side writing the same grids: psi4's
//   density task computes the alpha and beta densities and writes four cubes
//   (alpha, beta, total, spin), so velpoint writes the same four (-dena -denb
//   -den -spin); psi4's time is its cubeprop task after its SCF, ours the
//   whole process. Then the potential on psi4's esp grid (60^3): psi4's esp
//   task at 1, 2 and 4 threads and velpoint writing its two grids (-den -ep)
//   at 1 thread and all, in rounds, ours against psi4 at its best count.
//   Without --psi4, psi4's figures of a timings file are shown beside ours unpaired;
// - --before: another velpoint and ours in pairs (before, ours) at 1 thread,
//   whole processes, wall and processor seconds: the work each does;
// - the computing alone in this process, 1 thread against all in pairs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_paths.h"
#include "bench/processors.h"
#include "bench/psi4_timings.h"
#include "bench/velpoint_bench_util.h"
#include "velpoint/density.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"
#include "velpoint/tile_density.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

using namespace velpoint;

using vpbench::loud;
using vpbench::now;
using vpbench::quiet;

namespace {

// Figures of one side of a set of pairs and the load average at each run.
struct series {
    std::vector<double> v, load;
    void add(double x)
    {
        v.push_back(x);
        load.push_back(vpbench::load_average());
    }
    double median() const
    {
        if (v.empty()) return 0;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    double lo() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double hi() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
    std::string text(const char *fmt = "%.3f") const
    {
        char a[32], b[32], c[32], out[160];
        std::snprintf(a, sizeof a, fmt, median());
        std::snprintf(b, sizeof b, fmt, lo());
        std::snprintf(c, sizeof c, fmt, hi());
        std::snprintf(out, sizeof out, "%s (%s-%s)", a, b, c);
        return out;
    }
};

// The ratios of two sides pair by pair.
series ratios(const series &num, const series &den)
{
    series r;
    for (size_t i = 0; i < num.v.size() && i < den.v.size(); ++i)
        if (den.v[i] > 0) {
            r.v.push_back(num.v[i] / den.v[i]);
            r.load.push_back(std::max(num.load[i], den.load[i]));
        }
    return r;
}

std::string load_text(const series &a, const series &b)
{
    double lo = 1e30, hi = -1;
    for (const series *s : {&a, &b})
        for (double l : s->load) lo = std::min(lo, l), hi = std::max(hi, l);
    char out[64];
    if (hi < 0) return "load -";
    std::snprintf(out, sizeof out, "load %.1f-%.1f", lo, hi);
    return out;
}

struct grid_args {
    std::vector<std::string> words;  // the grid options, empty for the job's default box
};

// The options of a box grid: origin, steps and points per axis.
grid_args box_args(const double origin[3], const double step[3], const int cnt[3])
{
    grid_args g;
    const char *names[9] = {"-xs", "-ys", "-zs", "-xl", "-yl", "-zl", "-xp", "-yp", "-zp"};
    char num[40];
    for (int k = 0; k < 9; ++k) {
        if (k < 3)
            std::snprintf(num, sizeof num, "%.17g", origin[k]);
        else if (k < 6)
            std::snprintf(num, sizeof num, "%.17g", step[k - 3] * (cnt[k - 3] - 1));
        else
            std::snprintf(num, sizeof num, "%d", cnt[k - 6]);
        g.words.push_back(names[k]);
        g.words.push_back(num);
    }
    return g;
}

std::vector<std::string> velpoint_args(const std::string &velpoint, const std::string &job,
                                       const grid_args &g, int threads, const std::string &out,
                                       const std::vector<std::string> &commands)
{
    std::vector<std::string> a = {velpoint, job};
    a.insert(a.end(), g.words.begin(), g.words.end());
    a.insert(a.end(), {"-numt", std::to_string(threads), "-path", out, "-force"});
    a.insert(a.end(), commands.begin(), commands.end());
    a.push_back("-end");
    return a;
}

// The grid files a list of commands writes: one a command word.
int grid_files(const std::vector<std::string> &commands)
{
    int n = 0;
    for (const std::string &c : commands) n += c[0] == '-';
    return n;
}

// Pairs of whole velpoint processes, 1 thread and n threads.
void scaling_pairs(const char *title, const std::string &job, const grid_args &g,
                   const std::vector<std::string> &commands, int n, int pairs, const bench_scratch &scratch)
{
    const std::string velpoint = bench_program("velpoint");
    const std::string out = scratch.fresh("grids");
    series one, many, cpu1, cpun;
    for (int p = 0; p < pairs; ++p) {
        const int grids = grid_files(commands);
        vpbench::process_time a =
            vpbench::run_velpoint(velpoint_args(velpoint, job, g, 1, out, commands), out, grids);
        vpbench::process_time b =
            vpbench::run_velpoint(velpoint_args(velpoint, job, g, n, out, commands), out, grids);
        if (a.ok && b.ok) one.add(a.wall), cpu1.add(a.cpu), many.add(b.wall), cpun.add(b.cpu);
        if (!a.ok || !b.ok) {
            std::printf("%-34s failed\n", title);
            return;
        }
    }
    const series r = ratios(one, many);
    std::printf("%-34s 1 thread %s s (cpu %s) | %d threads %s s (cpu %s) | %s x | %s\n", title,
                one.text().c_str(), cpu1.text().c_str(), n, many.text().c_str(), cpun.text().c_str(),
                r.text("%.2f").c_str(), load_text(one, many).c_str());
}

// A velpoint started with no job (it prints its usage line and ends): what
// every process costs before and around its job, loading the program and
// its libraries; with another velpoint, the two in turn.
void startup_runs(const std::string &before, int runs)
{
    const std::string velpoint = bench_program("velpoint");
    series ours, theirs;
    for (int r = 0; r < runs; ++r) {
        if (!before.empty()) {
            vpbench::process_time a = vpbench::run_process({before});
            if (a.ok) theirs.add(a.wall * 1e3);
        }
        vpbench::process_time b = vpbench::run_process({velpoint});
        if (b.ok) ours.add(b.wall * 1e3);
    }
    if (ours.v.empty()) {
        std::printf("%-34s failed\n", "start-up (no job)");
        return;
    }
    std::printf("%-34s ours %s ms", "start-up (no job), whole process", ours.text("%.1f").c_str());
    if (!theirs.v.empty()) {
        series saved;  // pair by pair
        for (size_t i = 0; i < theirs.v.size() && i < ours.v.size(); ++i)
            saved.v.push_back(theirs.v[i] - ours.v[i]);
        std::printf(" | before %s ms | before - ours %s ms", theirs.text("%.1f").c_str(),
                    saved.text("%.1f").c_str());
    }
    std::printf(" | %d runs | %s\n", (int)ours.v.size(), load_text(ours, theirs).c_str());
}

// Pairs of whole processes at 1 thread, another velpoint and ours.
void before_pairs(const char *title, const std::string &before, const std::string &job, const grid_args &g,
                  const std::vector<std::string> &commands, int pairs, const bench_scratch &scratch)
{
    const std::string velpoint = bench_program("velpoint");
    const std::string out = scratch.fresh("grids");
    series wb, wo, cb, co;
    for (int p = 0; p < pairs; ++p) {
        const int grids = grid_files(commands);
        vpbench::process_time a =
            vpbench::run_velpoint(velpoint_args(before, job, g, 1, out, commands), out, grids);
        vpbench::process_time b =
            vpbench::run_velpoint(velpoint_args(velpoint, job, g, 1, out, commands), out, grids);
        if (!a.ok || !b.ok) {
            std::printf("%-34s failed\n", title);
            return;
        }
        wb.add(a.wall), cb.add(a.cpu), wo.add(b.wall), co.add(b.cpu);
    }
    std::printf("%-34s before %s s (cpu %s) | ours %s s (cpu %s) | cpu before/ours %s x, wall %s x | %s\n",
                title, wb.text().c_str(), cb.text().c_str(), wo.text().c_str(), co.text().c_str(),
                ratios(cb, co).text("%.2f").c_str(), ratios(wb, wo).text("%.2f").c_str(),
                load_text(wb, wo).c_str());
}

// Runs psi4 on the caffeine job at a thread count in dir (its timings.json
// there gains the run); true when it ended well.
bool run_psi4(const std::string &dir, int threads, const char *tasks)
{
    const std::string script = bench_helper("psi4_cubeprop.py"), recipe = bench_helper("psi4_recipe.json");
    if (script.empty() || recipe.empty()) return false;
    const std::string t = std::to_string(threads);
    std::vector<std::string> env_s = {"CAFFEINE_RECIPE=" + recipe,
                                      "PSI4_THREADS=" + t,
                                      "OMP_NUM_THREADS=" + t,
                                      "OPENBLAS_NUM_THREADS=" + t,
                                      "MKL_NUM_THREADS=" + t,
                                      std::string("TASKS=") + tasks,
                                      "SCF_TYPE=df"};
    for (char **e = environ; *e; ++e) {
        const std::string v = *e;
        bool ours = false;
        for (const char *k : {"CAFFEINE_RECIPE=", "PSI4_THREADS=", "OMP_NUM_THREADS=",
                              "OPENBLAS_NUM_THREADS=", "MKL_NUM_THREADS=", "TASKS=", "SCF_TYPE="})
            ours = ours || v.compare(0, std::strlen(k), k) == 0;
        if (!ours) env_s.push_back(v);
    }
    std::vector<char *> envp;
    for (std::string &s : env_s) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    const std::string outfile = dir + "/out-" + t + ".txt";
    std::vector<std::string> args = {"psi4", "-n", t, script, outfile};
    std::vector<char *> argv;
    for (std::string &s : args) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid;
    int rc = posix_spawnp(&pid, "psi4", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return false;
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// psi4 and velpoint in pairs at a thread count, both writing the same grids.
struct psi4_pairs {
    series psi4_s, ours;
    int cubes = 0;
};

psi4_pairs pairs_with_psi4(const std::string &job, const grid_args &g, const char *task, int threads,
                           int pairs, const std::string &psi4_dir, const bench_scratch &scratch)
{
    psi4_pairs r;
    const std::string velpoint = bench_program("velpoint");
    const std::string out = scratch.fresh("grids");
    const bool density = std::strcmp(task, "density") == 0;
    const std::vector<std::string> cmds = density
                                              ? std::vector<std::string>{"-dena", "-denb", "-den", "-spin"}
                                              : std::vector<std::string>{"-moa", "51"};
    for (int p = 0; p < pairs; ++p) {
        if (!run_psi4(psi4_dir, threads, task)) {
            std::printf("psi4 %s at %d threads failed\n", task, threads);
            return psi4_pairs();
        }
        const psi4_run run = psi4_find(psi4_read_file((psi4_dir + "/timings.json").c_str()), task, threads);
        if (!run.found) return psi4_pairs();
        r.psi4_s.add(run.seconds);
        r.cubes = run.cubes;
        vpbench::process_time t =
            vpbench::run_velpoint(velpoint_args(velpoint, job, g, threads, out, cmds), out, grid_files(cmds));
        if (!t.ok) {
            std::printf("velpoint %s at %d threads failed\n", task, threads);
            return psi4_pairs();
        }
        r.ours.add(t.wall);
    }
    return r;
}

// The potential on psi4's esp grid (60^3): each round runs psi4's esp task at
// 1, 2 and 4 threads, then velpoint writing the same two grids (-den -ep) at
// 1 thread and at n; psi4's best count is the one of the lowest median, and
// ours are set beside it pair by pair.
void esp_pairs(const std::string &job, int n, int pairs, const std::string &psi4_dir,
               const bench_scratch &scratch)
{
    const int counts[3] = {1, 2, 4};
    series psi[3], one, many;
    const std::string velpoint = bench_program("velpoint");
    const std::string out = scratch.fresh("esp");
    const std::vector<std::string> cmds = {"-den", "-ep"};
    grid_args g;
    int cubes = 0;
    for (int p = 0; p < pairs; ++p) {
        for (int c = 0; c < 3; ++c) {
            if (!run_psi4(psi4_dir, counts[c], "esp")) {
                std::printf("psi4 esp at %d threads failed\n", counts[c]);
                return;
            }
            const psi4_run run =
                psi4_find(psi4_read_file((psi4_dir + "/timings.json").c_str()), "esp", counts[c]);
            if (!run.found) {
                std::printf("psi4 esp at %d threads wrote no timings\n", counts[c]);
                return;
            }
            psi[c].add(run.seconds);
            cubes = run.cubes;
            if (g.words.empty()) g = box_args(run.origin, run.spacing, run.points);
        }
        for (int t : {1, n}) {
            vpbench::process_time r =
                vpbench::run_velpoint(velpoint_args(velpoint, job, g, t, out, cmds), out, grid_files(cmds));
            if (!r.ok) {
                std::printf("velpoint -den -ep at %d threads failed\n", t);
                return;
            }
            (t == 1 ? one : many).add(r.wall);
        }
    }
    int best = 0;
    for (int c = 1; c < 3; ++c)
        if (psi[c].median() < psi[best].median()) best = c;
    for (int c = 0; c < 3; ++c)
        std::printf("potential 60^3 psi4 esp at %d threads %s s (%d cubes) | %s\n", counts[c],
                    psi[c].text().c_str(), cubes, load_text(psi[c], psi[c]).c_str());
    for (int t : {1, n}) {
        const series &ours = t == 1 ? one : many;
        std::printf(
            "potential 60^3 ours at %2d threads %s s | against psi4 at its best (%d threads) %s x | %s\n", t,
            ours.text().c_str(), counts[best], ratios(psi[best], ours).text("%.2f").c_str(),
            load_text(psi[best], ours).c_str());
    }
}

// Multiply-adds in registers (the chains unrolled, so that they stay there):
// 24 chains, more than the two units' latency needs to keep both busy; n
// rounds. Each gives a sum of its chains so that none is dropped.
#define VEL_FMA_CHAINS(V, SET1, FMA, LANES)                                                 \
    V acc[24];                                                                              \
    const V mv = SET1(m), cv = SET1(c);                                                     \
    for (int i = 0; i < 24; ++i) acc[i] = SET1(m * i);                                      \
    for (long r = 0; r < n; ++r) {                                                          \
        _Pragma("GCC unroll 24") for (int i = 0; i < 24; ++i) acc[i] = FMA(acc[i], mv, cv); \
    }                                                                                       \
    double out[LANES], s = 0;                                                               \
    for (int i = 0; i < 24; ++i) {                                                          \
        std::memcpy(out, &acc[i], sizeof out);                                              \
        for (int k = 0; k < (LANES); ++k) s += out[k];                                      \
    }                                                                                       \
    return s

typedef double fv2 __attribute__((vector_size(16)));
inline fv2 set1_2(double x)
{
    return fv2{x, x};
}
// SSE2 has no multiply-add: a product and a sum.
inline fv2 muladd_2(fv2 a, fv2 b, fv2 d)
{
    return a * b + d;
}

double fma_sse2(long n, double m, double c)
{
    VEL_FMA_CHAINS(fv2, set1_2, muladd_2, 2);
}
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2,fma"))) double fma_avx2(long n, double m, double c)
{
    VEL_FMA_CHAINS(__m256d, _mm256_set1_pd, _mm256_fmadd_pd, 4);
}
__attribute__((target("avx512f"))) double fma_avx512(long n, double m, double c)
{
    VEL_FMA_CHAINS(__m512d, _mm512_set1_pd, _mm512_fmadd_pd, 8);
}
#endif
#undef VEL_FMA_CHAINS

// The multiply-add peak in GFLOP/s at the width the density kernel runs:
// the best of a few runs of some 50 ms.
double fma_peak(int *width)
{
    typedef double (*fn)(long, double, double);
    const int l = vector_level();
    const fn f = VEL_WIDEST_KERNEL(l, fma_sse2, fma_avx2, fma_avx512);
    *width = f == fma_sse2 ? 128 : l == 2 ? 512 : 256;
    const double lanes = *width / 64.0;
    // Two operations a multiply-add (SSE2: a multiply and an add, each one).
    const long n = 2000000;
    double best = 0, sink = 0;
    for (int run = 0; run < 7; ++run) {
        const double a = now();
        sink += f(n, 0.9999999, 1e-7);
        const double t = now() - a;
        best = std::max(best, 24.0 * lanes * 2 * (double)n / t / 1e9);
    }
    if (sink == 12345.678) std::printf(" ");
    return best;
}

// The density against its floor at 1 thread in this process (--floor).
void floor_section(moldata *mol, grid *gr, grid_property *p, const double *w, int pairs)
{
    int width = 0;
    const double peak = fma_peak(&width);
    series t;
    density_kernel_work k{};
    gto_setup su;
    for (int r = 0; r < pairs; ++r) {
        quiet();
        set_pieces_wanted(1);
        bool ok = prepare_gto_builder(su, mol, gr, 1, 1e-6) != 0;
        k = density_kernel_work{};
        const double a = now();
        if (ok) fill_density(su, p, mol->mos, w, nullptr, nullptr, "den", &k);
        const double b = now();
        ok = ok && !vp_failed() && !calc_aborted;
        reset_gto_builder(su);
        loud();
        if (!ok) {
            std::printf("density failed\n");
            return;
        }
        t.add(b - a);
    }
    const double pts = k.points;
    const double dm = 2.0 * (double)k.functions_sq * pts;
    const double mo = (2.0 * (double)k.function_orbitals + 3.0 * (double)k.orbitals) * pts;
    const double orbitals = k.tiles ? (double)k.orbitals / (double)k.tiles : 0;
    std::printf("tiles %lld of %d points, functions kept per tile %.1f (of %d), orbitals %.0f\n", k.tiles,
                k.points, k.tiles ? (double)k.functions / (double)k.tiles : 0.0, mol->nbasis, orbitals);
    std::printf("multiply-add peak %.1f GFLOP/s (%d-bit vectors, the best of 7 runs)\n", peak, width);
    series ms;
    for (double v : t.v) ms.v.push_back(v * 1e3);
    std::printf("density 1 thread %s ms | %s\n", ms.text("%.1f").c_str(), load_text(t, t).c_str());
    for (int f = 0; f < 2; ++f) {
        const double flops = f == 0 ? dm : mo;
        const double floor_ms = flops / (peak * 1e9) * 1e3;
        std::printf("floor %-42s %.3f GFLOP, %.1f ms | density / floor %.2f x (range %.2f-%.2f)\n",
                    f == 0 ? "(density matrix: 2 na^2 a point)" : "(the kernel, orbitals: 2 na n + 3 n)",
                    flops / 1e9, floor_ms, t.median() * 1e3 / floor_ms, t.lo() * 1e3 / floor_ms,
                    t.hi() * 1e3 / floor_ms);
    }
}

// The job loaded in this process with the grid's box, a property on it and
// the density's weights, for the computing alone; all gone with the object.
struct in_process {
    moldata *mol = nullptr;
    grid *gr = nullptr;
    grid_property *p = nullptr;
    double *w = nullptr;
    in_process(const std::string &job, const double *centre, const double *half, const double *sp,
               const int *cnt)
    {
        quiet();
        mol = load_moldata(job.c_str());
        loud();
        if (!mol) {
            std::printf("cannot load %s\n", job.c_str());
            return;
        }
        gr = make_box_grid(3, centre, half, sp, cnt);
        p = new_grid_property(gr);
        w = select_mos(mol, nullptr, 1, 0);
    }
    ~in_process()
    {
        std::free(w);
        if (p) free_grid_property(p);
        if (gr) free_grid(gr);
        if (mol) free_moldata(mol);
    }
    in_process(const in_process &) = delete;
    in_process &operator=(const in_process &) = delete;
};

}  // namespace

const char *const kUsage =
    "velpoint_bench [--pairs n] [--psi4] [--big] [--before <velpoint>] [--floor] [job [psi4 timings.json]]";

// The generated job of 1,933 functions at 1 and N threads: its name, or ""
// when it cannot be made.
static std::string big_job_pairs(int N, int pairs, bench_scratch &scratch)
{
    const std::string gen = bench_helper("logsift_jobs.py");
    const std::string dir = scratch.fresh("big");
    const char *gargv[] = {"python3", gen.c_str(), "--big", dir.c_str(), "200", "1", nullptr};
    pid_t pid;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    int st = 0;
    bool ok = !gen.empty() &&
              posix_spawnp(&pid, "python3", &fa, nullptr, const_cast<char **>(gargv), environ) == 0 &&
              waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (!ok) {
        std::printf("cannot generate the job of 200 atoms\n");
        return "";
    }
    grid_args box;
    box.words = {"-xp", "80", "-yp", "80", "-zp", "80"};
    const std::string big_job = dir + "/big/big";
    scaling_pairs("1,933 functions density 80^3", big_job, box, {"-den"}, N, pairs, scratch);
    scaling_pairs("1,933 functions set-up (3^3)", dir + "/big/big", {{"-xp", "3", "-yp", "3", "-zp", "3"}},
                  {"-den"}, N, pairs, scratch);
    std::printf(
        "(the goal for the 1,933-function density: 1 thread / %d threads >= 5 x on %d free "
        "processors; the load beside it says how free they were)\n",
        N, N);
    return big_job;
}

// psi4's cubeprop tasks and velpoint in pairs, then the potential in rounds.
static void psi4_pairs_section(const std::string &job, const grid_args &g, int N, int pairs,
                               const std::string &psi4_dir, bench_scratch &scratch)
{
    std::printf(
        "\npsi4 and velpoint in pairs (psi4 first), the same grids written: psi4's cubeprop task "
        "after its SCF, our whole process; seconds, median (range)\n");
    for (const char *task : {"density", "orbitals"}) {
        series best;
        int best_t = 0;
        std::vector<std::pair<int, series>> ours_at;
        for (int t : {1, N}) {
            psi4_pairs r = pairs_with_psi4(job, g, task, t, pairs, psi4_dir, scratch);
            if (r.ours.v.empty()) continue;
            const series ratio = ratios(r.psi4_s, r.ours);
            std::printf("%-9s %2d threads: psi4 %s s (%d cubes) | ours %s s | psi4/ours %s x | %s\n", task, t,
                        r.psi4_s.text().c_str(), r.cubes, r.ours.text().c_str(), ratio.text("%.2f").c_str(),
                        load_text(r.psi4_s, r.ours).c_str());
            if (best.v.empty() || r.psi4_s.median() < best.median()) best = r.psi4_s, best_t = t;
            ours_at.push_back({t, r.ours});
        }
        if (!best.v.empty())
            for (auto &o : ours_at)
                std::printf(
                    "%-9s ours at %2d threads against psi4 at its best (%d threads, median %.3f s): "
                    "%.2f x\n",
                    task, o.first, best_t, best.median(), best.median() / o.second.median());
    }
    std::printf(
        "\nthe potential: psi4's esp task at 1, 2 and 4 threads and velpoint (-den -ep, the same two "
        "grids) at 1 and %d threads in rounds; seconds, median (range)\n",
        N);
    esp_pairs(job, N, pairs, psi4_dir, scratch);
}

// The computing alone, in this process: the density and the HOMO at 1 and
// N threads in pairs.
static void in_process_pairs(const in_process &job_here, int N, int pairs)
{
    moldata *mol = job_here.mol;
    grid *gr = job_here.gr;
    grid_property *p = job_here.p;
    double *w = job_here.w;
    std::printf(
        "\ncomputing only, in this process, 1 thread and %d threads in pairs: M points/s, median (range)\n",
        N);
    for (int task = 0; task < 2; ++task) {
        series one, many;
        bool ok = true;
        for (int r = 0; r < pairs && ok; ++r)
            for (int t : {1, N}) {
                quiet();
                // The helpers of a pass (its coefficients, the builder's tables) keep to its workers' count.
                set_pieces_wanted(t);
                gto_setup su;
                ok = prepare_gto_builder(su, mol, gr, t, 1e-6) != 0;
                double a = now();
                if (ok && task == 0)
                    fill_density(su, p, mol->mos, w, nullptr, nullptr, "den");
                else if (ok)
                    ok = fill_mo(su, p, mol->mos, "51", "moa") != 0;
                double b = now();
                ok = ok && !vp_failed() && !calc_aborted;
                reset_gto_builder(su);
                loud();
                if (!ok) break;
                (t == 1 ? one : many).add(gr->total / (b - a) / 1e6);
            }
        if (!ok) {
            std::printf("%-8s failed\n", task == 0 ? "density" : "HOMO");
            continue;
        }
        std::printf("%-8s 1 thread %s | %d threads %s | %s x | %s\n", task == 0 ? "density" : "HOMO",
                    one.text("%.2f").c_str(), N, many.text("%.2f").c_str(),
                    ratios(many, one).text("%.2f").c_str(), load_text(one, many).c_str());
    }
}

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int pairs = 5;
    bool with_psi4 = false, big = false, floor_only = false;
    std::string before;
    std::vector<std::string> pos;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pairs") && i + 1 < argc)
            pairs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--psi4"))
            with_psi4 = true;
        else if (!std::strcmp(argv[i], "--big"))
            big = true;
        else if (!std::strcmp(argv[i], "--floor"))
            floor_only = true;
        else if (!std::strcmp(argv[i], "--before") && i + 1 < argc)
            before = argv[++i];
        else if (argv[i][0] == '-' || pos.size() == 2)
            vpbench::refuse_option(argv[i], kUsage);
        else
            pos.push_back(argv[i]);
    }
    const std::string job = pos.size() > 0 ? pos[0] : VEL_BENCH_JOB;
    if (access((job + ".control").c_str(), R_OK) != 0) {
        std::printf("cannot read the job %s (no %s.control)\n", job.c_str(), job.c_str());
        return 1;
    }
    bench_scratch scratch("velpoint_bench");
    if (scratch.dir.empty()) {
        std::printf("cannot make a temporary directory\n");
        return 1;
    }
    const int online = bench_processors();
    const int N = std::max(2, online);
    std::printf("velpoint_bench: %d processors in its affinity, %d pairs, load average %.1f at the start\n",
                online, pairs, vpbench::load_average());
    // psi4's grid: from a run of psi4 made now, from a timings file, or the cube header's six decimals.
    std::string psi4_dir, psi4_json;
    if (with_psi4) {
        psi4_dir = scratch.fresh("psi4");
        if (!run_psi4(psi4_dir, 1, "density")) {
            std::printf("psi4 cannot be run (is it installed?); no psi4 pairs\n");
            with_psi4 = false;
        }
        psi4_json = psi4_read_file((psi4_dir + "/timings.json").c_str());
    } else {
        psi4_json = psi4_read_file(pos.size() > 1 ? pos[1].c_str() : "/tmp/psi4-caffeine/timings.json");
    }
    double origin[3] = {-9.984300, -10.009747, -6.097517};
    double step[3] = {0.276472, 0.253585, 0.151731};
    int cnt[3] = {80, 80, 80};
    psi4_run grid_run;
    for (int t : {1, 2, 8})
        if (!grid_run.found) grid_run = psi4_find(psi4_json, "density", t);
    if (grid_run.found)
        for (int k = 0; k < 3; ++k) {
            origin[k] = grid_run.origin[k];
            step[k] = grid_run.spacing[k];
            cnt[k] = grid_run.points[k];
        }
    std::printf("grid %s: origin %.17g %.17g %.17g steps %.17g %.17g %.17g\n",
                grid_run.found ? "psi4's" : "from the cube header", origin[0], origin[1], origin[2], step[0],
                step[1], step[2]);
    const grid_args g = box_args(origin, step, cnt);
    // The box of the grid, for the computing in this process.
    double centre[3], half[3], sp[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        half[k] = step[k] * (cnt[k] - 1) / 2;
        centre[k] = origin[k] + half[k];
    }
    if (floor_only) {
        in_process job_here(job, centre, half, sp, cnt);
        if (!job_here.mol) return 1;
        std::printf("\nthe density against its floor, %d^3, 1 thread in this process, %d runs\n", cnt[0],
                    pairs);
        floor_section(job_here.mol, job_here.gr, job_here.p, job_here.w, pairs);
        return 0;
    }
    if (access(bench_program("velpoint").c_str(), X_OK) != 0) {
        std::printf("no velpoint beside this program\n");
        return 1;
    }
    std::printf(
        "\nwhole velpoint processes, 1 thread and %d threads in pairs: wall seconds, median (range); "
        "ratio pair by pair\n",
        N);
    startup_runs(before, 4 * pairs);
    scaling_pairs("caffeine density 80^3", job, g, {"-den"}, N, pairs, scratch);
    scaling_pairs("caffeine HOMO 80^3", job, g, {"-moa", "51"}, N, pairs, scratch);
    const std::string big_job = big ? big_job_pairs(N, pairs, scratch) : std::string();
    if (!before.empty()) {
        std::printf("\n%s and ours in pairs at 1 thread, whole processes: seconds, median (range)\n",
                    before.c_str());
        before_pairs("caffeine density 80^3", before, job, g, {"-den"}, pairs, scratch);
        before_pairs("caffeine HOMO 80^3", before, job, g, {"-moa", "51"}, pairs, scratch);
        if (!big_job.empty())
            before_pairs("1,933 functions density 80^3", before, big_job,
                         {{"-xp", "80", "-yp", "80", "-zp", "80"}}, {"-den"}, pairs, scratch);
    }
    if (with_psi4) {
        psi4_pairs_section(job, g, N, pairs, psi4_dir, scratch);
    } else if (grid_run.found) {
        std::printf("\npsi4's figures of the timings file (not paired with these runs): ");
        for (const char *task : {"density", "orbitals"})
            for (int t : {1, N}) {
                const psi4_run r = psi4_find(psi4_json, task, t);
                if (r.found) std::printf("%s %d threads %.3f s (%d cubes); ", task, t, r.seconds, r.cubes);
            }
        std::printf("\n");
    }
    // The computing alone, in this process.
    in_process job_here(job, centre, half, sp, cnt);
    if (!job_here.mol) return 1;
    in_process_pairs(job_here, N, pairs);
    return 0;
}
