// The far groups at their highest degree and in their outer tiers: the cut
// of one expansion at the highest degree against the closed form of its
// point multipole, and the groups of diffuse and far-off pairs (the tiers past
// 12 bohr) against their pairs' point multipoles, with the budget they share.
#include "velpoint/pot_far.h"
#include "velpoint/pot_far_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace velpoint;
using namespace velpoint::potw;

namespace {

// Taylor coefficients T[a][b][c] of 1/|y + h| in h up to degree
// far_pair_degree, by the binomial series of (r^2 + s)^(-1/2), s = 2 y.h +
// h.h: d^tau 1/|y| = tau! T[tau]. Independent of the harmonic parts the
// bounds and the expansions are made of.
const int W = far_pair_degree + 1;
struct taylor {
    double t[W][W][W];
};

void poly_mul(const double (*a)[W][W], const double (*b)[W][W], double (*out)[W][W])
{
    double r[W][W][W] = {};
    for (int i = 0; i < W; ++i)
        for (int j = 0; i + j < W; ++j)
            for (int k = 0; i + j + k < W; ++k) {
                if (a[i][j][k] == 0.0) continue;
                for (int p = 0; i + p < W; ++p)
                    for (int q = 0; i + j + p + q < W; ++q)
                        for (int m = 0; i + j + k + p + q + m < W; ++m)
                            r[i + p][j + q][k + m] += a[i][j][k] * b[p][q][m];
            }
    std::memcpy(out, r, sizeof r);
}

taylor inverse_distance_series(const double y[3])
{
    const double r2 = y[0] * y[0] + y[1] * y[1] + y[2] * y[2], r = std::sqrt(r2);
    double s[W][W][W] = {}, power[W][W][W] = {};
    s[1][0][0] = 2.0 * y[0] / r2;
    s[0][1][0] = 2.0 * y[1] / r2;
    s[0][0][1] = 2.0 * y[2] / r2;
    s[2][0][0] = s[0][2][0] = s[0][0][2] = 1.0 / r2;
    power[0][0][0] = 1.0;
    taylor out{};
    double c = 1.0;  // binomial(-1/2, k)
    for (int k = 0; k < W; ++k) {
        for (int i = 0; i < W; ++i)
            for (int j = 0; i + j < W; ++j)
                for (int m = 0; i + j + m < W; ++m) out.t[i][j][m] += c / r * power[i][j][m];
        poly_mul(power, s, power);
        c *= (-0.5 - k) / (k + 1.0);
    }
    return out;
}

double factorial(int n)
{
    return n <= 1 ? 1.0 : n * factorial(n - 1);
}

// sum over t, u, v of scale H_tuv d^tuv 1/|P - C|, T the series at y = P - C,
// H in the order of far_add.
double multipole(const double *H, int ls, double scale, const taylor &T)
{
    double sum = 0.0;
    int k = 0;
    for (int t = 0; t <= ls; ++t)
        for (int u = 0; u + t <= ls; ++u)
            for (int v = 0; v + u + t <= ls; ++v, ++k)
                sum += scale * H[k] * factorial(t) * factorial(u) * factorial(v) * T.t[t][u][v];
    return sum;
}

// The pairs' point multipoles at C.
double pairs_at(const hermite_list &h, const double C[3])
{
    double ref = 0.0;
    for (const qentry &e : h.pairs) {
        const double y[3] = {e.p[0] - C[0], e.p[1] - C[1], e.p[2] - C[2]};
        ref += multipole(h.coefficients.data() + e.h, e.ls, std::sqrt(M_PI / (4.0 * e.g)),
                         inverse_distance_series(y));
    }
    return ref;
}

}  // namespace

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
        std::vector<double> H(hermite_count(cs.j), 0.0);
        H[cs.j] = 1.0;  // t = u = 0, v = j
        const double P[3] = {e.o[0], e.o[1], e.o[2] + cs.s};
        far_add(e, P, 1.0, H.data(), cs.j, scratch);
        std::vector<double> q(far_coefficient_count(e.degree));
        far_polynomial(e, q.data(), scratch);
        const double R = far_radius(e, cs.eps);
        ASSERT_TRUE(std::isfinite(R)) << cs.j;
        EXPECT_LE(far_error(e, R), cs.eps) << cs.j;
        for (double f : {1.0, 1.1, 1.3, 2.0, 5.0})
            for (double side : {1.0, -1.0}) {
                const double rho = R * f, Cz = e.o[2] + side * rho;
                const double gap = P[2] - Cz;
                const double exact = (gap < 0 ? 1.0 : (cs.j % 2 ? -1.0 : 1.0)) * factorial(cs.j) /
                                     std::pow(std::fabs(gap), cs.j + 1);
                const double uz = (e.o[2] - Cz) / (rho * rho);
                const double got = far_eval(q.data(), e.degree, 0.0, 0.0, uz) / rho;
                EXPECT_LE(std::fabs(got - exact), far_error(e, rho) + 4e-15 * std::fabs(exact))
                    << "j " << cs.j << " s " << cs.s << " at " << f << " R, side " << side;
            }
    }
}

// A unit charge at P = O + s n: its expansion cut at N is, term by term, the
// start of its Legendre series sum_(m <= N) s^m P_m(cos t) / rho^(m+1) at C = O
// + rho k (cos t = n.k), so every degree's terms are checked to rounding,
// up to the highest (a term of degree 20 is 1-2 % of the value at s = 0.8 rho).
// Rounding: the Cartesian terms of Q cancel at high degree, to some 4e-13 of
// the series' size at s = 0.8 rho (the expansions stand for their pairs at
// far smaller s / rho).
TEST(PotFar, CutExpansionIsTheStartOfItsLegendreSeries)
{
    far_scratch scratch;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int N : {far_degree, far_degree - 1, 17, 9})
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
                EXPECT_NEAR(got, sum, 4e-12 * size) << "degree " << N << " s/rho " << ratio << " cos " << x;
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
    hermite_list herm;
    for (int i = 0; i < 240; ++i) {
        qentry e{};
        const int c = i % 3;
        const double d = std::fabs(u(rng)) * (1 + i % 3);
        double dir[3] = {u(rng), u(rng), u(rng)};
        const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        for (int k = 0; k < 3; ++k) e.p[k] = centres[3 * c + k] + dir[k] / len * d;
        e.ls = i % (far_pair_degree + 1);
        e.g = std::pow(10.0, 1.5 * u(rng) - 0.5);
        e.lim = 30.0;
        e.s0 = 1e6;  // in range everywhere
        e.h = herm.coefficients.size();
        const double size = std::pow(10.0, 2.0 * u(rng));
        for (int k = 0; k < hermite_count(e.ls); ++k) herm.coefficients.push_back(size * u(rng));
        herm.pairs.push_back(e);
    }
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
    for (const far_group &g : groups) {
        ASSERT_EQ(g.degree_r2.size(), static_cast<size_t>(g.degree + 1));
        for (int n = g.degree; n >= 0; --n) {
            if (!(g.degree_r2[n] < HUGE_VAL)) break;
            std::vector<double> cut;  // the terms of q up to degree n, in far_eval's order
            int k = 0;
            for (int a = g.degree; a >= 0; --a)
                for (int b = g.degree - a; b >= 0; --b)
                    for (int c = g.degree - a - b; c >= 0; --c, ++k)
                        if (a + b + c <= n) cut.push_back(g.q[k]);
            const double R = std::sqrt(g.degree_r2[n]);
            for (int t = 0; t < (n == g.degree ? 24 : 4); ++t) {
                double dir[3] = {u(rng), u(rng), u(rng)};
                const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                const double rho = R * (1.0 + 0.05 * (t % 4));
                double C[3];
                for (int a = 0; a < 3; ++a) C[a] = g.o[a] + dir[a] / len * rho;
                const double ref = pairs_at(g.pairs, C);
                const double Y[3] = {g.o[0] - C[0], g.o[1] - C[1], g.o[2] - C[2]};
                const double r2 = Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2];
                const double got = far_eval(cut.data(), n, Y[0] / r2, Y[1] / r2, Y[2] / r2) / std::sqrt(r2);
                EXPECT_LE(std::fabs(got - ref), g.bound + 1e-15 * std::fabs(ref) + 1e-16)
                    << "group at radius " << std::sqrt(g.r2) << " cut at " << n << " from " << R;
            }
        }
    }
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
                double dir[3] = {u(rng), u(rng), u(rng)};
                const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                const double rho = std::sqrt(fr.r2) * (1.0 + 0.02 * t);
                double C[3];
                for (int a = 0; a < 3; ++a) C[a] = c.o[a] + dir[a] / len * rho;
                const double ref = pairs_at(all, C);
                double v = 0.0;
                const unsigned char use = 1;
                far_eval_points_cut(c.sums.back().data(), c.degrees.back(), fr.degree, c.o, &C[0], &C[1],
                                    &C[2], &use, &v, 1);
                EXPECT_LE(std::fabs(-v - ref), allowed + 1e-15 * std::fabs(ref) + 1e-16)
                    << "sum of " << c.members.size() << " cut at " << fr.degree << " from "
                    << std::sqrt(fr.r2);
            }
    }
}
