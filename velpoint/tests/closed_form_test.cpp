// One atom with one shell of each supported type: orbital values on a grid
// against the closed forms of the function definitions, and self-overlaps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "velpoint/tests/vp_testutil.h"
#include "velpoint/density.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/moldata.h"
#include "velpoint/overlap.h"
#include "velpoint/output.h"

using namespace velpoint;

namespace {

using poly = std::function<double(double, double, double)>;

// One shell type and what it should give. With alpha the exponent and r taken from the atom,
// function f is (2 alpha / pi)^(3/4) alpha^(l/2) D P[f] exp(-alpha r^2). The word is the shell's
// keyword in the basis file, and the size of P is the number of functions the job must declare.
struct shell_case {
    const char *word;
    int l;
    double D;
    std::vector<poly> P;        // the functions in coefficient order
    std::vector<double> norm2;  // expected self-overlaps (empty: all 1)
};

// The loop does not run for n below 2, so -1 and 0 both give 1; df(5) = 5 * 3 = 15.
double df(int n)
{  // (n)!! with (-1)!! = 1
    double f = 1;
    for (int i = n; i > 1; i -= 2) f *= i;
    return f;
}

// All monomials of degree l, x power descending, then y power descending.
void monomials(int l, double D, std::vector<poly> &P, std::vector<double> &n2)
{
    // The two outer powers fix k, so a degree l gives (l + 1)(l + 2) / 2 functions. Degree 2 would
    // come out as xx, xy, xz, yy, yz, zz, which is not the order of the d6 shell.
    for (int i = l; i >= 0; --i)
        for (int j = l - i; j >= 0; --j) {
            int k = l - i - j;
            // The powers are captured by value because the function outlives the loop variables.
            P.push_back([=](double x, double y, double z) {
                return std::pow(x, i) * std::pow(y, j) * std::pow(z, k);
            });
            // Under the squared Gaussian the mean of x^(2i) is (2i - 1)!! / (4 alpha)^i. The
            // alpha^l of the squared prefactor cancels the alphas, which leaves D^2 times the
            // three double factorials over 4^l.
            n2.push_back(D * D * df(2 * i - 1) * df(2 * j - 1) * df(2 * k - 1) / std::pow(4.0, l));
        }
}

// Builds the table of expected functions, with P in the order in which the program numbers a
// shell's coefficients. Shells with an empty norm2 have each function normalised to 1, while the
// cartesian ones share a single D, so their self-overlaps differ from function to function. Tests
// pick entries by index, so new cases belong at the end.
std::vector<shell_case> cases()
{
    std::vector<shell_case> c;
    const double r3 = std::sqrt(3.0);
    c.push_back({"s", 0, 1, {[](double, double, double) { return 1.0; }}, {}});
    c.push_back({"p",
                 1,
                 2,
                 {[](double x, double, double) { return x; }, [](double, double y, double) { return y; },
                  [](double, double, double z) { return z; }},
                 {}});
    // D^2 / 4^2 = 1, so each polynomial has to be normalised by itself. For (x^2 - y^2) / 2 the
    // means of x^4, y^4 and x^2 y^2, in units of 1 / (4 alpha)^2, are 3, 3 and 1, giving (3 + 3 -
    // 2) / 4 = 1.
    c.push_back(
        {"d",
         2,
         4,
         {[=](double x, double y, double z) { return (2 * z * z - x * x - y * y) / (2 * r3); },
          [](double x, double y, double) { return (x * x - y * y) / 2; },
          [](double x, double y, double) { return x * y; }, [](double x, double, double z) { return x * z; },
          [](double, double y, double z) { return y * z; }},
         {}});
    {
        // The squares come before the mixed products here, so monomials() cannot fill this shell.
        // With D = 4 a square has the self-overlap 16 * 3 / 16 = 3 and a mixed product 16 / 16 =
        // 1.
        shell_case d6{"d6", 2, 4, {}, {}};
        // xx, yy, zz, xy, xz, yz
        d6.P = {[](double x, double, double) { return x * x; },
                [](double, double y, double) { return y * y; },
                [](double, double, double z) { return z * z; },
                [](double x, double y, double) { return x * y; },
                [](double x, double, double z) { return x * z; },
                [](double, double y, double z) { return y * z; }};
        d6.norm2 = {3, 3, 3, 1, 1, 1};
        c.push_back(d6);
    }
    // The squares of these polynomials average to 40 in units of 1 / (4 alpha)^3, and 40 * 8/5 =
    // 64 = 4^3 makes each self-overlap 1. The functions are not orthogonal: the first and the
    // sixth, both with a factor y, overlap by -10 / 40 = -0.25.
    c.push_back({"f",
                 3,
                 std::sqrt(8.0 / 5.0),
                 {[](double x, double y, double z) { return y * (4 * x * x - y * y - z * z); },
                  [](double x, double y, double z) { return z * (4 * x * x - y * y - z * z); },
                  [](double x, double y, double z) { return x * (4 * y * y - x * x - z * z); },
                  [](double x, double y, double z) { return z * (4 * y * y - x * x - z * z); },
                  [](double x, double y, double z) { return x * (4 * z * z - x * x - y * y); },
                  [](double x, double y, double z) { return y * (4 * z * z - x * x - y * y); },
                  [](double x, double y, double z) { return std::sqrt(40.0) * x * y * z; }},
                 {}});
    {
        shell_case f10{"f10", 3, std::sqrt(8.0 / 3.0), {}, {}};
        monomials(3, f10.D, f10.P, f10.norm2);
        c.push_back(f10);
    }
    {
        // D is 1 here, so g1 and g2 carry the normalisation. For x y (x^2 - 3 z^2) the square
        // averages to 15 - 18 + 27 = 24, and 24 * 32/3 = 256 = 4^4.
        const double g1 = 2 / r3, g2 = std::sqrt(32.0 / 3.0);
        c.push_back({"g",
                     4,
                     1,
                     {[=](double x, double y, double) {
                          return g1 * (std::pow(x, 4) - 6 * x * x * y * y + std::pow(y, 4));
                      },
                      [=](double x, double, double z) {
                          return g1 * (std::pow(x, 4) - 6 * x * x * z * z + std::pow(z, 4));
                      },
                      [=](double, double y, double z) {
                          return g1 * (std::pow(y, 4) - 6 * y * y * z * z + std::pow(z, 4));
                      },
                      [=](double x, double y, double z) { return g2 * x * y * (x * x - 3 * z * z); },
                      [=](double x, double y, double z) { return g2 * x * y * (y * y - 3 * z * z); },
                      [=](double x, double y, double z) { return g2 * x * z * (x * x - 3 * y * y); },
                      [=](double x, double y, double z) { return g2 * x * z * (z * z - 3 * y * y); },
                      [=](double x, double y, double z) { return g2 * y * z * (y * y - 3 * x * x); },
                      [=](double x, double y, double z) { return g2 * y * z * (z * z - 3 * x * x); }},
                     {}});
    }
    {
        // D^2 is 256 / 15, so the self-overlaps are the products of double factorials over 15: 105
        // / 15 = 7 for x^4, 9 / 15 = 0.6 for x^2 y^2 and 3 / 15 = 0.2 for x^2 y z.
        shell_case g15{"g15", 4, 16 / std::sqrt(15.0), {}, {}};
        monomials(4, g15.D, g15.P, g15.norm2);
        c.push_back(g15);
    }
    {
        // As for g, the factors carry the normalisation, now against 4^5 = 1024. For x y z (x^2 -
        // y^2) the square averages to 15 - 18 + 15 = 12, and 12 * 256/3 = 1024.
        const double h1 = std::sqrt(8.0 / 15.0), h2 = 4 / r3, h3 = 16 / r3, h4 = 16.0 / 3.0;
        auto p = [](double v, int n) { return std::pow(v, n); };
        c.push_back(
            {"h",
             5,
             1,
             {[=](double x, double y, double) {
                  return h1 * (p(x, 5) - 10 * p(x, 3) * y * y + 5 * x * p(y, 4));
              },
              [=](double x, double, double z) {
                  return h1 * (p(x, 5) - 10 * p(x, 3) * z * z + 5 * x * p(z, 4));
              },
              [=](double x, double y, double) {
                  return h1 * (5 * p(x, 4) * y - 10 * x * x * p(y, 3) + p(y, 5));
              },
              [=](double, double y, double z) {
                  return h1 * (p(y, 5) - 10 * p(y, 3) * z * z + 5 * y * p(z, 4));
              },
              [=](double x, double, double z) {
                  return h1 * (5 * p(x, 4) * z - 10 * x * x * p(z, 3) + p(z, 5));
              },
              [=](double, double y, double z) {
                  return h1 * (5 * p(y, 4) * z - 10 * y * y * p(z, 3) + p(z, 5));
              },
              [=](double x, double y, double z) { return h2 * z * (p(x, 4) - 6 * x * x * y * y + p(y, 4)); },
              [=](double x, double y, double z) { return h2 * y * (p(x, 4) - 6 * x * x * z * z + p(z, 4)); },
              [=](double x, double y, double z) { return h2 * x * (p(y, 4) - 6 * y * y * z * z + p(z, 4)); },
              [=](double x, double y, double z) { return h3 * x * y * z * (x * x - y * y); },
              [=](double x, double y, double z) { return h4 * x * y * z * (x * x + y * y - 2 * z * z); }},
             {}});
    }
    {
        shell_case h21{"h21", 5, 32 / std::sqrt(105.0), {}, {}};
        monomials(5, h21.D, h21.P, h21.norm2);
        c.push_back(h21);
    }
    {
        // The cartesian i shell; the spherical one with 13 functions has a test of its own below,
        // as it is not evaluated on grids.
        shell_case i28{"i28", 6, 64 / std::sqrt(945.0), {}, {}};
        monomials(6, i28.D, i28.P, i28.norm2);
        c.push_back(i28);
    }
    return c;
}

const double ax = 0.3, ay = -0.2, az = 0.1;  // the atom, off the grid points

// Writes a one-atom job whose orbitals are the basis functions themselves.
std::string write_job(const std::string &dir, const char *shell_lines, int nbasis, int nshell)
{
    std::string job = dir + "/one";
    vpt::write_file(job + ".control", "$natoms 1\n$nalpha 1\n$nbeta 0\n");
    char coord[200];
    // Seventeen significant digits bring a double back unchanged, so the atom read from the file
    // sits exactly where the closed forms put it.
    std::snprintf(coord, sizeof coord, "$coordinates\nc1 %.17g %.17g %.17g 6.0 12.0\n$end\n", ax, ay, az);
    vpt::write_file(job + ".coord", coord);
    vpt::write_file(job + ".basis", "$nbasis " + std::to_string(nbasis) + "\n$nshell " +
                                        std::to_string(nshell) + "\n$basis\nfor c\n" + shell_lines +
                                        "$end\n");
    // An identity matrix of coefficients: orbital number f + 1 is basis function f alone, so
    // fill_mo with that number gives the values of one function.
    std::vector<double> c((size_t)nbasis * nbasis, 0.0);
    for (int i = 0; i < nbasis; ++i) c[(size_t)i * nbasis + i] = 1;
    vpt::write_file(job + ".mos", vpt::orbital_file(nbasis, 1, c));
    return job;
}

// Owns what a test loads. The destructor goes backwards through the order of construction: the
// builder, which was prepared from the molecule and the grid, goes first, and the property goes
// before its grid.
struct loaded {
    moldata *mol = nullptr;
    grid *g = nullptr;
    grid_property *p = nullptr;
    gto_setup su;
    ~loaded()
    {
        reset_gto_builder(su);
        free_grid_property(p);
        free_grid(g);
        free_moldata(mol);
    }
};

// A failed ASSERT leaves only this function, not the test that called it, so callers have to look
// at HasFatalFailure before they use L.
void load(loaded &L, const std::string &job)
{
    L.mol = load_moldata(job.c_str());
    ASSERT_NE(L.mol, nullptr);
    double centre[3] = {0, 0, 0}, half[3] = {1, 1, 1}, sp[3] = {0, 0, 0};
    int n[3] = {5, 5, 5};  // steps of 0.5 from -1 to 1
    L.g = make_box_grid(3, centre, half, sp, n);
    L.p = new_grid_property(L.g);
    ASSERT_EQ(prepare_gto_builder(L.su, L.mol, L.g, 2, 1e-15), 1);
}

TEST(VelpointClosedForm, OrbitalValuesOfEveryShellTypeAndSelfOverlap)
{
    const double alpha = 1.3;
    const double N = std::pow(2 * alpha / M_PI, 0.75);
    for (const shell_case &sc : cases()) {
        SCOPED_TRACE(sc.word);
        std::string dir = vpt::scratch_dir("cf");
        char line[100];
        std::snprintf(line, sizeof line, "%s %.17g 1.0\n", sc.word, alpha);
        int nf = (int)sc.P.size();
        loaded L;
        load(L, write_job(dir, line, nf, 1));
        if (::testing::Test::HasFatalFailure()) return;
        for (int f = 0; f < nf; ++f) {
            ASSERT_EQ(fill_mo(L.su, L.p, L.mol->mos, std::to_string(f + 1).c_str(), "moa"), 1);
            const grid_points pts(L.g);
            for (int q = 0; q < L.g->total; ++q) {
                double pt[3];
                pts.index_to_point(pt, q);
                double x = pt[0] - ax, y = pt[1] - ay, z = pt[2] - az;
                // For a p shell the prefactor is N * sqrt(alpha) * 2, the usual normalisation of x
                // exp(-alpha r^2). The absolute part of the tolerance below serves points where
                // the terms of a polynomial nearly cancel and a purely relative bound would be too
                // strict.
                double want = N * std::pow(alpha, sc.l / 2.0) * sc.D * sc.P[f](x, y, z) *
                              std::exp(-alpha * (x * x + y * y + z * z));
                ASSERT_NEAR(L.p->values[q], want, 1e-12 * std::fabs(want) + 1e-14)
                    << "function " << f << " point " << q;
            }
            double want_s = sc.norm2.empty() ? 1.0 : sc.norm2[f];
            EXPECT_NEAR(moldata_overlap(L.mol)[f][f], want_s, 1e-10 * want_s) << "function " << f;
        }
    }
}

TEST(VelpointClosedForm, SpShellAndContractions)
{
    // l shell: s part then x, y, z; two-primitive shells are renormalised as a whole.
    struct c2 {
        // Basis lines hold an exponent followed by its coefficients: one for an s shell, two for
        // an l shell (s part, then p part). The last argument of value is the function's index in
        // the shell.
        std::string lines;
        int nf;
        std::function<double(double, double, double, int)> value;
    };
    auto sprim = [](double a, double r2) { return std::pow(2 * a / M_PI, 0.75) * std::exp(-a * r2); };
    // Overlap of normalised primitives of angular momentum l (one cartesian direction for p).
    auto ov = [](double a, double b, int l) { return std::pow(2 * std::sqrt(a * b) / (a + b), l + 1.5); };
    const double a1 = 1.0, a2 = 0.25, w1 = 0.7, w2 = 0.4;
    // Squared norms of the two weighted sums. With 2 sqrt(a1 a2) / (a1 + a2) = 0.8 the cross
    // overlaps are 0.8^1.5 = 0.7155 and 0.8^2.5 = 0.5724, so Ss = 1.0507 and Sp = 0.9706. They
    // differ, so the s and p parts of the l shell each need their own factor.
    double Ss = w1 * w1 + w2 * w2 + 2 * w1 * w2 * ov(a1, a2, 0);
    double Sp = w1 * w1 + w2 * w2 + 2 * w1 * w2 * ov(a1, a2, 1);
    // The lambdas hold references to sprim, the weights and the norms above, so the table must not
    // outlive this function.
    std::vector<c2> tab = {
        {"l 1.0 0.7 0.7\n 0.25 0.4 0.4\n", 4,
         [&](double x, double y, double z, int f) {
             double r2 = x * x + y * y + z * z;
             if (f == 0) return (w1 * sprim(a1, r2) + w2 * sprim(a2, r2)) / std::sqrt(Ss);
             double c = f == 1 ? x : f == 2 ? y : z;
             // 2 sqrt(a) times the s primitive is the normalised p primitive, so the square root
             // belongs inside the sum with its own exponent.
             return c * 2 * (w1 * std::sqrt(a1) * sprim(a1, r2) + w2 * std::sqrt(a2) * sprim(a2, r2)) /
                    std::sqrt(Sp);
         }},
        {"s 1.0 0.7\n 0.25 0.4\n", 1,
         [&](double x, double y, double z, int) {
             double r2 = x * x + y * y + z * z;
             return (w1 * sprim(a1, r2) + w2 * sprim(a2, r2)) / std::sqrt(Ss);
         }},
    };
    for (const c2 &t : tab) {
        SCOPED_TRACE(t.lines);
        loaded L;
        // An l shell counts as one shell in $nshell although it brings four functions.
        load(L, write_job(vpt::scratch_dir("sp"), t.lines.c_str(), t.nf, 1));
        if (::testing::Test::HasFatalFailure()) return;
        for (int f = 0; f < t.nf; ++f) {
            ASSERT_EQ(fill_mo(L.su, L.p, L.mol->mos, std::to_string(f + 1).c_str(), "moa"), 1);
            const grid_points pts(L.g);
            for (int q = 0; q < L.g->total; ++q) {
                double pt[3];
                pts.index_to_point(pt, q);
                double want = t.value(pt[0] - ax, pt[1] - ay, pt[2] - az, f);
                ASSERT_NEAR(L.p->values[q], want, 1e-12 * std::fabs(want) + 1e-14) << f << " " << q;
            }
            EXPECT_NEAR(moldata_overlap(L.mol)[f][f], 1.0, 1e-12);
        }
    }
}

// A grid of whole tiles (32^3: each tile 32 points on four lines side by
// side) around an atom with s, p, spherical d, cartesian d and l shells: each
// function's values, and the density of each function alone (its square,
// through the tile kernel), against the closed forms.
TEST(VelpointClosedForm, WholeTilesOfSPDAndLShells)
{
    struct fn {
        double alpha;
        int l;
        double D;
        poly P;
    };
    // Used by index below: 0 is s, 1 is p, 2 is the spherical d and 3 the cartesian d6.
    const std::vector<shell_case> all = cases();
    // Each shell has its own exponent, so values taken from the wrong shell do not fit.
    const double as = 1.3, ap = 0.9, ad = 0.7, ad6 = 0.6, al = 1.1;
    std::vector<fn> fns;
    // The functions in basis order: the shells by type (s, p, l, d, d6).
    for (const poly &P : all[0].P) fns.push_back({as, 0, all[0].D, P});
    for (const poly &P : all[1].P) fns.push_back({ap, 1, all[1].D, P});
    // The l shell goes in as one s function (D = 1) and three p functions (D = 2) with a common
    // exponent. It stands before the d shells here although the basis text lists it last. In all
    // there are 1 + 3 + 4 + 5 + 6 = 19 functions.
    fns.push_back({al, 0, 1, all[0].P[0]});
    for (const poly &P : all[1].P) fns.push_back({al, 1, 2, P});
    for (const poly &P : all[2].P) fns.push_back({ad, 2, all[2].D, P});
    for (const poly &P : all[3].P) fns.push_back({ad6, 2, all[3].D, P});
    char lines[200];
    std::snprintf(lines, sizeof lines,
                  "s %.17g 1.0\np %.17g 1.0\nd %.17g 1.0\nd6 %.17g 1.0\nl %.17g 1.0 1.0\n", as, ap, ad, ad6,
                  al);
    const int nf = (int)fns.size();
    loaded L;
    L.mol = load_moldata(write_job(vpt::scratch_dir("tiles"), lines, nf, 5).c_str());
    ASSERT_NE(L.mol, nullptr);
    // The three half lengths differ, so the steps do too, and exchanged axes would give wrong
    // values.
    double centre[3] = {0, 0, 0}, half[3] = {3, 2.5, 2}, sp[3] = {0, 0, 0};
    int n[3] = {32, 32, 32};
    L.g = make_box_grid(3, centre, half, sp, n);
    L.p = new_grid_property(L.g);
    ASSERT_EQ(prepare_gto_builder(L.su, L.mol, L.g, 3, 1e-15), 1);
    std::vector<double> w((size_t)nf, 0.0);
    for (int f = 0; f < nf; ++f) {
        SCOPED_TRACE(f);
        const fn &F = fns[(size_t)f];
        const double N = std::pow(2 * F.alpha / M_PI, 0.75) * std::pow(F.alpha, F.l / 2.0) * F.D;
        // Computed once per function and used twice: as the orbital's values and, squared, as its
        // density.
        std::vector<double> want((size_t)L.g->total);
        const grid_points pts(L.g);
        for (int q = 0; q < L.g->total; ++q) {
            double pt[3];
            pts.index_to_point(pt, q);
            double x = pt[0] - ax, y = pt[1] - ay, z = pt[2] - az;
            want[(size_t)q] = N * F.P(x, y, z) * std::exp(-F.alpha * (x * x + y * y + z * z));
        }
        ASSERT_EQ(fill_mo(L.su, L.p, L.mol->mos, std::to_string(f + 1).c_str(), "moa"), 1);
        for (int q = 0; q < L.g->total; ++q)
            ASSERT_NEAR(L.p->values[q], want[(size_t)q], 1e-12 * std::fabs(want[(size_t)q]) + 1e-14) << q;
        // Weight 1 on orbital f and 0 on the others makes the density the square of that one
        // function. L.p still holds the orbital from fill_mo, so fill_density has to replace those
        // values and not add to them.
        w.assign((size_t)nf, 0.0);
        w[(size_t)f] = 1;
        fill_density(L.su, L.p, L.mol->mos, w.data(), nullptr, nullptr, "den");
        for (int q = 0; q < L.g->total; ++q) {
            // A value off by a relative e has a square off by about 2e, hence 2e-12, and the
            // absolute 1e-14 becomes its square, 1e-28.
            const double d2 = want[(size_t)q] * want[(size_t)q];
            // The square's relative error is twice the value's.
            ASSERT_NEAR(L.p->values[q], d2, 2e-12 * d2 + 1e-28) << q;
        }
    }
}

TEST(VelpointClosedForm, SphericalIShellIsUnitNormalised)
{
    // The spherical i shell is not evaluated on grids, but its functions (as the
    // potential integrals use them) are unit-normalised real solid harmonics.
    loaded L;
    L.mol = load_moldata(write_job(vpt::scratch_dir("i13"), "i 0.9 1.0\n", 13, 1).c_str());
    ASSERT_NE(L.mol, nullptr);
    for (int f = 0; f < 13; ++f) EXPECT_NEAR(moldata_overlap(L.mol)[f][f], 1.0, 1e-12) << f;
    // Orthogonality is asked for here as well, which the f functions in cases() do not have. The
    // pairs below the diagonal are enough for a symmetric matrix.
    for (int f = 1; f < 13; ++f)
        for (int g = 0; g < f; ++g) EXPECT_NEAR(moldata_overlap(L.mol)[f][g], 0.0, 1e-12) << f << " " << g;
}

TEST(VelpointClosedForm, TwoCentreOverlapOfSPrimitives)
{
    // S12 = (2 sqrt(ab) / (a + b))^(3/2) exp(-ab R^2 / (a + b)) for two s functions
    // on two atoms; the diagonal is 1.
    std::string dir = vpt::scratch_dir("s2");
    std::string job = dir + "/two";
    vpt::write_file(job + ".control", "$natoms 2\n$nalpha 1\n");
    vpt::write_file(job + ".coord", "$coordinates\nh1 0 0 0 1 1\nhe1 0.4 -0.3 1.2 2 4\n$end\n");
    vpt::write_file(job + ".basis",
                    "$nbasis 2\n$nshell 2\n$basis\nfor h\ns 0.8 1.0\nfor he\ns 2.1 1.0\n$end\n");
    vpt::write_file(job + ".mos", vpt::orbital_file(2, 1, {1, 0, 0, 1}));
    moldata *m = load_moldata(job.c_str());
    ASSERT_NE(m, nullptr);
    // R^2 = 0.4^2 + 0.3^2 + 1.2^2 = 1.69, which makes the expected overlap about 0.8451 * 0.3757 =
    // 0.317.
    double a = 0.8, b = 2.1, R2 = 0.16 + 0.09 + 1.44;
    double want = std::pow(2 * std::sqrt(a * b) / (a + b), 1.5) * std::exp(-a * b * R2 / (a + b));
    // The basis text names hydrogen first but the loaded shells start with helium. The overlap is
    // symmetric, so this element is the same in either order.
    EXPECT_NEAR(moldata_overlap(m)[1][0], want, 1e-14);
    EXPECT_NEAR(moldata_overlap(m)[0][0], 1.0, 1e-14);
    EXPECT_NEAR(moldata_overlap(m)[1][1], 1.0, 1e-14);
    // The shell on the heavier atom comes first (equal type and primitives).
    EXPECT_EQ(m->shells[0].center->atomic_number, 2);
    free_moldata(m);
}

TEST(VelpointClosedForm, OverlapBlockOfEveryShellTypeAgainstQuadrature)
{
    // The whole overlap block of one shell (off-diagonal elements included)
    // against a product trapezoid sum of the closed forms, which converges
    // faster than any power for Gaussians: catches functions in the wrong order.
    const double alpha = 1.3, h = 0.25;
    // At 4.5 bohr the product of two functions has fallen by exp(-2.6 * 20.25), about 1e-23, so
    // cutting the sum off there does not show at the tolerance of 1e-9. The sum takes 37^3 = 50653
    // points.
    const int m = 18;  // points -4.5 ... 4.5 per axis
    const double N = std::pow(2 * alpha / M_PI, 0.75);
    for (const shell_case &sc : cases()) {
        SCOPED_TRACE(sc.word);
        char line[100];
        std::snprintf(line, sizeof line, "%s %.17g 1.0\n", sc.word, alpha);
        int nf = (int)sc.P.size();
        moldata *mol = load_moldata(write_job(vpt::scratch_dir("ovq"), line, nf, 1).c_str());
        ASSERT_NE(mol, nullptr);
        std::vector<double> S((size_t)nf * nf, 0.0), phi((size_t)nf);
        for (int i = -m; i <= m; ++i)
            for (int j = -m; j <= m; ++j)
                for (int k = -m; k <= m; ++k) {
                    // The sum is centred on the origin although the job puts the atom at (ax, ay,
                    // az): overlaps on one centre do not depend on where it lies.
                    double x = i * h, y = j * h, z = k * h;
                    double radial =
                        N * std::pow(alpha, sc.l / 2.0) * sc.D * std::exp(-alpha * (x * x + y * y + z * z));
                    for (int f = 0; f < nf; ++f) phi[f] = radial * sc.P[f](x, y, z);
                    // Only the lower triangle is summed, and the volume element h^3 is left to the
                    // comparison. Exchanged functions of a normalised shell would still have 1 on
                    // the diagonal, so the elements beside it are what shows a wrong order.
                    for (int f = 0; f < nf; ++f)
                        for (int g = 0; g <= f; ++g) S[(size_t)f * nf + g] += phi[f] * phi[g];
                }
        for (int f = 0; f < nf; ++f)
            for (int g = 0; g <= f; ++g)
                EXPECT_NEAR(moldata_overlap(mol)[f][g], S[(size_t)f * nf + g] * h * h * h, 1e-9)
                    << f << " " << g;
        free_moldata(mol);
    }
}

}  // namespace
