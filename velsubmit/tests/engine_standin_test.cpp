// The parallel engine's stand-in on decks it must not run: the engine's
// error line in the job's output and status 1, before it needs PVM, never
// the line of a finished job; and the geometry it reads from the decks
// quickdeck writes in either style, against the molecule they were written
// from. (Its runs on a virtual machine are the real-PVM and first-session
// tests'.)
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <string>
#include <vector>

#include "quickdeck/deck_model.h"
#include "quickdeck/deck_writers.h"
#include "tools/services/vel_pvm/job_deck.h"
#include "util/tests/test_files.h"

namespace {

std::string scratch()
{
    char tmpl[] = "/tmp/vel_pvm_standin_XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

}  // namespace

TEST(ParallelEngineStandIn, RefusesDecksWithoutAtomsOrWithMovingCalculations)
{
    const struct {
        const char *deck, *reason;
    } cases[] = {
        {"deck\n", "neither a GEOM= line nor a route line beginning with #"},
        // the Pople style: an optimisation, a scan, a Z-matrix it cannot read
        {"# HF/6-31G* Opt\n\nwater\n\n0 1\no\nh 1 0.96\n\n", "computes no optimisation"},
        {"%MEM=20\n# B3LYP/sto-3g Scan\n\nScan\n\n0 1\no\nh 1 0.96\n\n", "computes no potential scan"},
        {"# HF/sto-3g\n\nwater\n\n0 1\no\nh 1 0.96\nh 1 0.96 3 104.5\n\n",
         "Z-matrix line 3 does not refer to earlier atoms"},
        {"# HF/sto-3g\n\nwater\n\n0 1\no\nh 1 x\n\n", "bad Z-matrix line: h 1 x"},
        {"# HF/sto-3g\n\nnothing\n\n0 1\n\n", "the deck has no atoms"},
        {"GEOM=VLB FILE=\"no such.vlb\"\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF \n",
         "cannot read the build file no such.vlb"},
        {"GEOM=VEL \n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF \n", "the deck has no atoms"},
        {"GEOM=VEL \no 0.0 0.0 0.0\nh 0.96 0.0 0.0\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF "
         "\nOPTImize\nJUMP\n",
         "computes no optimisation"},
        {"GEOM=VEL \no 0.0 0.0 0.0\nh 0.96 0.0 0.0\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF \nSCAN\nJUMP\n",
         "computes no potential scan"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deck);
        std::string dir = scratch();
        ASSERT_FALSE(dir.empty());
        vel_test::write_file(dir + "/job.inp", c.deck);
        std::string cmd = "cd '" + dir + "' && '" VEL_BINARY_DIR "/bin/vel_pvm.x' -np 2 job > console 2>&1";
        int st = system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
        std::string out = vel_test::read_file(dir + "/job.out");
        EXPECT_NE(out.find("\n** Error no. 1: "), std::string::npos) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_EQ(out.find("Termination"), std::string::npos) << out;
        system(("rm -rf '" + dir + "'").c_str());
    }
}

namespace {

using vel_pvm::deck_atom;

// A molecule without symmetry (bohr): 2-butanol's heavy atoms and the
// hydroxyl hydrogen, a chiral centre and torsions of both signs.
const double kMolecule[][3] = {{0.0, 0.0, 0.0},     {2.87, 0.12, -0.31}, {3.95, 2.61, 0.42},
                               {6.81, 2.70, -0.05}, {3.62, -1.89, 1.30}, {5.30, -2.20, 0.85}};
const char *const kSymbols[] = {"c", "c", "c", "c", "o", "h"};
const int kAtoms = 6;

quickdeck::deck_model molecule_model()
{
    quickdeck::deck_model m;
    quickdeck::reset_buffer_values(m);
    m.Geom_ATOMS = kAtoms;
    for (int i = 0; i < kAtoms; i++) {
        m.XNuc.push_back({kMolecule[i][0], kMolecule[i][1], kMolecule[i][2]});
        m.AtSymb.push_back(kSymbols[i]);
    }
    m.geom_options[1] = "0";
    m.geom_options[2] = "1";
    m.title = "2-butanol";
    m.basis[0] = "6-31G*";
    quickdeck::set_method(m, 0, 0, "SCF");
    return m;
}

double bohr_distance(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The signed volume of four atoms: its sign is the handedness.
double volume(const double p[4][3])
{
    double u[3], v[3], w[3];
    for (int k = 0; k < 3; k++) u[k] = p[1][k] - p[0][k], v[k] = p[2][k] - p[0][k], w[k] = p[3][k] - p[0][k];
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
}

}  // namespace

// Both deck styles give the molecule back as it was written: every distance
// between two atoms (to the Z-matrix's four decimals) and the handedness of
// every four atoms, which a mirrored Z-matrix reading would turn.
TEST(ParallelEngineStandIn, ReadsTheGeometryOfBothDeckStyles)
{
    const double ang = 0.52917706;
    for (int style : {0, 1}) {
        SCOPED_TRACE(style ? "Pople style" : "engine style");
        quickdeck::deck_model m = molecule_model();
        std::string deck;
        quickdeck::generate_output(deck, m, 1, style);
        // the engine style's atoms are read from the deck's file
        std::string dir = scratch();
        ASSERT_FALSE(dir.empty());
        vel_test::write_file(dir + "/job.inp", deck + "\n");
        std::vector<deck_atom> atoms;
        std::string why;
        bool read = vel_pvm::read_deck_atoms(dir + "/job.inp", deck + "\n", atoms, why);
        system(("rm -rf '" + dir + "'").c_str());
        ASSERT_TRUE(read) << why << "\n" << deck;
        ASSERT_EQ(atoms.size(), size_t(kAtoms)) << deck;
        double got[kAtoms][3];
        for (int i = 0; i < kAtoms; i++) {
            EXPECT_EQ(atoms[size_t(i)].symbol, kSymbols[i]);
            got[i][0] = atoms[size_t(i)].x / ang, got[i][1] = atoms[size_t(i)].y / ang,
            got[i][2] = atoms[size_t(i)].z / ang;
        }
        for (int i = 0; i < kAtoms; i++)
            for (int j = i + 1; j < kAtoms; j++)
                EXPECT_NEAR(bohr_distance(got[i], got[j]) * ang,
                            bohr_distance(kMolecule[i], kMolecule[j]) * ang, 2e-3)
                    << i << " " << j << "\n"
                    << deck;
        for (int a = 0; a < kAtoms; a++)
            for (int b = a + 1; b < kAtoms; b++)
                for (int c = b + 1; c < kAtoms; c++)
                    for (int d = c + 1; d < kAtoms; d++) {
                        const int q[4] = {a, b, c, d};
                        double want[4][3], have[4][3];
                        for (int i = 0; i < 4; i++)
                            for (int k = 0; k < 3; k++)
                                want[i][k] = kMolecule[q[i]][k], have[i][k] = got[q[i]][k];
                        double v = volume(want);
                        if (std::fabs(v) > 0.5) {
                            EXPECT_EQ(volume(have) > 0, v > 0) << a << b << c << d << "\n" << deck;
                        }
                    }
    }
}

// A Z-matrix whose first atoms lie on one line still places the next atom
// (any plane through the line gives the same molecule); an atom on top of
// its reference is refused.
TEST(ParallelEngineStandIn, ZMatrixEdgeCases)
{
    std::vector<deck_atom> atoms;
    std::string why;
    // H-C#C-H, then a fifth atom 1 A from the last H at 90 degrees
    ASSERT_TRUE(vel_pvm::zmatrix_atoms({{"h", {}},
                                        {"c", {{1, 1.06}}},
                                        {"c", {{2, 1.20}, {1, 180.0}}},
                                        {"h", {{3, 1.06}, {2, 180.0}, {1, 0.0}}},
                                        {"x", {{4, 1.0}, {3, 90.0}, {2, 0.0}}}},
                                       atoms, why))
        << why;
    ASSERT_EQ(atoms.size(), 5u);
    EXPECT_NEAR(atoms[3].z, 3.32, 1e-9);
    double dx = atoms[4].x - atoms[3].x, dy = atoms[4].y - atoms[3].y, dz = atoms[4].z - atoms[3].z;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0, 1e-9);
    EXPECT_NEAR(dz, 0.0, 1e-9);
    EXPECT_FALSE(
        vel_pvm::zmatrix_atoms({{"h", {}}, {"h", {{1, 0.0}}}, {"h", {{2, 1.0}, {1, 90.0}}}}, atoms, why));
    EXPECT_EQ(why, "a Z-matrix line places an atom on top of its reference");
}
