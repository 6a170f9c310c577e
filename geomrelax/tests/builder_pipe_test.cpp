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

namespace {

// One molecule of testdata/typing/oxygens.txt (made by tools/typing_oxygens.py):
// RDKit's start geometry, bonds, UFF types, minimum, end energy and the
// torsions about each C-O single bond there.
struct oxygen_case {
    std::string name;
    double energy = 0;  // kcal/mol
    std::vector<int> el;
    std::vector<std::string> rd_type;
    std::vector<double> start, min;
    std::vector<bond_in> bonds;
    struct torsion {
        int a, b, c, d;
        double deg;
    };
    std::vector<torsion> torsions;
};

std::vector<oxygen_case> oxygen_cases()
{
    std::ifstream f(std::string(VEL_TESTDATA_DIR) + "/typing/oxygens.txt");
    std::vector<oxygen_case> v;
    oxygen_case cur;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream ss(line);
        std::string key;
        ss >> key;
        if (key == "mol") {
            cur = oxygen_case();
            std::string n, smiles;
            ss >> cur.name >> n >> smiles >> cur.energy;
        } else if (key == "atom") {
            int i;
            std::string sym, type;
            double x, y, z;
            ss >> i >> sym >> type >> x >> y >> z;
            cur.el.push_back(sym == "H" ? EL_H : sym == "C" ? EL_C : sym == "N" ? EL_N : EL_O);
            cur.rd_type.push_back(type);
            cur.start.insert(cur.start.end(), {x, y, z});
        } else if (key == "bond") {
            int a, b;
            std::string o;
            ss >> a >> b >> o;
            cur.bonds.push_back({a - 1, b - 1,
                                 o == "ar"  ? BOND_AROMATIC
                                 : o == "2" ? BOND_DOUBLE
                                            : BOND_SINGLE});
        } else if (key == "min") {
            int i;
            double x, y, z;
            ss >> i >> x >> y >> z;
            cur.min.insert(cur.min.end(), {x, y, z});
        } else if (key == "torsion") {
            oxygen_case::torsion t{};
            ss >> t.a >> t.b >> t.c >> t.d >> t.deg;
            cur.torsions.push_back({t.a - 1, t.b - 1, t.c - 1, t.d - 1, t.deg});
        } else if (key == "end") {
            v.push_back(cur);
        }
    }
    return v;
}

double torsion_deg(const std::vector<double> &x, int a, int b, int c, int d)
{
    auto p = [&x](int i, int k) { return x[3 * (size_t)i + k]; };
    double b1[3], b2[3], b3[3], n1[3], n2[3], m[3];
    for (int k = 0; k < 3; ++k) {
        b1[k] = p(b, k) - p(a, k);
        b2[k] = p(c, k) - p(b, k);
        b3[k] = p(d, k) - p(c, k);
    }
    auto cross = [](const double *u, const double *w, double *o) {
        o[0] = u[1] * w[2] - u[2] * w[1];
        o[1] = u[2] * w[0] - u[0] * w[2];
        o[2] = u[0] * w[1] - u[1] * w[0];
    };
    cross(b1, b2, n1);
    cross(b2, b3, n2);
    double l2 = std::sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
    cross(n1, b2, m);
    double xx = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
    double yy = (m[0] * n2[0] + m[1] * n2[1] + m[2] * n2[2]) / l2;
    return std::atan2(-yy, xx) * 180.0 / M_PI;
}

// Degrees between two torsion angles, across the wrap at 180.
double torsion_gap(double a, double b)
{
    double d = std::fabs(std::fmod(a - b, 360.0));
    return std::min(d, 360.0 - d);
}

// Oxygens with two single bonds: those the ester rule looks at. (A
// carbonyl O is O_2 by the rules, where RDKit calls a conjugated one O_R.)
bool two_single_bonds(const oxygen_case &c, int atom)
{
    int singles = 0, others = 0;
    for (const bond_in &b : c.bonds)
        if (b.a == atom || b.b == atom) (b.order == BOND_SINGLE ? singles : others)++;
    return c.el[(size_t)atom] == EL_O && singles == 2 && others == 0;
}

// The UFF types the typing rules give the molecule from its bonds.
std::vector<int> rule_types(const oxygen_case &c, int ff)
{
    int n = (int)c.el.size();
    std::vector<double> xyz(c.start);
    std::vector<double *> rows;
    for (int i = 0; i < n; ++i) rows.push_back(&xyz[3 * (size_t)i]);
    std::vector<int> rowdata;
    std::vector<int *> brows;
    for (const bond_in &b : c.bonds) rowdata.insert(rowdata.end(), {b.a, b.b, b.order});
    for (size_t k = 0; k < c.bonds.size(); ++k) brows.push_back(&rowdata[3 * k]);
    std::vector<int> given(n, ff == 0 ? SYBYL_UNKNOWN : UFF_UNKNOWN), out(n, 0);
    tamo_ffld_atom_type(rows.data(), n, c.el.data(), given.data(), brows.data(), (int)brows.size(), ff, 1,
                        out.data());
    return out;
}

// The quick clean-up as the builder runs it, on the given UFF types: the
// final geometry (Angstrom) and energy (kcal/mol).
std::vector<double> clean_up(const oxygen_case &c, const std::vector<std::string> &types, double *energy)
{
    std::vector<atom_in> atoms;
    for (size_t i = 0; i < c.el.size(); ++i)
        atoms.push_back({c.el[i], types[i].c_str(), c.start[3 * i], c.start[3 * i + 1], c.start[3 * i + 2]});
    bmodel *m = molecule(atoms, c.bonds);
    m->build->display->opt_vdwc = 100.0f;  // every pair, as RDKit has them
    answer r = run(m);
    destroy_bmodel(m);
    std::vector<std::string> ls = gr::lines(r.out);
    *energy =
        ls.empty() ? 0.0 : std::atof(ls[ls.size() - c.el.size() - 1].substr(17, 16).c_str()) / 0.0015936;
    return final_geometry(r.out, (int)c.el.size());
}

}  // namespace

TEST(GeomrelaxBuilderPipe, EsterAndAcidOxygensAreResonantAsRdkitHasThem)
{
    // The UFF type the typing rules give an oxygen with two single bonds is
    // RDKit's: O_R beside a carbonyl or aromatic carbon (esters, acids,
    // lactones, carbamates, phenols), O_3 in ethers and alcohols. The Sybyl
    // rules keep O.3.
    std::vector<oxygen_case> cases = oxygen_cases();
    ASSERT_GE(cases.size(), 20u);
    int resonant = 0, sp3 = 0;
    for (const oxygen_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> uff = rule_types(c, 1), syb = rule_types(c, 0);
        for (int i = 0; i < (int)c.el.size(); ++i) {
            if (!two_single_bonds(c, i)) continue;
            EXPECT_EQ(uff_row(uff[(size_t)i]).label, c.rd_type[(size_t)i]) << "atom " << i + 1;
            EXPECT_EQ(std::string(sybyl_config_name[syb[(size_t)i]]).substr(0, 3), "O.3") << "atom " << i + 1;
            resonant += c.rd_type[(size_t)i] == "O_R";
            sp3 += c.rd_type[(size_t)i] == "O_3";
        }
    }
    EXPECT_GE(resonant, 15);
    EXPECT_GE(sp3, 6);
}

TEST(GeomrelaxBuilderPipe, QuickCleanUpKeepsEstersPlanarAsRdkit)
{
    // The clean-up as the builder runs it, from RDKit's start geometry:
    // - with RDKit's types but for the oxygens the ester rule looks at, which
    //   take the rules' types: each torsion about a C-O bond whose carbon is
    //   a carbonyl or aromatic one ends near RDKit's (the group stays in its
    //   plane; methyl acrylate's ester was twisted by 74 degrees when its O
    //   was O_3). Ethers and alcohols, where this force field and RDKit's
    //   share every term, also end at RDKit's energy; with an O_R, RDKit's
    //   variant of UFF has torsion forms of its own (sp2-sp3 bonds beside a
    //   conjugated atom), so the energies part by up to 3 kcal/mol there;
    // - with every type from the rules: those torsions are as near the plane
    //   as RDKit's, give or take the same margin.
    const double margin = 25.0;  // degrees: ring pucker and conjugation forms
    int planar = 0;
    for (const oxygen_case &c : oxygen_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<int> uff = rule_types(c, 1);
        std::vector<std::string> mixed = c.rd_type, own;
        bool resonant = false;
        for (int i = 0; i < (int)c.el.size(); ++i) {
            if (two_single_bonds(c, i)) mixed[(size_t)i] = uff_row(uff[(size_t)i]).label;
            resonant = resonant || (two_single_bonds(c, i) && mixed[(size_t)i] == "O_R");
            own.push_back(uff_row(uff[(size_t)i]).label);
        }
        auto conjugated = [&c](const oxygen_case::torsion &t) {
            return c.rd_type[(size_t)t.b] == "C_R" || c.rd_type[(size_t)t.b] == "C_2";
        };
        auto off_plane = [](double deg) { return std::min(torsion_gap(deg, 0.0), torsion_gap(deg, 180.0)); };
        double e = 0;
        std::vector<double> x = clean_up(c, mixed, &e);
        ASSERT_EQ(x.size(), c.start.size());
        if (!resonant) { EXPECT_NEAR(e, c.energy, 0.02 + 2e-3 * std::fabs(c.energy)); }
        // Phenyl acetate's O lies between two conjugated carbons whose
        // planes compete for it; RDKit's own torsion forms share the twist
        // between the two bonds otherwise (its 18 and 27 degrees off the
        // planes), so only the check with every type from the rules holds.
        bool competing = c.name == "phenyl_acetate";
        for (const auto &t : c.torsions) {
            if (!conjugated(t) || competing) continue;
            ++planar;
            EXPECT_LT(torsion_gap(torsion_deg(x, t.a, t.b, t.c, t.d), t.deg), margin)
                << t.a + 1 << "-" << t.b + 1 << "-" << t.c + 1 << "-" << t.d + 1;
        }
        x = clean_up(c, own, &e);
        ASSERT_EQ(x.size(), c.start.size());
        for (const auto &t : c.torsions) {
            if (!conjugated(t)) continue;
            double tau = torsion_deg(x, t.a, t.b, t.c, t.d);
            EXPECT_LT(off_plane(tau), off_plane(t.deg) + margin)
                << t.a + 1 << "-" << t.b + 1 << "-" << t.c + 1 << "-" << t.d + 1 << ": " << tau;
        }
    }
    EXPECT_GE(planar, 14);
}
