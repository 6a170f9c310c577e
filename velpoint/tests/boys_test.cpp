// Boys function against mpmath values (testdata/potential/boys_reference.txt,
// made by tools/potential/make_boys_table.py).
#include "velpoint/boys.h"
#include "velpoint/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace velpoint;

namespace {

struct Ref {
    int m;
    double x;
    double f;
};

std::vector<Ref> load_reference(const char *name = "boys_reference.txt")
{
    std::vector<Ref> refs;
    std::ifstream in(std::string(VEL_TESTDATA_DIR) + "/potential/" + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream is(line);
        Ref r;
        is >> r.m >> r.x >> r.f;
        refs.push_back(r);
    }
    return refs;
}

const int kTop = 12;  // 2 x the largest angular momentum (i shells)

TEST(Boys, MatchesMpmathForAllOrdersAndArguments)
{
    std::vector<Ref> refs = load_reference();
    ASSERT_GT(refs.size(), 500u);
    const boys_table *t = fmch_table_of(kTop);
    ASSERT_NE(t, nullptr);
    double worst = 0.0;
    for (const Ref &r : refs) {
        // Every order at once: values of the top order n are tested as the
        // table/asymptotic value, lower ones through the recursion.
        for (int n = r.m; n <= kTop; ++n) {
            std::vector<double> v(n + 1, -1.0);
            fmch_vector(*t, v.data(), n, r.x);
            double rel = std::fabs(v[r.m] - r.f) / r.f;
            worst = std::max(worst, rel);
            ASSERT_LT(rel, 1e-12) << "m=" << r.m << " n=" << n << " x=" << r.x;
        }
    }
    RecordProperty("worst_relative_error", std::to_string(worst));
}

// The vector form the potential's point loops use (eight arguments a step,
// the last ones in a shorter step), for the orders of the Hermite pairs: each
// reference value inside the table, the arguments in the file's order and the
// count of each order not a multiple of eight.
TEST(Boys, RowsOfTableArgumentsMatchMpmath)
{
    const std::vector<Ref> refs = load_reference();
    ASSERT_GT(refs.size(), 500u);
    const boys_table *t = fmch_table_of(kTop);
    ASSERT_NE(t, nullptr);
    for (int n = 0; n <= 6; ++n) {
        std::vector<double> xs;
        std::vector<const Ref *> of;
        for (const Ref &r : refs)
            if (r.m <= n && r.x <= fmch_xfl(*t, n)) xs.push_back(r.x), of.push_back(&r);
        if (xs.size() % 8 == 0) xs.pop_back(), of.pop_back();
        const int count = static_cast<int>(xs.size());
        ASSERT_GT(count, 40) << n;
        std::vector<double> rows(static_cast<size_t>(n + 1) * count, -1.0);
        fmch_vector_rows(*t, rows.data(), count, n, xs.data(), count);
        for (int k = 0; k < count; ++k) {
            const Ref &r = *of[k];
            const double got = rows[static_cast<size_t>(r.m) * count + k];
            ASSERT_LT(std::fabs(got - r.f) / r.f, 1e-12) << "m=" << r.m << " n=" << n << " x=" << r.x;
        }
    }
}

// The last half step of each order's table, where the nearest point would lie
// past the table's end and is clamped to its last one: the Taylor sum from one
// point further back is off by about 1e-13 there, which the wider tests above
// do not see. Each path (one argument, eight and four at a time, the rest one
// by one) against mpmath, as the top order the table gives.
TEST(Boys, LastTablePointsMatchMpmathClosely)
{
    const std::vector<Ref> refs = load_reference("boys_table_end.txt");
    ASSERT_GT(refs.size(), 300u);
    const boys_table *t = fmch_table_of(kTop);
    ASSERT_NE(t, nullptr);
    for (int n = 0; n <= kTop; ++n) {
        SCOPED_TRACE("order " + std::to_string(n));
        const double end = fmch_xfl(*t, n);
        std::vector<double> xs;
        std::vector<double> fs;
        for (const Ref &r : refs)
            if (r.m == n && r.x <= end && r.x >= end - 0.0251) xs.push_back(r.x), fs.push_back(r.f);
        ASSERT_EQ(xs.size(), 2u) << "no reference values at the table end " << end;
        for (size_t k = 0; k < xs.size(); ++k) {
            std::vector<double> v(n + 1);
            fmch_vector(*t, v.data(), n, xs[k]);
            EXPECT_LT(std::fabs(v[n] - fs[k]) / fs[k], 5e-15) << "x=" << xs[k];
        }
        // 13 arguments: a step of eight, one of four, one alone.
        std::vector<double> args, want;
        for (size_t k = 0; args.size() < 13; k = (k + 1) % xs.size())
            args.push_back(xs[k]), want.push_back(fs[k]);
        std::vector<double> rows(static_cast<size_t>(n + 1) * args.size());
        fmch_vector_rows(*t, rows.data(), static_cast<int>(args.size()), n, args.data(),
                         static_cast<int>(args.size()));
        for (size_t k = 0; k < args.size(); ++k)
            EXPECT_LT(std::fabs(rows[static_cast<size_t>(n) * args.size() + k] - want[k]) / want[k], 5e-15)
                << "argument " << k << " x=" << args[k];
    }
}

TEST(Boys, ZeroArgumentAndGridPointsUseTableValues)
{
    const boys_table *t = fmch_table_of(4);
    ASSERT_NE(t, nullptr);
    double v[5];
    fmch_vector(*t, v, 4, 0.0);
    for (int m = 0; m <= 4; ++m) EXPECT_DOUBLE_EQ(v[m], 1.0 / (2 * m + 1));
    // n = 0 writes only values[0].
    double w[3] = {7.0, 7.0, 7.0};
    fmch_vector(*t, w, 0, 1.3);
    EXPECT_EQ(w[1], 7.0);
    EXPECT_EQ(w[2], 7.0);
}

// How far the asymptotic form lies above F_m: the bounds against the
// reference values (read again in long double: the excess is as small as
// 1e-14 of F_m here), never below the true excess and within 15 % of it.
TEST(Boys, AsymptoticExcessBoundsTheTrueExcessTightly)
{
    std::ifstream in(std::string(VEL_TESTDATA_DIR) + "/potential/boys_reference.txt");
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream is(line);
        int m = 0;
        std::string xs, fs;
        is >> m >> xs >> fs;
        const double x = std::stod(xs);
        if (m > 6 || x < 5.0 || x > 30.0) continue;
        const long double f = std::strtold(fs.c_str(), nullptr), lx = x;
        long double a = std::sqrt(3.14159265358979323846264338327950288L / lx) / 2.0L;
        for (int k = 1; k <= m; ++k) a *= (2 * k - 1) / (2.0L * lx);
        const double excess = static_cast<double>(a - f);
        double t[7];
        fmch_asymptotic_excess(t, m, x);
        EXPECT_GE(t[m], excess * (1.0 - 1e-6)) << "m=" << m << " x=" << x;
        EXPECT_LE(t[m], 1.15 * excess) << "m=" << m << " x=" << x;
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

TEST(Boys, TablesOfEachOrderBuiltOnce)
{
    const boys_table *t4 = fmch_table_of(4);
    ASSERT_NE(t4, nullptr);
    EXPECT_EQ(fmch_order(*t4), 4);
    EXPECT_EQ(fmch_table_of(4), t4);  // built once, then the same table
    // Rows stop where the asymptotic form is exact: xfl grows with the order.
    for (int m = 1; m <= 4; ++m) EXPECT_GE(fmch_xfl(*t4, m), fmch_xfl(*t4, m - 1));
    EXPECT_GT(fmch_xfl(*t4, 0), 25.0);
    EXPECT_LT(fmch_xfl(*t4, 0), 40.0);
    EXPECT_EQ(fmch_xfl(*t4, 5), -1.0);
    EXPECT_GE(fmch_dfact_top(*t4), 2 * (4 + 6) - 1);
    EXPECT_EQ(fmch_dfact(*t4, 7), 105.0);
    EXPECT_EQ(fmch_dfact(*t4, 8), 384.0);
    // The table of order 12 is another, whose low orders agree with order 4's.
    const boys_table *t12 = fmch_table_of(12);
    ASSERT_NE(t12, nullptr);
    EXPECT_NE(t12, t4);
    EXPECT_EQ(fmch_order(*t12), 12);
    double small[13], big[13];
    for (double x : {0.0, 0.02, 0.6, 3.217, 17.0, 44.0, 61.0, 80.0}) {
        fmch_vector(*t4, small, 4, x);
        fmch_vector(*t12, big, 12, x);
        // Near the tables' ends the two recursions from different tops part
        // by a few units of the last place.
        const double tol = x < 20 ? 1e-15 : 4e-15;
        for (int m = 0; m <= 4; ++m) EXPECT_NEAR(big[m], small[m], tol * small[m]) << x;
        // and F_m(0) = 1 / (2m + 1) in both
        if (x == 0.0) {
            for (int m = 0; m <= 12; ++m) EXPECT_NEAR(big[m], 1.0 / (2 * m + 1), 1e-15) << m;
        }
    }
    // Orders past the largest are refused without a table, with a failure line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(fmch_table_of(kFmchMaxOrder + 1), nullptr);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(vp_failed());
    EXPECT_NE(text.find("beyond the largest table order"), std::string::npos) << text;
    vp_clear_failure();
}

TEST(Boys, ConcurrentReadersAgree)
{
    // An order no other test asks for: the threads race to its first use.
    const int n = 17;
    const int nt = 8;
    std::vector<std::vector<double>> out(nt);
    std::vector<const boys_table *> got(nt, nullptr);
    std::vector<std::thread> th;
    for (int k = 0; k < nt; ++k)
        th.emplace_back([k, &out, &got] {
            const boys_table *t = fmch_table_of(n);
            got[k] = t;
            if (!t) return;
            double v[n + 1];
            for (int i = 0; i < 4000; ++i) {
                fmch_vector(*t, v, n, i * 0.0173);
                out[k].push_back(v[i % (n + 1)]);
            }
        });
    for (auto &t : th) t.join();
    ASSERT_NE(got[0], nullptr);
    for (int k = 1; k < nt; ++k) EXPECT_EQ(got[k], got[0]);
    for (int k = 1; k < nt; ++k) EXPECT_EQ(out[k], out[0]);
}

}  // namespace
