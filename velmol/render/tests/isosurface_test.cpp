// Marching cubes against independent values: scikit-image's vertex count and
// area on a Gaussian sphere, the sphere's radius, radial normals, the case
// table's coverage of crossed edges, vertex placement on single edges, the
// cutting plane, the colour ramp and the surface pick; every crossed edge of
// 1/r at its linear crossing, four times; a linear field's range over a
// sphere.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "velmol/render/isosurface.h"
#include "velmol/core/records.h"

using namespace velmol;

namespace {

struct recorder {
    std::vector<std::vector<std::array<double, 3>>> polygons;
    std::vector<std::array<double, 3>> normals;   // one per vertex when emitted
    std::vector<std::array<float, 4>> colours;    // one per vertex when emitted
    std::vector<std::array<double, 3>> vertices;  // all, in order
    int open = 0;
};

void rb(unsigned, void *d)
{
    auto *r = static_cast<recorder *>(d);
    r->polygons.emplace_back();
    r->open++;
}
void re(void *d)
{
    static_cast<recorder *>(d)->open--;
}
void rv(double x, double y, double z, void *d)
{
    auto *r = static_cast<recorder *>(d);
    r->polygons.back().push_back({x, y, z});
    r->vertices.push_back({x, y, z});
}
void rn(double x, double y, double z, void *d)
{
    static_cast<recorder *>(d)->normals.push_back({x, y, z});
}
void rc(float cr, float g, float b, float a, void *d)
{
    static_cast<recorder *>(d)->colours.push_back({cr, g, b, a});
}

mc_calls calls_for(recorder *r)
{
    return mc_calls{rb, re, rv, rn, rc, r};
}

struct grid_holder {
    mo_grid *g;
    grid_holder() : g(create_mo_grid()) {}
    ~grid_holder() { destroy_mo_grid(g); }
    double &at(int x, int y, int z) { return g->values[x + g->points[0] * (y + g->points[1] * z)]; }
    double &mapped_at(int x, int y, int z) { return g->mapped[x + g->points[0] * (y + g->points[1] * z)]; }
    void shape(int n, double origin, double step)
    {
        for (int k = 0; k < 3; k++) {
            g->points[k] = n;
            g->cells[k] = n - 1;
            g->origin[k] = origin;
            g->step[k] = step;
        }
    }
};

std::map<std::string, double> read_reference(const std::string &path)
{
    std::map<std::string, double> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string key;
        double v;
        if (s >> key >> v) out[key] = v;
    }
    return out;
}

double norm3(const std::array<double, 3> &v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

double triangle_area(const std::array<double, 3> &a, const std::array<double, 3> &b,
                     const std::array<double, 3> &c)
{
    double u[3], w[3];
    for (int k = 0; k < 3; k++) {
        u[k] = b[k] - a[k];
        w[k] = c[k] - a[k];
    }
    double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
    return 0.5 * std::sqrt(x * x + y * y + z * z);
}

std::tuple<long, long, long> key_of(const std::array<double, 3> &v)
{
    return std::make_tuple(std::lround(v[0] * 1e8), std::lround(v[1] * 1e8), std::lround(v[2] * 1e8));
}

// Fills the grid with sign * exp(-r^2/2) as the reference script does.
void gaussian(grid_holder &h, const std::map<std::string, double> &ref, double sign)
{
    int n = (int)ref.at("points");
    h.shape(n, ref.at("origin"), ref.at("step"));
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                double px = h.g->origin[0] + x * h.g->step[0], py = h.g->origin[1] + y * h.g->step[1],
                       pz = h.g->origin[2] + z * h.g->step[2];
                h.at(x, y, z) = sign * std::exp(-(px * px + py * py + pz * pz) / 2.0);
                h.mapped_at(x, y, z) = pz;
            }
}

const std::string kReference = std::string(VEL_TESTDATA_DIR) + "/render/mc_sphere_40.txt";

}  // namespace

TEST(CaseTable, EveryMaskListsEachCrossedEdgeInStripPolygons)
{
    const int pos[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    EXPECT_EQ(cube_case_start[0], 0);
    EXPECT_EQ(cube_case_start[1], 0);
    EXPECT_EQ(cube_case_start[256], cube_case_start[255]);
    for (int mask = 1; mask < 255; mask++) {
        bool below[8];
        for (int k = 0; k < 8; k++) below[cube_mask_corner[k]] = (mask >> k) & 1;
        std::set<std::pair<int, int>> crossed, seen;
        for (int a = 0; a < 8; a++)
            for (int b = 0; b < 8; b++) {
                int d = 0;
                for (int k = 0; k < 3; k++) d += pos[a][k] != pos[b][k];
                if (d == 1 && below[a] && !below[b]) crossed.insert({a, b});
            }
        int polygons = 1, in_polygon = 0;
        for (int i = cube_case_start[mask]; i < cube_case_start[mask + 1]; i++) {
            if (cube_edge_pairs[i] < 0) {
                EXPECT_GE(in_polygon, 3) << "mask " << mask;
                polygons++;
                in_polygon = 0;
                continue;
            }
            std::pair<int, int> e{cube_edge_pairs[i], cube_edge_pairs[i + 1]};
            i++;
            EXPECT_TRUE(crossed.count(e)) << "mask " << mask << " pair " << e.first << "," << e.second;
            seen.insert(e);
            in_polygon++;
        }
        EXPECT_GE(in_polygon, 3) << "mask " << mask;
        EXPECT_LE(polygons, 4) << "mask " << mask;
        EXPECT_EQ(seen, crossed) << "mask " << mask;
    }
}

TEST(CaseTable, EdgeFractionsOfThePartsExamples)
{
    const double e01[3] = {0.5, 0, 0}, e10[3] = {-0.5, 0, 0}, e23[3] = {-0.5, 1, 0}, e04[3] = {0, 0, 0.5};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(edge_fraction[0][1][k], e01[k]);
        EXPECT_EQ(edge_fraction[1][0][k], e10[k]);
        EXPECT_EQ(edge_fraction[2][3][k], e23[k]);
        EXPECT_EQ(edge_fraction[0][4][k], e04[k]);
        EXPECT_EQ(edge_fraction[0][6][k], 0.0);  // not an edge
    }
}

TEST(Sphere, MatchesScikitImageAndTheRadius)
{
    auto ref = read_reference(kReference);
    ASSERT_EQ(ref.count("lewiner_vertices"), 1u) << kReference;
    grid_holder h;
    gaussian(h, ref, 1.0);
    recorder r;
    mc_calls c = calls_for(&r);
    EXPECT_EQ(marchingCube(h.g, GL_TRIANGLE_STRIP, &c, ref.at("level"), 1.0f, INTERP_LINEAR, 0), 0);
    EXPECT_EQ(r.open, 0);
    std::set<std::tuple<long, long, long>> distinct;
    for (auto &v : r.vertices) distinct.insert(key_of(v));
    EXPECT_EQ((double)distinct.size(), ref.at("lewiner_vertices"));
    EXPECT_EQ((double)distinct.size(), ref.at("crossed_edges"));
    double R = ref.at("radius");
    for (auto &v : r.vertices) ASSERT_NEAR(norm3(v), R, 0.01 * R);
    double area = 0.0;
    for (auto &p : r.polygons)
        for (size_t i = 2; i < p.size(); i++) area += triangle_area(p[i - 2], p[i - 1], p[i]);
    EXPECT_NEAR(area, ref.at("lewiner_area"), 0.01 * ref.at("lewiner_area"));
    EXPECT_NEAR(area, 4.0 * M_PI * R * R, 0.02 * 4.0 * M_PI * R * R);
    ASSERT_EQ(r.normals.size(), r.vertices.size());
    for (size_t i = 0; i < r.vertices.size(); i++) {
        const auto &v = r.vertices[i], &n = r.normals[i];
        double d = (v[0] * n[0] + v[1] * n[1] + v[2] * n[2]) / norm3(v);
        ASSERT_GT(d, 0.98) << "vertex " << i;
        ASSERT_NEAR(norm3(n), 1.0, 1e-9);
    }
}

TEST(Sphere, NegativeLobeNormalsPointOutwardToo)
{
    auto ref = read_reference(kReference);
    grid_holder h;
    gaussian(h, ref, -1.0);
    recorder r;
    mc_calls c = calls_for(&r);
    marchingCube(h.g, GL_TRIANGLE_STRIP, &c, -ref.at("level"), 1.0f, INTERP_LINEAR, 0);
    ASSERT_FALSE(r.vertices.empty());
    for (size_t i = 0; i < r.vertices.size(); i++) {
        const auto &v = r.vertices[i], &n = r.normals[i];
        ASSERT_GT((v[0] * n[0] + v[1] * n[1] + v[2] * n[2]) / norm3(v), 0.98);
    }
}

TEST(Sphere, MidpointModePutsEveryVertexAtAnEdgeMiddle)
{
    auto ref = read_reference(kReference);
    grid_holder h;
    gaussian(h, ref, 1.0);
    recorder r;
    mc_calls c = calls_for(&r);
    marchingCube(h.g, GL_LINE_LOOP, &c, ref.at("level"), 1.0f, INTERP_MIDPOINT, 0);
    ASSERT_FALSE(r.vertices.empty());
    EXPECT_TRUE(r.normals.empty());  // normals only for triangle strips
    for (auto &v : r.vertices) {
        int halves = 0;
        for (int k = 0; k < 3; k++) {
            double u = (v[k] - h.g->origin[k]) / h.g->step[k];
            double frac = u - std::floor(u + 1e-9);
            if (std::fabs(frac - 0.5) < 1e-9)
                halves++;
            else
                ASSERT_LT(std::fabs(frac), 1e-9);
        }
        ASSERT_EQ(halves, 1);
    }
}

// One edge from corner value va at x = 0 to vb at x = 1 (all other corners
// well above the level): where does the vertex on that edge sit?
static double vertex_on_x_edge(double va, double vb, double level, int mode)
{
    grid_holder h;
    h.shape(2, 0.0, 1.0);
    for (int z = 0; z < 2; z++)
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 2; x++) h.at(x, y, z) = 10.0;
    h.at(0, 0, 0) = va;
    h.at(1, 0, 0) = vb;
    // Corner 1 below, so the surface cuts its three edges.
    recorder r;
    mc_calls c = calls_for(&r);
    marchingCube(h.g, GL_POINTS, &c, level, 1.0f, mode, 0);
    for (auto &v : r.vertices)
        if (std::fabs(v[1]) < 1e-12 && std::fabs(v[2]) < 1e-12) return v[0];
    return NAN;
}

TEST(VertexPlacement, LinearLogAndMidpointOnOneEdge)
{
    // 1.0 -> 0.0 at 0.5: halfway; 1.0 -> 0.25 at 0.5: 2/3 from the 1.0 corner.
    EXPECT_NEAR(vertex_on_x_edge(1.0, 0.0, 0.5, INTERP_LINEAR), 0.5, 1e-12);
    EXPECT_NEAR(vertex_on_x_edge(1.0, 0.25, 0.5, INTERP_LINEAR), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(vertex_on_x_edge(1.0, 0.25, 0.5, INTERP_MIDPOINT), 0.5, 1e-12);
    // Logarithmic: ln 1 = 0, ln 0.25, ln 0.5: fraction ln2 / ln4 = 1/2.
    EXPECT_NEAR(vertex_on_x_edge(1.0, 0.25, 0.5, INTERP_LOG), 0.5, 1e-12);
    // A value equal to the level counts as not below it: no crossing.
    EXPECT_TRUE(std::isnan(vertex_on_x_edge(0.5, 10.0, 0.5, INTERP_LINEAR)));
}

TEST(Interpolation, MenuLabels)
{
    EXPECT_EQ(interpolation_of_label("None"), INTERP_MIDPOINT);
    EXPECT_EQ(interpolation_of_label("Log"), INTERP_LOG);
    EXPECT_EQ(interpolation_of_label("Linear "), INTERP_LINEAR);
    EXPECT_EQ(interpolation_of_label(nullptr), INTERP_LINEAR);
}

TEST(Plane, VerticesLieOnThePlaneInEveryMode)
{
    auto ref = read_reference(kReference);
    grid_holder h;
    gaussian(h, ref, 1.0);
    const double u = 1.0, v = 2.0, w = -3.0, d = 0.7, n = std::sqrt(14.0);
    for (int mode : {INTERP_MIDPOINT, INTERP_LINEAR, INTERP_LOG}) {
        recorder r;
        mc_calls c = calls_for(&r);
        marchingCube_plane(h.g, GL_TRIANGLE_STRIP, &c, u, v, w, d, 0.5f, mode, 0);
        ASSERT_GT(r.vertices.size(), 100u);
        ASSERT_EQ(r.colours.size(), r.vertices.size());
        for (auto &p : r.vertices) ASSERT_NEAR((u * p[0] + v * p[1] + w * p[2] + d) / n, 0.0, 1e-9);
        for (auto &col : r.colours) ASSERT_EQ(col[3], 0.5f);
    }
}

TEST(Plane, MappedColoursFollowTheMappedValues)
{
    auto ref = read_reference(kReference);
    grid_holder h;
    gaussian(h, ref, 1.0);
    h.g->mapped_min = -4.0;
    h.g->mapped_max = 4.0;
    recorder r;
    mc_calls c = calls_for(&r);
    // Plane z = 0.1: the mapped value (z) there is 0.1 everywhere.
    marchingCube_plane(h.g, GL_TRIANGLE_STRIP, &c, 0, 0, 1, -0.1, 1.0f, INTERP_LINEAR, 1);
    ASSERT_FALSE(r.colours.empty());
    double expect[3];
    colour_ramp_at(0.1, 8.0, -4.0, expect);
    for (auto &col : r.colours)
        for (int k = 0; k < 3; k++) ASSERT_NEAR(col[k], expect[k], 1e-6);
    EXPECT_EQ(h.g->shown_min, -4.0);
    EXPECT_EQ(h.g->shown_max, 4.0);
}

TEST(ColourRamp, StopsClampAndDegenerateRanges)
{
    struct row {
        double value, range, minimum;
        double r, g, b;
    } rows[] = {
        {0.0, 6.0, 0.0, 0, 0, 1},     // first stop
        {1.0, 6.0, 0.0, 0, 1, 1},     // second
        {1.5, 6.0, 0.0, 0, 1, 0.5},   // between the second and third
        {4.5, 6.0, 0.0, 1, 0.25, 0},  // between (1, 0.5, 0) and (1, 0, 0)
        {6.0, 6.0, 0.0, 0.5, 0, 0},   // the maximum: the last stop
        {60.0, 6.0, 0.0, 0.5, 0, 0},  // above: clamped
        {-5.0, 6.0, 0.0, 0, 0, 1},    // below: clamped
        {3.0, 0.0, 3.0, 0, 0, 1},     // zero range: first stop
        {3.0, NAN, 0.0, 0, 0, 1},     // NaN range
        {NAN, 6.0, 0.0, 0, 0, 1},     // NaN value
    };
    for (auto &t : rows) {
        double c[3];
        colour_ramp_at(t.value, t.range, t.minimum, c);
        EXPECT_NEAR(c[0], t.r, 1e-12) << t.value;
        EXPECT_NEAR(c[1], t.g, 1e-12) << t.value;
        EXPECT_NEAR(c[2], t.b, 1e-12) << t.value;
    }
}

TEST(Mapped, RangeOverTheSurfaceAndPickInFrontOfTheEye)
{
    auto ref = read_reference(kReference);
    grid_holder h;
    gaussian(h, ref, 1.0);
    const double R = ref.at("radius"), L = ref.at("level");
    double range, lo, hi;
    get_elepot_range(&range, &lo, &hi, h.g, L);
    EXPECT_NEAR(lo, -R, 0.02 * R);
    EXPECT_NEAR(hi, R, 0.02 * R);
    EXPECT_DOUBLE_EQ(range, hi - lo);

    // A ray down the z axis from z = 10 meets the near side at z = R.
    pick_ray down = {{0.01, 0.02, 10.0}, {0.0, 0.0, -1.0}};
    recorder r;
    mc_calls c = calls_for(&r);
    EXPECT_EQ(marchingCube(h.g, GL_TRIANGLE_STRIP, &c, L, 1.0f, INTERP_LINEAR, 1, &down), 1);
    EXPECT_EQ(h.g->hit, 1);
    EXPECT_NEAR(h.g->hit_point[2], R, 0.02 * R);
    EXPECT_NEAR(h.g->hit_value, R, 0.03 * R);  // mapped = z
    EXPECT_EQ(r.colours.size(), r.vertices.size());
    // The vertex colour at the top of the sphere is the last stop.
    EXPECT_EQ(h.g->shown_min, lo);
    EXPECT_EQ(h.g->shown_max, hi);

    // Pointing away, the sphere lies behind the eye: no hit, and the old
    // hit is cleared.
    pick_ray up = down;
    up.dir[2] = 1.0;
    EXPECT_EQ(marchingCube(h.g, GL_TRIANGLE_STRIP, &c, L, 1.0f, INTERP_LINEAR, 1, &up), 0);
    EXPECT_EQ(h.g->hit, 0);
    // A view without a ray meets nothing either.
    EXPECT_EQ(marchingCube(h.g, GL_TRIANGLE_STRIP, &c, L, 1.0f, INTERP_LINEAR, 1, &down), 1);
    EXPECT_EQ(marchingCube(h.g, GL_TRIANGLE_STRIP, &c, L, 1.0f, INTERP_LINEAR, 1), 0);
    EXPECT_EQ(h.g->hit, 0);
}

TEST(EdgeCases, EmptySurfacesAndZeroCells)
{
    grid_holder h;
    h.shape(5, 0.0, 1.0);
    for (int i = 0; i < 125; i++) h.g->values[i] = 1.0;
    recorder r;
    mc_calls c = calls_for(&r);
    EXPECT_EQ(marchingCube(h.g, GL_TRIANGLE_STRIP, &c, 0.5, 1.0f, INTERP_LINEAR, 1), 0);
    EXPECT_TRUE(r.vertices.empty());
    double range, lo, hi;
    get_elepot_range(&range, &lo, &hi, h.g, 0.5);
    EXPECT_EQ(lo, 10000.0);
    EXPECT_EQ(hi, -10000.0);
    h.g->values[62] = 0.0;  // one point below: a small closed surface
    marchingCube(h.g, GL_TRIANGLE_STRIP, &c, 0.5, 1.0f, INTERP_LINEAR, 0);
    EXPECT_EQ(r.vertices.size(), 8u * 3u);  // an octahedron: one triangle in each of 8 cubes
    r = recorder();
    c = calls_for(&r);
    h.g->cells[1] = 0;
    EXPECT_EQ(marchingCube(h.g, GL_TRIANGLE_STRIP, &c, 0.5, 1.0f, INTERP_LINEAR, 0), 0);
    EXPECT_TRUE(r.vertices.empty());
    EXPECT_EQ(marchingCube(nullptr, GL_TRIANGLE_STRIP, &c, 0.5, 1.0f, INTERP_LINEAR, 0), 0);
    // Counts beyond the grid's arrays or cells beyond the points draw nothing.
    h.shape(5, 0.0, 1.0);
    h.g->points[0] = MAX_GRID_POINTS + 1;
    h.g->cells[0] = MAX_GRID_POINTS;
    EXPECT_EQ(marchingCube(h.g, GL_TRIANGLE_STRIP, &c, 0.5, 1.0f, INTERP_LINEAR, 0), 0);
    h.shape(5, 0.0, 1.0);
    h.g->cells[2] = 5;
    EXPECT_EQ(marchingCube_plane(h.g, GL_TRIANGLE_STRIP, &c, 0, 0, 1, -2, 1.0f, INTERP_LINEAR, 0), 0);
    EXPECT_TRUE(r.vertices.empty());
}

namespace {

// A cubic grid of n points per axis from origin, values and mapped values
// from closed forms of the position.
template <class F, class M>
void fill(grid_holder &h, int n, double origin, double step, F value, M mapped)
{
    h.shape(n, origin, step);
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                double p[3] = {origin + x * step, origin + y * step, origin + z * step};
                h.at(x, y, z) = value(p);
                h.mapped_at(x, y, z) = mapped(p);
            }
}

// 1/r on a grid that has no point at the centre (an odd half-step off it).
double inverse_r(const double p[3])
{
    return 1.0 / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
}

struct linear_field {
    double g[3], c;
    double operator()(const double p[3]) const { return g[0] * p[0] + g[1] * p[1] + g[2] * p[2] + c; }
    double slope() const { return std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]); }
};

}  // namespace

// 1/r at level L is the sphere of radius 1/L. Each grid edge whose ends lie
// on either side of it carries one vertex, at the edge's linear crossing of
// the closed form, and is met by the four cubes around it: one vertex each.
TEST(InverseR, EveryCrossedEdgeOnceInEachOfItsFourCubesAtItsLinearCrossing)
{
    struct row {
        int n;
        double origin, step, level;
    } rows[] = {
        {30, -2.9, 0.2, 1.0 / 1.5},
        {24, -2.3, 0.2, 1.0 / 2.0},
        {16, -2.25, 0.3, 1.0 / 1.2},
    };
    for (const row &t : rows) {
        grid_holder h;
        fill(h, t.n, t.origin, t.step, inverse_r, [](const double *) { return 0.0; });
        recorder r;
        mc_calls c = calls_for(&r);
        marchingCube(h.g, GL_TRIANGLE_STRIP, &c, t.level, 1.0f, INTERP_LINEAR, 0);
        // Crossed edges by the closed form, keyed by (lower point, axis).
        std::map<std::tuple<int, int, int, int>, std::array<double, 3>> crossing;
        for (int z = 0; z < t.n; z++)
            for (int y = 0; y < t.n; y++)
                for (int x = 0; x < t.n; x++)
                    for (int axis = 0; axis < 3; axis++) {
                        int q[3] = {x, y, z};
                        if (++q[axis] >= t.n) continue;
                        double a[3] = {t.origin + x * t.step, t.origin + y * t.step, t.origin + z * t.step};
                        double b[3] = {a[0], a[1], a[2]};
                        b[axis] += t.step;
                        double va = inverse_r(a), vb = inverse_r(b);
                        if ((va < t.level) == (vb < t.level)) continue;
                        double f = (va - t.level) / (va - vb);
                        std::array<double, 3> at = {a[0], a[1], a[2]};
                        at[axis] += f * t.step;
                        crossing[std::make_tuple(x, y, z, axis)] = at;
                    }
        ASSERT_FALSE(crossing.empty());
        EXPECT_EQ(r.vertices.size(), 4 * crossing.size()) << "grid " << t.n;
        std::map<std::tuple<int, int, int, int>, int> met;
        const double R = 1.0 / t.level;
        for (auto &v : r.vertices) {
            int cell[3], axis = -1;
            for (int k = 0; k < 3; k++) {
                double u = (v[k] - t.origin) / t.step;
                cell[k] = (int)std::lround(u);
                if (std::fabs(u - cell[k]) > 1e-9) {
                    cell[k] = (int)std::floor(u);
                    axis = k;
                }
            }
            ASSERT_GE(axis, 0) << "a vertex on a grid point, grid " << t.n;
            auto key = std::make_tuple(cell[0], cell[1], cell[2], axis);
            auto it = crossing.find(key);
            ASSERT_NE(it, crossing.end()) << "a vertex on an edge the surface does not cross";
            for (int k = 0; k < 3; k++) ASSERT_NEAR(v[k], it->second[k], 1e-9);
            // Linear interpolation of 1/r across an edge of length h falls
            // short of the sphere by about h^2 / (4 R).
            ASSERT_NEAR(norm3(v), R, t.step * t.step / (2.0 * R));
            met[key]++;
        }
        EXPECT_EQ(met.size(), crossing.size());
        for (auto &e : met) ASSERT_EQ(e.second, 4);
        EXPECT_EQ(r.open, 0);
        EXPECT_EQ(r.normals.size(), r.vertices.size());
    }
}

// A linear field mapped on the sphere of radius R ranges over c -+ |g| R
// (the vertices nearest the field's direction fall a little short), and
// each vertex, on a cube edge where the field is linear, carries the field's
// value at its position; its colour is that value on the ramp over the
// range the grid records as shown.
TEST(Mapped, LinearFieldOnTheSphereRangeAndColours)
{
    const linear_field fields[] = {
        {{0, 0, 1}, 0},
        {{2, -1, 0.5}, 3},
        {{-0.3, 0, 0}, -7},
    };
    for (const linear_field &f : fields) {
        grid_holder h;
        fill(h, 30, -2.9, 0.2, inverse_r, f);
        const double L = 1.0 / 1.5, R = 1.5;
        recorder r;
        mc_calls c = calls_for(&r);
        marchingCube(h.g, GL_TRIANGLE_STRIP, &c, L, 0.5f, INTERP_LINEAR, 1);
        ASSERT_FALSE(r.vertices.empty());
        ASSERT_EQ(r.colours.size(), r.vertices.size());
        const double lo = h.g->shown_min, hi = h.g->shown_max, span = f.slope() * R;
        EXPECT_NEAR(lo, f.c - span, 0.02 * span);
        EXPECT_NEAR(hi, f.c + span, 0.02 * span);
        double vmin = 1e300, vmax = -1e300;
        for (size_t i = 0; i < r.vertices.size(); i++) {
            double m = f(r.vertices[i].data());
            vmin = std::min(vmin, m);
            vmax = std::max(vmax, m);
            double want[3];
            colour_ramp_at(m, hi - lo, lo, want);
            for (int k = 0; k < 3; k++) ASSERT_NEAR(r.colours[i][k], want[k], 1e-6) << "vertex " << i;
            ASSERT_EQ(r.colours[i][3], 0.5f);
        }
        EXPECT_NEAR(lo, vmin, 1e-9 * (1 + std::fabs(vmin)));
        EXPECT_NEAR(hi, vmax, 1e-9 * (1 + std::fabs(vmax)));
    }
}

// Two grids with their own mapped fields, walked by turns: each mesh, and
// each grid's shown range after its own draw, is that grid's field over its
// own sphere, whatever was walked in between.
TEST(Walker, TwoGridsWalkedByTurnsKeepTheirOwnMeshAndRange)
{
    struct side {
        int n;
        double origin, step, level;
        linear_field field;
    } sides[2] = {
        {30, -2.9, 0.2, 1.0 / 1.5, {{0, 0, 1}, 0}},
        {24, -3.45, 0.3, 1.0 / 2.0, {{1, 2, 0}, 5}},
    };
    grid_holder h[2];
    for (int s = 0; s < 2; s++)
        fill(h[s], sides[s].n, sides[s].origin, sides[s].step, inverse_r, sides[s].field);
    iso_mesh alone[2];
    for (int s = 0; s < 2; s++)
        alone[s] = iso_walker(h[s].g, INTERP_LINEAR).surface(sides[s].level, GL_TRIANGLE_STRIP, true);
    for (int round = 0; round < 2; round++)
        for (int s = 0; s < 2; s++) {
            const side &t = sides[s];
            const double R = 1.0 / t.level, span = t.field.slope() * R;
            iso_mesh m = iso_walker(h[s].g, INTERP_LINEAR).surface(t.level, GL_TRIANGLE_STRIP, true);
            ASSERT_FALSE(m.vertices.empty());
            ASSERT_EQ(m.values.size(), m.vertices.size());
            ASSERT_EQ(m.normals.size(), m.vertices.size());
            EXPECT_NEAR(m.value_min, t.field.c - span, 0.02 * span) << "grid " << s;
            EXPECT_NEAR(m.value_max, t.field.c + span, 0.02 * span) << "grid " << s;
            EXPECT_EQ(m.ramp_min, m.value_min);
            EXPECT_EQ(m.ramp_max, m.value_max);
            for (size_t i = 0; i < m.vertices.size(); i++) {
                ASSERT_NEAR(norm3(m.vertices[i]), R, 0.01 * R);
                ASSERT_NEAR(m.values[i], t.field(m.vertices[i].data()), 1e-9 * (1 + span));
            }
            // Walked again after the other grid: the same mesh as walked
            // alone.
            EXPECT_EQ(m.vertices, alone[s].vertices);
            EXPECT_EQ(m.values, alone[s].values);
            EXPECT_EQ(m.polygon_start, alone[s].polygon_start);

            recorder r;
            mc_calls c = calls_for(&r);
            marchingCube(h[s].g, GL_TRIANGLE_STRIP, &c, t.level, 1.0f, INTERP_LINEAR, 1);
            EXPECT_EQ(h[s].g->shown_min, m.value_min) << "grid " << s << " round " << round;
            EXPECT_EQ(h[s].g->shown_max, m.value_max) << "grid " << s << " round " << round;
            ASSERT_EQ(r.colours.size(), m.vertices.size());
            double want[3];
            colour_ramp_at(m.values.back(), m.value_max - m.value_min, m.value_min, want);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(r.colours.back()[k], want[k], 1e-6);
        }
}

// What a draw left behind must not colour the next one: the same grid and
// level with new mapped values, a surface after the grid's cutting plane,
// and the two signs of one field drawn in turn each colour by, and show, the
// range of what they draw.
TEST(Walker, EachDrawColoursByTheRangeItMeets)
{
    const double L = 1.0 / 1.5, R = 1.5;
    grid_holder h;
    const linear_field z_field = {{0, 0, 1}, 0}, x_field = {{-4, 0, 0}, 10};
    fill(h, 30, -2.9, 0.2, inverse_r, z_field);
    h.g->mapped_min = -50.0;
    h.g->mapped_max = 50.0;
    recorder r;
    mc_calls c = calls_for(&r);
    auto range_near = [&](const linear_field &f, double radius) {
        const double span = f.slope() * radius;
        EXPECT_NEAR(h.g->shown_min, f.c - span, 0.02 * span);
        EXPECT_NEAR(h.g->shown_max, f.c + span, 0.02 * span);
    };

    marchingCube(h.g, GL_TRIANGLE_STRIP, &c, L, 1.0f, INTERP_LINEAR, 1);
    range_near(z_field, R);
    // A new potential on the same grid, drawn at the same level.
    for (int z = 0; z < 30; z++)
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 30; x++) {
                double p[3] = {-2.9 + x * 0.2, -2.9 + y * 0.2, -2.9 + z * 0.2};
                h.mapped_at(x, y, z) = x_field(p);
            }
    r = recorder();
    c = calls_for(&r);
    marchingCube(h.g, GL_TRIANGLE_STRIP, &c, L, 1.0f, INTERP_LINEAR, 1);
    range_near(x_field, R);
    ASSERT_EQ(r.colours.size(), r.vertices.size());
    for (size_t i = 0; i < r.vertices.size(); i++) {
        double want[3];
        colour_ramp_at(x_field(r.vertices[i].data()), h.g->shown_max - h.g->shown_min, h.g->shown_min, want);
        for (int k = 0; k < 3; k++) ASSERT_NEAR(r.colours[i][k], want[k], 1e-6) << "vertex " << i;
    }

    // The plane shows the grid's mapped range; the surface after it its own.
    marchingCube_plane(h.g, GL_TRIANGLE_STRIP, &c, 0, 0, 1, 0.05, 1.0f, INTERP_LINEAR, 1);
    EXPECT_EQ(h.g->shown_min, -50.0);
    EXPECT_EQ(h.g->shown_max, 50.0);
    marchingCube(h.g, GL_TRIANGLE_STRIP, &c, L, 1.0f, INTERP_LINEAR, 1);
    range_near(x_field, R);

    // x exp(-r^2/2) at +-0.3: two lobes, mirror images, drawn in turn,
    // twice; the mapped x of each ranges between the roots of
    // x exp(-x^2/2) = 0.3 on its side.
    auto bisect = [](double a, double b) {
        auto g = [](double x) { return x * std::exp(-x * x / 2.0) - 0.3; };
        for (int i = 0; i < 100; i++) {
            double m = 0.5 * (a + b);
            if ((g(a) < 0) == (g(m) < 0))
                a = m;
            else
                b = m;
        }
        return 0.5 * (a + b);
    };
    const double inner = bisect(0.0, 1.0), outer = bisect(1.0, 4.0);
    grid_holder two;
    const linear_field x_only = {{1, 0, 0}, 0};
    fill(
        two, 40, -3.9, 0.2,
        [](const double *p) { return p[0] * std::exp(-(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / 2.0); },
        x_only);
    for (int round = 0; round < 2; round++)
        for (double level : {0.3, -0.3}) {
            iso_mesh m = iso_walker(two.g, INTERP_LINEAR).surface(level, GL_TRIANGLE_STRIP, true);
            ASSERT_FALSE(m.vertices.empty());
            const double lo = level > 0 ? inner : -outer, hi = level > 0 ? outer : -inner;
            EXPECT_NEAR(m.value_min, lo, 0.05) << "level " << level;
            EXPECT_NEAR(m.value_max, hi, 0.05) << "level " << level;
            marchingCube(two.g, GL_TRIANGLE_STRIP, &c, level, 1.0f, INTERP_LINEAR, 1);
            EXPECT_EQ(two.g->shown_min, m.value_min);
            EXPECT_EQ(two.g->shown_max, m.value_max);
        }
}
