// Camera maths against closed forms and rotations computed here from
// axis and angle (Rodrigues' formula), not through the quaternion code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "velmol/core/records.h"
#include "velmol/render/trackball.h"

using namespace velmol;

namespace {

typedef std::array<std::array<double, 3>, 3> mat3;

mat3 rodrigues(const double axis[3], double angle)
{
    double l = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    double x = axis[0] / l, y = axis[1] / l, z = axis[2] / l, c = std::cos(angle), s = std::sin(angle),
           C = 1 - c;
    return mat3{{{{c + x * x * C, x * y * C - z * s, x * z * C + y * s}},
                 {{y * x * C + z * s, c + y * y * C, y * z * C - x * s}},
                 {{z * x * C - y * s, z * y * C + x * s, c + z * z * C}}}};
}

mat3 mul(const mat3 &a, const mat3 &b)
{
    mat3 r{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) r[i][j] += a[i][k] * b[k][j];
    return r;
}

double qlen(const float q[4])
{
    return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
}

struct model_holder {
    model *m;
    model_data view{};
    model_holder() : m(create_model())
    {
        view.model = m;
        view.quat[3] = 1.0f;
    }
    ~model_holder() { destroy_model(m); }
    void box(double x0, double x1, double y0, double y1)
    {
        m->bbox_min[0] = x0, m->bbox_max[0] = x1;
        m->bbox_min[1] = y0, m->bbox_max[1] = y1;
        m->bbox_min[2] = -1, m->bbox_max[2] = 1;
    }
};

// Column-major perspective and translation written out here.
void perspective(double fovy, double aspect, double n, double f, double m[16])
{
    double t = 1.0 / std::tan(fovy * M_PI / 360.0);
    for (int i = 0; i < 16; i++) m[i] = 0;
    m[0] = t / aspect;
    m[5] = t;
    m[10] = (f + n) / (n - f);
    m[11] = -1;
    m[14] = 2 * f * n / (n - f);
}

void translation(double z, double m[16])
{
    for (int i = 0; i < 16; i++) m[i] = i % 5 == 0 ? 1 : 0;
    m[14] = z;
}

void project(const double p[3], const double mv[16], const double pr[16], const int vp[4], double out[3])
{
    double e[4], c[4];
    for (int i = 0; i < 4; i++) e[i] = mv[i] * p[0] + mv[4 + i] * p[1] + mv[8 + i] * p[2] + mv[12 + i];
    for (int i = 0; i < 4; i++) c[i] = pr[i] * e[0] + pr[4 + i] * e[1] + pr[8 + i] * e[2] + pr[12 + i] * e[3];
    out[0] = vp[0] + vp[2] * (c[0] / c[3] + 1) / 2;
    out[1] = vp[1] + vp[3] * (c[1] / c[3] + 1) / 2;
    out[2] = (c[2] / c[3] + 1) / 2;
}

std::vector<float> distances;
void record_redraw(void *area)
{
    distances.push_back(static_cast<model_data *>(area)->distance);
}

}  // namespace

TEST(Trackball, SamePointIsExactlyTheIdentity)
{
    float q[4] = {9, 9, 9, 9};
    trackball(q, 0.3f, -0.2f, 0.3f, -0.2f);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_EQ(q[3], 1.0f);
}

TEST(Trackball, SurfaceIsSphereInsideAndHyperbolaOutside)
{
    const double edge = 0.6 / std::sqrt(2.0);
    EXPECT_NEAR(tb_project_to_sphere(0.0f, 0.0f), 0.6, 1e-6);
    EXPECT_NEAR(tb_project_to_sphere(0.3f, 0.0f), std::sqrt(0.36 - 0.09), 1e-6);
    EXPECT_NEAR(tb_project_to_sphere(0.0f, 0.9f), 0.18 / 0.9, 1e-6);
    // Continuous where the two meet.
    EXPECT_NEAR(tb_project_to_sphere((float)(edge - 1e-6), 0.0f),
                tb_project_to_sphere((float)(edge + 1e-6), 0.0f), 1e-5);
}

TEST(Trackball, SmallDragTurnsAboutTheExpectedAxis)
{
    // A drag to the right moves the front of the ball (+z) towards +x.
    float q[4];
    trackball(q, 0.0f, 0.0f, 0.1f, 0.0f);
    float m[4][4];
    build_rotmatrix(m, q);
    // Axis: P2 x P1 with P = (x, 0, z): along -y in the Part's formula, and
    // the matrix is handed to GL as it stands (its transpose acts).
    double z1 = 0.6, z2 = std::sqrt(0.36 - 0.01);
    double t = std::sqrt(0.01 + (z1 - z2) * (z1 - z2)) / 0.6;
    double phi = 2 * std::asin(t);
    double axis[3] = {0, -1, 0};
    mat3 r = rodrigues(axis, phi);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(m[i][j], r[i][j], 1e-6) << i << j;
    // glMultMatrixf reads m column by column, so GL turns the front point
    // (0, 0, 1) into (m[2][0], m[2][1], m[2][2]): it moves right.
    EXPECT_GT(m[2][0], 0.0f);
}

TEST(Trackball, LongDragIsAtMostAHalfTurn)
{
    float q[4];
    trackball(q, -0.9f, 0.0f, 0.9f, 0.0f);
    double phi = 2 * std::acos(std::fabs(q[3]));
    EXPECT_NEAR(phi, M_PI, 1e-5);
    EXPECT_NEAR(qlen(q), 1.0, 1e-6);
}

TEST(Quaternions, AxisAngleMatrixAgreesWithRodrigues)
{
    struct row {
        double x, y, z, angle;
    } rows[] = {{1, 0, 0, M_PI / 2}, {0, 1, 0, 1.5 * M_PI}, {1, 2, 3, 0.7}, {-1, 0.5, 2, 2.9}};
    for (auto &t : rows) {
        float axis[3] = {(float)t.x, (float)t.y, (float)t.z}, q[4];
        axis_to_quat(axis, (float)t.angle, q);
        EXPECT_NEAR(std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]), 1.0, 1e-6);
        float m[4][4];
        build_rotmatrix(m, q);
        double a[3] = {t.x, t.y, t.z};
        mat3 r = rodrigues(a, t.angle);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_NEAR(m[i][j], r[i][j], 1e-6);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(m[i][3], 0.0f);
            EXPECT_EQ(m[3][i], 0.0f);
        }
        EXPECT_EQ(m[3][3], 1.0f);
    }
    float id[4][4];
    reset_rotmatrix(id);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(id[i][j], i == j ? 1.0f : 0.0f);
}

TEST(Quaternions, ThousandIncrementsComposeLikeTheirMatrices)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    float q[4] = {0, 0, 0, 1};
    mat3 expect = {{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}};
    for (int n = 0; n < 1000; n++) {
        double a[3] = {u(rng), u(rng), u(rng)};
        double angle = 0.05 * u(rng);
        float fa[3] = {(float)a[0], (float)a[1], (float)a[2]}, inc[4];
        axis_to_quat(fa, (float)angle, inc);
        // As the mouse handlers call it: dest = view * increment, so the
        // matrix is the view's matrix times the increment's.
        add_quats(inc, q, q);
        expect = mul(expect, rodrigues(a, angle));
    }
    float m[4][4];
    build_rotmatrix(m, q);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(m[i][j], expect[i][j], 1e-4);
    EXPECT_NEAR(qlen(q), 1.0, 1e-3);
}

TEST(Quaternions, EveryNinetyEighthCallDividesBySumOfSquares)
{
    float id[4] = {0, 0, 0, 1}, q[4];
    // Run the shared counter up to the call before the renormalisation.
    while (add_quats_counter() != 97) add_quats(id, id, q);
    float big[4] = {0, 0, 0, 1.01f};
    add_quats(id, big, q);
    EXPECT_EQ(add_quats_counter(), 0);
    EXPECT_NEAR(qlen(q), 1.0 / 1.01, 1e-6);
    add_quats(id, big, q);  // the next call leaves the length alone
    EXPECT_NEAR(qlen(q), 1.01, 1e-6);
}

TEST(Zoom, FitDistanceClosedForms)
{
    model_holder h;
    // half of 45 degrees in whole degrees: 22
    const double cot = 1.0 / std::tan(22.0 * M_PI / 180.0);
    struct row {
        double x0, x1, y0, y1, expect;
    } rows[] = {
        {-3, 4, -2, 2, 25.0},            // 4 cot + 5 = 14.90: raised to 25
        {-30, 30, -2, 2, 79.2526},       // 30 cot 22 + 5
        {-2, 2, -50, 10, 50 * cot + 5},  // y decides
    };
    for (auto &t : rows) {
        h.box(t.x0, t.x1, t.y0, t.y1);
        h.view.look_at[0] = 3.0f;
        zoom_out(&h.view);
        EXPECT_NEAR(h.view.distance, t.expect, 1e-4);
        EXPECT_EQ(h.view.look_at[0], 0.0f);
    }
    // 44 and 45 degrees share the half angle of 22 degrees
    h.box(-30, 30, -2, 2);
    h.m->anim_opt->persp_angle = 44;
    zoom_out(&h.view);
    EXPECT_NEAR(h.view.distance, 79.2526, 1e-4);
    // A field of view of 1 degree still gives a finite, fitting distance.
    h.m->anim_opt->persp_angle = 1;
    h.box(-30, 30, -2, 2);
    zoom_out(&h.view);
    EXPECT_NEAR(h.view.distance, 30.0 / std::tan(0.5 * M_PI / 180.0) + 5, 1e-1);
    EXPECT_TRUE(std::isfinite(h.view.distance));
}

TEST(Zoom, BoundAdmitsTheFittedDistanceAndFarPlaneReachesIt)
{
    model_holder h;
    h.box(-10, 10, -10, 10);
    zoom_out(&h.view);
    EXPECT_EQ(zoom_distance_limit(&h.view), 120.0f);
    h.box(-200, 200, -10, 10);
    zoom_out(&h.view);
    EXPECT_GT(h.view.distance, 120.0f);
    EXPECT_GE(zoom_distance_limit(&h.view), h.view.distance);
    EXPECT_GE(camera_far_plane(&h.view), h.view.distance + 200.0);
    h.box(-10, 10, -10, 10);
    zoom_out(&h.view);
    EXPECT_EQ(camera_far_plane(&h.view), (double)CAMERA_FAR);
}

TEST(Zoom, ZoomInToABox)
{
    model_holder h;
    const double cot = 1.0 / std::tan(22.0 * M_PI / 180.0);
    float p1[3] = {-2, 0, 4}, p2[3] = {6, 2, 0};
    zoom_in(&h.view, p1, p2);
    EXPECT_FLOAT_EQ(h.view.look_at[0], 2.0f);
    EXPECT_FLOAT_EQ(h.view.look_at[1], 1.0f);
    EXPECT_FLOAT_EQ(h.view.look_at[2], 2.0f);
    EXPECT_NEAR(h.view.distance, 4 * cot + 5, 1e-4);
    zoom_in(&h.view, p2, p1);  // reversed: below 5
    EXPECT_LT(h.view.distance, 5.0f);
}

TEST(Zoom, AnimationsStepAsTheSchedulesSay)
{
    model_holder h;
    set_render_redraw(record_redraw);
    h.box(-3, 4, -2, 2);
    h.view.distance = 60.0f;
    h.view.look_at[0] = 3.0f, h.view.look_at[1] = 4.0f;  // 5 from the origin
    distances.clear();
    zoom_out_animate(&h.view, &h.view);
    ASSERT_EQ(distances.size(), 50u + 10u);  // coming closer: 50; look-at under 10: 10
    EXPECT_NEAR(distances[49], 25.0, 1e-4);
    EXPECT_NEAR(h.view.look_at[0], 0.0, 1e-5);
    EXPECT_NEAR(h.view.look_at[1], 0.0, 1e-5);
    h.box(-30, 30, -2, 2);
    h.view.distance = 25.0f;
    distances.clear();
    zoom_out_animate(&h.view, &h.view);
    EXPECT_EQ(distances.size(), 20u + 10u);
    EXPECT_NEAR(h.view.distance, 79.2526, 1e-3);
    // Zoom in: look-at first (50 steps for 20 bohr), then the distance.
    float p1[3] = {20, 0, 0}, p2[3] = {22, 0, 0};
    distances.clear();
    zoom_in_animate(&h.view, p1, p2, &h.view);
    EXPECT_EQ(distances.size(), 50u + 50u);  // the view comes closer by more than 10
    EXPECT_NEAR(h.view.look_at[0], 21.0, 1e-3);
    EXPECT_EQ(zoom_in_distance_steps(-9.9), 20);
    EXPECT_EQ(zoom_out_distance_steps(10.0), 50);
    set_render_redraw(nullptr);
}

TEST(WindowToWorld, UnprojectInvertsAProjectionWrittenHere)
{
    double mv[16], pr[16];
    const int vp[4] = {0, 0, 800, 600};
    translation(-20.0, mv);
    perspective(45.0, 800.0 / 600.0, 1.0, 500.0, pr);
    const double pts[][3] = {{0, 0, 0}, {3, -2, 1}, {-5, 4, -6}};
    for (auto &p : pts) {
        double w[3], back[3];
        project(p, mv, pr, vp, w);
        ASSERT_EQ(unproject_point(w[0], w[1], w[2], mv, pr, vp, back), 1);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(back[k], p[k], 1e-6);
    }
    double right[3], up[3];
    screen_vectors(mv, pr, vp, right, up);
    EXPECT_NEAR(right[0], 1.0, 1e-9);
    EXPECT_NEAR(up[1], 1.0, 1e-9);
    double zero[16] = {0};
    double out[3];
    EXPECT_EQ(unproject_point(1, 1, 0, zero, pr, vp, out), 0);
}

TEST(WindowToWorld, RayMeetsPlaneOrStopsAtEighty)
{
    const double p0[3] = {0, 0, 10}, p1[3] = {0, 0, 9}, n[3] = {0, 0, 1};
    double out[3];
    const double in_front[3] = {5, 5, 2};
    ray_plane_point(p0, p1, in_front, n, out);
    EXPECT_NEAR(out[2], 2.0, 1e-12);
    const double behind[3] = {0, 0, 20};
    ray_plane_point(p0, p1, behind, n, out);
    EXPECT_NEAR(out[2], 10.0 - 80.0, 1e-12);
    const double far_away[3] = {0, 0, -100};
    ray_plane_point(p0, p1, far_away, n, out);
    EXPECT_NEAR(out[2], 10.0 - 80.0, 1e-12);
    const double side[3] = {1, 0, 0};
    ray_plane_point(p0, p1, far_away, side, out);  // parallel to the plane
    EXPECT_NEAR(out[2], 10.0 - 80.0, 1e-12);
}

TEST(Vectors, FloatRoutines)
{
    float a[3], b[3], c[3];
    vset(a, 1, 2, 3);
    vset(b, -2, 0, 1);
    vcross(a, b, c);
    EXPECT_FLOAT_EQ(c[0], 2);
    EXPECT_FLOAT_EQ(c[1], -7);
    EXPECT_FLOAT_EQ(c[2], 4);
    EXPECT_FLOAT_EQ(vdot(a, b), 1);
    vadd(a, b, c);
    EXPECT_FLOAT_EQ(c[0], -1);
    vsub(a, b, c);
    EXPECT_FLOAT_EQ(c[0], 3);
    vcopy(a, c);
    vscale(c, 2);
    EXPECT_FLOAT_EQ(c[2], 6);
    EXPECT_FLOAT_EQ(vlength(b), std::sqrt(5.0f));
    vnormal(b);
    EXPECT_NEAR(vlength(b), 1.0f, 1e-6);
    vzero(c);
    vnormal(c);
    EXPECT_EQ(c[0], 0.0f);
}

TEST(DrawingPlane, CornersShiftAlongTheNormalOfTheThreePoints)
{
    bmodel *b = create_empty_bmodel();
    ASSERT_TRUE(b && b->build && b->build->display && b->build->display->plane_points);
    build_disp_opt *d = b->build->display;
    const double pts[3][3] = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) d->plane_points[i][k] = pts[i][k];
    d->plane_offset = 0.5;
    set_user_plane_points(b);
    // The normal of the points as the plane routine takes them: (p0 - p1) x
    // (p2 - p1), worked out here: (-2, 0, 0) x (-2, 3, 0) = (0, 0, -6).
    for (int c = 0; c < 4; c++) EXPECT_NEAR(d->plane_corners[c][2], -0.5, 1e-12) << c;
    destroy_bmodel(b);
}

// A click off the centre of a 400 x 300 area, row counted from the top, maps
// to the point the pinhole camera sees there: pixel to normalised device
// coordinates, times tan(fovy / 2) and the depth of the target plane. A
// click above the centre lands above the model's centre (a window row not
// turned into a GL row would land below it).
TEST(WindowToWorld, ClickOffCentreGivesThePointUnderThePointer)
{
    const double W = 400, H = 300, D = 20;
    const int vp[4] = {0, 0, 400, 300};
    double mv[16], pr[16];
    translation(-D, mv);
    perspective(45.0, W / H, 1.0, 500.0, pr);
    const double col = 300, row = 60;  // right of and above the centre
    const double nx = 2 * col / W - 1, ny = 1 - 2 * row / H;
    const double t = std::tan(22.5 * M_PI / 180.0);

    bmodel *b = create_empty_bmodel();
    ASSERT_TRUE(b && b->build && b->build->display && b->build->display->plane_corners);
    build_disp_opt *d = b->build->display;
    struct {
        const char *what;
        double plane_z;  // the target plane, normal to the view axis
        int moving, plane_on;
    } cases[] = {{"at the origin's depth", 0.0, -1, 0},
                 {"on the moving atom's plane", -3.0, 0, 0},
                 {"on the drawing plane", 2.0, 0, 1}};
    model_add_atom(b, 6, 1.0, 2.0, -3.0);
    d->view_axis[0] = d->view_axis[1] = 0, d->view_axis[2] = 1;
    const double corners[4][3] = {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}};
    for (int c = 0; c < 4; c++)
        for (int k = 0; k < 3; k++) d->plane_corners[c][k] = corners[c][k];
    for (auto &c : cases) {
        b->build->moving = c.moving;
        d->plane_on = c.plane_on;
        const double depth = D - c.plane_z;
        double xyz[3] = {0, 0, 0};
        mouse_world_point(b, col, row, H, mv, pr, vp, xyz);
        EXPECT_NEAR(xyz[0], nx * t * (W / H) * depth, 1e-6) << c.what;
        EXPECT_NEAR(xyz[1], ny * t * depth, 1e-6) << c.what;
        EXPECT_NEAR(xyz[2], c.plane_z, 1e-6) << c.what;
        EXPECT_GT(xyz[1], 0.0) << c.what;
    }
    destroy_bmodel(b);
}
