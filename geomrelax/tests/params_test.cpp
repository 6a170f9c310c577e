// Force-field parameters against closed forms and RDKit's UFF parameters
// (rdForceFieldHelpers.GetUFFBondStretchParams / GetUFFAngleBendParams /
// GetUFFInversionParams, numbers stored below and printed by
// tools/geomrelax/rdkit_params.py), and the term order of the
// bond-driven finders against a plain walk over all sets of atoms.
#include "geomrelax/tests/gr_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

using namespace geomrelax;

using gr::atom;
using gr::bond;

namespace {
constexpr int H = 1, C3 = 8, CR = 9, C2 = 10, C1 = 11, N3 = 12, NR = 13, O3 = 16, O2 = 19, F_ = 21, P3 = 27;

// Relative to the reference b when |b| exceeds 1, absolute below that, so a reference near zero
// does not blow the quotient up. The arguments are not interchangeable.
double rel(double a, double b)
{
    return std::fabs(a - b) / std::max(1.0, std::fabs(b));
}
}  // namespace

TEST(GeomrelaxParams, BondRestLengthsAndForceConstants)
{
    // code as written by the builder: 1 single, 2 double, 4 amide, 5 aromatic
    struct row {
        int ta, tb, code;
        // k = -1 marks a row without a reference force constant; the check below then covers the
        // rest length alone.
        double r0, k;
        const char *src;
    };
    const row rows[] = {
        {C3, C3, 1, 1.514, 699.591798712679, "rdkit ethane"},
        {C3, H, 1, 1.109400794877744, 662.1387775328197, "rdkit ethane"},
        {O3, H, 1, 0.9902542040013615, 1119.9904110500545, "rdkit water"},
        {P3, H, 1, 1.4527566014496522, 441.539262722987, "rdkit phosphine"},
        {CR, CR, 5, 1.379256405400789, 925.3101082247873, "rdkit benzene"},
        {C2, C2, 2, 1.328833, 1034.6921, "closed form, order 2"},
        {CR, NR, 4, 1.356842, 1293.1938, "closed form, amide 1.41"},
        {CR, NR, 5, 1.345073, -1, "closed form, aromatic 1.5"},
        // single bonds between atoms of one class keep order 1
        {C2, C2, 1, 1.4639999866485596, 773.7471991787658, "closed form, butadiene centre"},
        {CR, CR, 1, 1.4579999446868896, 783.339065812963, "closed form, biphenyl link"},
        {C2, CR, 5, 1.3820943490655295, -1, "closed form: order 1.5 though the classes differ"},
    };
    for (const row &r : rows) {
        // The symbols X and Y and the distance of 1.4 are arbitrary: the expected values follow
        // from the two type numbers and the bond code.
        gr::mol m = gr::make_mol({{"X", r.ta, 0, 0, 0}, {"Y", r.tb, 1.4, 0, 0}}, {{1, 2, r.code}});
        gr::terms t;
        gr::setup(m, t);
        SCOPED_TRACE(r.src);
        EXPECT_NEAR(t.rpar[1], r.r0, 2e-6);
        if (r.k > 0) { EXPECT_LT(rel(t.kpar[1], r.k), 2e-6); }
    }
}

TEST(GeomrelaxParams, NonBondedPairsAndHydrogenBondRows)
{
    // C_3 ... C_3 without a bond: x = 3.851 (held in single precision), D = 0.105;
    // a common neighbour removes the well depth.
    gr::mol m = gr::make_mol({{"C", C3, 0, 0, 0}, {"C", C3, 1.5, 0, 0}, {"C", C3, 2.5, 1, 0}},
                             {{1, 2, 1}, {2, 3, 1}});
    gr::terms t;
    gr::setup(m, t);
    // Element 2 of the 3 by 3 table is the pair 1-3, whose atoms share neighbour 2. The tables
    // serve two purposes: rest length and force constant for a bonded pair, minimum distance x and
    // well depth D for a non-bonded one. With D = 0 the pair adds no energy although its distance
    // is still stored.
    EXPECT_EQ(t.rpar[2], (double)3.851f);
    EXPECT_EQ(t.kpar[2], 0.0);
    gr::mol m2 = gr::make_mol({{"C", C3, 0, 0, 0}, {"C", C3, 4, 0, 0}}, {});
    gr::terms t2;
    gr::setup(m2, t2);
    EXPECT_NEAR(t2.kpar[1], 0.105, 1e-7);
}

TEST(GeomrelaxParams, BendConstantsUseRestGeometry)
{
    struct row {
        std::vector<atom> atoms;
        std::vector<bond> bonds;
        int I, J, K;
        double b3;
        int nb;
        const char *src;
    };
    const row rows[] = {
        {{{"C", C3, 0, 0, 0}, {"H", H, 1, 0, 0}, {"H", H, -0.3, 1, 0}},
         {{1, 2, 1}, {1, 3, 1}},
         3,
         1,
         2,
         75.49876565844788,
         0,
         "rdkit methane H-C-H"},
        {{{"O", O3, 0, 0, 0}, {"H", H, 1, 0, 0}, {"H", H, -0.3, 1, 0}},
         {{1, 2, 1}, {1, 3, 1}},
         3,
         1,
         2,
         120.49982186842031,
         0,
         "rdkit water H-O-H"},
        {{{"P", P3, 0, 0, 0}, {"H", H, 1.4, 0, 0}, {"H", H, -0.1, 1.4, 0}},
         {{1, 2, 1}, {1, 3, 1}},
         3,
         1,
         2,
         51.72129386456525,
         0,
         "rdkit phosphine H-P-H"},
        {{{"C", CR, 0, 0, 0}, {"C", CR, 1.4, 0, 0}, {"C", CR, -0.7, 1.2, 0}},
         {{1, 2, 5}, {1, 3, 5}},
         3,
         1,
         2,
         222.5950166947761,
         3,
         "rdkit benzene C-C-C"},
        {{{"C", C3, 0, 0, 0}, {"C", C3, 1.5, 0, 0}, {"H", H, -0.3, 1, 0}},
         {{1, 2, 1}, {1, 3, 1}},
         3,
         1,
         2,
         117.31868258442732,
         0,
         "rdkit ethane C-C-H"},
        // linear apexes: the linear form, with the constant of the rest geometry
        {{{"H", H, 0, 0, 0}, {"C", C1, 1.06, 0, 0}, {"C", C1, 2.26, 0.05, 0}},
         {{1, 2, 1}, {2, 3, 3}},
         3,
         2,
         1,
         77.92841664832652,
         1,
         "rdkit acetylene H-C-C"},
        {{{"C", C3, 0, 0, 0}, {"C", C1, 1.46, 0, 0}, {"N", 15, 2.62, 0.05, 0}},
         {{1, 2, 1}, {2, 3, 3}},
         3,
         2,
         1,
         179.5862878651641,
         1,
         "rdkit acetonitrile C-C-N"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.src);
        // The coordinates are rough and stand away from the rest angles, yet the expected
        // constants are those of the rest geometry: a constant that followed the current shape
        // would miss them.
        gr::mol m = gr::make_mol(r.atoms, r.bonds);
        gr::terms t;
        gr::setup(m, t);
        ASSERT_EQ(t.bl.count, 1);
        EXPECT_EQ((int)t.bl.i[0], r.I);
        EXPECT_EQ((int)t.bl.j[0], r.J);
        EXPECT_EQ((int)t.bl.k[0], r.K);
        EXPECT_LT(rel(t.bl.b3[0], r.b3), 2e-6);
        EXPECT_EQ((int)t.bl.nb[0], r.nb);
    }
    // H-C-H of ethane: general coefficients 1/(4 sin^2), -4 C2 cos, C2 (2 cos^2 + 1)
    gr::mol m =
        gr::make_mol({{"C", C3, 0, 0, 0}, {"H", H, 1, 0, 0}, {"H", H, -0.3, 1, 0}}, {{1, 2, 1}, {1, 3, 1}});
    gr::terms t;
    gr::setup(m, t);
    // For cos = -1/3 and sin^2 = 8/9 the formulas give 0.34375, 0.375 and 0.28125. The expected
    // numbers differ from about the fifth decimal because the rest angle is 109.47 degrees,
    // slightly below the exact tetrahedral value.
    EXPECT_NEAR(t.bl.c0[0], 0.3437373, 1e-7);
    EXPECT_NEAR(t.bl.c1[0], 0.3749718, 1e-7);
    EXPECT_NEAR(t.bl.c2[0], 0.2812458, 1e-7);
    // An apex with a rest angle of 180 degrees takes the linear form, finite.
    gr::mol f = gr::make_mol({{"C", C3, 0, 0, 0}, {"F", F_, 1.4, 0, 0}, {"C", C3, 2.8, 0.1, 0}},
                             {{1, 2, 1}, {2, 3, 1}});
    gr::terms tf;
    gr::setup(f, tf);
    ASSERT_EQ(tf.bl.count, 1);
    EXPECT_EQ((int)tf.bl.nb[0], 1);
    EXPECT_EQ(tf.bl.c2[0], 0.0);
    // The sine of 180 degrees need not come out as exactly 0 in floating point, so the general
    // 1/(4 sin^2) could give a huge but finite number. The upper limit catches what isfinite alone
    // would let through.
    EXPECT_TRUE(std::isfinite(tf.bl.b3[0]) && tf.bl.b3[0] > 0 && tf.bl.b3[0] < 1e3);
}

TEST(GeomrelaxParams, EthaneEthyleneCountsAndTorsions)
{
    gr::mol e = gr::make_mol({{"C", C3, 0, 0, 0},
                              {"C", C3, 1.5, 0, 0},
                              {"H", H, -0.4, 1, 0},
                              {"H", H, -0.4, -0.5, 0.9},
                              {"H", H, -0.4, -0.5, -0.9},
                              {"H", H, 1.9, -1, 0},
                              {"H", H, 1.9, 0.5, 0.9},
                              {"H", H, 1.9, 0.5, -0.9}},
                             {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}, {2, 7, 1}, {2, 8, 1}});
    gr::terms t;
    gr::setup(e, t);
    // Each carbon has C(4, 2) = 6 pairs of bonds, giving 12; the C-C bond has 3 * 3 = 9 chains;
    // each carbon has C(4, 3) = 4 triples of neighbours with three inversions apiece, giving 24.
    EXPECT_EQ(t.nb, 12);
    EXPECT_EQ(t.nt, 9);
    EXPECT_EQ(t.ni, 24);
    EXPECT_EQ(t.bl.count, 12);
    EXPECT_EQ(t.tl.count, 9);
    // The 24 are candidates counted from the bonds alone. An sp3 carbon has no inversion term, so
    // the list itself stays empty.
    EXPECT_EQ(t.il.count, 0);
    for (int p = 0; p < t.tl.count; ++p) {
        EXPECT_EQ(t.tl.cosd[p], -1.0);
        EXPECT_EQ((int)t.tl.nt[p], 3);
        EXPECT_NEAR(t.tl.b4[p], 0.1177222, 1e-7);  // V/2 = 2.119/2 shared by 9
    }
    gr::mol y = gr::make_mol({{"C", C2, 0, 0, 0},
                              {"C", C2, 1.33, 0, 0},
                              {"H", H, -0.5, 0.9, 0},
                              {"H", H, -0.5, -0.9, 0},
                              {"H", H, 1.8, 0.9, 0},
                              {"H", H, 1.8, -0.9, 0}},
                             {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}, {2, 5, 1}, {2, 6, 1}});
    gr::terms ty;
    gr::setup(y, ty);
    // Two hydrogens on either side of the double bond make 2 * 2 chains, which share the barrier.
    // The ln 2 below comes from bond order 2.
    EXPECT_EQ(ty.tl.count, 4);
    for (int p = 0; p < ty.tl.count; ++p) {
        EXPECT_EQ((int)ty.tl.nt[p], 2);
        EXPECT_NEAR(ty.tl.b4[p], 4.871694, 1e-6);  // 5 (1 + 4.18 ln 2) / 4
    }
    for (int p = 0; p < ty.bl.count; ++p)
        if ((int)ty.bl.j[p] <= 2) { EXPECT_EQ((int)ty.bl.nb[p], 3); }
    EXPECT_EQ(ty.il.count, 6);
}

TEST(GeomrelaxParams, InversionConstants)
{
    // Phosphine: the natural pyramid is the minimum (rdkit: K = 4.496661509237746).
    gr::mol p = gr::make_mol(
        {{"P", P3, 0, 0, 0}, {"H", H, 1.4, 0, 0.3}, {"H", H, -0.7, 1.2, 0.3}, {"H", H, -0.7, -1.2, 0.3}},
        {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}});
    gr::terms t;
    gr::setup(p, t);
    ASSERT_EQ(t.il.count, 3);
    // With c the cosine, 1.0188157 - 0.3879762 c + (2c^2 - 1) has its minimum at c = 0.096994 and
    // is zero there, so the natural pyramid costs nothing.
    EXPECT_NEAR(t.il.s0[0], 1.018815687546345, 1e-9);
    EXPECT_NEAR(t.il.s1[0], -0.3879761595391661, 1e-9);
    EXPECT_EQ(t.il.s2[0], 1.0);
    // Flattening costs 22 kcal/mol over three inversions: 22 / (3 * (1.0188157 - 0.3879762 + 1)) =
    // 4.49666. The planar phosphine in gradient_test.cpp checks the same sum from the energy side.
    EXPECT_NEAR(t.il.b5[0], 4.496661509237746, 1e-8);
    // (i; u, v, w), (i; v, w, u), (i; w, u, v)
    const int order[3][3] = {{2, 3, 4}, {3, 4, 2}, {4, 2, 3}};
    for (int q = 0; q < 3; ++q) {
        EXPECT_EQ((int)t.il.j[q], order[q][0]);
        EXPECT_EQ((int)t.il.k[q], order[q][1]);
        EXPECT_EQ((int)t.il.l[q], order[q][2]);
    }
    // Formaldehyde carbon bound to O_2: 50/3 (rdkit 16.666666666666668)
    gr::mol f = gr::make_mol(
        {{"C", C2, 0, 0, 0}, {"O", O2, 1.2, 0, 0}, {"H", H, -0.5, 0.9, 0}, {"H", H, -0.5, -0.9, 0}},
        {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}});
    gr::terms tf;
    gr::setup(f, tf);
    ASSERT_EQ(tf.il.count, 3);
    // A barrier of 50 kcal/mol is shared by the three inversions of the centre.
    EXPECT_NEAR(tf.il.b5[0], 50.0 / 3.0, 1e-12);
    // sp3 carbon with four neighbours and a C_1: no inversion, no torsion
    gr::mol a = gr::make_mol({{"C", C3, 0, 0, 0},
                              {"C", C1, 1.5, 0, 0},
                              {"C", C1, 2.7, 0, 0},
                              {"H", H, -0.4, 1, 0},
                              {"H", H, -0.4, -0.5, 0.9},
                              {"H", H, -0.4, -0.5, -0.9},
                              {"H", H, 3.8, 0, 0}},
                             {{1, 2, 1}, {2, 3, 3}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}, {3, 7, 1}});
    gr::terms ta;
    gr::setup(a, ta);
    EXPECT_EQ(ta.il.count, 0);
    // Four bonded chains exist, three across bond 1-2 and one across 2-3, but each turns about a
    // bond with a linear C_1 end, so none becomes a term.
    EXPECT_EQ(ta.tl.count, 0);
}

TEST(GeomrelaxParams, HydrogenBondRowIsNoBond)
{
    // A hydrogen-bond row (code 7) read from the input leaves no bond.
    std::string in =
        "$natoms 2\n$fftype UFF\n$jobtype 0\n$vdwc 10.0\n$print 0\n$gtol 0.0001\n$etol 0.000001\n"
        "$nsteps 10\n$coordinates\n";
    char line[128];
    // The reader goes by columns: three 16-wide numbers fill 1 to 48, four blanks and the symbol
    // reach 54, and after one more blank the type starts at 56. A changed width here would shift
    // the type out of its field.
    std::snprintf(line, sizeof line, "%16.10f%16.10f%16.10f    %-2s %d\n", 0.0, 0.0, 0.0, "O", O3);
    in += line;
    std::snprintf(line, sizeof line, "%16.10f%16.10f%16.10f    %-2s %d\n", 1.9, 0.0, 0.0, "H", H);
    in += line;
    in += "$end\n$connectivity\n1 2 7\n$end\n";
    // The stream reads the string's own buffer, so the string must neither change nor go away
    // before fclose.
    FILE *f = ::fmemopen((void *)in.data(), in.size(), "r");
    ff_streams io;
    io.input = f;
    int iv = 0;
    double rv = 0;
    char text[21];
    // Mode 0 serves here since the values are not looked at; the next test uses 1, 2 and 3 for
    // integer, real and text. The loop follows the order of the input and leaves the stream ahead
    // of the coordinate block.
    for (const char *k : {"$natoms", "$fftype", "$jobtype", "$vdwc", "$print", "$gtol", "$etol", "$nsteps"})
        rdcntrl(io, 5, (int)std::strlen(k), k, 0, iv, rv, text);
    double x[6];
    int types[2];
    int conn[4];
    getcoord(io, 5, 2, x, types);
    getcnnct(io, 5, 2, conn);
    std::fclose(f);
    EXPECT_EQ(types[0], O3);
    EXPECT_EQ(types[1], H);
    EXPECT_EQ(conn[1], 0);
    EXPECT_EQ(conn[2], 0);
}

TEST(GeomrelaxReaders, KeywordValuesAndFixedFields)
{
    // Free-format values end at a blank, a comma or a slash; "$fftype" keeps
    // its 20 characters without blanks.  Coordinate fields: a number without
    // a decimal point has ten implied decimals, blanks inside a field are
    // ignored, an empty field is 0; the type sits in columns 56 to 58.
    std::string in =
        "$natoms 3,4\n$fftype   U F F            tail\n# note\n$jobtype 0/\n$vdwc 1.5d1\n"
        "$print 2 9\n$gtol 1e-4\n$etol 5\n$nsteps 12\n$coordinates\n";
    in += std::string("     12345678901") + "  1 .2 5        " + "                " + "    C  -1\n";
    in += std::string("    0.5000000000") + "   -2.0000000000" + "    3.2500000000" + "    H\n";
    in += std::string("   -0.7500000000") + "    0.0000000000" + "    1.0000000000" + "    O  127\n";
    in += "$end\n$connectivity\n2 1 5\n1 3 1\n\n3 1 2\n$end\n";
    FILE *f = ::fmemopen((void *)in.data(), in.size(), "r");
    ff_streams io;
    io.input = f;
    // job starts at -5 because its expected value is 0; from 0, a read that stored nothing would
    // pass.
    int natoms = 0, count = 0, job = -5, print = 0, nsteps = 0;
    double vdwc = 0, gtol = 0, etol = 0, dummy = 0;
    char text[21];
    rdcntrl(io, 5, 7, "$natoms", 1, natoms, dummy, text);
    rdcntrl(io, 5, 7, "$fftype", 3, count, dummy, text);
    // The word tail lies beyond the 20 characters that are kept, so 3 are left after the blanks
    // go.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(text, 3), "UFF");
    rdcntrl(io, 5, 8, "$jobtype", 1, job, dummy, text);
    rdcntrl(io, 5, 5, "$vdwc", 2, count, vdwc, text);
    rdcntrl(io, 5, 6, "$print", 1, print, dummy, text);
    rdcntrl(io, 5, 5, "$gtol", 2, count, gtol, text);
    rdcntrl(io, 5, 5, "$etol", 2, count, etol, text);
    rdcntrl(io, 5, 7, "$nsteps", 1, nsteps, dummy, text);
    EXPECT_EQ(natoms, 3);
    EXPECT_EQ(job, 0);
    EXPECT_EQ(vdwc, 15.0);
    EXPECT_EQ(print, 2);
    EXPECT_EQ(gtol, 1e-4);
    EXPECT_EQ(etol, 5.0);
    EXPECT_EQ(nsteps, 12);
    double x[9];
    int types[3], conn[9];
    getcoord(io, 5, 3, x, types);
    getcnnct(io, 5, 3, conn);
    std::fclose(f);
    // Field by field: 12345678901 with ten implied decimals is 1.2345678901, "1 .2 5" closes up to
    // 1.25, and the blank third field is 0. The second atom's row ends after its symbol, so its
    // type reads as 0.
    const double ex[9] = {1.2345678901, 1.25, 0.0, 0.5, -2.0, 3.25, -0.75, 0.0, 1.0};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(x[i], ex[i], 1e-15) << i;
    EXPECT_EQ(types[0], -1);
    EXPECT_EQ(types[1], 0);
    EXPECT_EQ(types[2], 127);
    // (2, 1) and (1, 2) hold 5; the later row for 1-3 overwrites the earlier
    const int ec[9] = {0, 5, 2, 5, 0, 0, 2, 0, 0};
    // The blank row before "3 1 2" does not end the list; if it did, pair 1-3 would keep the value
    // 1.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(conn[i], ec[i]) << i;
}

namespace {
// A random connected graph with rings: a chain with extra ring closures.
gr::mol random_graph(int n, unsigned seed)
{
    // The draws use rng() directly with a remainder: the standard fixes the output of mt19937, so
    // a seed gives the same graph on every platform.
    std::mt19937 rng(seed);
    std::vector<atom> atoms;
    std::vector<bond> bonds;
    std::vector<int> deg((size_t)n, 0);
    // With C_3 throughout, no chain is dropped for a linear end, so the list can be compared with
    // every chain the bonds allow.
    for (int i = 0; i < n; ++i) atoms.push_back({"C", C3, (double)i, 0, 0});
    for (int i = 1; i < n; ++i) {
        // Joining each atom to an earlier one keeps the graph connected. The search for a free
        // atom ends, because i atoms hold i - 1 bonds and so 2(i - 1) bond ends, fewer than the 4i
        // that would fill them.
        int j = (int)(rng() % (unsigned)i);
        while (deg[(size_t)j] >= 4) j = (j + 1) % i;
        bonds.push_back({j + 1, i + 1, 1});
        ++deg[(size_t)j];
        ++deg[(size_t)i];
    }
    // At most n / 3 rings are closed, 8 for n = 24; a rejected draw is not repeated.
    for (int e = 0; e < n / 3; ++e) {
        int a = (int)(rng() % (unsigned)n), b = (int)(rng() % (unsigned)n);
        if (a == b || deg[(size_t)a] >= 4 || deg[(size_t)b] >= 4) continue;
        bool dup = false;
        for (const bond &x : bonds)
            if ((x.a == a + 1 && x.b == b + 1) || (x.a == b + 1 && x.b == a + 1)) dup = true;
        if (dup) continue;
        bonds.push_back({a + 1, b + 1, 1});
        ++deg[(size_t)a];
        ++deg[(size_t)b];
    }
    return gr::make_mol(atoms, bonds);
}
}  // namespace

TEST(GeomrelaxParams, TermOrderMatchesPlainWalkOverAtomSets)
{
    for (unsigned seed : {1u, 7u, 42u}) {
        gr::mol m = random_graph(24, seed);
        gr::terms t;
        gr::setup(m, t);
        const int n = m.n;
        auto b = [&](int i, int j) { return m.conn[(size_t)(j - 1) * n + (i - 1)] != 0; };
        // Bends: triples i > j > k, apex j, then k, then i.
        std::vector<std::tuple<int, int, int>> bends;
        for (int i = 3; i <= n; ++i)
            for (int j = 2; j < i; ++j)
                for (int k = 1; k < j; ++k) {
                    // Each set of three atoms is visited once and has three possible apexes. In a
                    // three-membered ring all three tests hold and give three bends, in this
                    // order.
                    if (b(i, j) && b(j, k)) bends.emplace_back(i, j, k);
                    if (b(i, k) && b(k, j)) bends.emplace_back(i, k, j);
                    if (b(j, i) && b(i, k)) bends.emplace_back(j, i, k);
                }
        ASSERT_EQ((int)bends.size(), t.bl.count);
        EXPECT_EQ(t.nb, t.bl.count);
        for (int p = 0; p < t.bl.count; ++p)
            EXPECT_EQ(bends[(size_t)p], std::make_tuple((int)t.bl.i[p], (int)t.bl.j[p], (int)t.bl.k[p]));
        // Torsions: sets a < b < c < d, d slowest, twelve chains per set.
        std::vector<std::tuple<int, int, int, int>> tors;
        for (int d = 4; d <= n; ++d)
            for (int c = 3; c < d; ++c)
                for (int bb = 2; bb < c; ++bb)
                    for (int a = 1; a < bb; ++a) {
                        // Four atoms have 4! = 24 orders, and a chain read backwards is the same
                        // chain, which leaves 12: each of the six pairs stands in the middle
                        // twice. The sequence is part of what is tested, so reordering rows breaks
                        // the comparison.
                        const int ch[12][4] = {{bb, d, c, a}, {bb, c, d, a}, {c, d, bb, a}, {c, d, a, bb},
                                               {d, c, bb, a}, {d, c, a, bb}, {c, bb, d, a}, {d, bb, c, a},
                                               {d, a, c, bb}, {d, a, bb, c}, {c, a, d, bb}, {d, bb, a, c}};
                        for (const auto &q : ch)
                            if (b(q[0], q[1]) && b(q[1], q[2]) && b(q[2], q[3]))
                                tors.emplace_back(q[0], q[1], q[2], q[3]);
                    }
        ASSERT_EQ((int)tors.size(), t.tl.count);
        EXPECT_EQ(t.nt, t.tl.count);
        for (int p = 0; p < t.tl.count; ++p)
            EXPECT_EQ(tors[(size_t)p],
                      std::make_tuple((int)t.tl.i[p], (int)t.tl.j[p], (int)t.tl.k[p], (int)t.tl.l[p]));
    }
}

TEST(GeomrelaxParams, CountsOfCompleteGraphs)
{
    // K_n: every atom has n - 1 neighbours, every pair of bonds at an atom is
    // a bend, every bond q-r has (n - 2)(n - 3) chains p-q-r-s, and every
    // atom has C(n - 1, 3) triples of neighbours.
    for (int n : {2, 3, 4, 5, 7, 12}) {
        std::vector<atom> atoms;
        std::vector<bond> bonds;
        for (int i = 0; i < n; ++i) atoms.push_back({"C", C3, 1.0 * i, 0, 0});
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j) bonds.push_back({i, j, 1});
        gr::mol m = gr::make_mol(atoms, bonds);
        int nb = 0, nt = 0, ni = 0;
        // n = 4 gives 12 of each: 4 * 3 bends, 6 bonds with 2 chains, and 4 centres with one
        // triple entered three times.
        count_ff_terms(n, m.conn.data(), nb, nt, ni);
        EXPECT_EQ(nb, n * (n - 1) * (n - 2) / 2) << n;
        EXPECT_EQ(nt, n * (n - 1) / 2 * (n - 2) * (n - 3)) << n;
        EXPECT_EQ(ni, n * (n - 1) * (n - 2) * (n - 3) / 2) << n;
    }
    // Counts beyond the integer range are held at its top, never wrapped.
    const int n = 300;
    std::vector<int> conn((size_t)n * n, 1);
    for (int i = 0; i < n; ++i) conn[(size_t)i * n + i] = 0;
    int nb = 0, nt = 0, ni = 0;
    count_ff_terms(n, conn.data(), nb, nt, ni);
    // The 13365300 bends still fit. Torsions and inversions would both come to 300 * 299 * 298 *
    // 297 / 2 = 3969494100, above 2^31 - 1 = 2147483647.
    EXPECT_EQ(nb, n * (n - 1) * (n - 2) / 2);
    EXPECT_EQ(nt, 2147483647);
    EXPECT_EQ(ni, 2147483647);
}

TEST(GeomrelaxParams, Rmblank)
{
    char text[8] = "  U F F";
    int count = 0;
    rmblank(7, text, count);
    // Kept characters move to the front in order and the freed places are filled with blanks, so
    // the text still spans 7 characters and the count tells how many of them matter.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(text, 7), "UFF    ");
}
