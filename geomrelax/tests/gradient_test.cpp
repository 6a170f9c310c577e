// Energy against closed forms and the analytic gradient against central
// finite differences of the energy, for every kind of term.
#include "geomrelax/tests/gr_helpers.h"

#include <gtest/gtest.h>

#include <random>

using namespace geomrelax;

using gr::atom;
using gr::bond;

namespace {
constexpr int H = 1, B2 = 7, C3 = 8, CR = 9, C2 = 10, C1 = 11, N3 = 12, NR = 13, O3 = 16, O2 = 19, F_ = 21,
              P3 = 27, S3 = 30, Cl = 35, Br = 55, Pt4 = 102, Bi3 = 107;
}

TEST(GeomrelaxEnergy, TwoAtomClosedForms)
{
    // Bonded C_3-C_3 at 1.6 A: 1/2 k (r - r0)^2 with k = 699.5917, r0 = 1.514.
    gr::mol m = gr::make_mol({{"C", C3, 0, 0, 0}, {"C", C3, 1.6, 0, 0}}, {{1, 2, 1}});
    gr::terms t;
    gr::setup(m, t);
    std::vector<double> g;
    // r - r0 is 0.086, so E = 0.5 * 699.5917 * 0.086^2 = 2.5871 and the slope is 699.5917 * 0.086
    // = 60.165. Moving atom 1 towards +x shortens the bond, hence its minus sign.
    double e = gr::energy_gradient(m, t, m.x, g, 10.0);
    EXPECT_NEAR(e, 2.5870865, 1e-6);
    EXPECT_NEAR(g[0], -60.164843, 1e-5);
    EXPECT_NEAR(g[3], 60.164843, 1e-5);
    // The force in hartree/bohr, towards the other atom.
    int job = 0, cycle = 1, status = 0;
    std::vector<double> force(6), scratch(6), hess(36), x = m.x;
    ff_streams io;
    uff_eval(io, 2, job, t.nb, t.nt, t.ni, 10.0, 0, x.data(), m.conn.data(), m.types.data(), t.dist.data(),
             t.rpar.data(), t.kpar.data(), t.bl, t.tl, t.il, scratch.data(), e, force.data(), hess.data(),
             cycle, status);
    // Minus the gradient in other units: 60.164843 / 627.5095 * 0.529177 = 0.0507368. The energy
    // checked next is still in kcal/mol.
    EXPECT_NEAR(force[0], 0.0507368, 1e-7);
    EXPECT_NEAR(e, 2.5870865, 1e-6);
    // Stretched past the cut-off the bond still pulls back.
    std::vector<double> far = {0, 0, 0, 10.5, 0, 0};
    e = gr::energy_gradient(m, t, far, g, 10.0);
    // Bonded pairs are not subject to the 10 A cut-off. The harmonic term at 10.5 A is about
    // 28245, so 0.1 is a tolerance of a few parts in a million.
    EXPECT_NEAR(e, 0.5 * 699.591798712679 * (10.5 - 1.514) * (10.5 - 1.514), 0.1);
    EXPECT_LT(g[0], 0.0);

    // Non-bonded C_3 ... C_3: D((x/r)^12 - 2 (x/r)^6).
    gr::mol v = gr::make_mol({{"C", C3, 0, 0, 0}, {"C", C3, 4.0, 0, 0}}, {});
    gr::terms tv;
    gr::setup(v, tv);
    // (x/r)^6 at 4 A is (3.851/4)^6 = 0.79631, and 0.105 * (0.63411 - 1.59262) = -0.10064.
    EXPECT_NEAR(gr::energy(v, tv, v.x, 10.0), -0.1006435, 1e-7);
    // At r = x the bracket is 1 - 2 and the energy is -D. The distance needs the float literal
    // because the parameter itself is held in single precision.
    std::vector<double> at_x = {0, 0, 0, (double)3.851f, 0, 0};
    EXPECT_NEAR(gr::energy(v, tv, at_x, 10.0), -0.105, 1e-8);
    std::vector<double> at_cut = {0, 0, 0, 4.0, 0, 0};
    EXPECT_NEAR(gr::energy(v, tv, at_cut, 4.0), -0.1006435, 1e-7);  // equal counts
    EXPECT_EQ(gr::energy(v, tv, at_cut, 3.99), 0.0);
}

TEST(GeomrelaxEnergy, PlanarCentres)
{
    // Planar C_2 centre: inversions add 0. Planar P_3+3: the pyramid is the
    // minimum, so flattening costs energy (3 B5 (S0 + S1 + S2) = 22 kcal/mol).
    gr::mol c = gr::make_mol(
        {{"C", C2, 0, 0, 0}, {"O", O2, 1.2, 0, 0}, {"H", H, -0.55, 0.95, 0}, {"H", H, -0.55, -0.95, 0}},
        {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}});
    gr::terms tc;
    gr::setup(c, tc);
    uff_energy_parts parts{};
    gr::energy(c, tc, c.x, 50.0, &parts);
    EXPECT_NEAR(parts.inversion, 0.0, 1e-12);
    gr::mol p = gr::make_mol(
        {{"P", P3, 0, 0, 0}, {"H", H, 1.4, 0, 0}, {"H", H, -0.7, 1.21, 0}, {"H", H, -0.7, -1.21, 0}},
        {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}});
    gr::terms tp;
    gr::setup(p, tp);
    gr::energy(p, tp, p.x, 50.0, &parts);
    // The flat centre has three inversions. With the phosphine constants checked in
    // params_test.cpp, 3 * 4.4966615 * (1.0188157 - 0.3879762 + 1) = 22.0. A result of 0 would
    // mean that planarity had been taken for the rest shape.
    EXPECT_NEAR(parts.inversion, 22.0, 1e-9);
}

namespace {
// The tables below fill these fields by position, so their order matters. A false flag leaves that
// sum unchecked; it does not demand zero.
struct fd_case {
    const char *name;
    std::vector<atom> atoms;
    std::vector<bond> bonds;
    // which sums must be non-zero for the case to test its term kind
    bool bend, torsion, inversion, vdw;
};

// Built on the first call and kept until the program ends, so references to entries stay valid.
// The Hessian test picks entry 1, propene, by index, so a case inserted before it would change
// that test.
const std::vector<fd_case> &fd_cases()
{
    static const std::vector<fd_case> cases = {
        {"ethane: code-0 bends, 3-fold torsions, 1-4 van der Waals",
         {{"C", C3, 0, 0, 0},
          {"C", C3, 1.52, 0, 0},
          {"H", H, -0.38, 1.02, 0},
          {"H", H, -0.38, -0.51, 0.88},
          {"H", H, -0.38, -0.51, -0.88},
          {"H", H, 1.9, -1.02, 0},
          {"H", H, 1.9, 0.51, 0.88},
          {"H", H, 1.9, 0.51, -0.88}},
         {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}, {2, 7, 1}, {2, 8, 1}},
         true,
         true,
         false,
         true},
        {"propene: trigonal bends, 2-fold and 6-fold torsions, C_2 inversions",
         {{"C", C2, 0, 0, 0},
          {"C", C2, 1.34, 0, 0},
          {"C", C3, 2.1, 1.3, 0.1},
          {"H", H, -0.55, 0.93, 0},
          {"H", H, -0.55, -0.93, 0},
          {"H", H, 1.9, -0.93, 0.05},
          {"H", H, 3.1, 1.1, 0.3},
          {"H", H, 1.7, 1.9, 0.9},
          {"H", H, 2.0, 1.95, -0.8}},
         {{1, 2, 2}, {2, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}, {3, 7, 1}, {3, 8, 1}, {3, 9, 1}},
         true,
         true,
         true,
         true},
        {"formamide: amide bond, C_2 next to O_2, N_R inversions",
         {{"C", C2, 0, 0, 0},
          {"O", O2, 1.22, 0, 0.05},
          {"N", NR, -0.7, 1.15, 0},
          {"H", H, -0.55, -0.95, 0.05},
          {"H", H, -0.2, 2.05, 0.1},
          {"H", H, -1.7, 1.1, -0.1}},
         {{1, 2, 2}, {1, 3, 4}, {1, 4, 1}, {3, 5, 1}, {3, 6, 1}},
         true,
         true,
         true,
         false},
        {"propyne: linear C_1 bends",
         {{"C", C3, 0, 0, 0},
          {"C", C1, 1.46, 0.05, 0},
          {"C", C1, 2.66, 0.12, 0.05},
          {"H", H, 3.7, 0.1, 0.1},
          {"H", H, -0.38, 1.02, 0},
          {"H", H, -0.38, -0.51, 0.88},
          {"H", H, -0.38, -0.51, -0.88}},
         {{1, 2, 1}, {2, 3, 3}, {3, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}},
         true,
         false,
         false,
         true},
        {"phosphine and amine: group-15 and N_3 inversions",
         {{"P", P3, 0, 0, 0},
          {"H", H, 1.4, 0, 0.35},
          {"H", H, -0.7, 1.2, 0.4},
          {"H", H, -0.6, -1.25, 0.3},
          {"N", N3, 0, 0, 4.0},
          {"H", H, 0.95, 0, 4.3},
          {"H", H, -0.45, 0.85, 4.35},
          {"H", H, -0.5, -0.8, 4.3}},
         {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {5, 6, 1}, {5, 7, 1}, {5, 8, 1}},
         true,
         false,
         true,
         true},
        {"square-planar Pt: code-4 bends",
         {{"Pt", Pt4, 0, 0, 0},
          {"Cl", Cl, 2.3, 0.1, 0},
          {"Cl", Cl, -0.1, 2.3, 0.1},
          {"Cl", Cl, -2.3, 0, -0.1},
          {"Cl", Cl, 0.1, -2.3, 0}},
         {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}},
         true,
         false,
         false,
         false},
        {"bridging fluorine and BF3: linear form at F, B_2 trigonal",
         {{"B", B2, 0, 0, 0},
          {"F", F_, 1.3, 0.1, 0},
          {"F", F_, -0.65, 1.15, 0.1},
          {"F", F_, -0.7, -1.1, 0},
          {"B", B2, 2.6, 0.3, 0.2},
          {"F", F_, 3.3, 1.4, 0.2},
          {"F", F_, 3.3, -0.8, 0.3}},
         {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {2, 5, 1}, {5, 6, 1}, {5, 7, 1}},
         true,
         false,
         false,
         true},
        {"benzene: aromatic bends and torsions",
         {{"C", CR, 1.39, 0, 0},
          {"C", CR, 0.7, 1.2, 0.05},
          {"C", CR, -0.7, 1.2, 0},
          {"C", CR, -1.39, 0, -0.05},
          {"C", CR, -0.7, -1.2, 0},
          {"C", CR, 0.7, -1.2, 0.02},
          {"H", H, 2.47, 0, 0},
          {"H", H, 1.24, 2.14, 0},
          {"H", H, -1.24, 2.14, 0.1},
          {"H", H, -2.47, 0, 0},
          {"H", H, -1.24, -2.14, 0},
          {"H", H, 1.24, -2.14, -0.1}},
         {{1, 2, 5},
          {2, 3, 5},
          {3, 4, 5},
          {4, 5, 5},
          {5, 6, 5},
          {6, 1, 5},
          {1, 7, 1},
          {2, 8, 1},
          {3, 9, 1},
          {4, 10, 1},
          {5, 11, 1},
          {6, 12, 1}},
         true,
         true,
         true,
         true},
        {"halides, thioether, alcohol, bismuthine",
         {{"C", C3, 0, 0, 0},
          {"Br", Br, 1.95, 0, 0},
          {"S", S3, -0.6, 1.7, 0},
          {"C", C3, -0.1, 2.6, 1.5},
          {"O", O3, 1.3, 2.7, 1.6},
          {"H", H, 1.6, 3.4, 2.2},
          {"Bi", Bi3, -5.0, 0, 0},
          {"Cl", Cl, -5.0, 2.5, 0.4},
          {"Cl", Cl, -2.6, -0.3, 0.4},
          {"Cl", Cl, -5.3, -0.4, 2.4},
          {"H", H, -0.4, -0.5, -0.9}},
         {{1, 2, 1},
          {1, 3, 1},
          {3, 4, 1},
          {4, 5, 1},
          {5, 6, 1},
          {7, 8, 1},
          {7, 9, 1},
          {7, 10, 1},
          {1, 11, 1}},
         true,
         true,
         true,
         true},
    };
    return cases;
}
}  // namespace

TEST(GeomrelaxEnergy, AnalyticGradientMatchesCentralDifferences)
{
    // One generator with a fixed seed runs through all cases, so an inserted case shifts the
    // displacements of those after it. The standard leaves the distribution's algorithm open, so
    // geometries can differ between libraries.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> shake(-0.12, 0.12);
    for (const fd_case &c : fd_cases()) {
        SCOPED_TRACE(c.name);
        gr::mol m = gr::make_mol(c.atoms, c.bonds);
        gr::terms t;
        // Terms come from the unshaken molecule and stay fixed while x moves. The gradient and the
        // shifted energies then share one set of parameters and lists, without which the
        // difference quotient would not be the slope of the same function.
        gr::setup(m, t);
        for (int rep = 0; rep < 3; ++rep) {
            std::vector<double> x = m.x;
            for (double &v : x) v += shake(rng);
            std::vector<double> g;
            uff_energy_parts parts{};
            gr::energy_gradient(m, t, x, g, 50.0, &parts);
            // A kind of term whose sum is zero would pass the comparison untested, so each flagged
            // sum must first be shown to contribute.
            if (c.bend) { EXPECT_NE(parts.bend, 0.0); }
            if (c.torsion) { EXPECT_NE(parts.torsion, 0.0); }
            if (c.inversion) { EXPECT_NE(parts.inversion, 0.0); }
            if (c.vdw) { EXPECT_NE(parts.vdw, 0.0); }
            const double h = 1e-5;
            for (size_t q = 0; q < x.size(); ++q) {
                std::vector<double> xp = x, xm = x;
                xp[q] += h;
                xm[q] -= h;
                double fd = (gr::energy(m, t, xp) - gr::energy(m, t, xm)) / (2 * h);
                // Absolute for slopes up to 1, relative above: a slope of 500 allows 0.01.
                // Coordinate 4 in a message is y of the second atom.
                EXPECT_NEAR(g[q], fd, 2e-5 * std::max(1.0, std::fabs(fd))) << "coordinate " << q;
            }
        }
    }
}

TEST(GeomrelaxEnergy, FiniteDifferenceHessianIsSymmetricMeanOfGradients)
{
    const fd_case &c = fd_cases()[1];
    gr::mol m = gr::make_mol(c.atoms, c.bonds);
    gr::terms t;
    gr::setup(m, t);
    const int mm = 3 * m.n;
    std::vector<double> x = m.x, force((size_t)mm), scratch((size_t)mm), hess((size_t)mm * mm);
    int job = 1, cycle = 1, status = 0;
    double e = 0;
    ff_streams io;
    uff_eval(io, m.n, job, t.nb, t.nt, t.ni, 50.0, 0, x.data(), m.conn.data(), m.types.data(), t.dist.data(),
             t.rpar.data(), t.kpar.data(), t.bl, t.tl, t.il, scratch.data(), e, force.data(), hess.data(),
             cycle, status);
    EXPECT_EQ(x, m.x);  // coordinates put back
    // Second derivatives by central differences of the energy, independently.
    const double h = 1e-3;
    // The strides sample 29 entries of the lower triangle, with (0, 0) and (15, 15) from the
    // diagonal. The rows i cover x, y and z; the columns j are all x coordinates.
    for (int i = 0; i < mm; i += 5)
        for (int j = 0; j <= i; j += 3) {
            EXPECT_EQ(hess[(size_t)i * mm + j], hess[(size_t)j * mm + i]);
            // On the diagonal both shifts hit one coordinate: E(h, h) moves it by 2h and E(h, -h)
            // not at all. The quotient becomes (E(2h) - 2E(0) + E(-2h)) / (2h)^2, an ordinary
            // second difference, so i == j needs no special case.
            auto E = [&](double di, double dj) {
                std::vector<double> y = m.x;
                y[(size_t)i] += di;
                y[(size_t)j] += dj;
                return gr::energy(m, t, y);
            };
            double d2 = (E(h, h) - E(h, -h) - E(-h, h) + E(-h, -h)) / (4 * h * h);
            // hess is stored in converted units; dividing by the factor returns it to
            // kcal/mol/A^2. Entries below 10 get a fixed allowance of 0.02, larger ones 0.2
            // percent.
            EXPECT_NEAR(hess[(size_t)i * mm + j] / UFF_HESS_FACTOR, d2, 2e-3 * std::max(10.0, std::fabs(d2)))
                << i << "," << j;
        }
}

TEST(GeomrelaxLinearAlgebra, LuAndInverse)
{
    // rows (0, 1) and (1, 0): pivots (2, 2), parity -1, inverse = itself
    double A[4] = {0, 1, 1, 0}, scale[2], inv[4];
    // Pivots count from 1. Column 1 has its largest entry in row 2, so rows 1 and 2 are swapped
    // and piv[0] is 2; row 2 then stays, so piv[1] is 2. One swap gives parity -1.
    int piv[2], parity = 0, fail = 0;
    double B[4] = {0, 1, 1, 0};
    lu_decompose(B, 2, scale, piv, parity, fail);
    EXPECT_EQ(fail, 0);
    EXPECT_EQ(piv[0], 2);
    EXPECT_EQ(piv[1], 2);
    EXPECT_EQ(parity, -1);
    invert_matrix(A, 2, scale, piv, inv, fail);
    EXPECT_EQ(inv[0], 0.0);
    EXPECT_EQ(inv[1], 1.0);
    EXPECT_EQ(inv[2], 1.0);
    EXPECT_EQ(inv[3], 0.0);
    // 3 x 3 against its closed-form inverse
    double Mi[9];
    // The upper block has determinant 4 * 3 - 3 * 3 = 3, so its inverse is (3, -3; -3, 4) / 3.
    double R[9] = {4, 3, 0, 3, 3, 0, 0, 0, 1};  // [[4,3,0],[3,3,0],[0,0,1]], det 3
    double ex[9] = {1.0, -1.0, 0, -1.0, 4.0 / 3.0, 0, 0, 0, 1};
    int p3[3];
    double s3[3];
    invert_matrix(R, 3, s3, p3, Mi, fail);
    EXPECT_EQ(fail, 0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(Mi[i], ex[i], 1e-14);
    // a zero row fails
    double Z[4] = {1, 0, 2, 0};
    // Matrices are stored by columns: (1, 0) and (2, 0) make the rows (1, 2) and (0, 0), and the
    // second cannot supply a pivot.
    invert_matrix(Z, 2, scale, piv, inv, fail);
    EXPECT_EQ(fail, -1);
}

// bfgs_step against the inverse-Hessian update written out term by term,
// H(j,k) += s(j)s(k)/sy - Hy(j)Hy(k)/d + d u(j)u(k), u = s/sy - Hy/d, on the
// whole symmetric matrix, then s = -H F capped at 0.3; for sizes below, at
// and past the eight-wide blocks of the pass over H, with and without the cap.
TEST(GeomrelaxLinearAlgebra, BfgsStepIsTheInverseHessianUpdate)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u01(-1.0, 1.0);
    ff_streams io;
    for (int m : {3, 8, 13, 30})
        for (double fscale : {0.01, 1.0}) {
            const size_t mm = (size_t)m * m;
            // symmetric positive definite H = I + B B'/m, curvature A = I + C C'/m
            std::vector<double> Bm(mm), Cm(mm), H(mm), A(mm);
            for (size_t i = 0; i < mm; ++i) {
                Bm[i] = u01(rng);
                Cm[i] = u01(rng);
            }
            for (int j = 0; j < m; ++j)
                for (int k = 0; k < m; ++k) {
                    // Start from the unit matrix. The products added below have no negative
                    // eigenvalues, so those of H and A stay at 1 or above.
                    double h = j == k, a = j == k;
                    for (int l = 0; l < m; ++l) {
                        h += Bm[(size_t)j * m + l] * Bm[(size_t)k * m + l] / m;
                        a += Cm[(size_t)j * m + l] * Cm[(size_t)k * m + l] / m;
                    }
                    H[(size_t)k * m + j] = h;
                    A[(size_t)k * m + j] = a;
                }
            std::vector<double> F(m), prev(m), s(m);
            for (int i = 0; i < m; ++i) {
                F[(size_t)i] = fscale * u01(rng);
                s[(size_t)i] = 0.1 * u01(rng);
            }
            // F plays the gradient, as the step is -H F, and its change y matches a quadratic with
            // curvature A. Then s.y = s.A s is at least s.s.
            for (int i = 0; i < m; ++i) {
                double as = 0;
                for (int k = 0; k < m; ++k) as += A[(size_t)k * m + i] * s[(size_t)k];
                prev[(size_t)i] = F[(size_t)i] - as;  // y = F - prev = A s, so s.y > 0
            }
            // the update as the formula states it
            std::vector<double> y(m), hy(m, 0.0), Hn(H), want(m, 0.0);
            double sy = 0, d = 0;
            for (int i = 0; i < m; ++i) y[(size_t)i] = F[(size_t)i] - prev[(size_t)i];
            for (int i = 0; i < m; ++i) sy += s[(size_t)i] * y[(size_t)i];
            for (int j = 0; j < m; ++j)
                for (int k = 0; k < m; ++k) hy[(size_t)j] += H[(size_t)k * m + j] * y[(size_t)k];
            for (int i = 0; i < m; ++i) d += y[(size_t)i] * hy[(size_t)i];
            // The formula divides by sy, and a pair without positive curvature takes the other
            // path of bfgs_step, tested at the end with fixed numbers.
            ASSERT_GT(sy, 1e-8);
            for (int j = 0; j < m; ++j)
                for (int k = 0; k < m; ++k) {
                    double uj = s[(size_t)j] / sy - hy[(size_t)j] / d,
                           uk = s[(size_t)k] / sy - hy[(size_t)k] / d;
                    // Multiplied out, the Hy Hy' parts cancel, leaving the familiar BFGS form (1 +
                    // d/sy) s s'/sy - (s Hy' + Hy s')/sy.
                    Hn[(size_t)k * m + j] +=
                        s[(size_t)j] * s[(size_t)k] / sy - hy[(size_t)j] * hy[(size_t)k] / d + d * uj * uk;
                }
            for (int j = 0; j < m; ++j)
                for (int k = 0; k < m; ++k) want[(size_t)j] -= Hn[(size_t)k * m + j] * F[(size_t)k];
            double len = 0;
            for (double v : want) len += v * v;
            len = std::sqrt(len);
            // Scaling keeps the direction: a step of length 0.6 is halved in every component.
            const bool capped = len > 0.3;
            if (capped)
                for (double &v : want) v *= 0.3 / len;

            // bfgs_step overwrites both arrays: s goes in as the last step and comes out as the
            // next one. The copies keep the inputs of the reference intact.
            std::vector<double> Hg(H), sg(s);
            bfgs_step(io, m, 0, F.data(), prev.data(), Hg.data(), sg.data());
            // The index j * m + k is column j, row k, so k >= j visits the lower triangle; the
            // upper one is left unchecked.
            for (int j = 0; j < m; ++j)
                for (int k = j; k < m; ++k)  // the lower triangle is the matrix
                    EXPECT_NEAR(Hg[(size_t)j * m + k], Hn[(size_t)j * m + k],
                                1e-12 * (1 + std::fabs(Hn[(size_t)j * m + k])))
                        << "m " << m << " column " << j << " row " << k;
            for (int i = 0; i < m; ++i)
                EXPECT_NEAR(sg[(size_t)i], want[(size_t)i], 1e-12 * (1 + std::fabs(want[(size_t)i])))
                    << "m " << m << " step " << i << (capped ? " (capped)" : "");
        }
    // the curvature test fails: unit matrix, s = -F capped at 0.3
    const int m = 3;
    // prev equals F, so y = 0 and s.y = 0, and the old H must be dropped. The step -F = (-1, -2,
    // -2) has length 3 and is scaled by 0.3 / 3 to (-0.1, -0.2, -0.2).
    double H[9] = {2, 0.5, 0, 0.5, 2, 0, 0, 0, 2}, F[3] = {1, 2, 2}, prev[3] = {1, 2, 2},
           s[3] = {0.1, 0.1, 0.1};
    bfgs_step(io, m, 0, F, prev, H, s);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(H[i], i % 4 == 0 ? 1.0 : 0.0);
    EXPECT_NEAR(s[0], -0.1, 1e-15);
    EXPECT_NEAR(s[1], -0.2, 1e-15);
    EXPECT_NEAR(s[2], -0.2, 1e-15);
}
