// GEOMRELAX benchmark (not a test): optimisation of molecules of 50, 200 and
// 500 atoms from the start geometries in testdata/geomrelax (made by
// tools/geomrelax/make_bench_inputs.py), next to obminimize -ff UFF on the
// same coordinates, restarted from its own result until its energy stops
// falling.  To compare convergence, both final geometries are also evaluated
// in this program's force field (energy and RMS gradient).
//
//   geomrelax_bench [testdata/geomrelax directory]
#include "geomrelax/geomrelax.h"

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
#include <vector>

using namespace geomrelax;

namespace {

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs argv with stdin from a file (or a pipe fed with `input`), output and
// errors to files; returns wall seconds.
double run(const std::vector<std::string> &argv, const std::string &input, const std::string &out,
           const std::string &err) {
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

void load(const std::string &input, system_ff &s) {
    FILE *f = ::fmemopen((void *)input.data(), input.size(), "r");
    ff_set_input(f);
    int iv = 0;
    double rv = 0;
    char text[21];
    rdcntrl(5, 7, "$natoms", 1, s.n, rv, text);
    for (const char *k : {"$fftype", "$jobtype", "$vdwc", "$print", "$gtol", "$etol", "$nsteps"})
        rdcntrl(5, (int)std::string(k).size(), k, 0, iv, rv, text);
    s.x.resize(3 * (size_t)s.n);
    s.types.resize((size_t)s.n);
    s.conn.resize((size_t)s.n * s.n);
    getcoord(5, s.n, s.x.data(), s.types.data());
    getcnnct(5, s.n, s.conn.data());
    ff_set_input(nullptr);
    std::fclose(f);
    count_ff_terms(s.n, s.conn.data(), s.nb, s.nt, s.ni);
    size_t nn = (size_t)s.n * s.n;
    s.rpar.assign(nn, 0);
    s.kpar.assign(nn, 0);
    s.dist.assign(nn, 0);
    int nb = std::max(1, s.nb), nt = std::max(1, s.nt), ni = std::max(1, s.ni);
    s.cols.assign((size_t)(8 * nb + 7 * nt + 8 * ni), 0);
    double *p = s.cols.data();
    auto take = [&p](int w) { double *q = p; p += w; return q; };
    s.bl = {take(nb), take(nb), take(nb), take(nb), take(nb), take(nb), take(nb), take(nb)};
    s.tl = {take(nt), take(nt), take(nt), take(nt), take(nt), take(nt), take(nt)};
    s.il = {take(ni), take(ni), take(ni), take(ni), take(ni), take(ni), take(ni), take(ni)};
    uff_setup(s.n, s.nb, s.nt, s.ni, 0, s.x.data(), s.types.data(), s.conn.data(), s.rpar.data(),
              s.kpar.data(), s.bl, s.tl, s.il);
}

// Energy (kcal/mol) and RMS gradient (hartree/bohr) at x.
void evaluate(system_ff &s, const std::vector<double> &x, double &e, double &rms) {
    std::vector<double> g(x.size());
    uff_energy_gradient(s.n, 100.0, 0, x.data(), s.types.data(), s.conn.data(), s.dist.data(),
                        s.rpar.data(), s.kpar.data(), s.bl, s.tl, s.il, e, g.data());
    double sum = 0;
    for (double v : g) sum += v * v;
    rms = std::sqrt(sum / (double)g.size()) * std::fabs(UFF_FORCE_FACTOR);
}

std::vector<double> coords_of(const std::string &out, char mark, int n) {
    std::vector<double> x;
    std::istringstream ss(out);
    std::string l;
    std::vector<std::string> keep;
    while (std::getline(ss, l))
        if (!l.empty() && l[0] == mark) keep.push_back(l);
    if ((int)keep.size() < n) return x;
    for (size_t i = keep.size() - (size_t)n; i < keep.size(); ++i)
        for (int c = 0; c < 3; ++c) x.push_back(std::atof(keep[i].substr(1 + 16 * c, 16).c_str()));
    return x;
}

std::vector<double> sdf_coords(const std::string &sdf, int n) {
    std::vector<double> x;
    std::istringstream ss(sdf);
    std::string l;
    for (int i = 0; i < 4 && std::getline(ss, l); ++i) {
    }
    for (int i = 0; i < n && std::getline(ss, l); ++i)
        for (int c = 0; c < 3; ++c) x.push_back(std::atof(l.substr(10 * (size_t)c, 10).c_str()));
    return x;
}

} // namespace

int main(int argc, char **argv) {
    std::string dir = argc > 1 ? argv[1] : std::string(VEL_TESTDATA_DIR) + "/geomrelax";
    std::string prog = std::string(VEL_BINARY_DIR) + "/bin/GEOMRELAX";
    bool have_ob = ::access("/usr/bin/obminimize", X_OK) == 0;
    std::printf("%6s | %9s %7s %12s %9s | %9s %5s %7s %12s | %12s %9s | %7s\n", "atoms", "GEOMRELAX", "cycles",
                "E kcal/mol", "RMSG", "obminim.", "runs", "steps", "E kcal/mol", "E(ob geom)", "RMSG", "ratio");
    for (int n : {50, 200, 500}) {
        std::string base = dir + "/bench_" + std::to_string(n);
        std::string input = slurp(base + ".in");
        system_ff s;
        load(input, s);
        double t_ours = run({prog}, input, "/tmp/geomrelax_bench.out", "/tmp/geomrelax_bench.err");
        std::string out = slurp("/tmp/geomrelax_bench.out");
        std::vector<double> xo = coords_of(out, '!', s.n);
        int cycles = 0;
        {
            size_t p = out.rfind("\n**");
            if (p != std::string::npos) cycles = std::atoi(out.substr(p + 5, 4).c_str());
        }
        double e_ours = 0, r_ours = 0;
        if (!xo.empty()) evaluate(s, xo, e_ours, r_ours);
        double t_ob = 0, e_ob = 0, e_obx = 0, r_obx = 0;
        int steps = 0, runs = 0;
        if (have_ob) {
            // obminimize stops on its own criterion well before a minimum: it is
            // restarted from its own result until its energy stops falling, and
            // the times and steps of all its runs are added.
            std::string from = base + ".sdf";
            const std::string outs[2] = {"/tmp/geomrelax_bench_ob0.sdf", "/tmp/geomrelax_bench_ob1.sdf"};
            double e_prev = 1e300;
            for (runs = 0; runs < 50; ++runs) {
                const std::string &to = outs[runs % 2];
                t_ob += run({"/usr/bin/obminimize", "-ff", "UFF", "-c", "1e-6", "-n", "100000", "-osdf", from},
                            "", to, "/tmp/geomrelax_bench_ob.err");
                // last step line of the log: step, E(n), E(n-1) in kJ/mol
                std::istringstream ss(slurp("/tmp/geomrelax_bench_ob.err"));
                std::string l;
                double e_run = e_prev;
                int st_run = 0;
                while (std::getline(ss, l)) {
                    int st;
                    double a, b;
                    if (std::sscanf(l.c_str(), "%d %lf %lf", &st, &a, &b) == 3) {
                        st_run = st;
                        e_run = a / 4.184;
                    }
                }
                steps += st_run;
                from = to;
                e_ob = e_run;
                if (!(e_run < e_prev - 1e-4)) {
                    ++runs;
                    break;
                }
                e_prev = e_run;
            }
            std::vector<double> xb = sdf_coords(slurp(from), s.n);
            if ((int)xb.size() == 3 * s.n) evaluate(s, xb, e_obx, r_obx);
        }
        std::printf("%6d | %8.2fs %7d %12.4f %9.2e | %8.2fs %5d %7d %12.4f | %12.4f %9.2e | %7.2f\n", n, t_ours,
                    cycles, e_ours, r_ours, t_ob, runs, steps, e_ob, e_obx, r_obx, t_ob > 0 ? t_ob / t_ours : 0.0);
    }
    std::printf("E(ob geom), RMSG: Open Babel's final geometry evaluated in GEOMRELAX's force field.\n"
                "obminimize: all its runs (restarted from its own result until its energy stops falling).\n"
                "ratio: obminimize seconds / GEOMRELAX seconds.\n");
    return 0;
}
