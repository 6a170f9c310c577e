// The occlusion grid against visibility worked out pixel by pixel on the
// test side: each pixel centre's ray (from the inverse of the projection
// and modelview) met with every ball and capsule of the scene. A cell's
// depth is never behind the nearest occluder its pixels see; a shape the
// grid hides shows at no pixel; a shape behind a wall is hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "velmol/render/occlusion.h"
#include "velmol/render/shape_meshes.h"

using namespace velmol;

namespace {

struct vec3 {
    double x, y, z;
};
vec3 operator+(vec3 a, vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
vec3 operator-(vec3 a, vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
vec3 operator*(double s, vec3 a)
{
    return {s * a.x, s * a.y, s * a.z};
}
double dot(vec3 a, vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A capsule: the points within r of the segment a-b (a ball where a = b).
struct capsule {
    vec3 a, b;
    double r;
};

// The first parameter t >= 0 at which the ray o + t d (d of unit length)
// meets the capsule, or -1.
double ray_capsule(vec3 o, vec3 d, const capsule &c)
{
    double best = -1.0;
    auto take = [&best](double t) {
        if (t >= 0.0 && (best < 0.0 || t < best)) best = t;
    };
    for (vec3 p : {c.a, c.b}) {
        const vec3 oc = o - p;
        const double b = dot(oc, d), q = dot(oc, oc) - c.r * c.r, h = b * b - q;
        if (h >= 0.0) take(-b - std::sqrt(h));
    }
    const vec3 ba = c.b - c.a, oa = o - c.a;
    const double baba = dot(ba, ba);
    if (baba > 0.0) {
        const double bard = dot(ba, d), baoa = dot(ba, oa);
        const double A = baba - bard * bard, B = baba * dot(oa, d) - baoa * bard,
                     C = baba * dot(oa, oa) - baoa * baoa - c.r * c.r * baba;
        const double h = B * B - A * C;
        if (A > 1e-14 && h >= 0.0) {
            const double t = (-B - std::sqrt(h)) / A, y = baoa + t * bard;
            if (y > 0.0 && y < baba) take(t);
        }
    }
    return best;
}

// Column-major 4x4 matrices, as the GL keeps them.
struct mat4 {
    double m[16];
};
mat4 mul(const mat4 &a, const mat4 &b)
{
    mat4 r{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0.0;
            for (int k = 0; k < 4; k++) s += a.m[k * 4 + i] * b.m[j * 4 + k];
            r.m[j * 4 + i] = s;
        }
    return r;
}
// The inverse by Gauss-Jordan elimination with pivoting.
mat4 inverse(const mat4 &a)
{
    double w[4][8];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            w[i][j] = a.m[j * 4 + i];
            w[i][4 + j] = i == j ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; c++) {
        int p = c;
        for (int i = c + 1; i < 4; i++)
            if (std::fabs(w[i][c]) > std::fabs(w[p][c])) p = i;
        std::swap(w[c], w[p]);
        const double s = w[c][c];
        for (double &x : w[c]) x /= s;
        for (int i = 0; i < 4; i++)
            if (i != c) {
                const double f = w[i][c];
                for (int j = 0; j < 8; j++) w[i][j] -= f * w[c][j];
            }
    }
    mat4 r{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) r.m[j * 4 + i] = w[i][4 + j];
    return r;
}
vec3 unproject(const mat4 &inv, double x, double y, double z)
{
    const double in[4] = {x, y, z, 1.0};
    double out[4];
    for (int i = 0; i < 4; i++) {
        out[i] = 0.0;
        for (int k = 0; k < 4; k++) out[i] += inv.m[k * 4 + i] * in[k];
    }
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

struct camera {
    occlusion_view view;
    mat4 inv;  // window-normalised (ndc) to world
    int width, height;
    double x0, y0;
    // The world ray of window point (x, y): from the near plane to the far.
    void ray(double x, double y, vec3 &o, vec3 &d) const
    {
        const double nx = 2.0 * (x - x0) / width - 1.0, ny = 2.0 * (y - y0) / height - 1.0;
        o = unproject(inv, nx, ny, -1.0);
        const vec3 f = unproject(inv, nx, ny, 1.0) - o;
        d = (1.0 / std::sqrt(dot(f, f))) * f;
    }
};

// A camera at distance `distance` from the origin looking at it, turned by
// the unit quaternion q, the world scaled by `scale`; perspective (fovy in
// degrees) or parallel (half height `half`).
camera make_camera(const double q[4], double distance, double scale, bool perspective, double fovy,
                   double half, int width, int height, double x0, double y0)
{
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    mat4 rot{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,  //
              2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,  //
              2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,  //
              0, 0, 0, 1}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) rot.m[j * 4 + i] *= scale;
    mat4 move{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -distance, 1}};
    const mat4 mv = mul(move, rot);
    const double aspect = (double)width / height, n = 1.0, f = 500.0;
    mat4 pr{};
    if (perspective) {
        const double c = 1.0 / std::tan(0.5 * fovy * M_PI / 180.0);
        pr = mat4{
            {c / aspect, 0, 0, 0, 0, c, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0}};
    } else {
        pr = mat4{{1.0 / (half * aspect), 0, 0, 0, 0, 1.0 / half, 0, 0, 0, 0, -2.0 / (f - n), 0, 0, 0,
                   -(f + n) / (f - n), 1}};
    }
    camera c;
    std::copy(mv.m, mv.m + 16, c.view.modelview);
    std::copy(pr.m, pr.m + 16, c.view.projection);
    c.view.viewport[0] = x0, c.view.viewport[1] = y0;
    c.view.viewport[2] = width, c.view.viewport[3] = height;
    c.inv = inverse(mul(pr, mv));
    c.width = width, c.height = height, c.x0 = x0, c.y0 = y0;
    return c;
}

void random_rotation(std::mt19937 &rng, double q[4])
{
    std::normal_distribution<double> g;
    double n = 0.0;
    for (int i = 0; i < 4; i++) {
        q[i] = g(rng);
        n += q[i] * q[i];
    }
    for (int i = 0; i < 4; i++) q[i] /= std::sqrt(n);
}

void add(occlusion_grid &g, const capsule &c)
{
    const double p[3] = {c.a.x, c.a.y, c.a.z};
    g.add_ball(p, c.r);
}

bool hidden(const occlusion_grid &g, const capsule &c)
{
    const double a[3] = {c.a.x, c.a.y, c.a.z}, b[3] = {c.b.x, c.b.y, c.b.z};
    return g.capsule_hidden(a, b, c.r);
}

// For each shape, the pixels (centres) at which it is the nearest of all,
// or within a hair of it.
std::vector<int> visible_pixels(const camera &cam, const std::vector<capsule> &shapes)
{
    std::vector<int> seen(shapes.size(), 0);
    std::vector<double> t(shapes.size());
    for (int j = 0; j < cam.height; j++)
        for (int i = 0; i < cam.width; i++) {
            vec3 o, d;
            cam.ray(cam.x0 + i + 0.5, cam.y0 + j + 0.5, o, d);
            double least = -1.0;
            for (size_t s = 0; s < shapes.size(); s++) {
                t[s] = ray_capsule(o, d, shapes[s]);
                if (t[s] >= 0.0 && (least < 0.0 || t[s] < least)) least = t[s];
            }
            if (least < 0.0) continue;
            for (size_t s = 0; s < shapes.size(); s++)
                if (t[s] >= 0.0 && t[s] <= least * (1.0 + 1e-9)) seen[s]++;
        }
    return seen;
}

// Every covered cell's depth is no nearer than what each pixel centre in it
// sees of the occluders, measured along the ray as the grid measures it.
void expect_cells_behind_occluders(const camera &cam, const occlusion_grid &g,
                                   const std::vector<capsule> &balls, bool perspective, const char *what)
{
    const double *mv = cam.view.modelview;
    int checked = 0;
    for (int cj = 0; cj < g.rows(); cj++)
        for (int ci = 0; ci < g.columns(); ci++) {
            const double depth = g.cell_depth(ci, cj);
            if (std::isinf(depth)) continue;
            for (int j = cj * OCCLUSION_CELL_PIXELS; j < (cj + 1) * OCCLUSION_CELL_PIXELS && j < cam.height;
                 j++)
                for (int i = ci * OCCLUSION_CELL_PIXELS;
                     i < (ci + 1) * OCCLUSION_CELL_PIXELS && i < cam.width; i++) {
                    vec3 o, d;
                    cam.ray(cam.x0 + i + 0.5, cam.y0 + j + 0.5, o, d);
                    double least = -1.0;
                    vec3 hit{0, 0, 0};
                    for (const capsule &b : balls) {
                        const double t = ray_capsule(o, d, b);
                        if (t >= 0.0 && (least < 0.0 || t < least)) least = t, hit = o + t * d;
                    }
                    ASSERT_GE(least, 0.0) << what << ": cell " << ci << "," << cj << " pixel " << i << ","
                                          << j << " sees no occluder";
                    // the hit's depth in the eye's frame
                    double e[3];
                    for (int k = 0; k < 3; k++)
                        e[k] = mv[k] * hit.x + mv[4 + k] * hit.y + mv[8 + k] * hit.z + mv[12 + k];
                    const double m = perspective ? std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) : -e[2];
                    ASSERT_LE(m, depth * (1.0 + 1e-9)) << what << ": cell " << ci << "," << cj;
                    checked++;
                }
        }
    (void)checked;
}

}  // namespace

// Random scenes of balls (the occluders) and capsules, seen turned at
// random through both projections: no shape the grid hides shows at any
// pixel, and the cells are never behind what their pixels see.
TEST(OcclusionGrid, HidesNoShapeThatShowsAtAnyPixel)
{
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    size_t culled = 0, shapes_seen_nowhere = 0, total = 0;
    for (int scene = 0; scene < 120; scene++) {
        const bool perspective = scene % 2 == 0;
        double q[4];
        random_rotation(rng, q);
        const double scale = scene % 3 == 0 ? 0.5 : 1.0;
        const int width = 72 + scene % 5, height = 54 + scene % 3;
        const camera cam = make_camera(q, 30.0, scale, perspective, 30.0 + scene % 4 * 10.0, 4.5, width,
                                       height, scene % 4, scene % 3);
        std::vector<capsule> shapes;
        const int balls = 20 + scene % 15;
        const double spread = 8.0 / scale;
        for (int b = 0; b < balls; b++) {
            vec3 c{spread * u(rng), spread * u(rng), spread * u(rng)};
            shapes.push_back({c, c, (1.0 + 1.5 * (0.5 + 0.5 * u(rng))) / scale});
        }
        for (int s = 0; s < 30; s++) {
            vec3 a{spread * u(rng), spread * u(rng), spread * u(rng)};
            vec3 b = a + (3.0 / scale) * vec3{u(rng), u(rng), u(rng)};
            const double r = (0.05 + 0.4 * (0.5 + 0.5 * u(rng))) / scale;
            shapes.push_back({a, s % 5 == 0 ? a : b, r});
        }
        occlusion_grid g;
        ASSERT_TRUE(g.reset(cam.view));
        for (int b = 0; b < balls; b++) add(g, shapes[b]);
        expect_cells_behind_occluders(cam, g, {shapes.begin(), shapes.begin() + balls}, perspective, "scene");
        const std::vector<int> seen = visible_pixels(cam, shapes);
        for (size_t s = 0; s < shapes.size(); s++) {
            total++;
            if (seen[s] == 0) shapes_seen_nowhere++;
            if (!hidden(g, shapes[s])) continue;
            culled++;
            EXPECT_EQ(seen[s], 0) << "scene " << scene << (perspective ? " perspective" : " parallel")
                                  << ": shape " << s << " is hidden but shows at " << seen[s] << " pixels";
        }
    }
    // the scenes are dense enough that many shapes are hidden, and the grid
    // finds a good part of them
    EXPECT_GT(shapes_seen_nowhere, total / 10) << total;
    EXPECT_GT(culled, shapes_seen_nowhere / 3) << shapes_seen_nowhere << " hidden on the test side";
}

// A wall of overlapping balls across the whole view, and shapes behind it
// (seen nowhere on the test side): every one of them is hidden, in both
// projections and at any turn; the same shapes in front of the wall, or
// level with its balls' centres, are not.
TEST(OcclusionGrid, ShapesBehindAWallAreHidden)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    struct row {
        bool perspective;
        double behind;  // the shapes' eye depth past the wall's plane
        bool hidden;
    } const rows[] = {{true, 4.0, true},  {false, 4.0, true},  {true, 1.5, true},
                      {false, 1.5, true}, {true, -4.0, false}, {false, -4.0, false}};
    for (const row &t : rows)
        for (int turn = 0; turn < 3; turn++) {
            double q[4];
            random_rotation(rng, q);
            const double distance = 30.0;
            const camera cam = make_camera(q, distance, 1.0, t.perspective, 40.0, 6.0, 64, 48, 0, 0);
            // eye points to world: the inverse of the modelview's turn
            const double *mv = cam.view.modelview;
            auto world = [mv, distance](double x, double y, double z) {
                const double e[3] = {x, y, z + distance};
                return vec3{mv[0] * e[0] + mv[1] * e[1] + mv[2] * e[2],
                            mv[4] * e[0] + mv[5] * e[1] + mv[6] * e[2],
                            mv[8] * e[0] + mv[9] * e[1] + mv[10] * e[2]};
            };
            std::vector<capsule> shapes;
            const double wall_z = -20.0;  // eye depth 20: the view there is 14.6 high at 40 degrees
            for (double x = -12.0; x <= 12.0; x += 0.8)
                for (double y = -9.0; y <= 9.0; y += 0.8) {
                    const vec3 c = world(x, y, wall_z);
                    shapes.push_back({c, c, 1.0});
                }
            const size_t walls = shapes.size();
            for (int s = 0; s < 12; s++) {
                const double z = wall_z - t.behind;
                const vec3 a = world(3.0 * u(rng), 3.0 * u(rng), z),
                           b = world(3.0 * u(rng), 3.0 * u(rng), z + u(rng));
                shapes.push_back({a, s % 3 == 0 ? a : b, 0.3});
            }
            occlusion_grid g;
            ASSERT_TRUE(g.reset(cam.view));
            for (size_t b = 0; b < walls; b++) add(g, shapes[b]);
            const std::vector<int> seen = visible_pixels(cam, shapes);
            for (size_t s = walls; s < shapes.size(); s++) {
                if (t.hidden) { ASSERT_EQ(seen[s], 0) << "the test's wall has a gap"; }
                EXPECT_EQ(hidden(g, shapes[s]), t.hidden)
                    << (t.perspective ? "perspective" : "parallel") << ", " << t.behind << " behind, turn "
                    << turn << ", shape " << s - walls;
            }
        }
}

// Off the viewport is hidden; a view the grid cannot follow hides nothing.
TEST(OcclusionGrid, OffTheViewIsHiddenAndOddProjectionsHideNothing)
{
    const double q[4] = {0, 0, 0, 1};
    camera cam = make_camera(q, 30.0, 1.0, true, 40.0, 6.0, 64, 48, 0, 0);
    occlusion_grid g;
    ASSERT_TRUE(g.reset(cam.view));
    const double far_left[3] = {-40, 0, 0}, ahead[3] = {0, 0, 0}, behind_eye[3] = {0, 0, 40};
    EXPECT_TRUE(g.ball_hidden(far_left, 1.0));
    EXPECT_FALSE(g.ball_hidden(ahead, 1.0)) << "nothing covers it";
    EXPECT_FALSE(g.ball_hidden(behind_eye, 1.0));
    EXPECT_FALSE(g.capsule_hidden(ahead, behind_eye, 0.1)) << "it reaches behind the eye";
    struct row {
        int at;
        double value;
        const char *what;
    } const odd[] = {{3, 0.1, "w from x"}, {4, 0.2, "x from y"}, {15, 1.0, "w mixes z and a constant"}};
    for (const row &r : odd) {
        camera c = cam;
        c.view.projection[r.at] = r.value;
        occlusion_grid h;
        EXPECT_FALSE(h.reset(c.view)) << r.what;
        EXPECT_FALSE(h.add_ball(ahead, 5.0)) << r.what;
        EXPECT_FALSE(h.ball_hidden(ahead, 0.1)) << r.what;
    }
    camera stretched = cam;
    stretched.view.modelview[0] *= 2.0;
    occlusion_grid h;
    EXPECT_FALSE(h.reset(stretched.view)) << "an uneven scale";
}

// The mesh's inner radius: no farther than any face's centroid (which lies
// on the face), and the mesh holds it whole: a ray from the centre in any
// direction meets the mesh no nearer.
TEST(OcclusionGrid, SphereMeshInnerRadiusIsItsNearestFace)
{
    for (int n : {3, 4, 5, 8, 13, 26}) {
        const shape_mesh &m = sphere_mesh(n);
        const double r = sphere_mesh_inner_radius(m.v, m.idx);
        // every vertex is on the unit sphere: the ball of radius r lies
        // inside every face's plane, and some face comes within a hair
        double nearest = 1.0;
        for (size_t t = 0; t < m.idx.size(); t += 3) {
            const float *A = &m.v[3 * m.idx[t]], *B = &m.v[3 * m.idx[t + 1]], *C = &m.v[3 * m.idx[t + 2]];
            const vec3 a{A[0], A[1], A[2]}, b{B[0], B[1], B[2]}, c{C[0], C[1], C[2]};
            const vec3 centroid = (1.0 / 3.0) * (a + b + c);
            nearest = std::min(nearest, std::sqrt(dot(centroid, centroid)));
        }
        EXPECT_LE(r, nearest) << n << " slices: a face's centroid is nearer";
        EXPECT_GT(r, 0.3) << n;
        // rays from the centre: the nearest face each meets is no nearer than r
        std::mt19937 rng(n);
        std::normal_distribution<double> g;
        for (int k = 0; k < 200; k++) {
            vec3 d{g(rng), g(rng), g(rng)};
            d = (1.0 / std::sqrt(dot(d, d))) * d;
            double least = 2.0;
            for (size_t t = 0; t < m.idx.size(); t += 3) {
                const float *A = &m.v[3 * m.idx[t]], *B = &m.v[3 * m.idx[t + 1]], *C = &m.v[3 * m.idx[t + 2]];
                const vec3 a{A[0], A[1], A[2]}, e1 = vec3{B[0], B[1], B[2]} - a,
                                                e2 = vec3{C[0], C[1], C[2]} - a;
                const vec3 p{d.y * e2.z - d.z * e2.y, d.z * e2.x - d.x * e2.z, d.x * e2.y - d.y * e2.x};
                const double det = dot(e1, p);
                if (std::fabs(det) < 1e-14) continue;
                const vec3 s0 = vec3{0, 0, 0} - a;
                const double bu = dot(s0, p) / det;
                const vec3 qv{s0.y * e1.z - s0.z * e1.y, s0.z * e1.x - s0.x * e1.z,
                              s0.x * e1.y - s0.y * e1.x};
                const double bv = dot(d, qv) / det, t_hit = dot(e2, qv) / det;
                if (bu >= 0 && bv >= 0 && bu + bv <= 1 && t_hit > 0) least = std::min(least, t_hit);
            }
            ASSERT_LT(least, 2.0) << n << ": the mesh is closed";
            EXPECT_GE(least, r) << n << " slices";
        }
        EXPECT_LT(r, 1.0) << n;
    }
}
