// GEOMRELAX driven by the molecule core itself: the keyword input is what
// the builder's writer (uff_output) puts into the pipe, the program is
// started through the builder's launcher, and the answer is read back from
// its output pipe.  The type numbers are looked up by name in the builder's
// UFF type list, so the list and the program's parameter table must keep
// one order.
#include "geomrelax/geomrelax.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/core/launcher.h"
#include "velmol/core/optimizer_lines.h"
#include "velmol/core/records.h"
#include "velmol/core/typing.h"

#include "geomrelax/tests/gr_helpers.h"

#include <gtest/gtest.h>

// GCC 12 with the sanitizers warns inside std::regex itself
// (-Wmaybe-uninitialized in std::function); the header is not ours to mend.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>

using namespace velmol;
using namespace geomrelax;

#pragma GCC diagnostic pop

namespace {

const double A = 1.0 / 0.52917706;  // one Angstrom in the builder's bohr
// element indices of the molecule core (atomic number - 1)
constexpr int EL_H = 0, EL_C = 5, EL_N = 6, EL_O = 7;

struct atom_in {
    int el;
    const char *uff;
    double x, y, z;
};
struct bond_in {
    int a, b, order;
};  // atoms from 0, the core's order codes

bmodel *molecule(const std::vector<atom_in> &atoms, const std::vector<bond_in> &bonds, int print = 0,
                 float gtol = 1e-6f)
{
    bmodel *m = create_empty_bmodel();
    for (const atom_in &a : atoms) {
        int i = model_add_atom(m, a.el < 0 ? EL_H : a.el, a.x * A, a.y * A, a.z * A);
        m->uff_type[i] = a.uff ? get_uff_type_num(a.uff) : 0;
        if (a.el < 0) m->atom_type[i] = -1;  // a dummy atom: not written
    }
    for (const bond_in &b : bonds) model_add_bond(m, b.a, b.b, b.order);
    build_disp_opt *d = m->build->display;
    d->opt_vdwc = 10.0f;
    d->opt_print = print;
    d->opt_gtol = gtol;
    d->opt_etol = 1e-6f;
    d->opt_cycles = 3000;
    return m;
}

struct answer {
    std::string out;
    std::vector<std::string> files;
    std::string debug;
};

// Starts the program in a fresh directory as the builder does, writes the
// keyword input with the builder's writer, closes the pipe and reads the
// output to its end.
answer run(const bmodel *m, std::vector<int> *written = nullptr)
{
    answer r;
    char tmpl[] = "/tmp/geomrelax_pipe_XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string cmd = "cd " + shell_quote(dir.c_str()) + " && exec " +
                      shell_quote((std::string(VEL_BINARY_DIR) + "/bin/GEOMRELAX").c_str());
    int rd = -1, wr = -1;
    int pid = launch_ext_app(cmd.c_str(), &rd, &wr);
    EXPECT_GT(pid, 0);
    if (pid <= 0) return r;
    EXPECT_EQ(uff_output(m, wr, written), 1);
    ::close(wr);
    char buf[4096];
    ssize_t got;
    while ((got = ::read(rd, buf, sizeof buf)) > 0) r.out.append(buf, (size_t)got);
    ::close(rd);
    // the output has ended; wait for the exit, after which its files are complete
    wait_ext_app(pid);
    r.files = gr::listing(dir);
    r.debug = gr::slurp(dir + "/debug");
    gr::remove_tree(dir);
    return r;
}

// Every line is a protocol line of the exact layout, sets come whole, and
// the run ends with a cycle line and n "!" lines.  Returns the final
// geometry.
std::vector<double> final_geometry(const std::string &out, int n)
{
    static const std::regex cycle(R"(^\*\*  [ 0-9]{4}  Energy:[ \-0-9.]{16}   RMSG:[ 0-9.]{8}$)");
    static const std::regex coord(R"(^[@!]([ \-0-9]{5}\.[0-9]{10}){3}$)");
    std::vector<std::string> ls = gr::lines(out);
    EXPECT_EQ(ls.size() % (size_t)(n + 1), 0u) << out;
    for (size_t i = 0; i < ls.size(); ++i) {
        bool head = i % (size_t)(n + 1) == 0;
        EXPECT_TRUE(std::regex_match(ls[i], head ? cycle : coord)) << ls[i];
        if (!head) { EXPECT_EQ(ls[i][0], i + n + 1 > ls.size() ? '!' : '@') << i; }
    }
    return gr::last_coords(out, '!', n);
}

}  // namespace

TEST(GeomrelaxBuilderPipe, TypeListAndParameterTableKeepOneOrder)
{
    for (int t = 1; t <= FF_NTYPES; ++t) {
        std::string label = uff_row(t).label, entry = uff_config_name[t];
        EXPECT_EQ(entry.substr(0, label.size() + 1), label + " ") << t;
        EXPECT_EQ(get_uff_type_num(label.c_str()), t) << label;
    }
}

TEST(GeomrelaxBuilderPipe, WaterWithADummyAtomConverges)
{
    // The dummy atom between the hydrogens is left out of the input; the
    // molecule relaxes to the O_3-H rest length (RDKit 0.9902542040013615)
    // and the O_3 rest angle, where every term of water is zero.
    bmodel *m = molecule({{EL_O, "O_3", 0, 0, 0},
                          {-1, nullptr, 0.2, 0.5, 0},
                          {EL_H, "H_", 1.1, 0.1, 0},
                          {EL_H, "H_", -0.2, 0.9, 0.1}},
                         {{0, 2, BOND_SINGLE}, {0, 3, BOND_SINGLE}});
    answer r = run(m);
    destroy_bmodel(m);
    std::vector<double> x = final_geometry(r.out, 3);
    ASSERT_EQ(x.size(), 9u) << r.out;
    EXPECT_NEAR(gr::dist(x, 0, 1), 0.9902542040013615, 2e-5);
    EXPECT_NEAR(gr::dist(x, 0, 2), 0.9902542040013615, 2e-5);
    EXPECT_NEAR(gr::angle_deg(x, 1, 0, 2), (double)104.51f, 0.01);
    std::vector<std::string> ls = gr::lines(r.out);
    EXPECT_EQ(ls[ls.size() - 4].substr(17, 16), "     0.000000000");
    // $print 0: neither the detail file nor the error file
    EXPECT_TRUE(r.files.empty()) << r.files.size();
}

TEST(GeomrelaxBuilderPipe, AnswerLandsOnTheAtomsWritten)
{
    // Water with a dummy atom between oxygen and the first hydrogen: the
    // answer has three rows, and the final block put back through the
    // writer's map relaxes the model's own atoms; the dummy atom stays.
    bmodel *m = molecule({{EL_O, "O_3", 0, 0, 0},
                          {-1, nullptr, 0.2, 0.5, 0},
                          {EL_H, "H_", 1.1, 0.1, 0},
                          {EL_H, "H_", -0.2, 0.9, 0.1}},
                         {{0, 2, BOND_SINGLE}, {0, 3, BOND_SINGLE}});
    std::vector<int> written;
    answer r = run(m, &written);
    ASSERT_EQ(answer_block_rows(written), 3);
    std::vector<optimizer_line> block;
    int failures = 0;
    for (const std::string &l : gr::lines(r.out)) {
        optimizer_line ol;
        int kind = classify_optimizer_line(l.c_str(), &ol);
        if (kind == OPT_LINE_FINAL) block.push_back(ol);
        failures += kind == OPT_LINE_FAILURE || kind == OPT_LINE_LIMIT;
    }
    EXPECT_EQ(failures, 0);
    ASSERT_EQ((int)block.size(), answer_block_rows(written)) << r.out;
    EXPECT_EQ(apply_answer_block(m, written, block), 3);
    auto dist = [m](int i, int j) {
        double d = 0;
        for (int c = 0; c < 3; ++c) d += std::pow(m->atom_coords[i][c] - m->atom_coords[j][c], 2);
        return std::sqrt(d) / A;
    };
    EXPECT_NEAR(dist(0, 2), 0.9902542040013615, 2e-5);
    EXPECT_NEAR(dist(0, 3), 0.9902542040013615, 2e-5);
    EXPECT_NEAR(m->atom_coords[1][0], 0.2 * A, 1e-12);
    EXPECT_NEAR(m->atom_coords[1][1], 0.5 * A, 1e-12);
    EXPECT_NEAR(m->atom_coords[1][2], 0.0, 1e-12);
    destroy_bmodel(m);
}

TEST(GeomrelaxBuilderPipe, AromaticRingAndHydrogenBondRow)
{
    // Benzene written with the core's aromatic bonds relaxes to RDKit's
    // minimum of the same force field (C-C 1.399043, C-H 1.082339).
    std::vector<atom_in> atoms;
    std::vector<bond_in> bonds;
    for (int k = 0; k < 6; ++k) {
        double a = k * M_PI / 3.0;
        atoms.push_back(
            {EL_C, "C_R", 1.45 * std::cos(a) + 0.03 * (k % 2), 1.45 * std::sin(a), 0.04 * (k % 3)});
        bonds.push_back({k, (k + 1) % 6, BOND_AROMATIC});
    }
    for (int k = 0; k < 6; ++k) {
        double a = k * M_PI / 3.0 + 0.05;
        atoms.push_back({EL_H, "H_", 2.4 * std::cos(a), 2.4 * std::sin(a), -0.05 * (k % 2)});
        bonds.push_back({k, k + 6, BOND_SINGLE});
    }
    bmodel *m = molecule(atoms, bonds);
    answer r = run(m);
    destroy_bmodel(m);
    std::vector<double> x = final_geometry(r.out, 12);
    ASSERT_EQ(x.size(), 36u) << r.out;
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(gr::dist(x, k, (k + 1) % 6), 1.399043, 5e-5);
        EXPECT_NEAR(gr::dist(x, k, k + 6), 1.082339, 5e-5);
    }

    // Two waters joined by the core's hydrogen-bond row: the row is a
    // contact, not a covalent bond, so each water keeps its own geometry and
    // the hydrogen stays at a van der Waals distance from the other oxygen.
    m = molecule({{EL_O, "O_3", 0, 0, 0},
                  {EL_H, "H_", 0.96, 0, 0},
                  {EL_H, "H_", -0.25, 0.93, 0},
                  {EL_O, "O_3", 2.9, 0.1, 0.05},
                  {EL_H, "H_", 3.2, 0.9, 0.4},
                  {EL_H, "H_", 3.3, -0.6, 0.5}},
                 {{0, 1, BOND_SINGLE},
                  {0, 2, BOND_SINGLE},
                  {3, 4, BOND_SINGLE},
                  {3, 5, BOND_SINGLE},
                  {1, 3, BOND_HYDROGEN}},
                 0, 1e-4f);  // the contact of two waters is flat
    r = run(m);
    destroy_bmodel(m);
    x = final_geometry(r.out, 6);
    ASSERT_EQ(x.size(), 18u) << r.out;
    for (int i : {1, 2}) EXPECT_NEAR(gr::dist(x, 0, i), 0.9902542040013615, 1e-4);
    for (int i : {4, 5}) EXPECT_NEAR(gr::dist(x, 3, i), 0.9902542040013615, 1e-4);
    EXPECT_GT(gr::dist(x, 1, 3), 2.0);
}

TEST(GeomrelaxBuilderPipe, AmideCodeReachesTheBondOrder)
{
    // Formamide with the core's amide bond: the parameter dump of $print 4
    // shows the C_R-N_R rest length of bond order 1.41, 1.356842 A, and the
    // C_R=O_2 bond written as a double bond has order 2 (1.216781 A), although
    // the two atoms' classes differ.
    bmodel *m = molecule({{EL_C, "C_R", 0, 0, 0},
                          {EL_O, "O_2", 1.22, 0, 0.05},
                          {EL_N, "N_R", -0.7, 1.15, 0},
                          {EL_H, "H_", -0.55, -0.95, 0.05},
                          {EL_H, "H_", -0.2, 2.05, 0.1},
                          {EL_H, "H_", -1.7, 1.1, -0.1}},
                         {{0, 1, BOND_DOUBLE},
                          {0, 2, BOND_AMIDE},
                          {0, 3, BOND_SINGLE},
                          {2, 4, BOND_SINGLE},
                          {2, 5, BOND_SINGLE}},
                         4);
    answer r = run(m);
    destroy_bmodel(m);
    EXPECT_EQ(final_geometry(r.out, 6).size(), 18u);
    EXPECT_NE(r.debug.find("\n    2   1    1.216781"), std::string::npos) << r.debug.substr(0, 400);
    EXPECT_NE(r.debug.find("\n    3   1    1.356842"), std::string::npos);
    EXPECT_EQ(r.files, (std::vector<std::string>{"debug"}));
}
