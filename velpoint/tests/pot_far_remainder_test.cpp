// The far groups' remainders: a pair's exact share less its point multipole.
// The remainder runs against the McMurchie-Davidson sums built here over
// F_m - F_m^as, F_m from its series (independent of the Boys table), and
// nothing past the table's end or out of range; and a group's expansion plus its pairs' remainders from
// its radius on (the smallest it may have) against its pairs' exact shares.
#include "velpoint/boys.h"
#include "velpoint/pot_far.h"
#include "velpoint/pot_far_groups.h"
#include "velpoint/pot_hermite.h"
#include "velpoint/tests/pot_hermite_versions.h"
#include "velpoint/tests/pot_far_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace velpoint;
using namespace velpoint::potw;
using namespace pottest;

namespace {

using test_versions::same_bits;
using test_versions::tile_rows_of_test;
using test_versions::version;

double boys_asymptotic(int m, double x);

// F_m(x) = exp(-x) sum_k (2x)^k / ((2m+1)(2m+3)...(2m+2k+1)), every term
// positive, summed until the terms no longer count; past x = 60, where
// F_m^as - F_m is below exp(-x) F_m^as, the asymptotic form.
double boys_series(int m, double x)
{
    if (x > 60.0) return boys_asymptotic(m, x);
    double term = 1.0 / (2 * m + 1), sum = term;
    for (int k = 1; k < 2000 && term > 1e-18 * sum; ++k) {
        term *= 2.0 * x / (2 * m + 2 * k + 1);
        sum += term;
    }
    return std::exp(-x) * sum;
}

// F_m^as(x) = (2m-1)!! / (2x)^m sqrt(pi / (4x)).
double boys_asymptotic(int m, double x)
{
    double f = std::sqrt(M_PI / (4.0 * x));
    for (int k = 0; k < m; ++k) f *= (2 * k + 1) / (2.0 * x);
    return f;
}

// sum over t + u + v <= ls of H_tuv R_tuv at P - C = (X, Y, Z), R built by
// R^n_(t+1)uv = t R^(n+1)_(t-1)uv + X R^(n+1)_tuv (and so in u, v) from
// R^n_000 = rows[n]; also the same sum of |H_tuv R_tuv| in size.
double hermite_sum(const double *H, int ls, const double *rows, double X, double Y, double Z, double *size)
{
    const int W = kHermiteMax + 1;
    double R[W + 1][W + 1][W + 1][W + 1] = {};
    for (int n = 0; n <= ls; ++n) R[n][0][0][0] = rows[n];
    for (int n = ls - 1; n >= 0; --n)
        for (int t = 0; t <= ls - n; ++t)
            for (int u = 0; t + u <= ls - n; ++u)
                for (int v = 0; t + u + v <= ls - n; ++v) {
                    if (t + u + v == 0) continue;
                    double r;
                    if (t > 0)
                        r = X * R[n + 1][t - 1][u][v] + (t > 1 ? (t - 1) * R[n + 1][t - 2][u][v] : 0.0);
                    else if (u > 0)
                        r = Y * R[n + 1][t][u - 1][v] + (u > 1 ? (u - 1) * R[n + 1][t][u - 2][v] : 0.0);
                    else
                        r = Z * R[n + 1][t][u][v - 1] + (v > 1 ? (v - 1) * R[n + 1][t][u][v - 2] : 0.0);
                    R[n][t][u][v] = r;
                }
    double sum = 0.0, mag = 0.0;
    int k = 0;
    for (int t = 0; t <= ls; ++t)
        for (int u = 0; t + u <= ls; ++u)
            for (int v = 0; t + u + v <= ls; ++v, ++k) {
                sum += H[k] * R[0][t][u][v];
                mag += std::fabs(H[k] * R[0][t][u][v]);
            }
    if (size) *size = mag;
    return sum;
}

// The rows (-2g)^m F_m(x) (asymptotic: F_m^as; remainder: the difference).
enum class rows_of { exact, asymptotic, remainder };
void boys_rows(rows_of kind, int ls, double g, double x, double *rows)
{
    double f = 1.0;
    for (int m = 0; m <= ls; ++m, f *= -2.0 * g) {
        const double e = kind == rows_of::asymptotic ? 0.0 : boys_series(m, x);
        const double a = kind == rows_of::exact ? 0.0 : boys_asymptotic(m, x);
        rows[m] = f * (e - a);
    }
}

// Pair e's share of kind at C, as the runs subtract it (their sign), and
// its size (the larger of the exact and the asymptotic sums' sizes).
double share(const hermite_list &h, const qentry &e, rows_of kind, const double C[3], double *size)
{
    const double X = e.p[0] - C[0], Y = e.p[1] - C[1], Z = e.p[2] - C[2];
    const double x = e.g * (X * X + Y * Y + Z * Z);
    double rows[kHermiteMax + 1], s1 = 0.0, s2 = 0.0;
    boys_rows(kind, e.ls, e.g, x, rows);
    const double v = hermite_sum(h.coefficients.data() + e.h, e.ls, rows, X, Y, Z, nullptr);
    boys_rows(rows_of::exact, e.ls, e.g, x, rows);
    hermite_sum(h.coefficients.data() + e.h, e.ls, rows, X, Y, Z, &s1);
    boys_rows(rows_of::asymptotic, e.ls, e.g, x, rows);
    hermite_sum(h.coefficients.data() + e.h, e.ls, rows, X, Y, Z, &s2);
    if (size) *size = std::max(s1, s2);
    return -v;
}

// Pair e's remainder run at n points (n <= kTile), subtracted from v.
void run_remainder(const hrun_fn *runs, far_field_fn far, const hermite_list &h, const qentry &e,
                   const std::vector<double> &cx, const std::vector<double> &cy,
                   const std::vector<double> &cz, std::vector<double> &v)
{
    tile_rows_of_test t;
    hrun r;
    t.point(r);
    r.far_field = far;
    run_pair(r, h, e, runs, cx.data(), cy.data(), cz.data(), v.data(), static_cast<int>(cx.size()));
}

// One pair of sum ls at the origin's side and n points about it, at
// arguments from far_core_argument to twice the table's end, some of them
// out of range.
struct pair_case {
    hermite_list h;
    std::vector<double> cx, cy, cz;
};

pair_case random_pair(std::mt19937 &rng, int ls, int n)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    pair_case c;
    qentry e{};
    for (double &p : e.p) p = 2.0 * u(rng);
    e.ls = ls;
    e.g = std::pow(10.0, 0.8 * u(rng));
    e.lim = fmch_xfl(*fmch_table_of(kHermiteMax), ls);
    const double far = std::sqrt(2.0 * e.lim / e.g);
    e.s0 = 0.9 * far * far;
    e.h = 0;
    for (int k = 0; k < hermite_count(ls); ++k) c.h.coefficients.push_back(std::pow(10.0, u(rng)) * u(rng));
    c.h.pairs.push_back(e);
    for (int k = 0; k < n; ++k) {
        const double x = far_core_argument + (2.0 * e.lim - far_core_argument) * std::fabs(u(rng));
        double C[3];
        point_at(e.p, std::sqrt(x / e.g), rng, u, C);
        c.cx.push_back(C[0]);
        c.cy.push_back(C[1]);
        c.cz.push_back(C[2]);
    }
    return c;
}

}  // namespace

// Every sum of every version: inside the table and in range the run takes
// -sum H (R - R^as) off the value, within the table's accuracy of the
// series' rows (the two forms cancel to a few times their size at the
// smallest arguments); past the table or out of range it leaves the value's
// bits as they were.
TEST(FarRemainder, RunsAreTheExactRowsLessTheAsymptoticOnesInsideTheTable)
{
    std::mt19937 rng(71);
    for (const version &ver : test_versions::remainder_run_versions())
        for (int ls = 0; ls <= kHermiteMax; ++ls)
            for (int n : {1, 5, 64, 256}) {
                const pair_case c = random_pair(rng, ls, n);
                const qentry &e = c.h.pairs[0];
                std::vector<double> v(n);
                for (int k = 0; k < n; ++k) v[k] = 0.25 * k - 3.0;
                const std::vector<double> before = v;
                run_remainder(ver.runs, ver.far, c.h, e, c.cx, c.cy, c.cz, v);
                int inside = 0, past = 0;
                for (int k = 0; k < n; ++k) {
                    const double C[3] = {c.cx[k], c.cy[k], c.cz[k]};
                    const double dx = e.p[0] - C[0], dy = e.p[1] - C[1], dz = e.p[2] - C[2];
                    const double r2 = dx * dx + dy * dy + dz * dz;
                    const double x = e.g * r2;
                    if (r2 > e.s0 || x > e.lim) {
                        EXPECT_TRUE(same_bits(v[k], before[k]))
                            << ver.name << " ls " << ls << " x " << x << " lim " << e.lim << " in range "
                            << (r2 <= e.s0);
                        ++past;
                        continue;
                    }
                    double size = 0.0;
                    const double want = share(c.h, e, rows_of::remainder, C, &size);
                    EXPECT_NEAR(v[k] - before[k], want, 4e-14 * size + 1e-15 * std::fabs(before[k]))
                        << ver.name << " ls " << ls << " x " << x;
                    ++inside;
                }
                if (n >= 64) {
                    EXPECT_GT(inside, 0) << ls;
                    EXPECT_GT(past, 0) << ls;
                }
            }
}

namespace {

// Each group of herm's groups from its radius on (the first points at the
// radius itself) out to its pairs' reach: its expansion less its pairs'
// remainders (as far_block takes them) against the pairs' exact shares
// summed here, within the group's bound and the rounding of sums of their
// size; and no pair's argument below far_core_argument anywhere outside the
// radius.
void check_groups(hermite_list herm, const std::vector<double> &centres, const double lo[3],
                  const double hi[3], std::mt19937 &rng, int *core_bound)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<far_group> groups;
    build_far_groups(groups, herm, lo, hi, centres);
    ASSERT_FALSE(groups.empty());
    const version ver = test_versions::remainder_run_versions().back();
    for (const far_group &g : groups) {
        const double R = std::sqrt(g.r2), reach = std::sqrt(g.reach2);
        double core = 0.0;
        for (const qentry &e : g.pairs.pairs) {
            const double d =
                std::sqrt((e.p[0] - g.o[0]) * (e.p[0] - g.o[0]) + (e.p[1] - g.o[1]) * (e.p[1] - g.o[1]) +
                          (e.p[2] - g.o[2]) * (e.p[2] - g.o[2]));
            // The nearest a point outside the radius comes to P.
            EXPECT_GE(e.g * (R - d) * (R - d), far_core_argument * (1.0 - 1e-12))
                << "radius " << R << " d " << d;
            EXPECT_LE(d + std::sqrt(e.lim / e.g), reach * (1.0 + 1e-12));
            core = std::max(core, d + std::sqrt(far_core_argument / e.g));
        }
        if (R <= core * (1.0 + 1e-6)) ++*core_bound;
        std::vector<double> cx, cy, cz;
        for (int t = 0; t < 24; ++t) {
            double C[3];
            const double rho = t < 6 ? R : R + (reach - R) * std::fabs(u(rng));
            point_at(g.o, rho * (1.0 + 1e-12), rng, u, C);
            cx.push_back(C[0]);
            cy.push_back(C[1]);
            cz.push_back(C[2]);
        }
        std::vector<double> v(cx.size(), 0.0);
        const unsigned char use = 1;
        for (size_t k = 0; k < cx.size(); ++k)
            far_eval_points(g.q.data(), g.degree, g.o, &cx[k], &cy[k], &cz[k], &use, &v[k], 1);
        for (const qentry &e : g.pairs.pairs) run_remainder(ver.runs, ver.far, g.pairs, e, cx, cy, cz, v);
        int near = 0;
        for (size_t k = 0; k < cx.size(); ++k) {
            const double C[3] = {cx[k], cy[k], cz[k]};
            double want = 0.0, size = 0.0;
            for (const qentry &e : g.pairs.pairs) {
                double s = 0.0;
                want += share(g.pairs, e, rows_of::exact, C, &s);
                size += s;
                const double dx = e.p[0] - C[0], dy = e.p[1] - C[1], dz = e.p[2] - C[2];
                near += e.g * (dx * dx + dy * dy + dz * dz) <= e.lim ? 1 : 0;
            }
            EXPECT_NEAR(v[k], want, g.bound + 1e-13 * size)
                << "group of " << g.pairs.pairs.size() << " pairs, radius " << R << " reach " << reach
                << " at "
                << std::sqrt((C[0] - g.o[0]) * (C[0] - g.o[0]) + (C[1] - g.o[1]) * (C[1] - g.o[1]) +
                             (C[2] - g.o[2]) * (C[2] - g.o[2]));
        }
        // The points lie inside the reach of some of the pairs (their remainders count).
        EXPECT_GT(near, 0) << "radius " << R << " reach " << reach;
    }
}

}  // namespace

// Pairs on their atoms (no cut: the radius is the core's, where the
// multipole and the remainder cancel most) and pairs off them, of every sum
// and a range of exponents, their ends of the table the program's.
TEST(FarRemainder, GroupsFromTheirRadiusOnAreTheirPairsExactShares)
{
    std::mt19937 rng(73);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::vector<double> centres = {0.0, 0.0, 0.0, 2.7, 0.3, -0.5, -1.6, 1.9, 0.8};
    const double lo[3] = {-14.0, -13.0, -12.0}, hi[3] = {15.0, 13.0, 12.0};
    const boys_table &table = *fmch_table_of(kHermiteMax);
    int core_bound = 0;
    for (double offset : {0.0, 0.3}) {
        hermite_list herm = random_pairs(90, centres, offset, 0.0, rng, u);
        for (qentry &e : herm.pairs) e.lim = fmch_xfl(table, e.ls);
        check_groups(herm, centres, lo, hi, rng, &core_bound);
    }
    // The groups of pairs on their atoms stand from their cores on.
    EXPECT_GE(core_bound, 3);
}
