// Readers of logsift on small hand-written job files: the basis file and its
// sections, the markers of the text output, and the number format of the
// orbital sections (checked against the C library's printf).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "logsift/tests/helpers.h"
#include "util/alloc.h"
#include "logsift/tests/stream_check.h"

using namespace logsift;

namespace {

// A job directory of a few hand-written files around a fixed water geometry.
class LogsiftReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        char t[] = "/tmp/logsift_read_XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        base = dir + "/j";
        write_file(base + ".control", "$natoms 3\n$nalpha 5\n$nbeta 0\n$intsize 2\n");
        write_file(base + ".coord",
                   "$coordinates\no 0.0 0.0 -0.12\nh 0.0 -1.49 1.02\nh 0.0 1.49 1.02\n$end\n");
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // .out with the geometry and the given text after it
    void out(const std::string &tail)
    {
        write_file(base + ".out",
                   " Coordinates (Angstroms)\n   ATOM   X           Y           Z\n"
                   "  1 O 0.0 0.0 -0.06\n  2 H 0.0 -0.79 0.54\n  3 H 0.0 0.79 0.54\n"
                   " Point Group: c2v\n" +
                       tail);
    }
    run_result run() { return run_logsift_inproc(base + ".out"); }
    std::string dir, base;
};

}  // namespace

TEST(LogsiftFormat, OrbitalNumbersAreWrittenAsPrintfWouldWriteThem)
{
    std::vector<double> v = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             1e-12,
                             -1e-12,
                             0.0009765625,
                             -0.0009765625,
                             0.0029296875,
                             1.0000000005,
                             2.5e-10,
                             7.5e-10,
                             123456.123456789,
                             -3999999.999999999,
                             4e6,
                             -4.5e6,
                             1e300,
                             NAN,
                             INFINITY,
                             -INFINITY,
                             5e-10,
                             1.5e-9,
                             0.1234567895,
                             99999.9999999995};
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int i = 0; i < 20000; ++i) v.push_back(u(rng) * std::pow(10.0, (int)(rng() % 8) - 4));
    for (int k = 1; k < 2048; k += 2) v.push_back(k / 1024.0 / 1024.0);  // exact decimal ties
    for (double x : v) {
        char a[400], b[400];
        int n = fmt_14_9(a, x);
        int m = snprintf(b, sizeof b, "%14.9lf", x);
        ASSERT_STREQ(a, b) << x;
        ASSERT_EQ(n, m);
    }
}

TEST_F(LogsiftReaders, BasisRecordsShellsAndPople)
{
    out("");
    struct basis_case {
        const char *basis;
        const char *shells;  // types of the stream's shells, group by group
        const char *prims;   // primitive counts
        const char *pople;   // "" for no $pople line
        int nfunc;           // functions the stream gives for the atoms
        const char *msg;     // standard error must hold it ("" for nothing)
    };
    const basis_case cases[] = {
        // two coefficient columns make two s shells; "for" opens a record and is no f shell
        {"$nbasis 7\n$basis\nfor o\ns 5.0 0.1 0.2\n 1.0 0.3 0.4\n 0.2 0.5 0.6\np 0.9 1.0\nfor h\ns 1.0 "
         "1.0\n$end\n",
         "s s p | s", "3 3 1 | 1", "", 7, ""},
        // an l shell is written as an s and a p shell with the same exponents
        {"$nbasis 6\n$basis\nfor o\nl 5.0 0.1 0.2\n\t1.0 0.3 0.4\n 0.2 0.5 0.6\nfor h\ns 1.0 1.0\n$end\n",
         "s p | s", "3 3 | 1", "", 6, ""},
        // cartesian sets give $pople in the order 6d/10f/15g
        {"$nbasis 48\n$basis\nFOR o\nf10 1.0 1.0\nd6 1.0 1.0\ng15 1.0 1.0\nfor h\nS 1.0 1.0\n$end\n",
         "f10 d6 g15 | s", "1 1 1 | 1", "6d/10f/15g", 33, "(33) differ from $nbasis (48)"},
        {"$nbasis 12\n$basis\nfor o\nd6 1.0 1.0\nd 1.0 1.0\nfor h\ns 1.0 1.0\n$end\n", "d6 d | s", "1 1 | 1",
         "6d", 13, "(13) differ from $nbasis (12)"},
        // a shell type the stream cannot carry: the orbitals are left out
        {"$nbasis 22\n$basis\nfor o\nh21 1.0 1.0\nfor h\ns 1.0 1.0\n$end\n", "| s", "| 1", "", 2,
         "Basis set not fully read"},
        // a file that ends inside its basis section was cut short
        {"$nbasis 7\n$basis\nfor o\ns 5.0 0.1 0.2\n 1.0 0.3 0.4\n 0.2 0.5 0.6\np 0.9 1.0\nfor h\ns 1.0 1.0\n",
         "s s p | s", "3 3 1 | 1", "", 7, "ends inside its $basis section"},
        // no $nbasis: no basis sections at all
        {"$basis\nfor o\ns 1.0 1.0\n$end\n", "", "", "", 0, "$nbasis card not found in file"},
    };
    for (const basis_case &c : cases) {
        SCOPED_TRACE(c.basis);
        write_file(base + ".basis", c.basis);
        run_result r = run();
        sc_stream s = check_stream(r.out);
        EXPECT_TRUE(s.errors.empty()) << join_errors(s);
        std::string shells, prims;
        for (size_t g = 0; g < s.groups.size(); ++g) {
            if (g) shells += "| ", prims += "| ";
            for (auto &sh : s.groups[g]) {
                shells += sh.type + " ";
                prims += std::to_string(sh.exps.size()) + " ";
            }
        }
        if (!shells.empty()) shells.pop_back(), prims.pop_back();
        EXPECT_EQ(shells, c.shells);
        EXPECT_EQ(prims, c.prims);
        EXPECT_EQ(s.pople, c.pople);
        EXPECT_EQ(s.ncoefs_expected, c.nfunc);
        if (*c.msg) {
            EXPECT_NE(r.err.find(c.msg), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("differ"), std::string::npos) << r.err;
        }
    }
    // the first case's exponents and columns
    write_file(base + ".basis", cases[0].basis);
    sc_stream s = check_stream(run().out);
    ASSERT_EQ(s.groups.size(), 2u);
    EXPECT_EQ(s.groups[0][1].exps, (std::vector<double>{5.0, 1.0, 0.2}));
    EXPECT_EQ(s.groups[0][1].coefs, (std::vector<double>{0.2, 0.4, 0.6}));
    EXPECT_EQ(s.group_atoms[1], (std::vector<int>{2, 3}));
}

TEST_F(LogsiftReaders, AShortCoordinateLineIsReportedAndStillCountsAsAnAtom)
{
    // The second hydrogen's line damaged: reported with its line number, the
    // atom kept with what could be read (the rest 0), so the geometry still
    // agrees with the output file's three atoms.
    struct {
        const char *line;
        const char *row;  // its $coord row
    } cases[] = {
        {"h 0.0 1.49", "  0.0000000000   1.4900000000   0.0000000000   h\n"},
        {"h", "  0.0000000000   0.0000000000   0.0000000000   h\n"},
        {"h 0.5 x 1.02", "  0.5000000000   0.0000000000   0.0000000000   h\n"},
    };
    out("");
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        write_file(base + ".coord",
                   std::string("$coordinates\no 0.0 0.0 -0.12\nh 0.0 -1.49 1.02\n") + c.line + "\n$end\n");
        run_result r = run();
        EXPECT_NE(r.err.find("Input error in " + base + ".coord on line [4]:\n " + c.line + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Geometry mismatch"), std::string::npos) << r.err;
        const std::string coord =
            "$coord 0.529177\n  0.0000000000   0.0000000000  -0.1200000000   o\n"
            "  0.0000000000  -1.4900000000   1.0200000000   h\n" +
            std::string(c.row);
        EXPECT_EQ(r.out.compare(0, coord.size(), coord), 0) << r.out.substr(0, 200);
        sc_stream s = check_stream(r.out);
        EXPECT_TRUE(s.errors.empty()) << join_errors(s);
    }
}

TEST_F(LogsiftReaders, AtomsListBreaksAfterThirtyNumbersAndUsesTheLabelRule)
{
    // 35 hydrogens named h1..h35: the record "h" matches them all
    std::string coord = "$coordinates\n", geo;
    for (int i = 1; i <= 35; ++i) {
        coord += "h" + std::to_string(i) + " " + std::to_string(i) + ".0 0.0 0.0\n";
        geo += "  " + std::to_string(i) + " H " + std::to_string(i * 0.529177) + " 0.0 0.0\n";
    }
    write_file(base + ".coord", coord + "$end\n");
    write_file(base + ".control", "$natoms 35\n$nalpha 1\n$nbeta 0\n");
    write_file(base + ".out", " Coordinates (Angstroms)\n   X           Y           Z\n" + geo + "\n");
    write_file(base + ".basis", "$nbasis 35\n$basis\nfor h\ns 1.0 1.0\nfor he\ns 2.0 1.0\n$end\n");
    run_result r = run();
    sc_stream s = check_stream(r.out);
    ASSERT_TRUE(s.errors.empty()) << join_errors(s);
    ASSERT_EQ(s.group_atoms.size(), 2u);
    EXPECT_EQ(s.group_atoms[0].size(), 35u);
    EXPECT_TRUE(s.group_atoms[1].empty());
    EXPECT_NE(r.out.find(",30 \\\n   31,32,"), std::string::npos);
    EXPECT_NE(r.out.find(" he  \\\n  basis=basis2\n"), std::string::npos);
    EXPECT_EQ(s.ncoefs_expected, 35);
}

TEST_F(LogsiftReaders, MarkersKeepSignsAndAreNotFoundInsideOtherWords)
{
    struct marker_case {
        const char *tail;
        bool has_energy;
        double energy;
        std::vector<double> cycles;
        double final_energy;  // NAN: none
    };
    const marker_case cases[] = {
        {" Total Energy =-76.5\n", true, -76.5, {}, -76.5},
        // the initial energy is the first, the final one the last
        {" Total Energy =  -76.25 hartree\n Total Energy = -1.0\n", true, -76.25, {}, -1.0},
        {" Total Energy = -3.5\n Total Energy = -2.5\n Total Energy = -3.0\n", true, -3.5, {}, -3.0},
        {" Total Energy = none\n", false, 0, {}, NAN},
        {" Total Energy = nan\n", false, 0, {}, NAN},
        {" Total Energy = -inf\n", false, 0, {}, NAN},
        {" Total Energy = -7.65D+01\n", true, -76.5, {}, -76.5},  // the engine's Fortran exponent
        {" ** GEOMETRY OPTIMIZATION **\n\n Optimization Cycle: 1\n Point Group: c1\n"
         " This basis analysis is fine. Energy is-75.5\n\n Optimization Cycle: 2\n Point Group: c1\n"
         " Energy isotropic part 7.0\n  Energy is  -75.75\n",
         false,
         0,
         {-75.5, -75.75},
         -75.75},
        {" TotalEnergy = 5.0\n Total Energy = -7.0\n", true, -7.0, {}, -7.0},
        // the marker without a complete cycle: the cycle heading alone
        {" ** GEOMETRY OPTIMIZATION **\n\n Optimization Cycle: 1\n Energy is -1.0\n", false, 0, {}, -1.0},
        // the last cycle lacks its energy: only complete cycles count
        {" ** GEOMETRY OPTIMIZATION **\n\n Optimization Cycle: 1\n Point Group: c1\n Energy is -2.5\n"
         " Optimization Cycle: 2\n Point Group: c1\n",
         false,
         0,
         {-2.5},
         -2.5},
    };
    for (const marker_case &c : cases) {
        SCOPED_TRACE(c.tail);
        out(c.tail);
        sc_stream s = check_stream(run().out);
        EXPECT_TRUE(s.errors.empty()) << join_errors(s);
        EXPECT_EQ(s.has_energy, c.has_energy);
        if (c.has_energy) { EXPECT_DOUBLE_EQ(s.energy, c.energy); }
        EXPECT_EQ(s.cycle_energy, c.cycles);
        EXPECT_EQ(s.has_final_energy, !std::isnan(c.final_energy));
        if (s.has_final_energy) { EXPECT_DOUBLE_EQ(s.final_energy, c.final_energy); }
        bool marker = strstr(c.tail, "OPTIMIZATION") != nullptr;
        EXPECT_EQ(std::count(s.sections.begin(), s.sections.end(), "$geometry optimization"), marker ? 1 : 0);
        EXPECT_EQ(std::count(s.sections.begin(), s.sections.end(), "$optimization steps"),
                  c.cycles.empty() ? 0 : 1);
    }
}

TEST_F(LogsiftReaders, NmrRowsNeedTheirAtomAndAverageLines)
{
    out(" The Total Shielding Tensor (ppm)\n ----\n"
        " Atom  O  #  1  Shielding\n   Isotropic Average =  300.5   Anisotropy =  40.25\n"
        " Paramagnetic Shielding contributions\n   Isotropic Average =  999.0   Anisotropy =  9.0\n"
        " Atom  H  #  2  Shielding\n"  // no Average line before the next atom
        " Atom  H  #  3  Shielding\n   Isotropic Average =  31.0   Anisotropy =  -5.5\n");
    sc_stream s = check_stream(run().out);
    ASSERT_TRUE(s.errors.empty()) << join_errors(s);
    ASSERT_EQ(s.nmr.size(), 2u);
    EXPECT_EQ(s.nmr[0].label, "O");
    EXPECT_EQ(s.nmr[0].atom, 1);
    EXPECT_DOUBLE_EQ(s.nmr[0].iso, 300.5);
    EXPECT_DOUBLE_EQ(s.nmr[0].aniso, 40.25);
    EXPECT_EQ(s.nmr[1].atom, 3);
    EXPECT_DOUBLE_EQ(s.nmr[1].aniso, -5.5);
}

TEST_F(LogsiftReaders, VibrationGroupsRamanAndRotationalStrengths)
{
    const std::string rows =
        "      X      Y      Z      X      Y      Z      X      Y      Z\n"
        " O 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9\n H 1.1 1.2 1.3 1.4 1.5 1.6 1.7 1.8 1.9\n"
        " H 2.1 2.2 2.3 2.4 2.5 2.6 2.7 2.8 2.9\n";
    // activity words only: NO, no, YES
    out(" ** VIBRATIONAL FREQUENCIES\n\n Symmetry: A1 A1 B2\n Frequency: 1600.0 3650.0 3750.0\n"
        " IR Intens:   1.0 2.0 3.0\n Raman Active: NO no YES\n" +
        rows);
    sc_stream s = check_stream(run().out);
    ASSERT_TRUE(s.errors.empty()) << join_errors(s);
    ASSERT_EQ(s.modes.size(), 3u);
    EXPECT_EQ(s.modes[0].raman, 0.0);
    EXPECT_EQ(s.modes[1].raman, 0.0);
    EXPECT_EQ(s.modes[2].raman, 1.0);
    EXPECT_FALSE(s.vcd);
    // run of atom 2 (H), component y: its three modes
    EXPECT_EQ(s.normal[4], (std::vector<double>{1.2, 1.5, 1.8}));
    // rotational strengths right after the activities, intensities replace them
    out(" ** VIBRATIONAL FREQUENCIES\n\n Symmetry: A1 A1 B2\n Frequency: 1600.0 3650.0 3750.0\n"
        " IR Intens:   1.0 2.0 3.0\n Raman Active: YES YES YES\n Raman Intens: 4.0 5.0 6.0\n"
        " Rot.Strength: -0.5 0.25 0.125\n" +
        rows);
    s = check_stream(run().out);
    ASSERT_TRUE(s.errors.empty()) << join_errors(s);
    ASSERT_EQ(s.modes.size(), 3u);
    EXPECT_TRUE(s.vcd);
    EXPECT_EQ(s.modes[1].raman, 5.0);
    EXPECT_EQ(s.modes[0].rot, -0.5);
    EXPECT_EQ(s.modes[2].rot, 0.125);
    // a row short of numbers leaves its group out
    out(" ** VIBRATIONAL FREQUENCIES\n\n Symmetry: A1 A1 B2\n Frequency: 1600.0 3650.0 3750.0\n"
        " IR Intens:   1.0 2.0 3.0\n Raman Active: YES YES YES\n"
        "      X      Y      Z\n O 0.1 0.2\n H 1 2 3 4 5 6 7 8 9\n H 1 2 3 4 5 6 7 8 9\n");
    run_result r = run();
    s = check_stream(r.out);
    EXPECT_TRUE(s.errors.empty()) << join_errors(s);
    EXPECT_TRUE(s.modes.empty());
    EXPECT_NE(r.err.find("Input error in"), std::string::npos);
}

TEST(LogsiftElements, LabelsGiveElementsAndBasisSymbols)
{
    struct label_case {
        const char *label;
        int elem;         // index of the element table (atomic number + 3)
        int engine_z;     // the engine's reading of the same name (as velpoint reads it)
        const char *sym;  // the name less its digits, which selects basis records
    };
    const label_case cases[] = {
        {"C1", 9, 6, "C"},    {"c", 9, 6, "c"},       {"Cl", 20, 17, "Cl"},   {"CL2", 20, 17, "CL"},
        {"h12", 4, 1, "h"},   {"x", 0, 0, "x"},       {"du", 3, 0, "du"},     {"bd", 113, 0, "bd"},
        {"Mt", 112, 0, "Mt"}, {"db", 108, 105, "db"}, {"Ow", 0, 0, "Ow"},     {"o2", 11, 8, "o"},
        {"he", 5, 2, "he"},   {"H", 4, 1, "H"},       {"c_tz", 9, 6, "c_tz"},
    };
    for (const label_case &c : cases) {
        EXPECT_EQ(get_element_num(c.label), c.elem) << c.label;
        EXPECT_EQ(engine_atomic_number(c.label), c.engine_z) << c.label;
        EXPECT_EQ(label_symbol(c.label), c.sym) << c.label;
    }
    EXPECT_STREQ(element_word(4), "h");
    EXPECT_STREQ(element_word(112), "mt");
    EXPECT_STREQ(element_word(113), "bd");
    EXPECT_STREQ(element_word(2), "xx");
    EXPECT_TRUE(is_dummy_word("X1"));
    EXPECT_FALSE(is_dummy_word("Ow"));
}

namespace {
void *failing_malloc(size_t)
{
    return nullptr;
}
}  // namespace

TEST(LogsiftAlloc, AnOrbitalTableThatCannotBeAllocatedGivesItsMessageAndNoSection)
{
    alloc_hooks h = {failing_malloc, realloc, free};
    alloc_set_hooks(&h);
    run_result r = run_logsift_inproc(job_out("opt"));
    alloc_reset_hooks();
    EXPECT_NE(r.err.find("Error allocating memory for MOS in " + jobs_dir() + "/opt/opt.mos\n"),
              std::string::npos)
        << r.err;
    sc_stream s = check_stream(r.out);
    EXPECT_TRUE(s.errors.empty()) << join_errors(s);
    EXPECT_EQ(s.orbitals.count("$scfmo"), 0u);
    EXPECT_EQ(s.opt_steps, 5);  // everything else is still written
}

namespace {
// A record of shells given as (type code, primitives, coefficient columns).
basis_record make_record(const char *label, std::vector<std::vector<int>> shells)
{
    static int unit = 0;
    basis_record r;
    r.label = label;
    r.elem = get_element_num(label);
    for (const auto &s : shells) {
        ++unit;
        for (int g = 0; g < s[2]; ++g) {
            basis_shell_rec sh;
            sh.type = s[0];
            sh.unit = unit;
            sh.column = g;
            sh.exps.assign((size_t)s[1], 1.0);
            sh.coefs.assign((size_t)s[1], 1.0);
            r.shells.push_back(sh);
        }
    }
    return r;
}

std::vector<int> range(int a, int b)
{  // a .. b - 1
    std::vector<int> v;
    for (int i = a; i < b; ++i) v.push_back(i);
    return v;
}
}  // namespace

// The engine orders shells by type code (s p l d d6 f f10 g15 g h), then
// primitives descending, then atomic number descending, ties in creation
// order (record, shell, atom); a shell of k columns numbers its functions
// column after column. The orders below are worked out by hand from that
// rule.
TEST(LogsiftReorder, InverseOfTheEngineShellOrder)
{
    struct reorder_case {
        const char *what;
        std::vector<std::string> atoms;
        std::vector<basis_record> records;
        std::vector<std::vector<int>> order;  // pieces joined
    };
    const reorder_case cases[] = {
        // engine: O s3, O s1, H s, H s, O p  ->  stream O s3, O s1, O p, H s, H s
        {"water minimal",
         {"o", "h1", "h2"},
         {make_record("o", {{SH_S, 3, 1}, {SH_S, 1, 1}, {SH_P, 1, 1}}), make_record("h", {{SH_S, 1, 1}})},
         {{0, 1}, range(4, 7), {2, 3}}},
        // engine: C s (two columns) 0-1, H p 2-4, C f10 5-14, C g15 15-29, C g 30-38
        {"g15 before g, general contraction kept together",
         {"c", "h"},
         {make_record("c", {{SH_S, 2, 2}, {SH_G, 1, 1}, {SH_G15, 1, 1}, {SH_F10, 1, 1}}),
          make_record("h", {{SH_P, 1, 1}})},
         {{0, 1}, range(30, 39), range(15, 30), range(5, 15), range(2, 5)}},
        // equal shells of two hydrogen records: record h (atom 2) was created
        // first, so it comes first in the engine although atom 1 comes first
        {"ties in creation order",
         {"h_b1", "h2"},
         {make_record("h", {{SH_S, 1, 1}}), make_record("h_b", {{SH_S, 1, 1}})},
         {{1}, {0}}},
        // l (code 3) after p, d after l; more primitives first; then the heavier atom
        {"l shells, primitives before atomic number",
         {"h", "n"},
         {make_record("h", {{SH_L, 1, 1}, {SH_P, 2, 1}}), make_record("n", {{SH_P, 1, 1}, {SH_D, 1, 1}})},
         // engine: H p2 0-2, N p1 3-5, H l 6-9, N d 10-14
         {range(6, 10), range(0, 3), range(3, 6), range(10, 15)}},
    };
    FILE *quiet = fopen("/dev/null", "w");  // the mismatch messages
    ASSERT_NE(quiet, nullptr);
    out_init(stdout, quiet);
    for (const reorder_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<atom_row> atoms;
        for (const std::string &l : c.atoms) {
            atom_row a;
            a.label = l;
            a.elem = get_element_num(l.c_str());
            atoms.push_back(a);
        }
        std::vector<int> want;
        for (const auto &p : c.order) want.insert(want.end(), p.begin(), p.end());
        basis_data b;
        b.records = c.records;
        b.nbasis = (int)want.size();
        EXPECT_EQ(basis_reorder(b, atoms), want);
        // one function more or less than $nbasis: no order at all
        for (int d : {-1, 1}) {
            b.nbasis = (int)want.size() + d;
            EXPECT_TRUE(basis_reorder(b, atoms).empty()) << d;
        }
    }
    logsift_reset();
    fclose(quiet);
}
