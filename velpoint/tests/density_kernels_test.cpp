// The density workers' per-kind kernels on a tile's lines against closed
// forms made here: angular rows against the monomials x^a y^b z^c, the
// contracted radial values against sums of c exp(-alpha r^2), each shell
// kind's functions against the Gaussian products they stand for, through the
// orbital's sum and the density's columns (and those columns' density through
// the tile kernel), and the screen against its rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "velpoint/density_kernels.h"
#include "velpoint/tile_density.h"

using namespace velpoint;
using namespace velpoint::density_kernels;

namespace {

// Points of nlines lines of kLane points relative to an atom: the lines run
// along axis q, point t of line l at p[l][t].
struct line_points {
    int q = 2;
    int nlines = 1;
    double p[kLines][kLane][3];
    // The power tables the kernels read: per line and axis across it x^0 .. x^7,
    // along q one vector per power.
    double across[kLines][3][8];
    lanes along[8];
    tile_lines t;
};

// Lines of points: along q the lanes step by h from s0, across it each line
// sits at its own coordinates (line l at c0 + l * dc on the other axes).
void make_lines(line_points &lp, int q, int nlines, double s0, double h, const double c0[3],
                const double dc[3])
{
    lp.q = q;
    lp.nlines = nlines;
    lp.t.nlines = nlines;
    for (int k = 0; k < 8; ++k) lp.along[k] = lanes{};
    for (int l = 0; l < nlines; ++l)
        for (int t = 0; t < kLane; ++t)
            for (int ax = 0; ax < 3; ++ax) lp.p[l][t][ax] = ax == q ? s0 + h * t : c0[ax] + l * dc[ax];
    for (int k = 0; k < 8; ++k)
        for (int t = 0; t < kLane; ++t) lp.along[k][t] = std::pow(lp.p[0][t][q], k);
    lp.t.Pq = lp.along;
    for (int l = 0; l < nlines; ++l) {
        for (int ax = 0; ax < 3; ++ax) {
            for (int k = 0; k < 8; ++k) lp.across[l][ax][k] = std::pow(lp.p[l][0][ax], k);
            lp.t.Pl[l][ax] = ax == q ? nullptr : lp.across[l][ax];
        }
        for (int t = 0; t < kLane; ++t) {
            const double *x = lp.p[l][t];
            lp.t.r2[l][t] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
        }
    }
}

void standard_lines(line_points &lp, int q, int nlines)
{
    const double c0[3] = {0.35, -0.6, 0.45}, dc[3] = {-0.3, 0.25, 0.2};
    make_lines(lp, q, nlines, -0.9, 0.27, c0, dc);
}

// The cartesian components of angular momentum l in the suite's order: d
// xx, yy, zz, xy, xz, yz; the others x power descending, then y descending.
std::vector<std::array<int, 3>> components(int l)
{
    if (l == 2) return {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    std::vector<std::array<int, 3>> c;
    for (int i = l; i >= 0; --i)
        for (int j = l - i; j >= 0; --j) c.push_back({i, j, l - i - j});
    return c;
}

double monomial(const double *x, const std::array<int, 3> &e)
{
    return std::pow(x[0], e[0]) * std::pow(x[1], e[1]) * std::pow(x[2], e[2]);
}

void near(double got, double want, const char *what)
{
    EXPECT_NEAR(got, want, 1e-13 * std::max(1.0, std::fabs(want))) << what;
}

lanes table[SHELL_MAX_CART][kLines];
lanes maxima[kLines];

// The row of a type through the kernel of the lines' orientation, as the
// workers call it (the type known to the compiler for p and d6, not for the others).
void rows_of(const line_points &lp, int type, int npw)
{
    if (lp.q == 2 && type == 2)
        angular_rows<true, 2>(lp.t, 2, npw, table, maxima);
    else if (lp.q == 2 && type == 5)
        angular_rows<true, 5>(lp.t, 5, npw, table, maxima);
    else if (lp.q == 2)
        angular_rows<true, 0>(lp.t, type, npw, table, maxima);
    else
        angular_rows<false, 0>(lp.t, type, npw, table, maxima);
}

TEST(VelpointDensityKernels, AngularRowsAreTheMonomialsOfEachCartesianType)
{
    struct row_case {
        int type, l, q, nlines;
    };
    // p, d6, f10, g15, h21, i28 along the third axis; some across the first
    // and second (the 1D and 2D grids' lines); partial tiles of 1 to 3 lines.
    const row_case tab[] = {{2, 1, 2, 4},  {5, 2, 2, 3}, {7, 3, 2, 4}, {8, 4, 2, 2}, {9, 5, 2, 1},
                            {10, 6, 2, 4}, {2, 1, 0, 4}, {5, 2, 1, 2}, {8, 4, 0, 3}};
    for (const row_case &c : tab) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " lines along " << c.q);
        line_points lp;
        standard_lines(lp, c.q, c.nlines);
        rows_of(lp, c.type, std::max(3, c.l + 1));
        const auto comp = components(c.l);
        for (int l = 0; l < c.nlines; ++l)
            for (int t = 0; t < kLane; ++t) {
                double mx = 0;
                for (size_t f = 0; f < comp.size(); ++f) {
                    const double want = monomial(lp.p[l][t], comp[f]);
                    near(table[f][l][t], want, "factor");
                    mx = std::max(mx, std::fabs(want));
                }
                near(maxima[l][t], mx, "largest factor");
            }
    }
}

// A shell of nprim primitives and k columns with its own numbers: exponent
// alpha_i, coefficients c_ij, prefactor pre_i.
struct test_shell {
    std::vector<double> basdat, prefact;
    shell sh{};
    test_shell(int type, int size, int nprim, int k)
    {
        for (int i = 0; i < nprim; ++i) {
            basdat.push_back(0.4 + 1.7 * i * i + 0.3 * i);
            for (int j = 0; j < k; ++j) basdat.push_back((j % 2 ? -0.35 : 0.6) + 0.11 * i - 0.07 * j);
            prefact.push_back(0.9 + 0.25 * i);
        }
        sh.type = type;
        sh.size = size;
        sh.ngc = k;
        sh.nprim = nprim;
        sh.nfirst = 1;
        sh.basdat = basdat.data();
        sh.prefact = prefact.data();
    }
    double alpha(int i) const { return basdat[(size_t)i * (sh.ngc + 1)]; }
    double coef(int i, int j) const { return basdat[(size_t)i * (sh.ngc + 1) + 1 + j]; }
    // Column j's contracted radial value at squared distance r2.
    double radial(int j, double r2) const
    {
        double s = 0;
        for (int i = 0; i < sh.nprim; ++i) s += prefact[i] * coef(i, j) * std::exp(-alpha(i) * r2);
        return s;
    }
};

// The exponential tables of the lines for a shell whose primitives start at
// first: across the lines per line (by primitive), along them rows of qstride.
struct exp_rows {
    static const int kFirst = 3, kStride = kLane + 5;
    std::vector<double> e1[kLines], e2[kLines], eq;
    exp_rows(line_points &lp, const test_shell &s)
    {
        const int a1 = lp.q == 0 ? 1 : 0, a2 = lp.q == 2 ? 1 : 2;
        const int n = kFirst + s.sh.nprim;
        eq.assign((size_t)n * kStride, 7.0);  // values no primitive of the shell owns
        for (int l = 0; l < lp.nlines; ++l) {
            e1[l].assign((size_t)n, 7.0);
            e2[l].assign((size_t)n, 7.0);
            for (int i = 0; i < s.sh.nprim; ++i) {
                const double a = s.alpha(i), x1 = lp.p[l][0][a1], x2 = lp.p[l][0][a2];
                e1[l][kFirst + i] = std::exp(-a * x1 * x1);
                e2[l][kFirst + i] = std::exp(-a * x2 * x2);
            }
            lp.t.e1[l] = e1[l].data();
            lp.t.e2[l] = e2[l].data();
        }
        for (int i = 0; i < s.sh.nprim; ++i)
            for (int t = 0; t < kLane; ++t) {
                const double z = lp.p[0][t][lp.q];
                eq[(size_t)(kFirst + i) * kStride + t] = std::exp(-s.alpha(i) * z * z);
            }
    }
};

TEST(VelpointDensityKernels, RadialValuesAreContractedGaussians)
{
    struct radial_case {
        int nprim, k;
    };
    // The counts the workers know at compile time and others (the general path).
    const radial_case tab[] = {{1, 1}, {3, 1}, {6, 1}, {1, 2}, {3, 2}, {2, 1}, {4, 2}, {2, 3}, {9, 1}};
    for (const radial_case &c : tab)
        for (int q : {2, 0}) {
            SCOPED_TRACE(testing::Message()
                         << c.nprim << " primitives, " << c.k << " columns, lines along " << q);
            line_points lp;
            standard_lines(lp, q, 3);
            test_shell s(1, 1, c.nprim, c.k);
            exp_rows ex(lp, s);
            lanes work[3 * kLines];
            shell_radial(lp.t, s.sh, c.k, ex.eq.data(), exp_rows::kStride, exp_rows::kFirst, work);
            for (int j = 0; j < c.k; ++j)
                for (int l = 0; l < lp.nlines; ++l)
                    for (int t = 0; t < kLane; ++t)
                        near(work[j * kLines + l][t], s.radial(j, lp.t.r2[l][t]), "radial");
        }
}

// Records what a kind hands its sink: per function its lanes at each line.
struct recorded {
    int nlines;
    std::vector<std::vector<lanes>> fn;
    template <class Value>
    void operator()(int f, Value value)
    {
        if ((int)fn.size() <= f) fn.resize((size_t)f + 1);
        fn[(size_t)f].clear();
        for (int l = 0; l < nlines; ++l) fn[(size_t)f].push_back(value(l));
    }
};

TEST(VelpointDensityKernels, EachShellKindGivesItsGaussianFunctionsToBothSinks)
{
    struct kind_case {
        int type, size, l, nprim, k;  // l < 0: the l shell (s, then p)
    };
    // s of two columns, l, p, d6, f10 of two columns, g15.
    const kind_case tab[] = {{1, 1, 0, 3, 2}, {3, 4, -1, 3, 2}, {2, 3, 1, 1, 1},
                             {5, 6, 2, 3, 1}, {7, 10, 3, 2, 2}, {8, 15, 4, 1, 1}};
    for (const kind_case &c : tab) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        line_points lp;
        standard_lines(lp, 2, 3);
        test_shell s(c.type, c.size, c.nprim, c.k);
        exp_rows ex(lp, s);
        lanes work[3 * kLines];
        shell_radial(lp.t, s.sh, c.k, ex.eq.data(), exp_rows::kStride, exp_rows::kFirst, work);
        if (c.type != 1) rows_of(lp, c.type == 3 ? 2 : c.type, std::max(3, c.l + 1));
        // The closed form of function f at point t of line l.
        const auto comp = components(c.l < 0 ? 1 : c.l);
        auto want = [&](size_t f, int l, int t) {
            const double *x = lp.p[l][t], r2 = lp.t.r2[l][t];
            if (c.type == 1) return s.radial((int)f, r2);
            if (c.type == 3) return f == 0 ? s.radial(0, r2) : x[f - 1] * s.radial(1, r2);
            return monomial(x, comp[f % comp.size()]) * s.radial((int)(f / comp.size()), r2);
        };
        const size_t nf = c.type == 3 ? 4 : (size_t)c.k * c.size;
        recorded rec{lp.nlines, {}};
        if (c.type == 1)
            s_shell_functions(c.k, work, rec);
        else if (c.type == 3)
            l_shell_functions(table, work, rec);
        else
            angular_shell_functions(c.k, c.size, table, work, rec);
        ASSERT_EQ(rec.fn.size(), nf);
        for (size_t f = 0; f < nf; ++f)
            for (int l = 0; l < lp.nlines; ++l)
                for (int t = 0; t < kLane; ++t) near(rec.fn[f][(size_t)l][t], want(f, l, t), "function");
        // The orbital's sum over the counted lanes (every other one here),
        // and the density's columns of the same lanes.
        lane_mask counted[kLines];
        for (int l = 0; l < kLines; ++l)
            for (int t = 0; t < kLane; ++t) counted[l][t] = (t + l) % 2 ? -1 : 0;
        std::vector<double> coef(nf);
        for (size_t f = 0; f < nf; ++f) coef[f] = 0.3 - 0.13 * (double)f;
        lanes acc[kLines] = {};
        orbital_sum orb{coef.data(), counted, lp.nlines, acc};
        // The density's coefficients: two orbitals, function-major.
        std::vector<double> cm(2 * nf);
        for (size_t f = 0; f < nf; ++f) cm[2 * f] = coef[f], cm[2 * f + 1] = 0.45 * std::cos(1.3 * (double)f);
        std::vector<double> cols((nf + 1) * kDensityTile, 99.0);
        std::vector<const double *> rows = {nullptr};  // a column the tile already has
        density_columns<std::vector<const double *>> den{cm.data(), 2,           counted,
                                                         lp.nlines, cols.data(), &rows};
        if (c.type == 1) {
            s_shell_functions(c.k, work, orb), s_shell_functions(c.k, work, den);
        } else if (c.type == 3) {
            l_shell_functions(table, work, orb), l_shell_functions(table, work, den);
        } else {
            angular_shell_functions(c.k, c.size, table, work, orb);
            angular_shell_functions(c.k, c.size, table, work, den);
        }
        ASSERT_EQ(rows.size(), nf + 1);
        for (size_t f = 0; f < nf; ++f) EXPECT_EQ(rows[f + 1], cm.data() + 2 * f);
        for (int t = 0; t < kDensityTile; ++t)
            EXPECT_EQ(cols[(size_t)t], 99.0) << "the tile's earlier column";
        // The columns as the tile kernel takes them: the weighted squares of
        // the two orbitals at each point.
        const double wt[2] = {2.0, 0.5};
        double out[kDensityTile];
        tile_density_rows(cols.data() + kDensityTile, rows.data() + 1, (int)nf, 2, wt, out);
        for (int l = 0; l < kLines; ++l)
            for (int t = 0; t < kLane; ++t) {
                const bool on = l < lp.nlines && counted[l][t];
                double sum = 0, o1 = 0, o2 = 0;
                for (size_t f = 0; f < nf; ++f) {
                    const double v = on ? want(f, l, t) : 0.0;
                    sum += coef[f] * v;
                    o1 += cm[2 * f] * v, o2 += cm[2 * f + 1] * v;
                    near(cols[(f + 1) * kDensityTile + (size_t)l * kLane + (size_t)t], v, "column");
                }
                if (l < lp.nlines) near(acc[l][t], sum, "orbital");
                near(out[l * kLane + t], wt[0] * o1 * o1 + wt[1] * o2 * o2, "density");
            }
    }
}

TEST(VelpointDensityKernels, ScreenCountsThePointsInRangeThatReachTheAccuracy)
{
    // Over many ranges, accuracies and column counts: a point counts exactly
    // when r^2 <= range^2 and its largest |radial| times its largest angular
    // factor (1 for s, at least 1 for l) times the coefficient reaches the
    // accuracy; the answer says whether any point counts.
    line_points lp;
    standard_lines(lp, 2, 4);
    lanes work[3 * kLines], mx[kLines];
    unsigned seed = 12345;
    auto next = [&]() { return (seed = seed * 1103515245u + 12345u) / 4294967296.0; };
    for (int round = 0; round < 300; ++round) {
        const int k = 1 + round % 3, kind = round % 3;  // 0 s, 1 l, 2 with angular rows
        for (int l = 0; l < kLines; ++l)
            for (int t = 0; t < kLane; ++t) {
                for (int j = 0; j < k; ++j)
                    work[j * kLines + l][t] = (next() - 0.5) * std::pow(10.0, -8 * next());
                mx[l][t] = 2 * next();
            }
        const double range2 = 4 * next(), maxc = next(), acc = std::pow(10.0, -2 - 7 * next());
        lane_mask counted[kLines];
        const bool any =
            screen_shell(lp.t, work, k, kind == 0 ? nullptr : mx, kind == 1, range2, maxc, acc, counted);
        bool want_any = false;
        for (int l = 0; l < lp.nlines; ++l)
            for (int t = 0; t < kLane; ++t) {
                double R = 0;
                for (int j = 0; j < k; ++j) R = std::max(R, std::fabs(work[j * kLines + l][t]));
                const double A = kind == 0 ? 1.0 : kind == 1 ? std::max(1.0, mx[l][t]) : mx[l][t];
                const bool want = lp.t.r2[l][t] <= range2 && R * A * maxc >= acc;
                want_any |= want;
                EXPECT_EQ(counted[l][t] != 0, want) << "round " << round << " line " << l << " lane " << t;
            }
        EXPECT_EQ(any, want_any) << "round " << round;
    }
}

}  // namespace
