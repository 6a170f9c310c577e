// Camera of the molecule views: trackball, quaternions, zooms, unprojection.
#include "velmol/render/trackball.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>

#include "util/geometry.h"
#include "velmol/core/topology.h"

namespace velmol {

using namespace velmol;

// Turns mouse drags into view rotations, fits and animates the camera distance, loads the GL
// matrices, and maps window positions back to world points. Drags become quaternions that are
// composed into a view's quat, which the modelview setup turns into a matrix together with
// distance and look_at. The zooms write only distance and look_at, so the rotation survives them.
// The unprojection half works on given matrices, and thin wrappers read those from the current GL
// state, so the view's matrices must be loaded before a wrapper is called. The composition counter
// and the redraw hook are shared by all views.
static const float TRACKBALL_SIZE = 0.6f;

void vzero(float *v)
{
    v[0] = v[1] = v[2] = 0.0f;
}

void vset(float *v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void vsub(const float *a, const float *b, float *out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

void vcopy(const float *src, float *dst)
{
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

void vcross(const float *a, const float *b, float *out)
{
    // The result is built in a temporary, so out may be the same array as a or b.
    float t[3];
    t[0] = a[1] * b[2] - a[2] * b[1];
    t[1] = a[2] * b[0] - a[0] * b[2];
    t[2] = a[0] * b[1] - a[1] * b[0];
    vcopy(t, out);
}

void vscale(float *v, float s)
{
    v[0] *= s;
    v[1] *= s;
    v[2] *= s;
}

float vdot(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void vadd(const float *a, const float *b, float *out)
{
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}

float vlength(const float *v)
{
    return std::sqrt(vdot(v, v));
}

void vnormal(float *v)
{
    float l = vlength(v);
    // A zero vector stays zero rather than turning into NaNs.
    if (l > 0.0f) vscale(v, 1.0f / l);
}

// Height of the ball over a window point: a sphere of radius 0.6 near the centre, the hyperbola
// 0.18 / d outside. They meet at d = 0.6 / sqrt(2) = 0.42426, where both give 0.42426, so a drag
// across the edge does not jump. The division is reached only with d at or above that edge, never
// with zero.
float tb_project_to_sphere(float x, float y)
{
    float d = std::sqrt(x * x + y * y);
    if (d < 0.42426408557066797f) return std::sqrt(0.36f - d * d);
    return 0.18f / d;
}

void trackball(float q[4], float p1x, float p1y, float p2x, float p2y)
{
    // No movement gives the exact identity; the cross product below would have no direction to
    // offer as an axis.
    if (p1x == p2x && p1y == p2y) {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
        return;
    }
    float p1[3], p2[3], a[3], d[3];
    vset(p1, p1x, p1y, tb_project_to_sphere(p1x, p1y));
    vset(p2, p2x, p2y, tb_project_to_sphere(p2x, p2y));
    // The order p2 x p1 goes with build_rotmatrix, whose matrix GL reads transposed. Swapping the
    // operands would turn the model against the drag.
    vcross(p2, p1, a);
    vsub(p1, p2, d);
    // A drag from (0, 0) to (0.1, 0) has a chord of about 0.1004, so t = 0.167 and phi = 0.336
    // rad, about 19 degrees. Long drags are cut to t = 1, a half turn, since asin of anything
    // larger is NaN.
    float t = vlength(d) / TRACKBALL_SIZE;
    if (t > 1.0f) t = 1.0f;
    if (t < -1.0f) t = -1.0f;
    float phi = (float)(2.0 * std::asin(t));
    axis_to_quat(a, phi, q);
}

// One counter for every view: the renormalisation falls on every 98th
// composition in the process, whichever view made it.
static int quat_calls = 0;

int add_quats_counter(void)
{
    return quat_calls;
}

// Composes two rotations so that the matrix of dest is the matrix of q2 times that of q1. Mouse
// handlers therefore pass the increment first and the view second. The product is collected in tf
// before dest is written, so dest may be either input.
void add_quats(const float q1[4], const float q2[4], float dest[4])
{
    float t1[3], t2[3], t3[3], tf[4];
    vcopy(q1, t1);
    vscale(t1, q2[3]);
    vcopy(q2, t2);
    vscale(t2, q1[3]);
    vcross(q2, q1, t3);
    vadd(t1, t2, tf);
    vadd(t3, tf, tf);
    tf[3] = q1[3] * q2[3] - vdot(q1, q2);
    for (int i = 0; i < 4; i++) dest[i] = tf[i];
    // The counter runs from 0 to 97; the call that finds it at 97 resets it and rescales. A
    // quaternion of all zeros is left as it is instead of being divided by zero.
    if (++quat_calls > 97) {
        quat_calls = 0;
        float s = dest[0] * dest[0] + dest[1] * dest[1] + dest[2] * dest[2] + dest[3] * dest[3];
        if (s > 0.0f)
            for (int i = 0; i < 4; i++) dest[i] /= s;
    }
}

// Expects a unit quaternion; another length would scale and skew the result. m[i][j] is row i,
// column j, but glMultMatrixf reads the array column by column, so GL applies the transpose, which
// is the opposite rotation.
void build_rotmatrix(float m[4][4], const float q[4])
{
    double x = q[0], y = q[1], z = q[2], w = q[3];
    m[0][0] = (float)(1.0 - 2.0 * (y * y + z * z));
    m[0][1] = (float)(2.0 * (x * y - z * w));
    m[0][2] = (float)(2.0 * (z * x + y * w));
    m[0][3] = 0.0f;
    m[1][0] = (float)(2.0 * (x * y + z * w));
    m[1][1] = (float)(1.0 - 2.0 * (z * z + x * x));
    m[1][2] = (float)(2.0 * (y * z - x * w));
    m[1][3] = 0.0f;
    m[2][0] = (float)(2.0 * (z * x - y * w));
    m[2][1] = (float)(2.0 * (y * z + x * w));
    m[2][2] = (float)(1.0 - 2.0 * (y * y + x * x));
    m[2][3] = 0.0f;
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    m[3][3] = 1.0f;
}

void reset_rotmatrix(float m[4][4])
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) m[i][j] = i == j ? 1.0f : 0.0f;
}

// phi is in radians. The caller's axis is normalised in place, so it is changed on return. A zero
// axis stays zero, and q then holds only the cosine part.
void axis_to_quat(float axis[3], float phi, float q[4])
{
    vnormal(axis);
    vcopy(axis, q);
    vscale(q, std::sin(phi / 2.0f));
    q[3] = std::cos(phi / 2.0f);
}

// ---------------------------------------------------------------- camera

// Half of the field of view in whole degrees (45 gives 22): the fitted
// distances are those of the integer half angle. A field of view of 1 degree
// would give a zero half angle and an infinite distance: it keeps its half
// degree.
double camera_half_angle(int fovy)
{
    // Angles outside 1 to 179 degrees fall back to 45, which keeps the sine in camera_cot away
    // from zero.
    if (fovy < 1 || fovy > 179) fovy = 45;
    double half = fovy >= 2 ? (double)(fovy / 2) : fovy / 2.0;
    return half * 0.017453292519943295;
}

// Distance needed per unit of half height: for 45 degrees cot 22 = 2.475. The projection uses the
// full angle, whose cot 22.5 is 2.414, so a fitted distance leaves a little room.
double camera_cot(int fovy)
{
    double t = camera_half_angle(fovy);
    return std::cos(t) / std::sin(t);
}

int view_persp_angle(const model_data *view)
{
    if (view && view->model && view->model->anim_opt) return view->model->anim_opt->persp_angle;
    return 45;
}

// Farthest reach of the box from the origin along x or y, not the box's width, because zoom_out
// looks at the origin. The z bounds are ignored. A box with x from -30 to 30 and y from -2 to 2
// gives 30.
static double bbox_extent(const model *m)
{
    if (!m) return 0.0;
    double ex = std::fmax(m->bbox_max[0], -m->bbox_min[0]);
    double ey = std::fmax(m->bbox_max[1], -m->bbox_min[1]);
    return std::fmax(ex, ey);
}

double zoom_out_distance(const model *m, int fovy)
{
    // At 45 degrees an extent of 30 gives 30 * 2.475 + 5 = 79.25, while an extent of 4 gives 14.90
    // and is raised to the minimum of 25.
    double d = camera_cot(fovy) * bbox_extent(m) + 5.0;
    return d < 25.0 ? 25.0 : d;
}

float zoom_distance_limit(const model_data *view)
{
    // The limit is 120 unless the model needs more, so a fitted view is never beyond it: an extent
    // of 200 at 45 degrees fits at about 500, which becomes the limit.
    float limit = 120.0f;
    if (view && view->model) {
        float fit = (float)zoom_out_distance(view->model, view_persp_angle(view));
        if (fit > limit) limit = fit;
    }
    return limit;
}

double camera_far_plane(const model_data *view)
{
    double far = CAMERA_FAR;
    if (!view) return far;
    // Far enough for the farthest corner of the box seen from the camera.
    double r = 0.0;
    if (view->model) {
        for (int i = 0; i < 3; i++) {
            // The larger absolute bound on each axis gives the radius of a sphere about the origin
            // that holds the whole box, so the value does not depend on the rotation.
            double e = std::fmax(std::fabs(view->model->bbox_min[i]), std::fabs(view->model->bbox_max[i]));
            r += e * e;
        }
        r = std::sqrt(r);
    }
    double need = view->distance + r + 10.0;
    return need > far ? need : far;
}

void zoom_out(model_data *view)
{
    if (!view) return;
    vzero(view->look_at);
    view->distance = (float)zoom_out_distance(view->model, view_persp_angle(view));
}

void zoom_in(model_data *view, const float p1[3], const float p2[3])
{
    if (!view) return;
    for (int i = 0; i < 3; i++) view->look_at[i] = p1[i] + (p2[i] - p1[i]) * 0.5f;
    double cot = camera_cot(view_persp_angle(view));
    // Only the signed x span sets the distance, so p1 must hold the smaller x. With x from -2 to 6
    // at 45 degrees the result is 4 * 2.475 + 5 = 14.90; reversed points give less than 5. The
    // minimum of 25 in zoom_out_distance does not apply here.
    view->distance = (float)((p2[0] - p1[0]) * 0.5 * cot) + 5.0f;
}

// The animated zooms' redraw: a hook set through set_render_redraw because
// this library draws without knowing the toolkit.
static render_redraw_fn redraw_hook = nullptr;

void set_render_redraw(render_redraw_fn fn)
{
    redraw_hook = fn;
}

static void redraw(void *area)
{
    // Without a hook the animations still run all their steps and leave the view at its end
    // position, just undrawn.
    if (redraw_hook) redraw_hook(area);
}

int zoom_out_distance_steps(double delta)
{
    // A positive delta moves the camera away. Moving out by more than 10 takes 20 steps; all else,
    // including coming closer, takes 50.
    return delta > 10.0 ? 20 : 50;
}

int zoom_in_distance_steps(double delta)
{
    // Here a negative delta is the usual case: coming closer by 10 or more takes 50 steps,
    // anything else 20.
    return delta > -10.0 ? 20 : 50;
}

int zoom_look_at_steps(double travel)
{
    return travel < 10.0 ? 10 : 50;
}

static void travel_look_at(model_data *view, const float target[3], void *area)
{
    float start[3], d[3];
    vcopy(view->look_at, start);
    // The whole path is measured once before the loop, so the steps are equal. They add up in
    // float, so the end may differ from the target by rounding.
    vsub(target, start, d);
    int m = zoom_look_at_steps(vlength(d));
    for (int i = 0; i < m; i++) {
        for (int k = 0; k < 3; k++) view->look_at[k] += d[k] / m;
        redraw(area);
    }
}

static void travel_distance(model_data *view, double delta, int n, void *area)
{
    for (int i = 0; i < n; i++) {
        view->distance = (float)(view->distance + delta / n);
        redraw(area);
    }
}

void zoom_out_animate(model_data *view, void *area)
{
    if (!view) return;
    // Distance moves first and look_at second, the reverse of zoom_in_animate. From distance 60 to
    // 25 with look_at 5 from the origin this makes 50 + 10 redraws.
    double delta = zoom_out_distance(view->model, view_persp_angle(view)) - view->distance;
    travel_distance(view, delta, zoom_out_distance_steps(delta), area);
    float origin[3] = {0.0f, 0.0f, 0.0f};
    travel_look_at(view, origin, area);
}

void zoom_in_animate(model_data *view, const float p1[3], const float p2[3], void *area)
{
    if (!view) return;
    float target[3];
    for (int i = 0; i < 3; i++) target[i] = p1[i] + (p2[i] - p1[i]) * 0.5f;
    travel_look_at(view, target, area);
    double d = camera_cot(view_persp_angle(view)) * (p2[0] - p1[0]) * 0.5 + 5.0;
    double delta = d - view->distance;
    travel_distance(view, delta, zoom_in_distance_steps(delta), area);
}

void set_view_projection(const model_data *view, int fovy, float aspect)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fovy, aspect, CAMERA_NEAR, camera_far_plane(view));
    // Modelview is left as the current matrix mode, so later transforms do not land in the
    // projection.
    glMatrixMode(GL_MODELVIEW);
}

void set_view_modelview(const model_data *view, int with_look_at)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (!view) return;
    // GL applies the last call to a vertex first: the point is shifted by -look_at, then rotated,
    // then pushed back by distance. With look_at included, the model thus turns about the point
    // looked at.
    glTranslatef(0.0f, 0.0f, -view->distance);
    float m[4][4];
    build_rotmatrix(m, view->quat);
    glMultMatrixf(&m[0][0]);
    if (with_look_at) glTranslatef(-view->look_at[0], -view->look_at[1], -view->look_at[2]);
}

// ---------------------------------------------------------------- window to world

int unproject_point(double wx, double wy, double wz, const double mv[16], const double pr[16],
                    const int vp[4], double out[3])
{
    double x, y, z;
    // wy counts from the bottom, and wz runs from 0 at the near plane to 1 at the far plane. If
    // the matrices cannot be inverted, out keeps its old contents and 0 is returned.
    if (gluUnProject(wx, wy, wz, mv, pr, vp, &x, &y, &z) != GL_TRUE) return 0;
    out[0] = x;
    out[1] = y;
    out[2] = z;
    return 1;
}

void ray_plane_point(const double p0[3], const double p1[3], const double x[3], const double n[3],
                     double out[3])
{
    double d[3];
    get_vector(p0, p1, d);
    normalize_v(d);
    // n need not have unit length, since it cancels in the quotient. From (0, 0, 10) looking down
    // -z, a plane at z = 2 gives t = -8 / -1 = 8. A ray parallel to the plane keeps t = 80.
    double nd = dot(n, d);
    double t = 80.0;
    if (nd != 0.0) t = (dot(n, x) - dot(n, p0)) / nd;
    // Planes behind the start or more than 80 away give the point 80 along the ray. The negated
    // comparison also catches NaN.
    if (!(t <= 80.0) || t < 0.0) t = 80.0;
    for (int i = 0; i < 3; i++) out[i] = p0[i] + t * d[i];
}

static void unit_between(const double a[3], const double b[3], double out[3])
{
    get_vector(a, b, out);
    normalize_v(out);
}

void screen_vectors(const double mv[16], const double pr[16], const int vp[4], double right[3], double up[3])
{
    double o[3] = {0, 0, 0}, r[3] = {0, 0, 0}, u[3] = {0, 0, 0};
    // The three window points share the near plane, which is parallel to the screen, so their
    // differences are the screen's axes in world space. The 100 pixels matter only as a direction.
    unproject_point(0.0, 0.0, 0.0, mv, pr, vp, o);
    unproject_point(100.0, 0.0, 0.0, mv, pr, vp, r);
    unproject_point(0.0, 100.0, 0.0, mv, pr, vp, u);
    unit_between(o, r, right);
    unit_between(o, u, up);
}

// Column-major matrices and the viewport as GL returns them, held together so one conversion uses
// a consistent set.
struct gl_matrices {
    double mv[16], pr[16];
    int vp[4];
};

static void current_matrices(gl_matrices *g)
{
    glGetDoublev(GL_MODELVIEW_MATRIX, g->mv);
    glGetDoublev(GL_PROJECTION_MATRIX, g->pr);
    glGetIntegerv(GL_VIEWPORT, g->vp);
}

static void store3(const double p[3], double *x, double *y, double *z)
{
    *x = p[0];
    *y = p[1];
    *z = p[2];
}

// The window depth of the world origin: the depth get_world_coords_auto
// unprojects at, so a click lands in the plane of the model's centre.
static double origin_window_depth(const double mv[16], const double pr[16])
{
    double e[4], c[4];
    // The origin times the modelview matrix is just its translation column. After projection,
    // depth is mapped from -1..1 to 0..1, which matches the default depth range.
    for (int r = 0; r < 4; ++r) e[r] = mv[12 + r];
    for (int r = 0; r < 4; ++r) c[r] = pr[r] * e[0] + pr[4 + r] * e[1] + pr[8 + r] * e[2] + pr[12 + r] * e[3];
    // The origin lies in the camera's own plane here and has no depth; the middle of the range
    // avoids dividing by zero.
    if (c[3] == 0.0) return 0.5;
    return (c[2] / c[3] + 1.0) / 2.0;
}

static void mouse_ray_plane(double wx, double wy, const double mv[16], const double pr[16], const int vp[4],
                            const double x[3], const double n[3], double out[3])
{
    // If an unprojection fails, these starting values stand in, so the ray still has two points.
    double p0[3] = {0, 0, 0}, p1[3] = {0, 0, 1};
    unproject_point(wx, wy, 0.0, mv, pr, vp, p0);
    unproject_point(wx, wy, 1.0, mv, pr, vp, p1);
    ray_plane_point(p0, p1, x, n, out);
}

// The dispatch of the builder's world point on given matrices, window rows
// from the bottom; out stays as it is where a plane or the display is missing.
static void world_point(bmodel *m, double wx, double wy, const double mv[16], const double pr[16],
                        const int vp[4], double out[3])
{
    // The drawing plane takes precedence over a moving atom. With neither, for example when moving
    // is -1, the click lands at the depth of the origin.
    if (m && m->build && m->build->display && m->build->display->plane_on) {
        if (!m->build->display->plane_corners) return;
        double(*c)[3] = m->build->display->plane_corners;
        double n[3];
        get_plane_normal(c[0], c[1], c[2], n);
        mouse_ray_plane(wx, wy, mv, pr, vp, c[0], n, out);
    } else if (m && m->build && is_atom(m, m->build->moving)) {
        if (!m->build->display) {
            fprintf(stderr, "get_world_coords_moving: bmodel->build->moving out of range\n");
            return;
        }
        mouse_ray_plane(wx, wy, mv, pr, vp, m->atom_coords[m->build->moving], m->build->display->view_axis,
                        out);
    } else {
        unproject_point(wx, wy, origin_window_depth(mv, pr), mv, pr, vp, out);
    }
}

// GL counts window rows from the bottom, the pointer's from the top.
void mouse_world_point(bmodel *m, double x, double row, double height, const double mv[16],
                       const double pr[16], const int vp[4], double out[3])
{
    // In a window 300 high, row 60 from the top becomes 240 from the bottom.
    world_point(m, x, height - row, mv, pr, vp, out);
}

void get_world_coords_auto(double *x, double *y, double *z, double wx, double wy)
{
    gl_matrices g;
    current_matrices(&g);
    // If the unprojection fails, these zeros are what the caller receives.
    double p[3] = {0, 0, 0};
    unproject_point(wx, wy, origin_window_depth(g.mv, g.pr), g.mv, g.pr, g.vp, p);
    store3(p, x, y, z);
}

void get_world_coords_moving(bmodel *m, double *x, double *y, double *z, double wx, double wy)
{
    // The index is checked before atom_coords is read; on failure x, y and z stay untouched.
    if (!m || !m->build || !m->build->display || m->build->moving < 0 || m->build->moving >= m->nr_atoms) {
        fprintf(stderr, "get_world_coords_moving: bmodel->build->moving out of range\n");
        return;
    }
    gl_matrices g;
    current_matrices(&g);
    double p[3];
    mouse_ray_plane(wx, wy, g.mv, g.pr, g.vp, m->atom_coords[m->build->moving], m->build->display->view_axis,
                    p);
    store3(p, x, y, z);
}

void get_world_coords_user_plane_auto(bmodel *m, double *x, double *y, double *z, double wx, double wy)
{
    // Works from the corners whether or not plane_on is set, and leaves the outputs alone when
    // there are none.
    if (!m || !m->build || !m->build->display || !m->build->display->plane_corners) return;
    double(*c)[3] = m->build->display->plane_corners;
    gl_matrices g;
    current_matrices(&g);
    double n[3], p[3];
    get_plane_normal(c[0], c[1], c[2], n);
    mouse_ray_plane(wx, wy, g.mv, g.pr, g.vp, c[0], n, p);
    store3(p, x, y, z);
}

void get_mouse_world_coords(bmodel *m, double *x, double *y, double *z, double wx, double wy)
{
    gl_matrices g;
    current_matrices(&g);
    // Starting from the caller's values lets them survive the paths of world_point that write
    // nothing.
    double p[3] = {*x, *y, *z};
    world_point(m, wx, wy, g.mv, g.pr, g.vp, p);
    store3(p, x, y, z);
}

void get_right_vector(double out[3])
{
    gl_matrices g;
    current_matrices(&g);
    double up[3];
    screen_vectors(g.mv, g.pr, g.vp, out, up);
}

void get_up_vector(double out[3])
{
    gl_matrices g;
    current_matrices(&g);
    double right[3];
    screen_vectors(g.mv, g.pr, g.vp, right, out);
}

void set_user_plane_points(bmodel *m)
{
    if (!m || !m->build || !m->build->display) return;
    build_disp_opt *d = m->build->display;
    if (!d->plane_points || !d->plane_corners) return;
    double n[3], s[3][3];
    // The order of the three points decides which way the normal faces, and so the side a positive
    // offset moves to: (0,0,0), (2,0,0), (0,3,0) with offset 0.5 put the corners at z = -0.5.
    get_plane_normal(d->plane_points[0], d->plane_points[1], d->plane_points[2], n);
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) s[i][k] = d->plane_points[i][k] + d->plane_offset * n[k];
    get_plane_rect_corners(s[0], s[1], s[2], d->plane_corners[0], d->plane_corners[1], d->plane_corners[2],
                           d->plane_corners[3]);
}

}  // namespace velmol
