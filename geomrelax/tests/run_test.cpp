// One run object per optimisation: no atom limit below the work capacity,
// and runs in one process (one inside another, one after another) that give
// what the program gives run by itself.
#include "geomrelax/tests/gr_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using gr::atom;
using gr::bond;

namespace {
constexpr int H = 1, C3 = 8, O3 = 16;

// A straight-chain alkane C_k H_2k+2, zig-zag in the xy plane, its bonds a
// little long and its hydrogens a little close, for the optimizer to mend.
gr::mol alkane(int k)
{
    std::vector<atom> atoms;
    std::vector<bond> bonds;
    for (int i = 0; i < k; ++i) atoms.push_back({"C", C3, 1.27 * i, (i % 2 ? 0.45 : -0.45), 0.0});
    for (int i = 0; i + 1 < k; ++i) bonds.push_back({i + 1, i + 2, 1});
    auto add_h = [&](int c, double x, double y, double z) {
        atoms.push_back({"H", H, x, y, z});
        bonds.push_back({c + 1, (int)atoms.size(), 1});
    };
    for (int i = 0; i < k; ++i) {
        const double x = 1.27 * i, s = i % 2 ? 1.0 : -1.0, y = 0.45 * s;
        add_h(i, x, y + 0.55 * s, 0.88);
        add_h(i, x, y + 0.55 * s, -0.88);
    }
    add_h(0, -1.0, -0.8, 0.0);
    add_h(k - 1, 1.27 * (k - 1) + 1.0, (k - 1) % 2 ? 0.8 : -0.8, 0.0);
    return gr::make_mol(atoms, bonds);
}

// The energies (hartree) of the progress lines "**   n  Energy: ...".
std::vector<double> cycle_energies(const std::string &out)
{
    std::vector<double> e;
    for (const std::string &l : gr::lines(out)) {
        size_t p = l.find("Energy:");
        if (l.compare(0, 2, "**") == 0 && p != std::string::npos) e.push_back(std::atof(l.c_str() + p + 7));
    }
    return e;
}

// What one run in this process gave: its standard output, exit status and
// the files of unit 8 in its directory.
struct in_process {
    std::string out;
    int status = -1;
    std::string dir;
    std::shared_ptr<void> cleanup;  // removes dir with the last copy
};

// Where a run in this process calls back: when it has read half of its
// input (inside its reading of the coordinates or the bonds), or when it
// hands over its first output (its term lists and work array set up).
enum class when { half_read, first_output };

// The input handed to a run in pieces of 64 bytes, with a call once half of
// it has gone.
struct piecewise_input {
    const std::string *text;
    size_t pos = 0;
    std::function<void()> at_half;
};

ssize_t read_piece(void *cookie, char *buf, size_t size)
{
    auto *in = static_cast<piecewise_input *>(cookie);
    if (in->at_half && in->pos >= in->text->size() / 2) {
        std::function<void()> f;
        f.swap(in->at_half);
        f();
    }
    size_t len = std::min<size_t>({size, (size_t)64, in->text->size() - in->pos});
    in->text->copy(buf, len, in->pos);
    in->pos += len;
    return (ssize_t)len;
}

// Runs `input` in this process with its files in a fresh directory; `inside`
// is called once, at the point `at`.
in_process run_here(const std::string &input, const std::function<void()> &inside = {},
                    when at = when::first_output)
{
    in_process r;
    char tmpl[] = "/tmp/geomrelax_run_XXXXXX";
    r.dir = ::mkdtemp(tmpl);
    const std::string dir = r.dir;
    r.cleanup = std::shared_ptr<void>(nullptr, [dir](void *) { gr::remove_tree(dir); });
    piecewise_input pieces{&input, 0, at == when::half_read ? inside : std::function<void()>()};
    cookie_io_functions_t fns{read_piece, nullptr, nullptr, nullptr};
    FILE *in = ::fopencookie(&pieces, "r", fns);
    bool called = false;
    {
        ff_run run;
        run.io.input = in;
        run.io.dir = r.dir;
        run.io.output = [&](const char *data, size_t len) {
            r.out.append(data, len);
            if (!called && inside && at == when::first_output) {
                called = true;
                inside();
            }
        };
        r.status = ff_finish(run.io, geomrelax_main(run));
    }
    std::fclose(in);
    return r;
}

void expect_same_as_program(const in_process &here, const std::string &input, const char *what)
{
    SCOPED_TRACE(what);
    gr::run_result alone = gr::run_geomrelax(input);
    EXPECT_EQ(here.out, alone.out);
    EXPECT_EQ(here.status, alone.status);
    std::vector<std::string> files;
    for (const std::string &f : gr::listing(alone.dir))
        if (f != "stdout.txt" && f != "stderr.txt") files.push_back(f);
    EXPECT_EQ(gr::listing(here.dir), files);
    for (const std::string &f : files)
        EXPECT_EQ(gr::slurp(here.dir + "/" + f), gr::slurp(alone.dir + "/" + f)) << f;
}
}  // namespace

TEST(GeomrelaxRun, ChainOfMoreThan500AtomsRelaxes)
{
    // C210 H422: 632 atoms, whose work (about 4.8 million words) fits the
    // capacity.  The run converges, the energy goes down, and the bonds
    // come to UFF's lengths: C_3-C_3 1.514 and C_3-H_ 1.109 Angstrom at rest
    // (each a little stretched by the angles and the 1-3 repulsion).
    const int k = 210;
    gr::mol m = alkane(k);
    ASSERT_EQ(m.n, 632);
    gr::run_result r = gr::run_geomrelax(gr::velmol_input(m));
    ASSERT_EQ(r.status, 0) << r.err << r.out.substr(0, 400);
    std::vector<double> e = cycle_energies(r.out);
    ASSERT_GE(e.size(), 2u);
    EXPECT_LT(e.back(), e.front() - 0.01);
    for (size_t i = 1; i < e.size(); ++i) EXPECT_LE(e[i], e[i - 1] + 1e-9) << "cycle line " << i;
    std::vector<double> x = gr::last_coords(r.out, '!', m.n);
    ASSERT_EQ(x.size(), 3u * m.n);
    for (const bond &b : m.bonds) {
        const double d = gr::dist(x, b.a - 1, b.b - 1);
        const bool cc = m.types[(size_t)b.b - 1] == C3;
        EXPECT_NEAR(d, cc ? 1.514 : 1.109, 0.03) << b.a << "-" << b.b;
    }
}

TEST(GeomrelaxRun, RunsInOneProcessGiveWhatSeparateRunsGive)
{
    // Run A is under way when run B is made and run to its end in the same
    // process: in the middle of A's reading, or at A's first output (its
    // term lists, work array and unit 8 live).  Then A runs once more after
    // both.  Each gives the lines, status and files of the program
    // run by itself.
    gr::mol propane = alkane(3);
    gr::mol water = gr::make_mol({{"O", O3, 0, 0, 0}, {"H", H, 1.1, 0.1, 0}, {"H", H, -0.2, 0.9, 0.1}},
                                 {{1, 2, 1}, {1, 3, 1}});
    gr::options detail;
    detail.print = 4;
    gr::options hessian;
    hessian.print = 2;
    std::string with_hessian = gr::velmol_input(water, hessian);
    with_hessian.replace(with_hessian.find("$jobtype 0"), 10, "$jobtype 1");
    std::string typeless = gr::velmol_input(water);
    typeless.replace(typeless.find("    H  1\n"), 9, "    H  -1\n");
    struct row {
        const char *what;
        std::string a, b;
    };
    const row rows[] = {
        {"propane with its parameter dump, water from a finite-difference Hessian",
         gr::velmol_input(propane, detail), with_hessian},
        {"water, and inside it a run refused with an error block in fort.8", gr::velmol_input(water),
         typeless},
        {"a run with its error block, and inside it propane at print level 4", typeless,
         gr::velmol_input(propane, detail)},
    };
    for (const row &c : rows)
        for (when at : {when::half_read, when::first_output}) {
            SCOPED_TRACE(std::string(c.what) +
                         (at == when::half_read ? ", B inside A's reading" : ", B inside A's cycles"));
            in_process b;
            in_process a = run_here(
                c.a, [&] { b = run_here(c.b); }, at);
            ASSERT_FALSE(b.out.empty());
            expect_same_as_program(a, c.a, "the outer run");
            expect_same_as_program(b, c.b, "the inner run");
            expect_same_as_program(run_here(c.a), c.a, "the outer run again");
        }
}
