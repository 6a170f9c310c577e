// Point multipoles in closed form for the far-field tests: the Taylor
// series of 1/|y + h| and the sums of Hermite coefficients over it,
// independent of the harmonic parts the expansions and their bounds are
// made of.
#ifndef VELPOINT_TESTS_POT_FAR_SERIES_H
#define VELPOINT_TESTS_POT_FAR_SERIES_H

#include "velpoint/pot_far.h"
#include "velpoint/pot_far_groups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace pottest {

// Taylor coefficients T[a][b][c] of 1/|y + h| in h up to degree
// far_pair_degree, by the binomial series of (r^2 + s)^(-1/2), s = 2 y.h +
// h.h: d^tau 1/|y| = tau! T[tau].
struct taylor {
    static const int W = velpoint::far_pair_degree + 1;
    double t[W][W][W];
};

inline void poly_mul(const double (*a)[taylor::W][taylor::W], const double (*b)[taylor::W][taylor::W],
                     double (*out)[taylor::W][taylor::W])
{
    const int W = taylor::W;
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

inline taylor inverse_distance_series(const double y[3])
{
    const int W = taylor::W;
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

inline double factorial(int n)
{
    return n <= 1 ? 1.0 : n * factorial(n - 1);
}

// sum over t + u + v = j (all j when j < 0) of scale H_tuv d^tuv 1/|P - C|,
// T the series at y = P - C, H in the order of far_add.
inline double multipole(const double *H, int ls, double scale, const taylor &T, int j = -1)
{
    double sum = 0.0;
    int k = 0;
    for (int t = 0; t <= ls; ++t)
        for (int u = 0; u + t <= ls; ++u)
            for (int v = 0; v + u + t <= ls; ++v, ++k)
                if (j < 0 || t + u + v == j)
                    sum += scale * H[k] * factorial(t) * factorial(u) * factorial(v) * T.t[t][u][v];
    return sum;
}

// The pairs' point multipoles at C.
inline double pairs_at(const velpoint::potw::hermite_list &h, const double C[3])
{
    double ref = 0.0;
    for (const velpoint::potw::qentry &e : h.pairs) {
        const double y[3] = {e.p[0] - C[0], e.p[1] - C[1], e.p[2] - C[2]};
        ref += multipole(h.coefficients.data() + e.h, e.ls, std::sqrt(M_PI / (4.0 * e.g)),
                         inverse_distance_series(y));
    }
    return ref;
}

// The terms of a group's polynomial up to degree n, in far_eval's order.
inline std::vector<double> cut_terms(const velpoint::potw::far_group &g, int n)
{
    std::vector<double> cut;
    int k = 0;
    for (int a = g.degree; a >= 0; --a)
        for (int b = g.degree - a; b >= 0; --b)
            for (int c = g.degree - a - b; c >= 0; --c, ++k)
                if (a + b + c <= n) cut.push_back(g.q[k]);
    return cut;
}

// A point at rho from o in a random direction.
inline void point_at(const double o[3], double rho, std::mt19937 &rng,
                     std::uniform_real_distribution<double> &u, double C[3])
{
    double dir[3] = {u(rng), u(rng), u(rng)};
    const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    for (int a = 0; a < 3; ++a) C[a] = o[a] + dir[a] / len * rho;
}

// n Hermite pairs about the centres (x, y, z of each) in turn, up to
// offset, 2 offset, 3 offset from them, of every degree the expansions take,
// exponents 10^(log_g - 1.5) to 10^(log_g + 1.5), coefficients of sizes
// 1e-2 to 1e2: in range everywhere, past the table from sqrt(30 / g).
inline velpoint::potw::hermite_list random_pairs(int n, const std::vector<double> &centres, double offset,
                                                 double log_g, std::mt19937 &rng,
                                                 std::uniform_real_distribution<double> &u)
{
    using namespace velpoint::potw;
    hermite_list herm;
    const int nc = static_cast<int>(centres.size() / 3);
    for (int i = 0; i < n; ++i) {
        qentry e{};
        const int c = i % nc;
        const double d = offset * std::fabs(u(rng)) * (1 + i % 3);
        point_at(centres.data() + 3 * static_cast<size_t>(c), d, rng, u, e.p);
        e.ls = i % (velpoint::far_pair_degree + 1);
        e.g = std::pow(10.0, 1.5 * u(rng) + log_g);
        e.lim = 30.0;
        e.s0 = 1e6;
        e.h = herm.coefficients.size();
        const double size = std::pow(10.0, 2.0 * u(rng));
        for (int k = 0; k < hermite_count(e.ls); ++k) herm.coefficients.push_back(size * u(rng));
        herm.pairs.push_back(e);
    }
    return herm;
}

// A group's polynomial cut at degree n (its terms `cut`) at C against its
// pairs there: the gap, and the pairs' value in ref.
inline double cut_gap(const velpoint::potw::far_group &g, const std::vector<double> &cut, int n,
                      const double C[3], double &ref)
{
    ref = pairs_at(g.pairs, C);
    const double Y[3] = {g.o[0] - C[0], g.o[1] - C[1], g.o[2] - C[2]};
    const double r2 = Y[0] * Y[0] + Y[1] * Y[1] + Y[2] * Y[2];
    const double got = velpoint::far_eval(cut.data(), n, Y[0] / r2, Y[1] / r2, Y[2] / r2) / std::sqrt(r2);
    return std::fabs(got - ref);
}

// The sum of all of a centre's groups, cut at degree n, at C.
inline double centre_sum_at(const velpoint::potw::far_centre &c, int n, const double C[3])
{
    double v = 0.0;
    const unsigned char use = 1;
    velpoint::far_eval_points_cut(c.sums.back().data(), c.degrees.back(), n, c.o, &C[0], &C[1], &C[2], &use,
                                  &v, 1);
    return -v;
}

// d^j/dPz^j 1/|P - C| for C on P's axis, gap = Pz - Cz.
inline double zonal_exact(int j, double gap)
{
    return (gap < 0 ? 1.0 : (j % 2 ? -1.0 : 1.0)) * factorial(j) / std::pow(std::fabs(gap), j + 1);
}

// A polynomial of far_polynomial about o at the point of the z axis through
// o at Cz, rho from o.
inline double axis_value(const std::vector<double> &q, int degree, const double o[3], double Cz, double rho)
{
    return velpoint::far_eval(q.data(), degree, 0.0, 0.0, (o[2] - Cz) / (rho * rho)) / rho;
}

// A group at every degree it may be cut to (the full one from its radius on,
// the lower ones from theirs, those radii growing as the degree falls)
// against its pairs, within its bound: `full` random points from the full
// degree's radius on, `lower` from each lower one's, each handed to
// also(n, cut, C) for the caller's own checks.
template <class Also>
void check_cuts_against_pairs(const velpoint::potw::far_group &g, int full, int lower, std::mt19937 &rng,
                              std::uniform_real_distribution<double> &u, Also also)
{
    ASSERT_EQ(g.degree_r2.size(), static_cast<size_t>(g.degree + 1));
    EXPECT_EQ(g.degree_r2[g.degree], g.r2);
    for (int n = g.degree; n >= 0; --n) {
        if (!(g.degree_r2[n] < HUGE_VAL)) break;
        if (n < g.degree) { EXPECT_GE(g.degree_r2[n], g.degree_r2[n + 1]); }
        const std::vector<double> cut = cut_terms(g, n);
        const double R = std::sqrt(g.degree_r2[n]);
        for (int t = 0; t < (n == g.degree ? full : lower); ++t) {
            double C[3];
            point_at(g.o, R * (1.0 + 0.05 * (t % 4)), rng, u, C);
            double ref = 0.0;
            EXPECT_LE(cut_gap(g, cut, n, C, ref), g.bound + 1e-15 * std::fabs(ref) + 1e-16)
                << "group at radius " << std::sqrt(g.r2) << " cut at " << n << " from " << R;
            also(n, cut, C);
        }
    }
}

// One zonal multipole d^j/dz^j at P, s along z from e.o, added to e (its
// degree set); gives e's polynomial.
inline std::vector<double> zonal_expansion(velpoint::far_expansion &e, int j, double s, double P[3],
                                           velpoint::far_scratch &scratch)
{
    std::vector<double> H(velpoint::potw::hermite_count(j), 0.0);
    H[j] = 1.0;  // t = u = 0, v = j
    P[0] = e.o[0];
    P[1] = e.o[1];
    P[2] = e.o[2] + s;
    velpoint::far_add(e, P, 1.0, H.data(), j, scratch);
    std::vector<double> q(velpoint::far_coefficient_count(e.degree));
    velpoint::far_polynomial(e, q.data(), scratch);
    return q;
}

}  // namespace pottest

#endif
