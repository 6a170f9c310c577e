// Vector geometry against closed forms and against RDKit's angles and
// dihedrals (testdata/util/geometry_rdkit.txt, tools/util/make_fixtures.py).
#include "util/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);
const double kDeg = 180.0 / kPi;

struct V3 {
    double x[3];
};

// A fixed proper rotation (unit quaternion) and shift, to show that bends,
// torsions and out-of-plane angles do not depend on the frame.
V3 move(const V3 &p, bool mirror = false)
{
    const double q0 = 0.6, q1 = 0.48, q2 = -0.36, q3 = 0.528;  // |q| = 1
    const double n = std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
    const double a = q0 / n, b = q1 / n, c = q2 / n, d = q3 / n;
    const double R[3][3] = {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
                            {2 * (b * c + a * d), a * a - b * b + c * c - d * d, 2 * (c * d - a * b)},
                            {2 * (b * d - a * c), 2 * (c * d + a * b), a * a - b * b - c * c + d * d}};
    double in[3] = {p.x[0], p.x[1], mirror ? -p.x[2] : p.x[2]};
    V3 r;
    for (int i = 0; i < 3; i++)
        r.x[i] = R[i][0] * in[0] + R[i][1] * in[1] + R[i][2] * in[2] + (i + 1) * 0.731;
    return r;
}

double mod360_diff(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return std::fabs(d);
}

TEST(UtilGeometry, BendClosedForms)
{
    // p1 on x, vertex at the origin, p3 at angle theta in the xy plane.
    const double thetas[] = {0.5,         1.0,   30.0,  60.0,  90.0,    104.5,
                             109.4712206, 120.0, 150.0, 179.0, 179.999, 180.0};
    for (double th : thetas) {
        V3 p1{{1.3, 0, 0}}, p2{{0, 0, 0}}, p3{{2.1 * std::cos(th / kDeg), 2.1 * std::sin(th / kDeg), 0}};
        EXPECT_NEAR(vel_bend(p1.x, p2.x, p3.x), th, 1e-9) << th;
        V3 m1 = move(p1), m2 = move(p2), m3 = move(p3);
        EXPECT_NEAR(vel_bend(m1.x, m2.x, m3.x), th, 1e-7) << th;
        EXPECT_NEAR(vel_bend(m3.x, m2.x, m1.x), th, 1e-7) << th;
    }
    // Collinear with p2 between: 180; p1 equal to p3: 0.
    double a[3] = {-1, -1, -1}, b[3] = {0, 0, 0}, c[3] = {2, 2, 2};
    EXPECT_NEAR(vel_bend(a, b, c), 180.0, 1e-9);
    EXPECT_EQ(vel_bend(a, b, a), 0.0);
    EXPECT_EQ(vel_bend(b, b, c), 0.0);
}

TEST(UtilGeometry, TorsionClosedFormsSignAndMirror)
{
    // p1 = (1,0,0), p2 = 0, p3 = (0,0,1), p4 = (cos phi, sin phi, 1): the
    // dihedral is phi (positive clockwise seen along p2 -> p3).
    const double phis[] = {0.0, 1.0, 45.0, 60.0, 90.0, 120.0, 179.5, -0.5, -60.0, -90.0, -150.0, -179.5};
    for (double phi : phis) {
        V3 p1{{1, 0, 0}}, p2{{0, 0, 0}}, p3{{0, 0, 1.5}},
            p4{{0.9 * std::cos(phi / kDeg), 0.9 * std::sin(phi / kDeg), 1.5}};
        EXPECT_NEAR(vel_torsion(p1.x, p2.x, p3.x, p4.x), phi, 1e-9) << phi;
        double g = get_torsion(p1.x, p2.x, p3.x, p4.x);
        EXPECT_GE(g, 0.0);
        EXPECT_LT(g, 6.283185307178);
        // get_torsion is the unsigned torsion folded into [0, 2 pi) by its
        // orientation rule: folding it back gives |phi|.
        double folded = g > 3.141592653589 ? 6.283185307178 - g : g;
        EXPECT_NEAR(folded * kDeg, std::fabs(phi), 1e-7) << phi;
        V3 m1 = move(p1), m2 = move(p2), m3 = move(p3), m4 = move(p4);
        EXPECT_NEAR(vel_torsion(m1.x, m2.x, m3.x, m4.x), phi, 1e-7) << phi;
        EXPECT_NEAR(vel_torsion(m4.x, m3.x, m2.x, m1.x), phi, 1e-7) << phi;  // reversal keeps it
        V3 r1 = move(p1, true), r2 = move(p2, true), r3 = move(p3, true), r4 = move(p4, true);
        EXPECT_NEAR(vel_torsion(r1.x, r2.x, r3.x, r4.x), -phi, 1e-7) << phi;  // mirror flips it
    }
    // Planar cis is 0, planar trans is 180 (either sign, by rounding).
    double a[3] = {1, 0, 0}, b[3] = {0, 0, 0}, c[3] = {0, 0, 1}, cis[3] = {1, 0, 1}, trans[3] = {-1, 0, 1};
    EXPECT_NEAR(vel_torsion(a, b, c, cis), 0.0, 1e-12);
    EXPECT_NEAR(mod360_diff(vel_torsion(a, b, c, trans), 180.0), 0.0, 1e-9);
    // Collinear first three points: the torsion is undefined and reported as 0.
    double l1[3] = {0, 0, -1}, l4[3] = {1, 1, 2};
    EXPECT_EQ(vel_torsion(l1, b, c, l4), 0.0);
}

TEST(UtilGeometry, AnglesAndTorsionsAgreeWithRdkit)
{
    std::ifstream in(VEL_TESTDATA_DIR "/util/geometry_rdkit.txt");
    ASSERT_TRUE(in) << "missing fixture";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        double p[4][3], ang, dih;
        for (auto &q : p)
            for (double &v : q) s >> v;
        s >> ang >> dih;
        ASSERT_TRUE(s) << line;
        EXPECT_NEAR(vel_bend(p[0], p[1], p[2]), ang, 1e-8) << line;
        EXPECT_NEAR(mod360_diff(vel_torsion(p[0], p[1], p[2], p[3]), dih), 0.0, 1e-8) << line;
        // get_angle_4p between p2->p1 and p2->p3 is the same bend, in radians.
        EXPECT_NEAR(get_angle_4p(p[1], p[0], p[1], p[2]) * kDeg, ang, 1e-8) << line;
        rows++;
    }
    EXPECT_GT(rows, 0);
}

TEST(UtilGeometry, OrientedAnglesFollowComponentSumRule)
{
    struct Case {
        double u[3], v[3];
        double vect_ang;  // radians
        double angle_3p;  // radians, vertex at the origin, from u to v
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, kPi / 2, 3 * kPi / 2},  // u x v = (0,0,1): sum > 0
        {{0, 1, 0}, {1, 0, 0}, -kPi / 2, kPi / 2},     // sum < 0
        {{1, 0, 0}, {1, 1, 0}, kPi / 4, 2 * kPi - kPi / 4},
        {{1, 0, 0}, {1, -1, 0}, -kPi / 4, kPi / 4},
        {{2, 0, 0}, {-3, 0, 0}, kPi, 2 * kPi - kPi},  // antiparallel: sum 0, not negative
        {{0, 0, 1}, {0, 0, 5}, 0.0, 0.0},             // parallel: cosine exactly 1
    };
    const double o[3] = {0, 0, 0};
    for (const Case &c : cases) {
        EXPECT_NEAR(vect_ang(c.u, c.v), c.vect_ang, 1e-12);
        EXPECT_NEAR(get_angle_3p(o, c.u, c.v), c.angle_3p, 1e-11);
        double n[3];
        EXPECT_NEAR(get_angle_3p_and_normal(o, c.u, c.v, n), c.angle_3p, 1e-11);
    }
    double a[3] = {1, 2, 3};
    EXPECT_EQ(get_angle_3p(a, a, o), 0.0);  // coincident points
    EXPECT_EQ(get_angle_4p(a, a, o, a), 0.0);
    EXPECT_NEAR(determinant(cases[0].u, cases[0].v), 1.0, 0.0);
}

TEST(UtilGeometry, OutOfPlaneClosedForms)
{
    // Plane of p2, p3, p4 is z = 0 with normal +z; p1 lies in the xz plane at
    // elevation beta below p4, so the direction p1 -> p4 makes the angle
    // 90 - beta with the normal.
    const double betas[] = {0.0, 10.0, 35.0, 60.0, 89.0, -10.0, -45.0, -80.0};
    for (double be : betas) {
        V3 p2{{1, 0, 0}}, p3{{0, 1, 0}}, p4{{0, 0, 0}};
        V3 p1{{-1.7 * std::cos(be / kDeg), 0, -1.7 * std::sin(be / kDeg)}};
        double expect = be >= 0 ? 90.0 - be : -(90.0 - be);
        EXPECT_NEAR(get_outp(p1.x, p2.x, p3.x, p4.x) * kDeg, expect, 1e-9) << be;
        V3 m1 = move(p1), m2 = move(p2), m3 = move(p3), m4 = move(p4);
        EXPECT_NEAR(get_outp(m1.x, m2.x, m3.x, m4.x) * kDeg, expect, 1e-7) << be;
    }
}

TEST(UtilGeometry, TriangleHitsAgreeWithBarycentricSolve)
{
    // Independent test: solve orig + t dir = v0 + u e1 + v e2 by Cramer's rule.
    const double v0[3] = {0.2, -0.1, 0.3}, v1[3] = {2.0, 0.4, -0.2}, v2[3] = {0.5, 1.9, 0.6};
    int hits = 0, misses = 0;
    for (int k = 0; k < 200; k++) {
        double orig[3] = {-1.0 + 0.013 * k, 2.0 - 0.021 * k, 4.0 - 0.04 * k};
        double target[3] = {0.9 + 0.8 * std::sin(k * 0.7), 0.7 + 0.9 * std::cos(k * 1.3), 0.2};
        double dir[3] = {target[0] - orig[0], target[1] - orig[1], target[2] - orig[2]};
        double e1[3], e2[3], b[3], m[3][3];
        for (int i = 0; i < 3; i++) {
            e1[i] = v1[i] - v0[i];
            e2[i] = v2[i] - v0[i];
            b[i] = orig[i] - v0[i];
            m[i][0] = -dir[i];
            m[i][1] = e1[i];
            m[i][2] = e2[i];
        }
        auto det3 = [](double a[3][3]) {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                   a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };
        double D = det3(m), sol[3];
        for (int c = 0; c < 3; c++) {
            double mc[3][3];
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) mc[i][j] = j == c ? b[i] : m[i][j];
            sol[c] = det3(mc) / D;
        }
        bool inside = sol[1] >= 0 && sol[2] >= 0 && sol[1] + sol[2] <= 1;
        double t = -7, u = -7, v = -7;
        int r = intersect_triangle(orig, dir, v0, v1, v2, &t, &u, &v);
        EXPECT_EQ(r, inside ? 1 : 0) << k;
        if (r) {
            EXPECT_NEAR(t, sol[0], 1e-10);
            EXPECT_NEAR(u, sol[1], 1e-10);
            EXPECT_NEAR(v, sol[2], 1e-10);
            hits++;
        } else {
            misses++;
        }
    }
    EXPECT_GT(hits, 20);
    EXPECT_GT(misses, 20);
}

TEST(UtilGeometry, TriangleEdgeCases)
{
    const double v0[3] = {0, 0, 0}, v1[3] = {1, 0, 0}, v2[3] = {0, 1, 0};
    double t, u, v;
    struct Case {
        double orig[3], dir[3];
        int hit;
        double t, u, v;
    } cases[] = {
        {{0.25, 0.25, 5}, {0, 0, -1}, 1, 5, 0.25, 0.25},
        {{0.25, 0.25, 5}, {0, 0, -2}, 1, 2.5, 0.25, 0.25},  // t in units of |dir|
        {{0.25, 0.25, -3}, {0, 0, -1}, 1, -3, 0.25, 0.25},  // behind the origin: still a hit
        {{1, 0, 5}, {0, 0, -1}, 1, 5, 1, 0},                // through vertex v1
        {{0, 1, 5}, {0, 0, -1}, 1, 5, 0, 1},                // through vertex v2
        {{0, 0, 5}, {0, 0, -1}, 1, 5, 0, 0},                // through vertex v0
        {{0.6, 0.6, 5}, {0, 0, -1}, 0, 0, 0, 0},            // beyond the edge v1-v2
        {{-0.1, 0.5, 5}, {0, 0, -1}, 0, 0, 0, 0},
        {{0.2, 0.2, 1}, {1, 1, 0}, 0, 0, 0, 0},  // parallel to the plane
    };
    for (const Case &c : cases) {
        int r = intersect_triangle(c.orig, c.dir, v0, v1, v2, &t, &u, &v);
        EXPECT_EQ(r, c.hit);
        if (c.hit) {
            EXPECT_DOUBLE_EQ(t, c.t);
            EXPECT_DOUBLE_EQ(u, c.u);
            EXPECT_DOUBLE_EQ(v, c.v);
        }
    }
}

TEST(UtilGeometry, VectorBasics)
{
    double z[3] = {0, 0, 0};
    normalize_v(z);
    EXPECT_EQ(z[0], 0.0);
    EXPECT_EQ(z[1], 0.0);
    EXPECT_EQ(z[2], 0.0);

    double u[3] = {3, 4, 12}, out[3];
    normalize_v(u);
    EXPECT_NEAR(u[0], 3.0 / 13, 1e-15);
    EXPECT_NEAR(u[2], 12.0 / 13, 1e-15);

    double a[3] = {1, 1, 1}, b[3] = {4, 5, 13};
    EXPECT_DOUBLE_EQ(get_distance(a, b), 13.0);
    EXPECT_DOUBLE_EQ(normalize_2p(a, b, out), 13.0);
    EXPECT_NEAR(out[1], 4.0 / 13, 1e-15);

    double p[3] = {2, 3, 5};
    EXPECT_DOUBLE_EQ(get_perpendicular(p, out), std::sqrt(13.0));
    EXPECT_EQ(out[0], 3.0);
    EXPECT_EQ(out[1], -2.0);
    EXPECT_EQ(out[2], 0.0);
    double zax[3] = {0, 0, 7};
    EXPECT_EQ(get_perpendicular(zax, out), 0.0);
    EXPECT_EQ(out[0], 7.0);
    EXPECT_EQ(out[2], 0.0);

    // projection: u scaled by the cosine of the angle (60 degrees here).
    double pu[3] = {2, 0, 0}, pv[3] = {1, std::sqrt(3.0), 0};
    EXPECT_DOUBLE_EQ(projection(pu, pv, out), 4.0);
    EXPECT_NEAR(out[0], 1.0, 1e-15);

    double n[3] = {0, 0, 1}, q[3] = {5, 5, 1}, pt[3] = {0, 0, -2};
    EXPECT_DOUBLE_EQ(plane_point_distance(n, pt, q), -3.0);
    double e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0};
    EXPECT_EQ(are_perpendicular(e1, e2), 1);
    EXPECT_EQ(are_perpendicular(e1, a), 0);
    cross(e1, e2, out);
    EXPECT_EQ(out[2], 1.0);
}

TEST(UtilGeometry, OverlapNeedsStrictlyCloser)
{
    double p0[3] = {0, 0, 0}, p1[3] = {0.5, 0, 0}, p2[3] = {3, 0, 0}, p3[3] = {3, 0.49, 0};
    const double *two[] = {p0, p1};
    EXPECT_EQ(coord_overlap(two, 2, 0.5), 0);
    EXPECT_EQ(coord_overlap(two, 2, 0.5000001), 1);
    const double *four[] = {p0, p2, p1, p3};
    EXPECT_EQ(coord_overlap(four, 4, 0.495), 1);  // p2 and p3, found late
    EXPECT_EQ(coord_overlap(four, 4, 0.49), 0);
    EXPECT_EQ(coord_overlap(four, 0, 10.0), 0);
}

TEST(UtilGeometry, PlaneNormals)
{
    double p1[3] = {0, 0, 0}, p2[3] = {2, 0, 0}, p3[3] = {0, 3, 0}, out[3];
    get_normal_to_plane_3p(p1, p2, p3, out);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
    get_plane_normal(p2, p1, p3, out);  // unit(unit(a - vertex) x unit(b - vertex))
    EXPECT_DOUBLE_EQ(out[2], 1.0);
    double c1[3] = {0, 0, 0}, c2[3] = {1, 1, 1};
    get_normal_to_plane_3p(c1, c2, c2, out);  // degenerate: left zero
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);

    // 4 points: lines along x and y give +z; parallel lines fall back to the
    // unit perpendicular of p2 - p1.
    double a[3] = {0, 0, 0}, b[3] = {3, 0, 0}, c[3] = {5, 5, 5}, d[3] = {5, 7, 5}, e[3] = {9, 5, 5};
    get_normal_to_plane_4p(a, b, c, d, out);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
    get_normal_to_plane_4p(a, b, c, e, out);
    EXPECT_DOUBLE_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[1], -1.0);
    double zz[3] = {0, 0, 2};
    get_normal_to_plane_4p(a, zz, c, c, out);  // (dz, 0, -dx) of (0,0,2)
    EXPECT_DOUBLE_EQ(out[0], 1.0);
}

TEST(UtilGeometry, PlaneRectangleCorners)
{
    double centre[3] = {1, 2, 3}, vertex[3] = {0, 0, 3}, b[3] = {4, 0, 3};
    double o1[3], o2[3], o3[3], o4[3];
    get_plane_rect_corners(centre, vertex, b, o1, o2, o3, o4);
    const double *o[] = {o1, o2, o3, o4};
    for (const double *p : o) {
        EXPECT_NEAR(get_distance(p, centre), 8.0, 1e-12);
        EXPECT_NEAR(p[2], 3.0, 1e-12);  // in the plane z = 3 of the three points
    }
    // out1/out4 along w = unit(b - vertex) = +x, out2/out3 along s perpendicular.
    EXPECT_NEAR(o1[0], 9.0, 1e-12);
    EXPECT_NEAR(o4[0], -7.0, 1e-12);
    EXPECT_NEAR(o2[0], 1.0, 1e-12);
    EXPECT_NEAR(get_distance(o2, o3), 16.0, 1e-12);
    EXPECT_NEAR(get_distance(o1, o2), 8.0 * std::sqrt(2.0), 1e-12);
}

}  // namespace
