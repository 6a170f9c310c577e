// CHELPG fit: charges of a point-charge potential are recovered, the point
// rules at their boundaries, symmetry averaging and the report's failure texts.
#include "velpoint/chelpg.h"
#include "velpoint/frame.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"
#include "velpoint/pot_internal.h"
#include "velpoint/potential.h"
#include "velpoint/tests/pot_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velpoint;

using namespace pottest;

namespace {

// Gives one scratch directory for the whole process, made on the first call and then kept in the
// static string. mkdtemp overwrites the X characters in place, which is why the template is a
// writable array and not a literal.
std::string tmpdir()
{
    static std::string dir;
    if (dir.empty()) {
        char t[] = "/tmp/vel_chelp_XXXXXX";
        dir = mkdtemp(t);
    }
    return dir;
}

// Takes a report off the disk: the file is removed once read, so a later chelpg that writes
// nothing cannot pass on the text of an earlier one. A file that does not exist gives an empty
// string.
std::string read_report(const std::string &base)
{
    std::ifstream in(base + ".chelp");
    std::stringstream ss;
    ss << in.rdbuf();
    std::remove((base + ".chelp").c_str());
    return ss.str();
}

// Runs a whole fit and returns its report. Without values the potential is computed from the
// molecule, and the fit has to be prepared first because fill_elepot is told by it which points to
// skip. With values (one per grid point) the integrals are left out and su stays as constructed.
// What chelpg returns is not looked at: callers judge the text.
std::string fit(Mol &mol, grid *g, const std::vector<double> *values = nullptr, double thresh = 1e-6)
{
    chelp_fit prepared;
    pot_setup su;
    std::vector<double> v(g->total, 0.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(chelp_init(prepared, &mol.m, thresh), 1);
    if (values) {
        v = *values;
    } else {
        EXPECT_EQ(elepot_init(su, &mol.m, g, 3, 400, 1e-6), 1);
        fill_elepot(su, v.data(), &mol.m, prepared);
    }
    grid_property prop{};
    prop.grid = g;
    prop.values = v.data();
    std::string base = tmpdir() + "/fit";
    chelpg(prepared, &prop, base.c_str());
    chelp_reset(prepared);
    elepot_reset(su);
    testing::internal::GetCapturedStdout();
    return read_report(base);
}

// Reads the charges between the " Atom" heading and the " Total" line, which ends the loop before
// the sum could be taken for an atom. Blank lines fail the length test. In " h           0.000000"
// the name fills the front, a minus sign would stand at index 12 and the first digit at 13, so
// atof starts at 12.
std::vector<double> charges_of(const std::string &report)
{
    std::vector<double> q;
    std::stringstream ss(report);
    std::string line;
    bool in = false;
    while (std::getline(ss, line)) {
        if (line.rfind(" Atom", 0) == 0)
            in = true;
        else if (line.rfind(" Total", 0) == 0)
            break;
        else if (in && line.size() > 12)
            q.push_back(std::atof(line.c_str() + 12));
    }
    return q;
}

// The molecules have no shells, so their potential is exactly that of the point charges and the
// fit must return them with no residual. The charges of each case add up to the total given to
// finish (0 and 1), which the fit imposes on its result.
TEST(Chelpg, RecoversPointCharges)
{
    struct Case {
        int charge;
        double q[3];
    } cases[] = {{0, {-0.62, 0.31, 0.31}}, {1, {0.45, 0.2, 0.35}}};
    for (const Case &c : cases) {
        Mol mol;
        add_atom(mol, "o", 8, 0.0, 0.0, -0.13, c.q[0]);
        add_atom(mol, "h1", 1, 0.0, -1.49, 1.03, c.q[1]);
        add_atom(mol, "h2", 1, 0.0, 1.52, 0.98, c.q[2]);
        finish(mol, {}, 0, c.charge);
        grid *g = box(0, 0, 0, 5.5, 6.5, 5.5, 25, 27, 25);
        std::string rep = fit(mol, g);
        std::vector<double> q = charges_of(rep);
        ASSERT_EQ(q.size(), 3u) << rep;
        double mu[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(q[k], c.q[k], 1.5e-6) << rep;
            mu[0] += c.q[k] * mol.atoms[k].x;
            mu[1] += c.q[k] * mol.atoms[k].y;
            mu[2] += c.q[k] * mol.atoms[k].z;
        }
        EXPECT_NE(rep.find("RMS error (a.u.) 0.000000"), std::string::npos) << rep;
        double dx, dy, dz, dt;
        // The search text is 17 characters long, so the scan starts right after its equals sign.
        ASSERT_EQ(std::sscanf(rep.c_str() + rep.find("CHELP dipole/D  =") + 17, "%lf %lf %lf total= %lf", &dx,
                              &dy, &dz, &dt),
                  4);
        // Atomic units of dipole moment per debye. In the neutral case the z component is 0.0806 +
        // 0.3193 + 0.3038 = 0.7037 a.u., which the report gives as about 1.7886 D.
        const double au = 0.393427328;
        EXPECT_NEAR(dx, mu[0] / au, 2e-6);
        EXPECT_NEAR(dy, mu[1] / au, 2e-6);
        EXPECT_NEAR(dz, mu[2] / au, 2e-6);
        EXPECT_NEAR(dt, std::sqrt(mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2]) / au, 2e-6);
        double total = std::atof(rep.c_str() + rep.find(" Total") + 6);
        EXPECT_NEAR(total, c.charge, 1e-6);
        free_grid(g);
    }
}

TEST(Chelpg, PointRulesAtTheirBoundaries)
{
    chelp_fit prepared;
    const double R = 1.2 * 1.889725991249198;  // hydrogen
    Mol mol;
    add_atom(mol, "h", 1, 0.0, 0.0, 0.0, 1.0);
    add_atom(mol, "x", 0, 50.0, 0.0, 0.0, 0.0);  // dummy, not fitted
    finish(mol, {}, 1, 0);
    // The hydrogen shell runs from R = 2.2677 to 1.8 R = 4.0818 bohr with both ends included.
    // nextafter moves one representable step past an end, so a changed comparison (< for <=) shows
    // up here.
    double at_r[3] = {R, 0, 0}, below_r[3] = {std::nextafter(R, 0.0), 0, 0}, at_18[3] = {0, 1.8 * R, 0},
           beyond[3] = {0, 0, std::nextafter(1.8 * R, 10.0)};
    EXPECT_EQ(chelp_point_ok(prepared, below_r), 1);  // not prepared: every point counts
    ASSERT_EQ(chelp_init(prepared, &mol.m, 1e-6), 1);
    EXPECT_EQ(chelp_point_ok(prepared, at_r), 1);
    EXPECT_EQ(chelp_point_ok(prepared, below_r), 0);
    EXPECT_EQ(chelp_point_ok(prepared, at_18), 1);
    EXPECT_EQ(chelp_point_ok(prepared, beyond), 0);
    // Half a bohr from the dummy but almost 50 from the hydrogen, so the point lies in no fitted
    // atom's shell.
    double near_dummy[3] = {50.0, 0.0, 0.5};
    EXPECT_EQ(chelp_point_ok(prepared, near_dummy), 0);  // dummies neither exclude nor include
    chelp_reset(prepared);

    // An atom without a radius excludes no shell, but a point on its nucleus
    // (where 1/r has no value) is never used.
    Mol bare;
    add_atom(bare, "h", 1, 0.0, 0.0, 0.0, 1.0);
    add_atom(bare, "q", 0, 0.0, 0.0, 1.5 * R, 0.0);
    finish(bare, {});
    ASSERT_EQ(chelp_init(prepared, &bare.m, 1e-6), 1);
    // Both points are about 1.5 R from the hydrogen, well inside its shell, so the distance to q
    // alone decides: 1e-4 is refused and 1e-2 accepted.
    double on_q[3] = {0.0, 0.0, 1.5 * R + 1e-4}, by_q[3] = {0.0, 0.0, 1.5 * R + 1e-2};
    EXPECT_EQ(chelp_point_ok(prepared, on_q), 0);
    EXPECT_EQ(chelp_point_ok(prepared, by_q), 1);
    chelp_reset(prepared);
    // Radii are in ångström by atomic number, and 0 means that there is none. 110 is the last
    // number with a radius.
    EXPECT_EQ(chelp_radius(1), 1.2);
    EXPECT_EQ(chelp_radius(110), 2.1);
    EXPECT_EQ(chelp_radius(111), 0.0);
    EXPECT_EQ(chelp_radius(0), 0.0);

    // A molecule of dummies only prepares with no fitted atom.
    Mol dummies;
    add_atom(dummies, "x", 0, 0, 0, 0, 0.0);
    finish(dummies, {}, 1, 0);
    ASSERT_EQ(chelp_init(prepared, &dummies.m, 1e-6), 1);
    // The point that counted for the hydrogen above is refused here: a prepared fit without atoms
    // has no shell to hold it, unlike an unprepared fit, which lets it count.
    EXPECT_EQ(chelp_point_ok(prepared, at_18), 0);
    chelp_reset(prepared);
}

TEST(Chelpg, ThresholdAndFailureTexts)
{
    chelp_fit prepared;
    Mol mol;
    add_atom(mol, "c", 6, 0.0, 0.0, 0.0, 0.5);
    add_atom(mol, "o", 8, 2.2, 0.0, 0.0, -0.5);
    finish(mol, {});
    grid *g = box(1.1, 0, 0, 6, 5, 5, 13, 11, 11);
    // |V| exactly at the threshold enters the fit; just below it does not.
    std::vector<double> at(g->total, 1e-6), below(g->total, std::nextafter(1e-6, 0.0));
    std::string rep = fit(mol, g, &at);
    EXPECT_EQ(rep.rfind("\nUsed ", 0), 0u) << rep;
    EXPECT_EQ(rep.find(" out of 1573 points\n"), rep.find(" out of")) << rep;
    // Skips the six characters of "\nUsed " to reach the number.
    int used = std::atoi(rep.c_str() + 6);
    EXPECT_GT(used, 10);
    EXPECT_EQ(fit(mol, g, &below), "Chelp chelpg: no points inside chelp range\n");

    std::string base = tmpdir() + "/fail";
    // One capture spans the three failures below. The calls of fit() must stay above it, since
    // googletest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    chelp_reset(prepared);
    // The null property is not reached here, because chelpg checks the preparation first. The same
    // call on a prepared fit, below, gives the text about the missing potential.
    chelpg(prepared, nullptr, base.c_str());
    EXPECT_EQ(read_report(base), "CHELP has not been properly initialized\n");
    ASSERT_EQ(chelp_init(prepared, &mol.m, 1e-6), 1);
    chelpg(prepared, nullptr, base.c_str());
    EXPECT_EQ(read_report(base), "Chelp chelpg: no electrostatic potential defined\n");
    chelp_reset(prepared);

    // An atom without a radius stops the fit with its name.
    Mol odd;
    add_atom(odd, "c", 6, 0.0, 0.0, 0.0, 0.5);
    // Atomic number 0 without being declared a dummy: chelp_init still succeeds, and the missing
    // radius stops the fit only in chelpg.
    add_atom(odd, "cl1", 0, 2.2, 0.0, 0.0, -0.5);
    finish(odd, {});
    ASSERT_EQ(chelp_init(prepared, &odd.m, 1e-6), 1);
    grid_property prop{};
    prop.grid = g;
    prop.values = at.data();
    chelpg(prepared, &prop, base.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_report(base), "Chelp chelpg: no CHELPG radius for atom cl1\n");
    EXPECT_NE(out.find("cl1"), std::string::npos);
    chelp_reset(prepared);
    free_grid(g);
}

TEST(Chelpg, ZeroFittedPotentialLeftOutOfTheRelativeError)
{
    // One neutral atom: the charge constraint makes its charge exactly 0, so
    // the fitted potential is 0 at every point and no relative error exists.
    // Only the grid corner (3, 3, 3) lies in the atom's shell.
    Mol mol;
    add_atom(mol, "h", 1, 5.0, 5.0, 5.0, 0.0);
    finish(mol, {});
    grid *g = box(0, 0, 0, 3, 3, 3, 3, 3, 3);
    std::vector<double> v(g->total, 1e-3);
    std::string rep = fit(mol, g, &v);
    // The corner is sqrt(12) = 3.46 bohr from the atom, between 2.27 and 4.08. With a fitted value
    // of 0 against 1e-3 the RMS error is 0.001, and -1 stands for a relative error that no point
    // could give.
    EXPECT_EQ(
        rep,
        "\nUsed 1 out of 27 points\n\nCHELPG results: \n\nRMS error (a.u.) 0.001000     Max. relative error "
        "-1.000000\n\n Atom       Charge\n\n h           0.000000\n\n Total       0.000000\n\n CHELP "
        "dipole/D  "
        "=  0.000000  0.000000  0.000000 total=  0.000000 D\n\n");
    free_grid(g);
}

TEST(Chelpg, SolverAndFileFailures)
{
    chelp_fit prepared;
    // Two fitted atoms on one spot make the system singular: the solver's
    // failure follows the used-point line.
    Mol mol;
    add_atom(mol, "c", 6, 0.0, 0.0, 0.0, 0.5);
    add_atom(mol, "c", 6, 0.0, 0.0, 0.0, -0.5);
    finish(mol, {});
    grid *g = box(-4, -4, -4, 8, 8, 8, 9, 9, 9);
    std::vector<double> v(g->total, 0.1);
    std::string rep = fit(mol, g, &v);
    const std::string used = "\nUsed ",
                      fail = " out of 729 points\nChelp chelpg: call to Lapack dgesv returned info=";
    EXPECT_EQ(rep.rfind(used, 0), 0u) << rep;
    size_t at = rep.find(fail);
    ASSERT_NE(at, std::string::npos) << rep;
    // dgesv gives a positive info for an exactly zero pivot and a negative one for a bad argument,
    // so the sign tells a singular system from a wrong call.
    EXPECT_GT(std::atoi(rep.c_str() + at + fail.size()), 0) << rep;
    EXPECT_EQ(rep.substr(rep.size() - 2), " \n") << rep;
    EXPECT_EQ(rep.find('\n', at + fail.size()), rep.size() - 1) << rep;

    // A report that cannot be created is a failure with a line; the program's
    // frame then ends the program.
    ASSERT_EQ(chelp_init(prepared, &mol.m, 1e-6), 1);
    grid_property prop{};
    prop.grid = g;
    prop.values = v.data();
    std::string job = tmpdir() + "/no such dir/job";
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // BLAS threads may run
    // The statement runs in a child process, so the failure flag stays unset in this one. Death
    // tests match stderr, hence the dup2, and _exit does not flush stdio, hence the fflush. Code 3
    // needs both the 0 from chelpg and the flag.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            int fitted = chelpg(prepared, &prop, job.c_str());
            std::fflush(stdout);
            _exit(fitted == 0 && vp_failed() ? 3 : 4);
        },
        testing::ExitedWithCode(3), "^Chelp chelpg: cannot open output file\n$");
    chelp_reset(prepared);
    free_grid(g);
}

TEST(Chelpg, SymmetryAveragesEquivalentAtoms)
{
    // Atom numbers count from 1, and row i of equiv gives the image of atom i under each
    // operation. The second operation swaps atoms 2 and 3, so both get (0.33 + 0.37) / 2 = 0.35,
    // while atom 1 maps to itself and keeps its charge.
    int u[2] = {1, 2};
    int r0[2] = {1, 1}, r1[2] = {2, 3}, r2[2] = {3, 2};
    int *eq[3] = {r0, r1, r2};
    symdata sym{};
    sym.ntrans = 2;
    sym.nunique = 2;
    sym.unique = u;
    sym.equiv = eq;
    double q[3] = {-0.7, 0.33, 0.37};
    chelp_symmetrize(q, &sym, 3);
    EXPECT_DOUBLE_EQ(q[0], -0.7);
    EXPECT_DOUBLE_EQ(q[1], 0.35);
    EXPECT_DOUBLE_EQ(q[2], 0.35);
    // One operation, or every atom unique: charges as solved.
    double p[3] = {-0.7, 0.33, 0.37};
    // p goes through all three calls below, so each of them has to leave it untouched, which is
    // why the comparisons are exact.
    sym.ntrans = 1;
    chelp_symmetrize(p, &sym, 3);
    EXPECT_EQ(p[1], 0.33);
    sym.ntrans = 2;
    sym.nunique = 3;
    chelp_symmetrize(p, &sym, 3);
    EXPECT_EQ(p[2], 0.37);
    chelp_symmetrize(p, nullptr, 3);
    EXPECT_EQ(p[1], 0.33);
}

}  // namespace
