// The far groups at their highest degree and in their outer tiers: the cut
// of one expansion at the highest degree against the closed form of its
// point multipole, and the groups of diffuse and far-off pairs (the tiers past
// 12 bohr) against their pairs' point multipoles, with the budget they share.
#include "velpoint/pot_far.h"
#include "velpoint/pot_far_groups.h"
#include "velpoint/tests/pot_far_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace velpoint;
using namespace velpoint::potw;
using namespace pottest;

// One zonal multipole d^j/dz^j on the axis at s from O, its expansion at the
// highest degree, at points on the axis from its radius on, where every term
// left out has the same sign (the cut is largest): the closed form j! /
// |Pz - Cz|^(j+1) against the expansion, within what far_error claims, and
// that within eps at the radius. Rounding: the Horner sums of some 1,800
// terms, 4e-15 of the value (far past the radius the cut is below it).
TEST(PotFar, CutAtTheHighestDegreeStaysWithinTheClaimedBound)
{
    far_scratch scratch;
    struct Case {
        int j;
        double s, eps;
    } cases[] = {{0, 1.0, 1e-10},  {2, 0.4, 1e-12},  {4, 0.9, 1e-11}, {6, 1.5, 1e-10},
                 {0, 0.01, 1e-12}, {3, 0.02, 1e-11}, {6, 0.01, 1e-10}};
    for (const Case &cs : cases) {
        far_expansion e;
        e.degree = far_degree;
        double P[3];
        const std::vector<double> q = zonal_expansion(e, cs.j, cs.s, P, scratch);
        const double R = far_radius(e, cs.eps);
        ASSERT_TRUE(std::isfinite(R)) << cs.j;
        EXPECT_LE(far_error(e, R), cs.eps) << cs.j;
        for (double f : {1.0, 1.1, 1.3, 2.0, 5.0})
            for (double side : {1.0, -1.0}) {
                const double rho = R * f, Cz = e.o[2] + side * rho;
                const double exact = zonal_exact(cs.j, P[2] - Cz);
                const double got = axis_value(q, e.degree, e.o, Cz, rho);
                EXPECT_LE(std::fabs(got - exact), far_error(e, rho) + 4e-15 * std::fabs(exact))
                    << "j " << cs.j << " s " << cs.s << " at " << f << " R, side " << side;
            }
    }
}

// A unit charge at P = O + s n: its expansion cut at N is, term by term, the
// start of its Legendre series sum_(m <= N) s^m P_m(cos t) / rho^(m+1) at C = O
// + rho k (cos t = n.k), so every degree's terms are checked to rounding,
// up to the highest (a term of degree 20 is 1-2 % of the value at s = 0.8 rho).
// Rounding: the Cartesian terms of Q cancel at high degree, to some 9e-13 of
// the series' size at s = 0.8 rho and degree 20, 7e-12 at degree 24 (below
// 2e-14 at s = 0.6 rho; the expansions stand for their pairs at s / rho
// below 0.3).
TEST(PotFar, CutExpansionIsTheStartOfItsLegendreSeries)
{
    far_scratch scratch;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int N : {far_degree, far_degree - 1, 20, 19, 17, 9})
        for (double ratio : {0.3, 0.6, 0.8}) {
            for (int t = 0; t < 12; ++t) {
                double nd[3] = {u(rng), u(rng), u(rng)}, kd[3] = {u(rng), u(rng), u(rng)};
                const double nl = std::sqrt(nd[0] * nd[0] + nd[1] * nd[1] + nd[2] * nd[2]);
                const double kl = std::sqrt(kd[0] * kd[0] + kd[1] * kd[1] + kd[2] * kd[2]);
                const double s = 0.5 + 0.4 * std::fabs(u(rng)), rho = s / ratio;
                far_expansion e;
                e.degree = N;
                e.o[0] = 0.3;
                e.o[1] = -1.1;
                e.o[2] = 0.7;
                double P[3], C[3];
                for (int k = 0; k < 3; ++k) {
                    P[k] = e.o[k] + s * nd[k] / nl;
                    C[k] = e.o[k] + rho * kd[k] / kl;
                }
                const double H = 1.0;
                far_add(e, P, 1.0, &H, 0, scratch);
                std::vector<double> q(far_coefficient_count(N));
                far_polynomial(e, q.data(), scratch);
                const double x = (nd[0] * kd[0] + nd[1] * kd[1] + nd[2] * kd[2]) / (nl * kl);
                double p0 = 1.0, p1 = x, sum = 1.0 / rho, size = 1.0 / rho, f = 1.0 / rho;
                for (int m = 1; m <= N; ++m) {
                    f *= s / rho;
                    const double pm = m == 1 ? p1 : ((2.0 * m - 1.0) * x * p1 - (m - 1.0) * p0) / m;
                    if (m > 1) {
                        p0 = p1;
                        p1 = pm;
                    }
                    sum += f * pm;
                    size += f * std::fabs(pm);
                }
                const double Y[3] = {e.o[0] - C[0], e.o[1] - C[1], e.o[2] - C[2]};
                const double r2 = Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2];
                const double got = far_eval(q.data(), N, Y[0] / r2, Y[1] / r2, Y[2] / r2) / std::sqrt(r2);
                const double tol = (N > 20 && ratio > 0.7) ? 3e-11 : 4e-12;
                EXPECT_NEAR(got, sum, tol * size) << "degree " << N << " s/rho " << ratio << " cos " << x;
            }
        }
}

// Diffuse pairs (Boys reach up to 30 bohr) and pairs up to 3 bohr off their
// centre, in a box of 60 bohr: they fill the tiers past 12 bohr. Each group's
// share of the budget and their sum, each group against its pairs at every
// degree from the radius given for it, and each centre's sum of all its groups
// on every rung of its ladder, against all their pairs.
TEST(PotFar, DiffuseAndOffsetPairsKeepTheirBoundsInTheOuterTiers)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::vector<double> centres = {0.0, 0.0, 0.0, 3.1, -0.6, 0.9, -2.4, 2.2, -1.0};
    const double lo[3] = {-30.0, -28.0, -29.0}, hi[3] = {31.0, 30.0, 28.0};
    hermite_list herm = random_pairs(240, centres, 1.0, -0.5, rng, u);
    std::vector<far_group> groups;
    build_far_groups(groups, herm, lo, hi, centres);
    ASSERT_GE(groups.size(), 6u);
    double total = 0.0;
    int outer = 0;  // pairs whose offset and Boys reach together pass 12 bohr
    for (const far_group &g : groups) {
        ASSERT_TRUE(g.bound >= 0.0 && std::isfinite(g.bound));
        EXPECT_LE(g.bound, far_error_total / static_cast<double>(groups.size()));
        total += g.bound;
        for (const qentry &e : g.pairs.pairs) {
            const double y[3] = {e.p[0] - g.o[0], e.p[1] - g.o[1], e.p[2] - g.o[2]};
            outer +=
                std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]) + std::sqrt(e.lim / e.g) > 12.0 ? 1 : 0;
        }
    }
    EXPECT_LE(total, far_error_total);
    EXPECT_GE(outer, 20) << "in " << groups.size() << " groups";
    for (const far_group &g : groups)
        check_cuts_against_pairs(g, 24, 4, rng, u, [](int, const std::vector<double> &, const double *) {});
    std::vector<far_centre> sums;
    build_far_centres(sums, groups);
    for (const far_centre &c : sums) {
        double allowed = 0.0;
        hermite_list all;
        for (int m : c.members) {
            allowed += groups[m].bound;
            for (const qentry &e : groups[m].pairs.pairs) {
                qentry x = e;
                x.h = all.coefficients.size();
                all.coefficients.insert(all.coefficients.end(), groups[m].pairs.coefficients.begin() + e.h,
                                        groups[m].pairs.coefficients.begin() + e.h + hermite_count(e.ls));
                all.pairs.push_back(x);
            }
        }
        for (const far_rung &fr : c.ladders.back())
            for (int t = 0; t < 2; ++t) {
                double C[3];
                point_at(c.o, std::sqrt(fr.r2) * (1.0 + 0.02 * t), rng, u, C);
                const double ref = pairs_at(all, C);
                EXPECT_LE(std::fabs(centre_sum_at(c, fr.degree, C) - ref),
                          allowed + 1e-15 * std::fabs(ref) + 1e-16)
                    << "sum of " << c.members.size() << " cut at " << fr.degree << " from "
                    << std::sqrt(fr.r2);
            }
    }
}
