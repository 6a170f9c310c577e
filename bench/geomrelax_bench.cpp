// GEOMRELAX benchmark (not a test): optimisation of molecules of 50, 200 and
// 500 atoms from the start geometries in testdata/geomrelax (made by
// tools/geomrelax/make_bench_inputs.py), against obminimize -ff UFF on the
// same coordinates.
//
// The headline: each program run to its own end with its defaults, and each
// run to within 0.1 kcal/mol of its own final energy (obminimize ended at
// the first logged step there, GEOMRELAX at the first cycle there: $nsteps),
// each energy in the force field the program minimises; paired whole
// processes.
//
// Beside it, the earlier measure, equal convergence by RMS gradient:
//
// The two programs minimise different UFF force fields (parameters and terms
// differ), so a geometry converged in one has a large gradient in the other;
// an RMS gradient taken in one force field for both measures that difference,
// not how far each optimisation got.  Each one is therefore measured in the
// force field it minimises, in one unit (kcal/mol/A, RMS over the 3n
// Cartesian components): obminimize's geometries in Open Babel's UFF (through
// Open Babel's library, bench/ob_uff_gradient.py), GEOMRELAX's in its own.
// obminimize is restarted from its own result until its energy stops falling
// (at most 50 runs); the RMS gradient of its last result is the target, and
// its time is that of its runs up to the first result at or below the
// target.  GEOMRELAX's time is that of a whole run ended ($nsteps) at the
// first cycle whose geometry is at or below the target.  Both final
// geometries are also evaluated in the other program's force field, to show
// the size of the difference.
//
// Runs are paired whole processes, obminimize's series, GEOMRELAX, and again,
// with the machine's load average before each pair.
//
//   geomrelax_bench [testdata/geomrelax directory [pairs [atoms...]]]
//
// GEOMRELAX is run from beside this program, the evaluation script from
// bench-helpers/ there; every file goes to a fresh directory under $TMPDIR
// or /tmp, removed at the end.
#include "geomrelax/geomrelax.h"

#include "bench/bench_paths.h"
#include "bench/processors.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace geomrelax;

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs argv with stdin from a file (or a pipe fed with `input`), output and
// errors to files; returns wall seconds.
double run(const std::vector<std::string> &argv, const std::string &input, const std::string &out,
           const std::string &err)
{
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        ::close(fds[1]);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char *> a;
        for (const std::string &s : argv) a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        ::execv(a[0], a.data());
        _exit(127);
    }
    ::close(fds[0]);
    size_t off = 0;
    while (off < input.size()) {
        ssize_t w = ::write(fds[1], input.data() + off, input.size() - off);
        if (w <= 0) break;
        off += (size_t)w;
    }
    ::close(fds[1]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct system_ff {
    int n = 0, nb = 0, nt = 0, ni = 0;
    std::vector<double> x, rpar, kpar, dist, cols;
    std::vector<int> types, conn;
    uff_bend_list bl{};
    uff_torsion_list tl{};
    uff_inversion_list il{};
};

void load(const std::string &input, system_ff &s)
{
    FILE *f = ::fmemopen((void *)input.data(), input.size(), "r");
    ff_streams io;
    io.input = f;
    int iv = 0;
    double rv = 0;
    char text[21];
    rdcntrl(io, 5, 7, "$natoms", 1, s.n, rv, text);
    for (const char *k : {"$fftype", "$jobtype", "$vdwc", "$print", "$gtol", "$etol", "$nsteps"})
        rdcntrl(io, 5, (int)std::string(k).size(), k, 0, iv, rv, text);
    s.x.resize(3 * (size_t)s.n);
    s.types.resize((size_t)s.n);
    s.conn.resize((size_t)s.n * s.n);
    getcoord(io, 5, s.n, s.x.data(), s.types.data());
    getcnnct(io, 5, s.n, s.conn.data());
    std::fclose(f);
    count_ff_terms(s.n, s.conn.data(), s.nb, s.nt, s.ni);
    size_t nn = (size_t)s.n * s.n;
    s.rpar.assign(nn, 0);
    s.kpar.assign(nn, 0);
    s.dist.assign(nn, 0);
    int nb = std::max(1, s.nb), nt = std::max(1, s.nt), ni = std::max(1, s.ni);
    s.cols.assign((size_t)(8 * nb + 7 * nt + 8 * ni), 0);
    double *p = s.cols.data();
    auto take = [&p](int w) {
        double *q = p;
        p += w;
        return q;
    };
    s.bl = {take(nb), take(nb), take(nb), take(nb), take(nb), take(nb), take(nb), take(nb)};
    s.tl = {take(nt), take(nt), take(nt), take(nt), take(nt), take(nt), take(nt)};
    s.il = {take(ni), take(ni), take(ni), take(ni), take(ni), take(ni), take(ni), take(ni)};
    uff_setup(io, s.n, s.nb, s.nt, s.ni, 0, s.x.data(), s.types.data(), s.conn.data(), s.rpar.data(),
              s.kpar.data(), s.bl, s.tl, s.il);
}

// Energy (kcal/mol) and RMS gradient (hartree/bohr) at x.
void evaluate(system_ff &s, const std::vector<double> &x, double &e, double &rms)
{
    std::vector<double> g(x.size());
    ff_streams io;
    uff_energy_gradient(io, s.n, 100.0, 0, x.data(), s.types.data(), s.conn.data(), s.dist.data(),
                        s.rpar.data(), s.kpar.data(), s.bl, s.tl, s.il, e, g.data());
    double sum = 0;
    for (double v : g) sum += v * v;
    rms = std::sqrt(sum / (double)g.size()) * std::fabs(UFF_FORCE_FACTOR);
}

std::vector<double> sdf_coords(const std::string &sdf, int n)
{
    std::vector<double> x;
    std::istringstream ss(sdf);
    std::string l;
    for (int i = 0; i < 4 && std::getline(ss, l); ++i) {}
    for (int i = 0; i < n && std::getline(ss, l); ++i)
        for (int c = 0; c < 3; ++c) x.push_back(std::atof(l.substr(10 * (size_t)c, 10).c_str()));
    return x;
}

double loadavg()
{
    double l = -1;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = -1;
        std::fclose(f);
    }
    return l;
}

// RMS gradient in kcal/mol/A in GEOMRELAX's force field.
double rms_own(system_ff &s, const std::vector<double> &x, double *energy = nullptr)
{
    double e = 0, rms = 0;
    evaluate(s, x, e, rms);
    if (energy) *energy = e;
    return rms / std::fabs(UFF_FORCE_FACTOR);
}

// The cycles of a GEOMRELAX run: for each set of '@' lines, the cycle that
// evaluates it (the next one) and its RMS gradient; the final '!' set last.
struct cycle_point {
    int cycle;
    double rms, energy;
};

std::vector<cycle_point> cycle_gradients(system_ff &s, const std::string &path, int &final_cycle,
                                         std::vector<double> &final_x)
{
    std::vector<cycle_point> pts;
    std::ifstream f(path);
    std::string l;
    std::vector<double> x;
    int cycle = 0;
    char set = 0;
    auto flush = [&]() {
        if ((int)x.size() == 3 * s.n) {
            if (set == '@') {
                double e = 0;
                double r = rms_own(s, x, &e);
                pts.push_back({cycle + 1, r, e});
            } else
                final_x = x;
        }
        x.clear();
        set = 0;
    };
    while (std::getline(f, l)) {
        if (l.compare(0, 2, "**") == 0) {
            flush();
            cycle = std::atoi(l.substr(4, 4).c_str());
        } else if (!l.empty() && (l[0] == '@' || l[0] == '!')) {
            if (set != l[0]) flush();
            set = l[0];
            for (int c = 0; c < 3; ++c) x.push_back(std::atof(l.substr(1 + 16 * (size_t)c, 16).c_str()));
        }
    }
    flush();
    final_cycle = cycle;
    return pts;
}

std::string with_nsteps(const std::string &input, int nsteps)
{
    size_t p = input.find("$nsteps");
    if (p == std::string::npos) return input;
    size_t e = input.find('\n', p);
    return input.substr(0, p) + "$nsteps " + std::to_string(nsteps) + input.substr(e);
}

// One obminimize run from `from` to `to`; its last energy (kcal/mol) and steps.
// Its log goes to `log`.
double ob_run(const std::string &from, const std::string &to, const std::string &log, double &e_run,
              int &steps)
{
    double t =
        run({"/usr/bin/obminimize", "-ff", "UFF", "-c", "1e-6", "-n", "100000", "-osdf", from}, "", to, log);
    std::istringstream ss(slurp(log));
    std::string l;
    steps = 0;
    while (std::getline(ss, l)) {
        int st;
        double a, b;
        // step lines of the log: step, E(n), E(n-1) in kJ/mol
        if (std::sscanf(l.c_str(), "%d %lf %lf", &st, &a, &b) == 3) {
            steps = st;
            e_run = a / 4.184;
        }
    }
    return t;
}

// One obminimize run with its defaults (conjugate gradients, its own
// convergence test and step limit), or ended after `steps` steps; the
// energies of its log (kcal/mol; it logs every tenth step and the last)
// with their steps.
double ob_default_run(const std::string &from, const std::string &to, const std::string &log, int steps,
                      std::vector<std::pair<int, double>> *energies)
{
    std::vector<std::string> av = {"/usr/bin/obminimize", "-ff", "UFF"};
    if (steps > 0) av.insert(av.end(), {"-n", std::to_string(steps)});
    av.insert(av.end(), {"-osdf", from});
    double t = run(av, "", to, log);
    if (energies) {
        energies->clear();
        std::istringstream ss(slurp(log));
        std::string l;
        while (std::getline(ss, l)) {
            int st;
            double a, b;
            if (std::sscanf(l.c_str(), "%d %lf %lf", &st, &a, &b) == 3) energies->push_back({st, a / 4.184});
        }
    }
    return t;
}

}  // namespace

struct row {
    int n, cycles_all, cycle_eq, runs_all, runs_eq;
    double target, t_gr_all, t_ob_all, best_gr, best_ob, rmin, rmax, e_gr, r_gr, e_ob, r_ob, e_gr_ob, r_gr_ob,
        e_ob_gr, r_ob_gr;
    bool reached;
};
struct headline {
    int n = 0, ob_steps = 0, ob_steps_near = 0, gr_cycles = 0, gr_cycle_near = 0;
    double ob_e = 0, gr_e = 0, ob_end = 1e300, gr_end = 1e300, ob_near = 1e300, gr_near = 1e300;
    double end_rmin = 1e300, end_rmax = 0, near_rmin = 1e300, near_rmax = 0;
};

// The headline of one size: each program to its own end and to within 0.1
// kcal/mol of its own final energy, in paired whole processes.
static bool headline_pairs(headline &h, const row &w, const std::vector<cycle_point> &pts,
                           const std::string &base, const std::string &input, const std::string &prog,
                           const std::string &tmp, const std::string &ob_log, int pairs)
{
    std::vector<std::pair<int, double>> es;
    ob_default_run(base + ".sdf", tmp + "obd.sdf", ob_log, 0, &es);
    if (es.empty()) {
        std::fprintf(stderr, "obminimize logged no energies for %d atoms\n", h.n);
        return false;
    }
    h.ob_steps = es.back().first;
    h.ob_e = es.back().second;
    h.ob_steps_near = h.ob_steps;
    for (const auto &st : es)
        if (st.second <= h.ob_e + 0.1) {
            h.ob_steps_near = std::max(1, st.first);
            break;
        }
    h.gr_cycles = w.cycles_all;
    h.gr_e = w.e_gr;
    h.gr_cycle_near = w.cycles_all;
    for (const cycle_point &p : pts)
        if (p.energy <= h.gr_e + 0.1) {
            h.gr_cycle_near = p.cycle;
            break;
        }
    const std::string gr_near_in = with_nsteps(input, h.gr_cycle_near);
    for (int p = 0; p < pairs; ++p) {
        double load_now = loadavg();
        double ob_end = ob_default_run(base + ".sdf", tmp + "obd.sdf", ob_log, 0, nullptr);
        double gr_end = run({prog}, input, tmp + "end.out", tmp + "end.err");
        double ob_near = ob_default_run(base + ".sdf", tmp + "obn.sdf", ob_log, h.ob_steps_near, nullptr);
        double gr_near = run({prog}, gr_near_in, tmp + "near.out", tmp + "near.err");
        h.ob_end = std::min(h.ob_end, ob_end);
        h.gr_end = std::min(h.gr_end, gr_end);
        h.ob_near = std::min(h.ob_near, ob_near);
        h.gr_near = std::min(h.gr_near, gr_near);
        h.end_rmin = std::min(h.end_rmin, ob_end / gr_end);
        h.end_rmax = std::max(h.end_rmax, ob_end / gr_end);
        h.near_rmin = std::min(h.near_rmin, ob_near / gr_near);
        h.near_rmax = std::max(h.near_rmax, ob_near / gr_near);
        std::printf(
            "  headline pair %d (load %.1f): to its end obminimize %.3f s, GEOMRELAX %.3f s; "
            "within 0.1 kcal/mol obminimize %.3f s, GEOMRELAX %.3f s\n",
            p + 1, load_now, ob_end, gr_end, ob_near, gr_near);
    }
    std::printf(
        "  obminimize with its defaults: %d steps, E %.4f kcal/mol (Open Babel's UFF), within 0.1 at "
        "logged step %d; GEOMRELAX: %d cycles, E %.4f kcal/mol (its UFF), within 0.1 at cycle %d\n",
        h.ob_steps, h.ob_e, h.ob_steps_near, h.gr_cycles, h.gr_e, h.gr_cycle_near);
    return true;
}

// Paired whole-process runs to equal convergence: obminimize's series up
// to its run runs_eq (the first pair's is the series already timed), then
// GEOMRELAX ended at cycle_eq.
static void equal_pairs(row &w, const std::vector<double> &t_run, const std::string &base,
                        const std::string &gr_eq_in, const std::string &prog, const std::string &tmp,
                        const std::string &ob_log, int pairs)
{
    for (int p = 0; p < pairs; ++p) {
        double load_now = loadavg();
        double t_ob = 0;
        if (p == 0) {
            for (int r = 0; r < w.runs_eq; ++r) t_ob += t_run[(size_t)r];
        } else {
            std::string f = base + ".sdf";
            for (int r = 0; r < w.runs_eq; ++r) {
                std::string to = tmp + "obp" + std::to_string(r % 2) + ".sdf";
                double e_run = 0;
                int steps = 0;
                t_ob += ob_run(f, to, ob_log, e_run, steps);
                f = to;
            }
        }
        double t_gr = run({prog}, gr_eq_in, tmp + "eq.out", tmp + "eq.err");
        w.best_gr = std::min(w.best_gr, t_gr);
        w.best_ob = std::min(w.best_ob, t_ob);
        w.rmin = std::min(w.rmin, t_ob / t_gr);
        w.rmax = std::max(w.rmax, t_ob / t_gr);
        std::printf("  pair %d (load %.1f): obminimize %.3f s, GEOMRELAX %.3f s, ratio %.1f\n", p + 1,
                    load_now, t_ob, t_gr, t_ob / t_gr);
    }
}

// The two tables of every size.
static void print_tables(const std::vector<headline> &heads, const std::vector<row> &rows)
{
    std::printf(
        "Headline: whole processes, each program with its defaults (obminimize -ff UFF; GEOMRELAX's\n"
        "input as the bench file gives it), best of the pairs; the ratio range is that of the pairs.\n");
    std::printf("%6s | %30s | %30s | %36s\n", "atoms", "to its own end: obminimize", "GEOMRELAX",
                "within 0.1 kcal/mol of own final E");
    for (const headline &h : heads)
        std::printf(
            "%6d | %9.3fs %5d steps E %8.3f | %9.3fs %5d cyc E %8.3f | %7.3fs / %7.3fs = %5.1fx "
            "(%.1f-%.1f); end %.1fx (%.1f-%.1f)\n",
            h.n, h.ob_end, h.ob_steps, h.ob_e, h.gr_end, h.gr_cycles, h.gr_e, h.ob_near, h.gr_near,
            h.ob_near / h.gr_near, h.near_rmin, h.near_rmax, h.ob_end / h.gr_end, h.end_rmin, h.end_rmax);
    std::printf("\nEqual RMS gradient (a weak sign of progress; kept as the earlier measure):\n");
    std::printf("%6s | %12s | %12s %7s | %12s %7s | %22s | %12s %7s\n", "atoms", "target RMSG", "obminimize",
                "runs", "GEOMRELAX", "cycle", "ratio (range)", "GEOMRELAX", "cycles");
    std::printf("%6s | %12s | %12s %7s | %12s %7s | %22s | %12s %7s\n", "", "kcal/mol/A", "to target", "",
                "to target", "", "obminimize / GEOMRELAX", "to its end", "");
    for (const row &w : rows)
        std::printf("%6d | %12.3e | %11.2fs %7d | %11.3fs %6d%s | %8.1f (%5.1f-%5.1f) | %11.2fs %7d\n", w.n,
                    w.target, w.best_ob, w.runs_eq, w.best_gr, w.cycle_eq, w.reached ? " " : "*",
                    w.best_ob / w.best_gr, w.rmin, w.rmax, w.t_gr_all, w.cycles_all);
    std::printf(
        "Equal convergence: the RMS gradient of obminimize's last restarted result, each program measured\n"
        "in the force field it minimises (Open Babel's UFF, GEOMRELAX's UFF); times are the best of the\n"
        "pairs, the ratio range that of the pairs. * GEOMRELAX never reached the target (timed to its "
        "end).\n");
}

int main(int argc, char **argv)
{
    std::string dir = argc > 1 ? argv[1] : std::string(VEL_TESTDATA_DIR) + "/geomrelax";
    int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {50, 200, 500};
    const std::string prog = bench_program("GEOMRELAX");
    const std::string helper = bench_helper("ob_uff_gradient.py");
    bench_scratch scratch("geomrelax_bench");
    if (helper.empty() || scratch.dir.empty()) {
        std::fprintf(stderr, "geomrelax_bench: no helper script or scratch directory\n");
        return 1;
    }
    const std::string tmp = scratch.dir + "/";
    const std::string ob_log = tmp + "ob.err";
    const bool have_ob = ::access("/usr/bin/obminimize", X_OK) == 0;
    const bool have_py = ::access("/usr/bin/python3", X_OK) == 0;
    if (!have_ob || !have_py) {
        std::fprintf(stderr,
                     "geomrelax_bench needs /usr/bin/obminimize and /usr/bin/python3 with Open Babel's "
                     "module (packages openbabel, python3-openbabel)\n");
        return 1;
    }
    std::printf("load average at the start: %.1f (%d cores in its affinity)\n", loadavg(),
                bench_processors());
    std::vector<row> rows;
    std::vector<headline> heads;
    for (int n : sizes) {
        std::string base = dir + "/bench_" + std::to_string(n);
        std::string input = slurp(base + ".in");
        if (input.empty()) {
            std::fprintf(stderr, "no %s.in\n", base.c_str());
            return 1;
        }
        system_ff s;
        load(input, s);
        row w{};
        w.n = n;
        std::printf("\n%d atoms\n", n);
        // GEOMRELAX to its own convergence: the RMS gradient of every cycle.
        const std::string gr_out = tmp + "geomrelax.out";
        w.t_gr_all = run({prog}, input, gr_out, tmp + "geomrelax.err");
        std::vector<double> xg;
        std::vector<cycle_point> pts = cycle_gradients(s, gr_out, w.cycles_all, xg);
        if ((int)xg.size() != 3 * s.n) {
            std::fprintf(stderr, "GEOMRELAX gave no final geometry for %d atoms\n", n);
            return 1;
        }
        w.r_gr = rms_own(s, xg, &w.e_gr);
        // Headline: each program to its own end with its defaults, and each
        // to within 0.1 kcal/mol of its own final energy (each in the force
        // field it minimises), paired whole processes.
        headline h;
        h.n = n;
        if (!headline_pairs(h, w, pts, base, input, prog, tmp, ob_log, pairs)) return 1;
        heads.push_back(h);
        // obminimize restarted from its own result until its energy stops
        // falling; each run's result kept for Open Babel's evaluation.
        std::vector<double> t_run;
        std::vector<std::string> results;
        std::string from = base + ".sdf";
        double e_prev = 1e300;
        for (int r = 0; r < 50; ++r) {
            std::string to = tmp + "ob" + std::to_string(r) + ".sdf";
            double e_run = e_prev;
            int steps = 0;
            t_run.push_back(ob_run(from, to, ob_log, e_run, steps));
            results.push_back(to);
            from = to;
            if (!(e_run < e_prev - 1e-4)) break;
            e_prev = e_run;
        }
        w.runs_all = (int)results.size();
        w.t_ob_all = 0;
        for (double t : t_run) w.t_ob_all += t;
        // Open Babel's energy and RMS gradient of every result, then of
        // GEOMRELAX's final geometry.
        std::vector<std::string> av = {"/usr/bin/python3", helper, base + ".sdf"};
        av.insert(av.end(), results.begin(), results.end());
        av.push_back(gr_out);
        run(av, "", tmp + "ob.txt", tmp + "py.err");
        std::vector<double> e_res, r_res;
        {
            std::istringstream ss(slurp(tmp + "ob.txt"));
            double e, r;
            while (ss >> e >> r) {
                e_res.push_back(e);
                r_res.push_back(r);
            }
        }
        if (e_res.size() != results.size() + 1) {
            std::fprintf(stderr, "Open Babel's evaluation failed:\n%s", slurp(tmp + "py.err").c_str());
            return 1;
        }
        w.e_gr_ob = e_res.back();
        w.r_gr_ob = r_res.back();
        w.e_ob = e_res[results.size() - 1];
        w.r_ob = r_res[results.size() - 1];
        w.target = w.r_ob;
        w.runs_eq = w.runs_all;
        for (size_t r = 0; r < results.size(); ++r)
            if (r_res[r] <= w.target) {
                w.runs_eq = (int)r + 1;
                break;
            }
        std::vector<double> xb = sdf_coords(slurp(results.back()), s.n);
        if ((int)xb.size() == 3 * s.n) w.r_ob_gr = rms_own(s, xb, &w.e_ob_gr);
        // GEOMRELAX's first cycle at or below the target.
        w.reached = false;
        w.cycle_eq = w.cycles_all;
        for (const cycle_point &p : pts)
            if (p.rms <= w.target) {
                w.cycle_eq = p.cycle;
                w.reached = true;
                break;
            }
        if (!w.reached && w.r_gr <= w.target) w.reached = true;
        std::printf(
            "  obminimize: %d runs, %.2f s, E %.4f kcal/mol, RMS gradient %.3e kcal/mol/A (Open Babel's UFF)"
            "; first at or below it: run %d\n",
            w.runs_all, w.t_ob_all, w.e_ob, w.r_ob, w.runs_eq);
        std::printf(
            "  GEOMRELAX: %d cycles, %.2f s, E %.4f kcal/mol, RMS gradient %.3e kcal/mol/A (its own UFF)"
            "; first at or below obminimize's: cycle %d%s\n",
            w.cycles_all, w.t_gr_all, w.e_gr, w.r_gr, w.cycle_eq, w.reached ? "" : " (never: its end)");
        // Paired whole-process runs to equal convergence: obminimize's series
        // up to its run runs_eq (the first pair's is the series above), then
        // GEOMRELAX ended at cycle_eq.
        const std::string gr_eq_in = with_nsteps(input, w.cycle_eq);
        w.best_gr = w.best_ob = 1e300;
        w.rmin = 1e300;
        w.rmax = 0;
        equal_pairs(w, t_run, base, gr_eq_in, prog, tmp, ob_log, pairs);
        std::printf(
            "  cross-check: GEOMRELAX's final geometry in Open Babel's UFF: E %.4f, RMS gradient %.3e; "
            "obminimize's in GEOMRELAX's: E %.4f, RMS gradient %.3e\n",
            w.e_gr_ob, w.r_gr_ob, w.e_ob_gr, w.r_ob_gr);
        rows.push_back(w);
        std::fflush(stdout);
    }
    std::printf("\nload average at the end: %.1f\n\n", loadavg());
    print_tables(heads, rows);
    return 0;
}
