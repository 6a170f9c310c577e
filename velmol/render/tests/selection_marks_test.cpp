// What the selection's shells hide of the sleeves drawn after them, without
// a GL: the ball a sphere mesh holds, the ball about a shell impostor that
// lies inside its disc and behind its depth, and the part of a sleeve that
// can show beside the shells at its ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "velmol/render/builder_draw.h"
#include "velmol/render/impostor_program.h"
#include "velmol/render/shape_meshes.h"

using namespace velmol;

namespace {

// The distance from the centre of a unit sphere mesh of n slices and n
// stacks to the plane of its band between the polar angles a and b: by
// symmetry the plane's normal lies in the meridian halfway between two
// slices, where the band's two edges have their middles at (c sin a, cos a)
// and (c sin b, cos b), c = cos(pi / n).
double band_plane_distance(int n, double a, double b)
{
    const double c = std::cos(M_PI / n);
    const double x1 = c * std::sin(a), z1 = std::cos(a), x2 = c * std::sin(b), z2 = std::cos(b);
    return std::fabs(x1 * z2 - x2 * z1) / std::hypot(x1 - x2, z1 - z2);
}

}  // namespace

TEST(SphereMeshes, HoldTheBallThatReachesTheirNearestFace)
{
    for (int n = 3; n <= 64; n++) {
        double want = 1.0;
        for (int i = 0; i < n; i++)
            want = std::min(want, band_plane_distance(n, M_PI * i / n, M_PI * (i + 1) / n));
        // the mesh's vertices are floats
        EXPECT_NEAR(sphere_mesh(n).inner, want, 1e-6) << n << " slices";
    }
    // the tessellations below 3 are 3
    EXPECT_EQ(sphere_mesh(1).inner, sphere_mesh(3).inner);
}

// Every point of the ball the hold gives about a shell impostor's centre is,
// seen through a perspective, inside the disc the shell's program draws
// (q = (window point - centre's window point) / (r scale / w), |q| <= 1) and
// behind the depth its fragments carry (that of centre - r e / |e|), for
// shells whose centre lies in the viewport and whose radius is at most the
// impostors' bound on the screen: random cameras, shells and points,
// worked out here with the GL's projection formulas.
TEST(ShellImpostorHold, BallInsideTheDiscAndBehindTheDepth)
{
    std::mt19937 rng(20261218);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int checked = 0;
    for (int cam = 0; cam < 200; cam++) {
        const double fovy = 20.0 + 70.0 * u(rng), aspect = 0.5 + 1.5 * u(rng);
        const double vw = 200.0 + 1000.0 * u(rng), vh = 200.0 + 1000.0 * u(rng);
        const double nearp = 0.5 + u(rng), farp = 200.0 + 300.0 * u(rng);
        const double f = 1.0 / std::tan(fovy * M_PI / 360.0);
        // gluPerspective's matrix (column-major, as GL)
        double pr[16] = {0};
        pr[0] = f / aspect, pr[5] = f, pr[10] = (farp + nearp) / (nearp - farp), pr[11] = -1.0,
        pr[14] = 2.0 * farp * nearp / (nearp - farp);
        const double scale[2] = {0.5 * vw * pr[0], 0.5 * vh * pr[5]};
        const double sprite = std::max(scale[0], scale[1]);
        const double tan_off = std::hypot(1.0 / pr[0], 1.0 / pr[5]);
        const double hold = shell_impostor_hold(tan_off, SHELL_RADIUS_PIXELS / sprite);
        ASSERT_GT(hold, 0.0) << "fovy " << fovy;
        auto window = [&](const double e[3], double out[3]) {
            const double cx = pr[0] * e[0], cy = pr[5] * e[1], cz = pr[10] * e[2] + pr[14], cw = -e[2];
            out[0] = (0.5 * cx / cw + 0.5) * vw;
            out[1] = (0.5 * cy / cw + 0.5) * vh;
            out[2] = 0.5 * (cz / cw + 1.0);
        };
        for (int s = 0; s < 20; s++) {
            // a centre in the viewport, its radius within the bound on the screen
            const double z = -(nearp + 5.0 + (farp - nearp - 10.0) * u(rng));
            const double e[3] = {(2.0 * u(rng) - 1.0) * -z / pr[0], (2.0 * u(rng) - 1.0) * -z / pr[5], z};
            const double w = -z, r = std::min(0.5 * w, SHELL_RADIUS_PIXELS * w / sprite * u(rng));
            if (!(r > 1e-3)) continue;
            const double d = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            const double front[3] = {e[0] - r * e[0] / d, e[1] - r * e[1] / d, e[2] - r * e[2] / d};
            double at[3], depth[3];
            window(e, at);
            window(front, depth);
            for (int p = 0; p < 50; p++) {
                // on the ball's surface mostly: where it is tightest
                double v[3] = {2.0 * u(rng) - 1.0, 2.0 * u(rng) - 1.0, 2.0 * u(rng) - 1.0};
                const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                if (!(len > 1e-3)) continue;
                const double rho = hold * r * (p % 5 ? 1.0 : u(rng)) / len;
                const double q[3] = {e[0] + rho * v[0], e[1] + rho * v[1], e[2] + rho * v[2]};
                double wq[3];
                window(q, wq);
                const double dx = (wq[0] - at[0]) / (r * scale[0] / w),
                             dy = (wq[1] - at[1]) / (r * scale[1] / w);
                ASSERT_LE(dx * dx + dy * dy, 1.0) << "camera " << cam << " shell " << s;
                ASSERT_GT(wq[2], depth[2]) << "camera " << cam << " shell " << s;
                checked++;
            }
        }
    }
    EXPECT_GT(checked, 100000);
    // none past a right angle, and no outline as large as the distance
    EXPECT_EQ(shell_impostor_hold(1e9, 0.5), 0.0);
    EXPECT_EQ(shell_impostor_hold(0.0, 1.0), 0.0);
    EXPECT_NEAR(shell_impostor_hold(0.0, 0.0), 1.0, 1e-15);
}

// The part of a sleeve that can show: each end trimmed to where the sleeve
// leaves the ball its shell hides, nothing where the two balls meet over it.
TEST(SleeveSpan, TrimmedToWhereItLeavesTheShellsBalls)
{
    const double s = 0.3;
    struct row {
        double len, hold_a, hold_b;
        bool shows;
        double from, to;
    } rows[] = {
        {2.9, 0.0, 0.0, true, 0.0, 2.9},                     // no shells
        {2.9, 0.3, 0.2, true, 0.0, 2.9},                     // balls no wider than the sleeve
        {2.9, 0.5, 0.0, true, 0.4, 2.9},                     // sqrt(0.5^2 - 0.3^2)
        {2.9, 0.0, 0.5, true, 0.0, 2.5},                     // at the second atom
        {2.9, 0.5, std::sqrt(0.34), true, 0.4, 2.4},         // both
        {1.0, 0.5, std::sqrt(0.45), false, 0.4, 1.0 - 0.6},  // they meet: 0.4 + 0.6 = 1
        {0.5, 1.0, 1.0, false, std::sqrt(0.91), 0.5 - std::sqrt(0.91)},
    };
    for (const row &r : rows) {
        double from = -1, to = -1;
        EXPECT_EQ(build_sleeve_span(r.len, s, r.hold_a, r.hold_b, &from, &to), r.shows)
            << r.len << " " << r.hold_a << " " << r.hold_b;
        EXPECT_NEAR(from, r.from, 1e-12);
        EXPECT_NEAR(to, r.to, 1e-12);
    }
    // What is left out lies within the balls: points of the sleeve's
    // cylinder before `from` (after `to`) within hold_a of the first atom
    // (hold_b of the second); just past them on its surface, outside.
    std::mt19937 rng(55);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 0; k < 2000; k++) {
        const double len = 0.5 + 3.0 * u(rng), rs = 0.05 + 0.5 * u(rng);
        const double ha = 1.2 * u(rng), hb = 1.2 * u(rng);
        double from, to;
        if (!build_sleeve_span(len, rs, ha, hb, &from, &to)) {
            EXPECT_GE(
                std::sqrt(std::max(ha * ha - rs * rs, 0.0)) + std::sqrt(std::max(hb * hb - rs * rs, 0.0)),
                len - 1e-12);
            continue;
        }
        const double t = from * u(rng), rho = rs * std::sqrt(u(rng));
        if (from > 0) {
            EXPECT_LE(std::hypot(t, rho), ha + 1e-12);
            EXPECT_GT(std::hypot(from * 1.001, rs), ha);
        }
        if (to < len) {
            const double t2 = len - (len - to) * u(rng);
            EXPECT_LE(std::hypot(len - t2, rho), hb + 1e-12);
            EXPECT_GT(std::hypot((len - to) * 1.001, rs), hb);
        }
    }
}
