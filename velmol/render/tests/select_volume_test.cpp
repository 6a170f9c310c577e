// The view-volume test of picks: a ball it calls out of the volume has no
// point inside it, for random matrices and balls, and the plain cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "velmol/render/draw_molecule.h"

using namespace velmol;

namespace {

// clip = m x (p, 1), m column-major as GL keeps it
void clip_of(const double m[16], const double p[3], double out[4])
{
    for (int i = 0; i < 4; i++) out[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
}

bool inside(const double m[16], const double p[3])
{
    double c[4];
    clip_of(m, p, c);
    for (int i = 0; i < 3; i++)
        if (!(-c[3] <= c[i] && c[i] <= c[3])) return false;
    return true;
}

select_volume volume_of(const double m[16])
{
    select_volume v{};
    for (int k = 0; k < 16; k++) v.clip[k] = m[k];
    for (int r = 0; r < 4; r++)
        v.spread[r] = std::sqrt(m[r] * m[r] + m[4 + r] * m[4 + r] + m[8 + r] * m[8 + r]);
    return v;
}

TEST(SelectVolume, ABallCalledOutsideHasNoPointInside)
{
    std::mt19937 rng(34);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int out = 0;
    for (int t = 0; t < 2000; t++) {
        double m[16];
        for (double &x : m) x = u(rng);
        m[15] += 2.0;  // mostly in front of the eye
        const select_volume v = volume_of(m);
        const double c[3] = {3 * u(rng), 3 * u(rng), 3 * u(rng)}, r = 1.5 * (u(rng) + 1.0);
        if (select_volume_may_hit(&v, c, r)) continue;
        out++;
        for (int s = 0; s < 400; s++) {
            double d[3] = {u(rng), u(rng), u(rng)};
            const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (len == 0.0 || len > 1.0) continue;
            const double p[3] = {c[0] + r * d[0], c[1] + r * d[1], c[2] + r * d[2]};
            ASSERT_FALSE(inside(m, p)) << "case " << t;
        }
    }
    EXPECT_GT(out, 100);  // the test saw balls called out
}

TEST(SelectVolume, PlainCases)
{
    // an orthographic volume of the cube -1..1
    const double unit[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const select_volume v = volume_of(unit);
    struct row {
        const char *what;
        double c[3], r;
        int hit;
    };
    const double nan = std::nan("");
    const row rows[] = {
        {"at the centre", {0, 0, 0}, 0.1, 1},     {"reaching in from the side", {1.5, 0, 0}, 0.6, 1},
        {"off to the side", {1.5, 0, 0}, 0.4, 0}, {"beyond the far plane", {0, 0, 3}, 1.0, 0},
        {"below", {0, -2.5, 0}, 1.0, 0},          {"a coordinate that is no number", {nan, 0, 0}, 1.0, 1},
    };
    for (const row &t : rows) EXPECT_EQ(select_volume_may_hit(&v, t.c, t.r), t.hit) << t.what;
    // all of it behind the eye (w < 0 everywhere on the ball)
    double behind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};  // w = z
    const select_volume b = volume_of(behind);
    const double back[3] = {0, 0, -5}, front[3] = {0, 0, 5};
    EXPECT_EQ(select_volume_may_hit(&b, back, 1.0), 0);
    EXPECT_EQ(select_volume_may_hit(&b, front, 1.0), 1);
}

}  // namespace
