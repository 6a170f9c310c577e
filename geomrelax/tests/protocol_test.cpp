// The program driven through a pipe as the builder drives it: the progress
// protocol, the detail and error files, and every failure's termination.
#include "geomrelax/tests/gr_helpers.h"

#include <gtest/gtest.h>

// GCC 12 with the sanitizers warns inside std::regex itself
// (-Wmaybe-uninitialized in std::function); the header is not ours to mend.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>

using namespace geomrelax;

#pragma GCC diagnostic pop

using gr::atom;
using gr::bond;

namespace {
constexpr int H = 1, C3 = 8;

gr::mol methane(double shake)
{
    return gr::make_mol({{"C", C3, 0, 0, 0},
                         {"H", H, 0.63 + shake, 0.63, 0.63},
                         {"H", H, -0.63, -0.63 - shake, 0.63},
                         {"H", H, -0.63, 0.63, -0.63},
                         {"H", H, 0.63, -0.63, -0.63 + shake}},
                        {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}});
}

const std::regex k_cycle(R"(^\*\*  [ 0-9]{3}[0-9]  Energy:[ \-0-9.]{16}   RMSG:[ 0-9.]{8}$)");
const std::regex k_coord(R"(^[@!]([ \-0-9]{4}[0-9]\.[0-9]{10}){3}$)");

int cycle_number(const std::string &l)
{
    return std::atoi(l.substr(4, 4).c_str());
}

std::string replace_line(std::string in, const std::string &from, const std::string &to)
{
    size_t p = in.find(from);
    if (p != std::string::npos) in.replace(p, from.size(), to);
    return in;
}
}  // namespace

TEST(GeomrelaxProtocol, AlreadyAtMinimumWritesOneCycleAndFinalLines)
{
    gr::mol m = gr::make_mol({{"C", C3, 1.2345678901, -0.5, 2.0}}, {});
    gr::run_result r = gr::run_geomrelax(gr::velmol_input(m));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    char x[3][32];
    const double v[3] = {1.2345678901, -0.5, 2.0};
    for (int c = 0; c < 3; ++c) std::snprintf(x[c], 32, "%16.10f", v[c] * 1.8897268777743552 * 0.529177);
    EXPECT_EQ(r.out, std::string("**     1  Energy:     0.000000000   RMSG: 0.00000\n") + "!" + x[0] + x[1] +
                         x[2] + "\n");
    EXPECT_FALSE(gr::exists(r.dir + "/debug"));
    EXPECT_FALSE(gr::exists(r.dir + "/fort.8"));
}

TEST(GeomrelaxProtocol, RegularConvergenceSequence)
{
    gr::mol m = methane(0.15);
    gr::run_result r = gr::run_geomrelax(gr::velmol_input(m));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> ls = gr::lines(r.out);
    const size_t n = 5;
    ASSERT_GE(ls.size(), 2 * (n + 1));
    // cycle line, n "@" lines, ..., then the last cycle line again and n "!"
    size_t i = 0;
    int last = 0;
    while (i < ls.size() - (n + 1)) {
        ASSERT_TRUE(std::regex_match(ls[i], k_cycle)) << ls[i];
        EXPECT_GT(cycle_number(ls[i]), last);
        last = cycle_number(ls[i]);
        for (size_t k = 1; k <= n; ++k) {
            ASSERT_TRUE(std::regex_match(ls[i + k], k_coord)) << ls[i + k];
            EXPECT_EQ(ls[i + k][0], '@');
        }
        i += n + 1;
    }
    ASSERT_EQ(i, ls.size() - (n + 1));
    EXPECT_EQ(ls[i], ls[i - n - 1]);  // the converged cycle's line once more
    for (size_t k = 1; k <= n; ++k) {
        EXPECT_EQ(ls[i + k][0], '!');
        EXPECT_EQ(ls[i + k].substr(1), ls[i - n - 1 + k].substr(1));
    }
    EXPECT_FALSE(gr::exists(r.dir + "/debug"));
    EXPECT_FALSE(gr::exists(r.dir + "/fort.8"));
}

TEST(GeomrelaxProtocol, WalkWritesNoCycleLineAndDetailFileRecordsIt)
{
    // A bond stretched to 3 A: force norm far above 0.3 hartree/bohr.
    gr::mol m = gr::make_mol({{"C", C3, 0, 0, 0}, {"C", C3, 3.0, 0, 0}}, {{1, 2, 1}});
    gr::options o;
    o.print = 1;
    gr::run_result r = gr::run_geomrelax(gr::velmol_input(m, o), {{"debug", "an older run\n"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> ls = gr::lines(r.out);
    ASSERT_FALSE(ls.empty());
    EXPECT_GT(cycle_number(ls[0]), 1);  // cycle 1 walked
    // "debug" is replaced, and nothing else is left in the directory
    EXPECT_EQ(gr::listing(r.dir), (std::vector<std::string>{"debug", "stderr.txt", "stdout.txt"}));
    std::string debug = gr::slurp(r.dir + "/debug");
    EXPECT_EQ(debug.find("an older run"), std::string::npos);
    EXPECT_NE(debug.find("\n   line search step:   1  Energy:"), std::string::npos);
    EXPECT_NE(debug.find("\n ** Cycle:   1  Energy:"), std::string::npos);
    EXPECT_FALSE(gr::exists(r.dir + "/fort.8"));
    std::vector<double> x = gr::last_coords(r.out, '!', 2);
    EXPECT_NEAR(gr::dist(x, 0, 1), 1.514, 1e-3);
}

TEST(GeomrelaxProtocol, CycleLimitStopsWith666AndItsOwnLine)
{
    gr::options o;
    o.cycles = 0;  // $nsteps 1
    gr::run_result r = gr::run_geomrelax(gr::velmol_input(methane(0.05), o));
    // Without a line the builder would wait for coordinates that never come.
    EXPECT_EQ(r.out, "*** GEOMRELAX Cycle Limit Reached in Cycle 1 ***\n");
    EXPECT_EQ(r.err, "666\n");
    EXPECT_NE(r.status, 0);
    // With a few cycles the output ends after the last complete cycle.
    o.cycles = 3;
    r = gr::run_geomrelax(gr::velmol_input(methane(0.15), o));
    EXPECT_EQ(r.err, "666\n");
    std::vector<std::string> ls = gr::lines(r.out);
    ASSERT_GE(ls.size(), 7u);
    EXPECT_EQ(ls.back(), "*** GEOMRELAX Cycle Limit Reached in Cycle 4 ***");
    ls.pop_back();
    EXPECT_EQ(ls.size() % 6, 0u);
    EXPECT_EQ(ls.back()[0], '@');
}

TEST(GeomrelaxProtocol, ErrorBlocksAndTerminationLines)
{
    const std::string good = gr::velmol_input(methane(0.1));
    std::string typeless = good;
    {
        // first hydrogen without a type: "-1" in the type field
        size_t p = typeless.find("    H  1\n");
        typeless.replace(p, 9, "    H  -1\n");
    }
    std::string empty_type = good;
    {
        // an empty type field reads as 0
        size_t p = empty_type.find("    H  1\n");
        empty_type.replace(p, 9, "    H\n");
    }
    std::string many = replace_line(good, "$natoms 5\n", "$natoms 501\n");
    struct row {
        const char *what;
        std::string input;
        const char *file;
        std::string block;
    };
    const row rows[] = {
        {"missing keyword", replace_line(good, "$vdwc 10.000000\n", ""), "fort.8",
         " ** Error no.  2 in File IO routine <rdcntrl> **\n"
         "  Unable to find Keyword $vdwc in <ffdata> file \n"},
        {"misspelt keyword", replace_line(good, "$gtol", "$Gtol"), "fort.8",
         " ** Error no.  2 in File IO routine <rdcntrl> **\n"
         "  Unable to find Keyword $gtol in <ffdata> file \n"},
        {"keyword before its predecessor",
         replace_line(replace_line(good, "$print 0\n", ""), "$vdwc", "$print 0\n$vdwc"), "fort.8",
         " ** Error no.  2 in File IO routine <rdcntrl> **\n"
         "  Unable to find Keyword $print in <ffdata> file \n"},
        {"missing coordinate section", replace_line(good, "$coordinates", "$coords"), "fort.8",
         " ** Error no.  5 in File IO routine <getcoord> **\n"
         "  Unable to find Section $coordinates in <ffdata> file\n"},
        {"missing connectivity section", replace_line(good, "$connectivity", "$bonds"), "fort.8",
         " ** Error no.  6 in File IO routine <getcnnct> **\n"
         "  Unable to find Section $connectivity in <ffdata> file\n"},
        {"bond to an atom that does not exist", replace_line(good, "1 5 1\n", "1 9 1\n"), "fort.8",
         " ** Error no.  6 in File IO routine <getcnnct> **\n"
         "  Atom out of Range in Connectivity Line parameters: 1 9\n"},
        {"unreadable keyword value", replace_line(good, "$natoms 5", "$natoms five"), "fort.8",
         " ** Error no.  7 in File IO routine <rdcntrl> **\n"
         "  Unable to read the value of Keyword $natoms\n"},
        {"keyword value nan", replace_line(good, "$vdwc 10.000000", "$vdwc nan"), "fort.8",
         " ** Error no.  7 in File IO routine <rdcntrl> **\n"
         "  Unable to read the value of Keyword $vdwc\n"},
        {"input cut inside the coordinate block", good.substr(0, good.find("$end") - 57), "fort.8",
         " ** Error no.  5 in File IO routine <getcoord> **\n"
         "  Coordinate Section ends before the last Atom parameters: 5 5\n"},
        {"connectivity line with two numbers", replace_line(good, "1 3 1\n", "1 3\n"), "fort.8",
         " ** Error no.  6 in File IO routine <getcnnct> **\n"
         "  Unreadable Connectivity Line parameters: 2 0\n"},
        {"connectivity block without its end", good.substr(0, good.rfind("$end")), "fort.8",
         " ** Error no.  6 in File IO routine <getcnnct> **\n"
         "  Connectivity Section not closed by $end\n"},
        {"no atoms", replace_line(good, "$natoms 5\n", "$natoms 0\n"), "fort.8",
         " ** Error no.  4 in File IO routine <rdcntrl> **\n"
         "  Number of Atoms below 1\n"},
        {"more atoms than the coordinate block holds (its \"$end\" read as atom 6)", many, "fort.8",
         " ** Error no.  5 in File IO routine <getcoord> **\n"
         "  Unreadable Coordinate Line of Atom parameters: 6 0\n"},
        {"unknown type", typeless, "fort.8",
         " ** Error no.  8 in Force Field module **\n"
         "  Unknown UFF Atom Type of Atom parameters: 2 -1\n"},
        {"empty type field", empty_type, "fort.8",
         " ** Error no.  8 in Force Field module **\n"
         "  Unknown UFF Atom Type of Atom parameters: 2 0\n"},
        {"unknown type with the detail file open", replace_line(typeless, "$print 0", "$print 1"), "debug",
         " ** Error no.  8 in Force Field module **\n"
         "  Unknown UFF Atom Type of Atom parameters: 2 -1\n"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        gr::run_result r = gr::run_geomrelax(c.input);
        // The block and the termination line reach the builder too.
        EXPECT_EQ(r.out, c.block + "*** GEOMRELAX Error Termination ***\n");
        EXPECT_EQ(r.err, "*** GEOMRELAX Error Termination ***\n");
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(gr::slurp(r.dir + "/" + c.file), c.block);
        if (std::string(c.file) == "debug") { EXPECT_FALSE(gr::exists(r.dir + "/fort.8")); }
    }
}

TEST(GeomrelaxProtocol, WorkArrayTooSmall)
{
    // 500 atoms with a finite-difference Hessian need 21 n^2 + 9 n words.
    std::vector<atom> atoms;
    for (int i = 0; i < 500; ++i)
        atoms.push_back({"C", C3, 4.0 * (i % 10), 4.0 * ((i / 10) % 10), 4.0 * (i / 100)});
    gr::mol m = gr::make_mol(atoms, {});
    std::string in = replace_line(gr::velmol_input(m), "$jobtype 0", "$jobtype 1");
    in = replace_line(in, "$print 0", "$print 1");
    gr::run_result r = gr::run_geomrelax(in);
    EXPECT_EQ(r.out,
              "\n  ***ERROR*** Insufficient Scratch Memory in Subroutine    GEOMRELAX\n"
              "     Available:      5000000   Requested:      5254500\n");
    EXPECT_EQ(r.err, "9\n");
    EXPECT_EQ(gr::slurp(r.dir + "/debug"), "");
}

TEST(GeomrelaxProtocol, AtomCountBeyondTheCapacityIsRefusedBeforeTheCoordinates)
{
    // The atom data and the four n x n areas alone, 9 n + 12 n^2 words, are
    // more than the capacity: the capacity message, before any coordinate
    // line is looked for (there are only five).
    struct row {
        long n;
        const char *requested;
    };
    const row rows[] = {{646, "     5013606"}, {100000, "120000900000"}, {2147483647, "9223372036854775807"}};
    for (const row &c : rows) {
        SCOPED_TRACE(c.n);
        gr::mol m = gr::make_mol({{"C", C3, 0, 0, 0}, {"C", C3, 1.5, 0, 0}}, {{1, 2, 1}});
        std::string in =
            replace_line(gr::velmol_input(m), "$natoms 2\n", "$natoms " + std::to_string(c.n) + "\n");
        gr::run_result r = gr::run_geomrelax(in);
        EXPECT_EQ(r.out,
                  std::string("\n  ***ERROR*** Insufficient Scratch Memory in Subroutine    GEOMRELAX\n"
                              "     Available:      5000000   Requested: ") +
                      c.requested + "\n");
        EXPECT_EQ(r.err, "9\n");
        EXPECT_EQ(gr::listing(r.dir), (std::vector<std::string>{"stderr.txt", "stdout.txt"}));
    }
}

TEST(GeomrelaxProtocol, ReaderDetails)
{
    // Extra lines between keywords are passed over; "$print 4" dumps the
    // parameters; a left-aligned type field ("8" followed by the line end).
    gr::mol m = gr::make_mol({{"C", C3, 0, 0, 0}, {"C", C3, 1.6, 0, 0}}, {{2, 1, 1}});
    gr::options o;
    o.print = 4;
    std::string in = replace_line(gr::velmol_input(m, o), "$jobtype", "# a comment\n\n$jobtype");
    gr::run_result r = gr::run_geomrelax(in);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string debug = gr::slurp(r.dir + "/debug");
    EXPECT_NE(
        debug.find("  UFF Parameter Arrays are:\n  Distance Parameters\n    2   1    1.514000  699.591675\n"),
        std::string::npos)
        << debug.substr(0, 300);
    EXPECT_NE(debug.find(" TOTAL ENERGY       "), std::string::npos);
}

TEST(GeomrelaxProtocol, SingularHessianFallsBackToUnitMatrix)
{
    // $jobtype 1 with a third atom that nothing reaches: its Hessian rows are
    // zero, the inversion fails and the run goes on from the unit matrix.
    gr::mol m = gr::make_mol({{"C", C3, 0, 0, 0}, {"C", C3, 1.7, 0, 0}, {"C", C3, 30.0, 0, 0}}, {{1, 2, 1}});
    gr::options o;
    o.print = 1;
    o.vdwc = 5.0;
    std::string in = replace_line(gr::velmol_input(m, o), "$jobtype 0", "$jobtype 1");
    gr::run_result r = gr::run_geomrelax(in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(gr::slurp(r.dir + "/debug").find("\n **Matrix Inversion Failed**  Switching to Unit Hessian\n"),
              std::string::npos);
    std::vector<double> x = gr::last_coords(r.out, '!', 3);
    ASSERT_EQ(x.size(), 9u);
    EXPECT_NEAR(gr::dist(x, 0, 1), 1.514, 1e-3);
}

TEST(GeomrelaxProtocol, DetailFileRecords)
{
    // Water at $print 4: the parameter dump opens the detail file (headings
    // are free-format records, so each begins with the record's blank and
    // the column headings stand over their I4 and F12.6 fields); RDKit's
    // O_3-H rest length 0.9902542, its H-O-H
    // constant 120.499822, and the general coefficients of 104.51 degrees
    // (1/(4 sin^2), -4 C2 cos, C2 (2 cos^2 + 1)).  The force constant is the
    // closed form 664.12 Z*(O) Z*(H) / r0^3 of the single-precision table,
    // 1119.990436 (RDKit, from double-precision Z*: 1119.990411).  The 1-3
    // pair is not listed.
    gr::mol w = gr::make_mol({{"O", 16, 0, 0, 0}, {"H", H, 1.1, 0.1, 0}, {"H", H, -0.2, 0.9, 0.1}},
                             {{1, 2, 1}, {1, 3, 1}});
    gr::options o;
    o.print = 4;
    gr::run_result r = gr::run_geomrelax(gr::velmol_input(w, o));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string debug = gr::slurp(r.dir + "/debug");
    const std::string dump =
        "  UFF Parameter Arrays are:\n"
        "  Distance Parameters\n"
        "    2   1    0.990254 1119.990436\n"
        "    3   1    0.990254 1119.990436\n"
        "  Angle Parameters\n"
        "    I   J   K       C0          C1          C2          B3     NB\n"
        "    3   1   2    0.300235    0.267331    0.266745  120.499822   0\n"
        "\n TOTAL ENERGY       ";
    EXPECT_EQ(debug.substr(0, dump.size()), dump);
    // Per-atom records before each cycle line: the record's blank, then each
    // number after a blank.
    std::regex atom_rec(R"(\n  -?[0-9]+\.[0-9]{10} -?[0-9]+\.[0-9]{10} -?[0-9]+\.[0-9]{10}\n)");
    EXPECT_TRUE(std::regex_search(debug, atom_rec));
    // $print 2 with the finite-difference Hessian: its two records, and no
    // energy breakdown below $print 3.
    o.print = 2;
    std::string in = replace_line(gr::velmol_input(w, o), "$jobtype 0", "$jobtype 1");
    r = gr::run_geomrelax(in);
    ASSERT_EQ(r.status, 0) << r.err;
    debug = gr::slurp(r.dir + "/debug");
    const std::string hess =
        "   Hessian Calculated Using UFF Force Field\n"
        "   Hessian Calculation Complete\n\n ** Cycle:   1  Energy:";
    EXPECT_EQ(debug.substr(0, hess.size()), hess);
    EXPECT_EQ(debug.find("TOTAL ENERGY"), std::string::npos);
}

TEST(GeomrelaxProtocol, DenseConnectivityIsRefusedByTheCapacityTest)
{
    // 300 atoms all bonded to each other: more torsions and inversions than
    // an integer counts.  The need is that of the complete graph K_n:
    // n C(n-1, 2) bends, C(n, 2)(n-2)(n-3) torsions, 3 n C(n-1, 3) inversions.
    const long n = 300;
    std::vector<atom> atoms;
    std::vector<bond> bonds;
    for (int i = 0; i < n; ++i) atoms.push_back({"C", C3, 1.5 * i, 0, 0});
    for (int i = 1; i <= n; ++i)
        for (int j = i + 1; j <= n; ++j) bonds.push_back({i, j, 1});
    gr::mol m = gr::make_mol(atoms, bonds);
    long nb = n * ((n - 1) * (n - 2) / 2), nt = n * (n - 1) / 2 * (n - 2) * (n - 3),
         ni = 3 * n * ((n - 1) * (n - 2) * (n - 3) / 6);
    long need = 9 * n + 12 * n * n + 8 * nb + 7 * nt + 8 * ni;
    gr::run_result r = gr::run_geomrelax(gr::velmol_input(m));
    char expect[256];
    std::snprintf(expect, sizeof expect,
                  "\n  ***ERROR*** Insufficient Scratch Memory in Subroutine    GEOMRELAX\n"
                  "     Available:      5000000   Requested: %12ld\n",
                  need);
    EXPECT_EQ(r.out, expect);
    EXPECT_EQ(r.err, "9\n");
}
