// The Hermite runs of one pair over one tile, in every version this
// processor runs: s-s pairs against the error function, each higher sum
// against central differences of the sum one below it (R_tuv is the
// derivative of R_(t-1)uv in X), the versions against the portable runs, and
// each point's value the same wherever the tile puts it among near (inside
// the Boys table) and far points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "velpoint/boys.h"
#include "velpoint/pot_hermite.h"
#include "velpoint/tests/pot_hermite_versions.h"

using namespace velpoint;
using namespace velpoint::potw;

namespace {

using test_versions::same_bits;
using test_versions::tile_rows_of_test;
using test_versions::version;

// One pair at up to a tile of points, with rows of its own.
struct tile_case {
    std::vector<double> cx, cy, cz, vals, H;
    tile_rows_of_test rows;
    double p[3] = {0, 0, 0};
    double g = 1, s0 = 1, lim = 0;
    int ls = 0;

    // The values (from zero) of the points in cx, cy, cz by run.
    std::vector<double> run(hrun_fn fn, far_field_fn far) const
    {
        tile_case w = *this;
        w.vals.assign(cx.size(), 0.0);
        hrun r;
        r.npc = static_cast<int>(cx.size());
        r.cx = w.cx.data();
        r.cy = w.cy.data();
        r.cz = w.cz.data();
        r.px = p[0];
        r.py = p[1];
        r.pz = p[2];
        r.vals = w.vals.data();
        r.s0 = s0;
        r.g = g;
        r.xfln = lim;
        r.H = w.H.data();
        w.rows.point(r);
        r.far_field = far;
        fn(r);
        return w.vals;
    }
};

// A pair of sum ls with n points around it: about a fifth inside the Boys
// table, some out of range (s0), the rest between.
tile_case random_case(std::mt19937 &rng, int ls, int n)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0), gd(0.3, 1.5);
    tile_case c;
    c.ls = ls;
    c.g = gd(rng);
    for (double &q : c.p) q = 2.0 * u(rng);
    const boys_table *t = fmch_table_of(kHermiteMax);
    c.lim = fmch_xfl(*t, ls);
    const double rnear = std::sqrt(c.lim / c.g), reach = 3.0 * rnear;
    c.s0 = 0.8 * reach * 0.8 * reach;
    for (int k = 0; k < n; ++k) {
        double d[3], s = 0;
        for (double &q : d) {
            q = u(rng);
            s += q * q;
        }
        s = std::sqrt(s) + 1e-12;
        const double r = (k % 5 == 0) ? rnear * std::abs(u(rng)) : rnear + (reach - rnear) * std::abs(u(rng));
        c.cx.push_back(c.p[0] + d[0] / s * r);
        c.cy.push_back(c.p[1] + d[1] / s * r);
        c.cz.push_back(c.p[2] + d[2] / s * r);
    }
    c.H.resize(static_cast<size_t>(hermite_count(ls)));
    for (double &h : c.H) h = u(rng);
    return c;
}

double boys0(double x)
{
    return x < 1e-300 ? 1.0 : 0.5 * std::sqrt(M_PI / x) * std::erf(std::sqrt(x));
}

// Whether point k of c lies inside the Boys table (and in range).
bool is_near(const tile_case &c, int k)
{
    const double dx = c.p[0] - c.cx[k], dy = c.p[1] - c.cy[k], dz = c.p[2] - c.cz[k];
    const double r2 = dx * dx + dy * dy + dz * dz;
    return r2 <= c.s0 && c.g * r2 <= c.lim;
}

// Index of the Hermite triple (t, u, v) among those of t+u+v <= l (t
// slowest, v fastest).
int hermite_index(int l, int t, int u, int v)
{
    int k = 0;
    for (int a = 0; a <= l; ++a)
        for (int b = 0; b <= l - a; ++b)
            for (int c = 0; c <= l - a - b; ++c, ++k)
                if (a == t && b == u && c == v) return k;
    return -1;
}

}  // namespace

// s-s: -H_0 F_0(g |P - C|^2) in range, nothing out of it, at the near and
// the far points and tiles of every length (tails of one to seven points).
TEST(HermiteRuns, SsPairsMatchTheErrorFunction)
{
    std::mt19937 rng(55);
    for (const version &ver : test_versions::hermite_run_versions()) {
        for (int n : {1, 3, 4, 7, 37, 128, 253, 256}) {
            for (int rep = 0; rep < 4; ++rep) {
                const tile_case c = random_case(rng, 0, n);
                const std::vector<double> v = c.run(ver.runs[0], ver.far);
                for (int k = 0; k < n; ++k) {
                    const double dx = c.p[0] - c.cx[k], dy = c.p[1] - c.cy[k], dz = c.p[2] - c.cz[k];
                    const double r2 = dx * dx + dy * dy + dz * dz;
                    const double want = r2 <= c.s0 ? -c.H[0] * boys0(c.g * r2) : 0.0;
                    EXPECT_NEAR(v[k], want, 2e-15 + 1e-14 * std::abs(want))
                        << ver.name << " n " << n << " point " << k << " x " << c.g * r2 << " lim " << c.lim;
                }
            }
        }
    }
}

// With X = P_x - C_x, R_tuv = dR_(t-1)uv/dX = -dR_(t-1)uv/dC_x (and the same
// in Y and Z): every triple of every sum against a central difference of the
// run of the sum below with the lower triple, at points near and far, so the
// orders' rows (table values and far form alike) are checked one by one.
TEST(HermiteRuns, EachOrderIsTheDerivativeOfTheOneBelow)
{
    std::mt19937 rng(56);
    const double h = 1e-4;
    for (const version &ver : test_versions::hermite_run_versions()) {
        for (int ls = 1; ls <= kHermiteMax; ++ls) {
            tile_case c = random_case(rng, ls, 80);
            // Keep the points well in range (the differences straddle no edge).
            tile_case in = c;
            in.cx.clear();
            in.cy.clear();
            in.cz.clear();
            for (size_t k = 0; k < c.cx.size(); ++k) {
                const double dx = c.p[0] - c.cx[k], dy = c.p[1] - c.cy[k], dz = c.p[2] - c.cz[k];
                if (dx * dx + dy * dy + dz * dz > 0.8 * c.s0) continue;
                in.cx.push_back(c.cx[k]);
                in.cy.push_back(c.cy[k]);
                in.cz.push_back(c.cz[k]);
            }
            const size_t n = in.cx.size();
            ASSERT_GT(n, 20u);
            for (int t = 0; t <= ls; ++t) {
                for (int u = 0; u <= ls - t; ++u) {
                    const int v = ls - t - u;
                    const int d = t > 0 ? 0 : u > 0 ? 1 : 2;
                    tile_case hi = in;
                    hi.ls = ls;
                    hi.H.assign(static_cast<size_t>(hermite_count(ls)), 0.0);
                    hi.H[static_cast<size_t>(hermite_index(ls, t, u, v))] = 1.0;
                    const std::vector<double> top = hi.run(ver.runs[ls], ver.far);
                    tile_case lo = in;
                    lo.ls = ls - 1;
                    lo.lim = fmch_xfl(*fmch_table_of(kHermiteMax), ls - 1);
                    lo.H.assign(static_cast<size_t>(hermite_count(ls - 1)), 0.0);
                    lo.H[static_cast<size_t>(
                        hermite_index(ls - 1, t - (d == 0), u - (d == 1), v - (d == 2)))] = 1.0;
                    lo.cx.clear();
                    lo.cy.clear();
                    lo.cz.clear();
                    for (size_t k = 0; k < n; ++k)
                        for (double sgn : {1.0, -1.0}) {
                            lo.cx.push_back(in.cx[k] + (d == 0 ? sgn * h : 0.0));
                            lo.cy.push_back(in.cy[k] + (d == 1 ? sgn * h : 0.0));
                            lo.cz.push_back(in.cz[k] + (d == 2 ? sgn * h : 0.0));
                        }
                    const std::vector<double> below = lo.run(ver.runs[ls - 1], ver.far);
                    for (size_t k = 0; k < n; ++k) {
                        // Each run gives -R: -R_tuv = dR_low/dC = -d(-R_low)/dC.
                        const double want = -(below[2 * k] - below[2 * k + 1]) / (2 * h);
                        EXPECT_NEAR(top[k], want, 1e-6 * (1.0 + std::abs(want)))
                            << ver.name << " ls " << ls << " tuv " << t << u << v << " point " << k;
                    }
                }
            }
        }
    }
}

// Every sum, every version: against the portable runs (division and square
// root for F_0, a scan of the whole tile for the near points), and each
// point's bits the same when the points of the tile's full steps of four are
// shuffled, so that near points fall into other steps beside other points.
TEST(HermiteRuns, EachPointTheSameAmongAnyNeighbours)
{
    std::mt19937 rng(5);
    const std::vector<version> vs = test_versions::hermite_run_versions();
    for (int ls = 0; ls <= kHermiteMax; ++ls) {
        for (int n : {5, 64, 131, 256}) {
            const tile_case c = random_case(rng, ls, n);
            const std::vector<double> plain = c.run(hermite_runs_plain[ls], far_field_f0);
            double scale = 1.0;
            for (double x : plain) scale = std::max(scale, std::abs(x));
            for (const version &ver : vs) {
                const std::vector<double> v = c.run(ver.runs[ls], ver.far);
                int nearc = 0;
                for (int k = 0; k < n; ++k) {
                    EXPECT_NEAR(v[k], plain[k], 1e-13 * scale)
                        << ver.name << " ls " << ls << " n " << n << " point " << k;
                    nearc += is_near(c, k) ? 1 : 0;
                }
                EXPECT_GT(nearc, 0);
                EXPECT_LT(nearc, n);
                const int steps = n / 4 * 4;
                for (int rep = 0; rep < 6; ++rep) {
                    std::vector<int> order(static_cast<size_t>(steps));
                    for (int k = 0; k < steps; ++k) order[k] = k;
                    std::shuffle(order.begin(), order.end(), rng);
                    tile_case s = c;
                    for (int k = 0; k < steps; ++k) {
                        s.cx[k] = c.cx[order[k]];
                        s.cy[k] = c.cy[order[k]];
                        s.cz[k] = c.cz[order[k]];
                    }
                    const std::vector<double> w = s.run(ver.runs[ls], ver.far);
                    int differ = 0;
                    for (int k = 0; k < n; ++k) {
                        const int o = k < steps ? order[k] : k;
                        if (is_near(c, o))
                            EXPECT_NEAR(w[k], v[o], 1e-14 * scale) << ver.name << " ls " << ls << " n " << n;
                        else
                            differ += same_bits(w[k], v[o]) ? 0 : 1;
                    }
                    EXPECT_EQ(differ, 0) << ver.name << " ls " << ls << " n " << n;
                }
            }
        }
    }
}
