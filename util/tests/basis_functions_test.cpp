// The suite's basis functions: type tables, the results stream's codes, the
// order of the cartesian components, and the spherical combinations, which
// must be orthonormal over normalised primitives.
#include <gtest/gtest.h>

#include <cmath>

#include "util/basis_functions.h"

namespace {

double dfact(int n)
{
    double f = 1;
    for (int i = n; i > 1; i -= 2) f *= i;
    return f;
}

// <x^a y^b z^c, x^d y^e z^f> of two normalised primitives of one exponent
// on one centre, per unit D^2.
double monomial_overlap(int l, int ca, int cb)
{
    int a[3], b[3];
    cart_powers(l, ca, &a[0], &a[1], &a[2]);
    cart_powers(l, cb, &b[0], &b[1], &b[2]);
    double v = 1;
    for (int k = 0; k < 3; ++k) {
        if ((a[k] + b[k]) % 2) return 0;
        v *= dfact(a[k] + b[k] - 1);
    }
    return v / std::pow(4.0, l);
}

}  // namespace

TEST(BasisFunctions, TypeTable)
{
    struct row {
        const char *word;
        int type, l, ncart, size, spherical;
        double D;
    } rows[] = {{"s", 1, 0, 1, 1, 0, 1},
                {"p", 2, 1, 3, 3, 0, 2},
                {"l", 3, 1, 4, 4, 0, 1},
                {"d", 4, 2, 6, 5, 1, 4},
                {"d6", 5, 2, 6, 6, 0, 4},
                {"f", 6, 3, 10, 7, 1, std::sqrt(8.0 / 5)},
                {"f10", 7, 3, 10, 10, 0, std::sqrt(8.0 / 3)},
                {"g15", 8, 4, 15, 15, 0, 16 / std::sqrt(15.0)},
                {"h21", 9, 5, 21, 21, 0, 32 / std::sqrt(105.0)},
                {"i28", 10, 6, 28, 28, 0, 64 / std::sqrt(945.0)},
                {"g", 11, 4, 15, 9, 1, 1},
                {"h", 12, 5, 21, 11, 1, 1},
                {"i", 13, 6, 28, 13, 1, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.word);
        EXPECT_EQ(shell_type_code(r.word), r.type);
        EXPECT_EQ(shell_l(r.type), r.l);
        EXPECT_EQ(shell_ncart(r.type), r.ncart);
        EXPECT_EQ(shell_size(r.type), r.size);
        EXPECT_EQ(shell_is_spherical(r.type), r.spherical);
        EXPECT_NEAR(shell_norm_constant(r.type), r.D, 1e-15);
    }
    for (const char *w : {"D", "d6x", "", "S", "sp"}) EXPECT_EQ(shell_type_code(w), 0) << w;
    for (int t : {0, 14, -1}) {
        EXPECT_EQ(shell_size(t), 0);
        EXPECT_EQ(shell_l(t), 0);
        EXPECT_EQ(shell_ncart(t), 0);
    }
}

// The stream's 1 s, 2 p, 3 d, 4 d6, 5 f, 6 f10, 7 g, 8 g15.
TEST(BasisFunctions, StreamTypesMapBothWays)
{
    const int want[9] = {0, 1, 2, 4, 5, 6, 7, 11, 8};
    const int nfunc[9] = {0, 1, 3, 5, 6, 7, 10, 9, 15};
    for (int st = 1; st <= 8; ++st) {
        EXPECT_EQ(shell_type_of_stream(st), want[st]) << st;
        EXPECT_EQ(shell_size(shell_type_of_stream(st)), nfunc[st]) << st;
        EXPECT_EQ(stream_type_of_shell(want[st]), st);
    }
    for (int st : {0, 9, -3}) EXPECT_EQ(shell_type_of_stream(st), 0);
    for (int t : {3, 9, 10, 12, 13, 0}) EXPECT_EQ(stream_type_of_shell(t), 0) << t;
}

TEST(BasisFunctions, CartesianOrder)
{
    // d is the exception: xx, yy, zz, xy, xz, yz
    const int d[6][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    for (int c = 0; c < 6; ++c) {
        int p[3];
        ASSERT_EQ(cart_powers(2, c, &p[0], &p[1], &p[2]), 1);
        EXPECT_EQ(p[0], d[c][0]);
        EXPECT_EQ(p[1], d[c][1]);
        EXPECT_EQ(p[2], d[c][2]);
    }
    // every other l: x power descending, then y power descending; cart_index inverts
    for (int l = 0; l <= SHELL_MAX_L; ++l) {
        int n = (l + 1) * (l + 2) / 2, prev[3] = {99, 99, 99};
        for (int c = 0; c < n; ++c) {
            int p[3];
            ASSERT_EQ(cart_powers(l, c, &p[0], &p[1], &p[2]), 1);
            EXPECT_EQ(p[0] + p[1] + p[2], l);
            EXPECT_EQ(cart_index(p[0], p[1], p[2]), c);
            if (l != 2 && c > 0) { EXPECT_TRUE(p[0] < prev[0] || (p[0] == prev[0] && p[1] < prev[1])); }
            prev[0] = p[0], prev[1] = p[1], prev[2] = p[2];
        }
        int p[3];
        EXPECT_EQ(cart_powers(l, n, &p[0], &p[1], &p[2]), 0);
    }
}

TEST(BasisFunctions, AngularFactorsAtAPoint)
{
    double v[SHELL_MAX_CART];
    // the first spherical d function is (2 zz - xx - yy) / (2 sqrt 3)
    ASSERT_EQ(shell_angular_at(v, 4, 0, 0, 1), 5);
    EXPECT_NEAR(v[0], 1 / std::sqrt(3.0), 1e-15);
    shell_angular_at(v, 4, 1, 0, 0);
    EXPECT_NEAR(v[0], -0.5 / std::sqrt(3.0), 1e-15);
    EXPECT_NEAR(v[1], 0.5, 1e-15);
    const double x = 0.3, y = -0.7, z = 1.1;
    ASSERT_EQ(shell_angular_at(v, 3, x, y, z), 4);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[3], z);
    ASSERT_EQ(shell_angular_at(v, 6, x, y, z), 7);
    EXPECT_NEAR(v[6], std::sqrt(40.0) * x * y * z, 1e-14);
    EXPECT_NEAR(v[0], y * (4 * x * x - y * y - z * z), 1e-14);
    ASSERT_EQ(shell_angular_at(v, 7, x, y, z), 10);
    EXPECT_NEAR(v[1], x * x * y, 1e-15);  // xxy
    EXPECT_NEAR(v[5], x * z * z, 1e-15);  // xzz
    EXPECT_EQ(shell_angular_at(v, 0, x, y, z), 0);
    EXPECT_EQ(shell_angular_at(v, 14, x, y, z), 0);
}

// D^2 <phi_s, phi_s> = 1 for every spherical function; the d and i sets are
// also orthogonal.
TEST(BasisFunctions, SphericalFunctionsAreOrthonormal)
{
    for (int type : {4, 6, 11, 12, 13}) {
        SCOPED_TRACE(type);
        int l = shell_l(type), nc = shell_ncart(type), nf = shell_size(type);
        double D = shell_norm_constant(type);
        ASSERT_NE(spherical_term_list(type), nullptr);
        EXPECT_EQ(spherical_term_list(type)->nfunc, nf);
        for (int s = 0; s < nf; ++s)
            for (int t = 0; t < nf; ++t) {
                const double *a = spherical_row(type, s), *b = spherical_row(type, t);
                double v = 0;
                for (int i = 0; i < nc; ++i)
                    for (int j = 0; j < nc; ++j) v += a[i] * b[j] * monomial_overlap(l, i, j);
                // the decimal constants have 14 or 15 significant digits; the f, g
                // and h sets are normalised, not orthogonal
                if (s == t) {
                    EXPECT_NEAR(D * D * v, 1.0, 1e-12) << s;
                } else if (type == 4 || type == 13) {
                    EXPECT_NEAR(D * D * v, 0.0, 1e-12) << s << " " << t;
                }
            }
        EXPECT_EQ(spherical_row(type, nf), nullptr);
    }
    for (int type : {1, 2, 3, 5, 7, 8, 9, 10}) EXPECT_EQ(spherical_term_list(type), nullptr);
}

// The overlap of two normalised s primitives is (2 sqrt(ab) / (a + b))^(3/2);
// a p pair has the power 5/2.
TEST(BasisFunctions, SelfOverlapOfAContraction)
{
    const double a[2] = {1.0, 3.0}, c[2] = {0.6, -0.4};
    double ov0 = std::pow(2 * std::sqrt(3.0) / 4, 1.5), ov1 = std::pow(2 * std::sqrt(3.0) / 4, 2.5);
    EXPECT_NEAR(contraction_self_overlap(0, 2, a, 1, c, 1), 0.36 + 0.16 - 2 * 0.24 * ov0, 1e-14);
    EXPECT_NEAR(contraction_self_overlap(1, 2, a, 1, c, 1), 0.36 + 0.16 - 2 * 0.24 * ov1, 1e-14);
    // strides: exponent and coefficient interleaved
    const double num[4] = {1.0, 0.6, 3.0, -0.4};
    EXPECT_NEAR(contraction_self_overlap(0, 2, num, 2, num + 1, 2), 0.36 + 0.16 - 2 * 0.24 * ov0, 1e-14);
    EXPECT_NEAR(primitive_prefactor(2.0), std::pow(4.0 / M_PI, 0.75), 1e-15);
}
