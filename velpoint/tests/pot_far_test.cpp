// The far-field expansions of the potential: one expansion against the closed
// forms of the point multipoles it sums, and the whole potential with the
// expansions against the exact integrals at every point of grids around
// molecules with s, p, d and f shells.
#include "velpoint/moldata.h"
#include "velpoint/pot_far.h"
#include "velpoint/pot_internal.h"
#include "velpoint/potential.h"
#include "velpoint/tests/pot_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace velpoint;
using namespace pottest;

namespace {

// d^tau 1/|y| at y = P - C for |tau| <= 2, in closed form.
double derivative(const int tau[3], const double y[3])
{
    const double r2 = y[0] * y[0] + y[1] * y[1] + y[2] * y[2], r = std::sqrt(r2);
    const int n = tau[0] + tau[1] + tau[2];
    if (n == 0) return 1.0 / r;
    if (n == 1) {
        const int i = tau[0] ? 0 : tau[1] ? 1 : 2;
        return -y[i] / (r2 * r);
    }
    int ij[2], k = 0;
    for (int d = 0; d < 3; ++d)
        for (int m = 0; m < tau[d]; ++m) ij[k++] = d;
    return (3.0 * y[ij[0]] * y[ij[1]] - (ij[0] == ij[1] ? r2 : 0.0)) / (r2 * r2 * r);
}

// Charges, dipoles and quadrupoles at random places within `spread` of O:
// the expansion against their sum at points from its radius on, and at a
// point just inside no claim.
TEST(PotFar, ExpansionMatchesItsPointMultipolesBeyondItsRadius)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    struct Case {
        double spread, eps;
        int ls, degree;
    } cases[] = {{0.0, 1e-12, 2, 2},  {0.3, 1e-12, 0, far_degree}, {0.6, 1e-11, 1, far_degree},
                 {1.2, 1e-12, 2, 16}, {2.0, 1e-9, 2, far_degree},  {0.5, 1e-10, 1, 7}};
    for (const Case &cs : cases) {
        far_expansion e;
        e.degree = cs.degree;
        e.o[0] = 0.4;
        e.o[1] = -0.3;
        e.o[2] = 0.2;
        struct Src {
            double P[3], scale;
            std::vector<double> H;
        };
        std::vector<Src> src;
        for (int s = 0; s < 25; ++s) {
            Src a;
            for (int k = 0; k < 3; ++k) a.P[k] = e.o[k] + u(rng) * cs.spread / std::sqrt(3.0);
            a.scale = 0.5 + 0.5 * u(rng);
            const int n = (cs.ls + 1) * (cs.ls + 2) * (cs.ls + 3) / 6;
            for (int k = 0; k < n; ++k) a.H.push_back(u(rng));
            far_add(e, a.P, a.scale, a.H.data(), cs.ls);
            src.push_back(a);
        }
        std::vector<double> q(far_coefficient_count(e.degree));
        far_polynomial(e, q.data());
        const double R = far_radius(e, cs.eps);
        ASSERT_TRUE(std::isfinite(R)) << cs.spread;
        if (cs.spread > 0) { EXPECT_GT(R, e.shift) << cs.spread; }
        for (int t = 0; t < 200; ++t) {
            double dir[3] = {u(rng), u(rng), u(rng)};
            const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            const double dist = R * (1.0 + (t % 10) * 0.3);
            double C[3];
            for (int k = 0; k < 3; ++k) C[k] = e.o[k] + dir[k] / len * dist;
            double ref = 0.0;
            for (const Src &a : src) {
                const double y[3] = {a.P[0] - C[0], a.P[1] - C[1], a.P[2] - C[2]};
                int k = 0;
                for (int tt = 0; tt <= cs.ls; ++tt)
                    for (int uu = 0; uu + tt <= cs.ls; ++uu)
                        for (int vv = 0; vv + uu + tt <= cs.ls; ++vv, ++k) {
                            const int tau[3] = {tt, uu, vv};
                            ref += a.scale * a.H[k] * derivative(tau, y);
                        }
            }
            const double Y[3] = {e.o[0] - C[0], e.o[1] - C[1], e.o[2] - C[2]};
            const double r2 = Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2];
            const double got = far_eval(q.data(), e.degree, Y[0] / r2, Y[1] / r2, Y[2] / r2) / std::sqrt(r2);
            ASSERT_NEAR(got, ref, cs.eps + 1e-14 * std::fabs(ref))
                << "spread " << cs.spread << " at " << dist;
            // The vector form gives the same sum.
            double v = 1.0;
            const unsigned char use = 1;
            far_eval_points(q.data(), e.degree, e.o, &C[0], &C[1], &C[2], &use, &v, 1);
            EXPECT_NEAR(1.0 - v, got, 1e-13 * (1.0 + std::fabs(got)));
        }
    }
}

std::vector<double> potential(moldata *mol, grid *g, int numt, bool far, long *far_points = nullptr)
{
    std::vector<double> v(g->total, 0.0);
    testing::internal::CaptureStdout();
    const int ok = elepot_init(mol, g, numt, 400, 1e-6);
    elepot_use_far_field(far);
    if (ok) fill_elepot(v.data(), mol, chelp_fit{});
    const std::string text = testing::internal::GetCapturedStdout();
    if (far_points) *far_points = elepot_far_points();
    elepot_reset();
    EXPECT_EQ(ok, 1) << text;
    return v;
}

grid *grid_around(const moldata *mol, double over, int n)
{
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int a = 0; a < mol->natoms; ++a) {
        const double p[3] = {mol->atoms[a].x, mol->atoms[a].y, mol->atoms[a].z};
        for (int k = 0; k < 3; ++k) lo[k] = std::fmin(lo[k], p[k]), hi[k] = std::fmax(hi[k], p[k]);
    }
    return box(0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1]), 0.5 * (lo[2] + hi[2]),
               0.5 * (hi[0] - lo[0]) + over, 0.5 * (hi[1] - lo[1]) + over, 0.5 * (hi[2] - lo[2]) + over, n,
               n + 1, n - 1);
}

// The far path (the expansions and the early asymptotic form) within 1e-9
// Eh/e of the exact integrals at every point, the expansions standing for
// their pairs at a good share of the points, and the same bits at 1 and 3
// workers.
void expect_far_matches_exact(moldata *mol, double over, int n, const char *what)
{
    grid *g = grid_around(mol, over, n);
    long taken = 0;
    const std::vector<double> exact = potential(mol, g, 1, false);
    const std::vector<double> far = potential(mol, g, 1, true, &taken);
    double worst = 0.0;
    for (int i = 0; i < g->total; ++i) worst = std::fmax(worst, std::fabs(far[i] - exact[i]));
    EXPECT_LE(worst, 1e-9) << what;
    EXPECT_GT(taken, g->total) << what << ": the expansions took too few points to be tried";
    const std::vector<double> far3 = potential(mol, g, 3, true);
    EXPECT_EQ(std::memcmp(far.data(), far3.data(), sizeof(double) * far.size()), 0) << what;
    free_grid(g);
}

TEST(PotFar, FarPathMatchesExactIntegralsAroundThreeMolecules)
{
    // Caffeine, 6-31G* (s, sp and d shells), from its job.
    moldata *caffeine =
        load_moldata((std::string(VEL_TESTDATA_DIR) + "/reference/caffeine/caffeine").c_str());
    ASSERT_NE(caffeine, nullptr);
    expect_far_matches_exact(caffeine, 5.0, 13, "caffeine");
    free_moldata(caffeine);

    // Water with its reference job's basis.
    moldata *water = load_moldata((std::string(VEL_TESTDATA_DIR) + "/reference/water/water").c_str());
    ASSERT_NE(water, nullptr);
    expect_far_matches_exact(water, 7.0, 13, "water");
    free_moldata(water);

    // Three atoms with contracted s, sp, cartesian d and f shells and a
    // random density.
    Mol mol;
    add_atom(mol, "c1", 6, 0.0, 0.0, 0.0, 6.0);
    add_atom(mol, "o1", 8, 2.2, 0.5, -0.4, 8.0);
    add_atom(mol, "h1", 1, -1.1, 1.6, 0.7, 1.0);
    finish(mol, {{1, 0, {140.0, 21.0, 4.5}, {0.06, 0.35, 0.7}},
                 {3, 0, {3.0, 0.6, 0.18}, {-0.1, 0.15, 0.4, 0.5, 0.7, 0.4}},
                 {5, 0, {0.8}, {1.0}},
                 {7, 0, {0.6}, {1.0}},
                 {1, 1, {190.0, 28.0, 6.0}, {0.06, 0.35, 0.7}},
                 {3, 1, {4.0, 0.9, 0.25}, {-0.1, 0.15, 0.4, 0.5, 0.7, 0.4}},
                 {7, 1, {1.1}, {1.0}},
                 {1, 2, {5.4, 0.8, 0.17}, {0.15, 0.5, 0.5}}});
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    for (int r = 0; r < mol.nbasis; ++r)
        for (int c = 0; c <= r; ++c) mol.density[r][c] = u(rng) + (r == c ? 0.8 : 0.0);
    expect_far_matches_exact(&mol.m, 6.0, 15, "f shells");
}

}  // namespace
