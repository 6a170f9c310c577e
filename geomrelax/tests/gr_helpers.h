// Shared helpers of the GEOMRELAX tests: small molecules, the term set-up in
// vectors, the keyword input exactly as the builder writes it, and a runner
// that drives the program through a pipe.
#ifndef GEOMRELAX_TESTS_GR_HELPERS_H
#define GEOMRELAX_TESTS_GR_HELPERS_H

#include "geomrelax/geomrelax.h"

#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <algorithm>
#include <memory>

using namespace geomrelax;

namespace gr {

// Positions are in Angstrom. sym is only text for the input line, while type is the number handed
// to the force field, so the two have to be kept in step by the caller.
struct atom {
    const char *sym;
    int type;
    double x, y, z;
};
struct bond {
    int a, b, code;
};  // atoms from 1, code as written (order + 1)

// x is flat, with atom i (from 0) at x[3*i] to x[3*i+2], and conn is an n by n matrix. The bond
// list is kept beside conn because velmol_input writes the list, whereas setup and the energy
// helpers read the matrix.
struct mol {
    int n = 0;
    std::vector<double> x;
    std::vector<int> types;
    std::vector<int> conn;
    std::vector<std::string> syms;
    std::vector<bond> bonds;
};

inline mol make_mol(const std::vector<atom> &atoms, const std::vector<bond> &bonds)
{
    mol m;
    m.n = (int)atoms.size();
    for (const atom &a : atoms) {
        m.x.push_back(a.x);
        m.x.push_back(a.y);
        m.x.push_back(a.z);
        m.types.push_back(a.type);
        m.syms.push_back(a.sym);
    }
    m.conn.assign((size_t)m.n * m.n, 0);
    for (const bond &b : bonds) {
        // Both halves are filled, so conn is symmetric and 0 means no bond. With n = 5 the bond
        // {1, 2, 1} sets entries 1 and 5. The atom numbers index directly and must lie in 1..n; a
        // pair given twice keeps its last code.
        m.conn[(size_t)(b.a - 1) * m.n + (b.b - 1)] = b.code;
        m.conn[(size_t)(b.b - 1) * m.n + (b.a - 1)] = b.code;
    }
    m.bonds = bonds;
    return m;
}

// Parameter matrices and term lists of one molecule, in vectors.
struct terms {
    int n = 0, nb = 0, nt = 0, ni = 0;
    // cols owns the storage that the pointers in bl, tl and il refer to. A copied terms would
    // still point into the source's cols, so it is passed by reference.
    std::vector<double> rpar, kpar, dist, cols;
    uff_bend_list bl{};
    uff_torsion_list tl{};
    uff_inversion_list il{};
};

// Has to run before energy or energy_gradient, and with the same molecule: it counts the terms
// first, because the counts fix the array sizes, and then fills the parameters.
inline void setup(const mol &m, terms &t)
{
    t.n = m.n;
    count_ff_terms(m.n, m.conn.data(), t.nb, t.nt, t.ni);
    size_t nn = (size_t)m.n * m.n;
    t.rpar.assign(nn, 0.0);
    t.kpar.assign(nn, 0.0);
    t.dist.assign(nn, 0.0);
    // A molecule without some kind of term still gets one slot per column, so each column has a
    // valid address of its own. The true counts, zero included, stay in t and are what uff_setup
    // receives.
    int nb = std::max(t.nb, 1), nt = std::max(t.nt, 1), ni = std::max(t.ni, 1);
    // The factors match the number of take calls below: 8 bend, 7 torsion and 8 inversion columns.
    // Counts of 6, 0 and 0 give 48 + 7 + 8 = 63 doubles.
    t.cols.assign((size_t)(8 * nb + 7 * nt + 8 * ni), 0.0);
    double *p = t.cols.data();
    auto take = [&p](int w) {
        double *q = p;
        p += w;
        return q;
    };
    t.bl = {take(nb), take(nb), take(nb), take(nb), take(nb), take(nb), take(nb), take(nb)};
    t.tl = {take(nt), take(nt), take(nt), take(nt), take(nt), take(nt), take(nt)};
    t.il = {take(ni), take(ni), take(ni), take(ni), take(ni), take(ni), take(ni), take(ni)};
    ff_streams io;
    uff_setup(io, m.n, t.nb, t.nt, t.ni, 0, m.x.data(), m.types.data(), m.conn.data(), t.rpar.data(),
              t.kpar.data(), t.bl, t.tl, t.il);
}

// Takes the coordinates apart from m, so a test can move atoms without a new setup. x needs 3 * n
// values; m.x is not read here.
inline double energy(const mol &m, terms &t, const std::vector<double> &x, double vdwc = 50.0,
                     uff_energy_parts *parts = nullptr)
{
    double e = 0;
    ff_streams io;
    uff_energy(io, m.n, vdwc, 0, x.data(), m.types.data(), m.conn.data(), t.dist.data(), t.rpar.data(),
               t.kpar.data(), t.bl, t.tl, t.il, e, parts);
    return e;
}

inline double energy_gradient(const mol &m, terms &t, const std::vector<double> &x, std::vector<double> &g,
                              double vdwc = 50.0, uff_energy_parts *parts = nullptr)
{
    double e = 0;
    // Sized and cleared on each call, so the caller may pass an empty vector or reuse an old one.
    g.assign(x.size(), 0.0);
    ff_streams io;
    uff_energy_gradient(io, m.n, vdwc, 0, x.data(), m.types.data(), m.conn.data(), t.dist.data(),
                        t.rpar.data(), t.kpar.data(), t.bl, t.tl, t.il, e, g.data(), parts);
    return e;
}

struct options {
    double vdwc = 10.0;
    int print = 0;
    double gtol = 0.0001, etol = 0.000001;
    int cycles = 500;  // the builder writes its cycle limit plus one
};

// The keyword input, byte for byte as the builder's writer produces it.
inline std::string velmol_input(const mol &m, const options &o = options())
{
    std::string s;
    char line[256];
    std::snprintf(line, sizeof line, "$natoms %d\n", m.n);
    s += line;
    s += "$fftype UFF\n";
    s += "$jobtype 0\n";
    std::snprintf(line, sizeof line, "$vdwc %f\n", o.vdwc);
    s += line;
    std::snprintf(line, sizeof line, "$print %d\n", o.print);
    s += line;
    std::snprintf(line, sizeof line, "$gtol %f\n", o.gtol);
    s += line;
    // %f keeps six decimals, so the default 0.000001 is just representable; a tolerance of
    // 0.0000001 would be written as zero.
    std::snprintf(line, sizeof line, "$etol %f\n", o.etol);
    s += line;
    std::snprintf(line, sizeof line, "$nsteps %d\n", o.cycles + 1);
    s += line;
    s += "$coordinates\n";
    for (int i = 0; i < m.n; ++i) {
        // Each coordinate fills 16 columns as long as it fits: 0.63 becomes four blanks and
        // 0.6300000000. A larger value such as 5.9e6 takes 18 and shifts the rest of the line.
        std::snprintf(line, sizeof line, "%16.10f%16.10f%16.10f    %-2s %d\n", m.x[3 * i], m.x[3 * i + 1],
                      m.x[3 * i + 2], m.syms[(size_t)i].c_str(), m.types[(size_t)i]);
        s += line;
    }
    s += "$end\n$connectivity\n";
    for (const bond &b : m.bonds) {
        std::snprintf(line, sizeof line, "%d %d %d\n", b.a, b.b, b.code);
        s += line;
    }
    s += "$end\n";
    return s;
}

struct run_result {
    std::string out, err;
    int status = -1;
    std::string dir;
    std::shared_ptr<void> cleanup;  // removes dir with the last copy
};

// Goes one level deep: unlink does not remove a directory, and the final rmdir fails if anything
// is left. A caller that made subdirectories removes them first.
inline void remove_tree(const std::string &dir)
{
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") ::unlink((dir + "/" + n).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(dir.c_str());
}

// A file that cannot be opened gives an empty string, the same as an empty file; exists tells them
// apart.
inline std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Runs GEOMRELAX in a fresh directory, writing the input into its standard
// input through a pipe and closing it, as the builder does.
inline run_result run_geomrelax(const std::string &input,
                                const std::vector<std::pair<std::string, std::string>> &files = {})
{
    run_result r;
    char tmpl[] = "/tmp/geomrelax_test_XXXXXX";
    r.dir = ::mkdtemp(tmpl);
    std::string dir = r.dir;
    // A shared_ptr built with a deleter calls it even for a null pointer. The path is captured by
    // value, so it stays valid when the result is copied or moved.
    r.cleanup = std::shared_ptr<void>(nullptr, [dir](void *) { remove_tree(dir); });
    for (const auto &f : files) std::ofstream(r.dir + "/" + f.first) << f.second;
    std::string prog = std::string(VEL_BINARY_DIR) + "/bin/GEOMRELAX";
    int fds[2];
    if (::pipe(fds) != 0) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(r.dir.c_str()) != 0) _exit(127);
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        ::close(fds[1]);
        // Output goes to files rather than pipes, so the child cannot block on unread output while
        // the parent is still writing input. Being opened after chdir, both files land in the
        // run's directory and show up in its listing.
        int o = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execl(prog.c_str(), "GEOMRELAX", (char *)nullptr);
        // Reached only if execl fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    ::close(fds[0]);
    // A pipe may take only part of a write, so the loop continues from the offset.
    size_t off = 0;
    while (off < input.size()) {
        ssize_t w = ::write(fds[1], input.data() + off, input.size() - off);
        if (w <= 0) break;
        off += (size_t)w;
    }
    ::close(fds[1]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // A run ended by a signal gives -1, the same value as when no pipe could be made.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(r.dir + "/stdout.txt");
    r.err = slurp(r.dir + "/stderr.txt");
    return r;
}

// Names in a directory, sorted.
inline std::vector<std::string> listing(const std::string &dir)
{
    std::vector<std::string> v;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") v.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir promises no order; sorting lets tests compare against a fixed list.
    std::sort(v.begin(), v.end());
    return v;
}

// The newline ends a line rather than separating two: "a\n\nb\n" gives "a", "" and "b". A last
// line without its newline is kept.
inline std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> v;
    std::string cur;
    for (char c : s) {
        if (c == '\n') {
            v.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) v.push_back(cur);
    return v;
}

// Coordinates of the last set of n lines beginning with `mark`.
inline std::vector<double> last_coords(const std::string &out, char mark, int n)
{
    std::vector<std::string> ls = lines(out);
    std::vector<double> x;
    int found = 0;
    // Walks backwards to get the last set, and inserting at the front restores the atom order.
    // Fewer than n marked lines give a shorter vector.
    for (size_t i = ls.size(); i-- > 0 && found < n;) {
        if (ls[i].empty() || ls[i][0] != mark) continue;
        ++found;
        const std::string &l = ls[i];
        double v[3];
        // The mark takes column 0, so the fields start at 1, 17 and 33. substr throws if the line
        // ends before a field's start.
        for (int c = 0; c < 3; ++c) v[c] = std::atof(l.substr(1 + 16 * c, 16).c_str());
        x.insert(x.begin(), v, v + 3);
    }
    return x;
}

// i and j count from 0, unlike the atoms of a bond: bond {1, 2, 1} is dist(x, 0, 1).
inline double dist(const std::vector<double> &x, int i, int j)
{
    double d = 0;
    for (int c = 0; c < 3; ++c) d += (x[3 * i + c] - x[3 * j + c]) * (x[3 * i + c] - x[3 * j + c]);
    return std::sqrt(d);
}

// j is the vertex; all three indices count from 0.
inline double angle_deg(const std::vector<double> &x, int i, int j, int k)
{
    double u[3], v[3];
    for (int c = 0; c < 3; ++c) {
        u[c] = x[3 * i + c] - x[3 * j + c];
        v[c] = x[3 * k + c] - x[3 * j + c];
    }
    double d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    double nv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Rounding can push the cosine of a straight angle slightly past 1 in size, where acos returns
    // NaN, hence the clamp.
    return std::acos(std::max(-1.0, std::min(1.0, d / (nu * nv)))) * 180.0 / M_PI;
}

}  // namespace gr

#endif
