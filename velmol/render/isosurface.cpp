// Marching cubes over the view grid: case table, vertex placement, colour
// ramp, mapped range and the surface pick.
#include "velmol/render/isosurface.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <vector>

#include "util/geometry.h"

namespace velmol {

using namespace velmol;

// Entry k is the corner number that bit k of a cube mask stands for. The bits count x fastest,
// then y, then z, while the corner numbers run round each z face: bit 2 is the point (0, 1, 0),
// which is corner 3. The row loop in walk builds its masks in this bit order by hand, so the two
// must change together.
constexpr int cube_mask_corner[8] = {0, 1, 3, 2, 4, 5, 7, 6};

// Positions of the corner numbers in a unit cube.
static constexpr int corner_pos[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                         {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Where the vertex on the edge from corner a to corner b lies in a unit cube. The entry 0.5 marks
// the axis the edge climbs and -0.5 the axis it descends; put_vertex replaces these by the offset
// o or by 1 - o and takes 0 and 1 as they are. With o = 0.25, [0][1] gives x = 0.25 and [1][0]
// gives x = 0.75. Pairs that are no edge hold zeros.
const double edge_fraction[8][8][3] = {
    {{0, 0, 0}, {0.5, 0, 0}, {0, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{-0.5, 0, 0}, {0, 0, 0}, {1, 0.5, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0.5}, {0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {1, -0.5, 0}, {0, 0, 0}, {-0.5, 1, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 0.5}, {0, 0, 0}},
    {{0, -0.5, 0}, {0, 0, 0}, {0.5, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0.5}},
    {{0, 0, -0.5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0.5, 0, 1}, {0, 0, 0}, {0, 0.5, 1}},
    {{0, 0, 0}, {1, 0, -0.5}, {0, 0, 0}, {0, 0, 0}, {-0.5, 0, 1}, {0, 0, 0}, {1, 0.5, 1}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0, 0}, {1, 1, -0.5}, {0, 0, 0}, {0, 0, 0}, {1, -0.5, 1}, {0, 0, 0}, {-0.5, 1, 1}},
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, -0.5}, {0, -0.5, 1}, {0, 0, 0}, {0.5, 1, 1}, {0, 0, 0}},
};

// The case table is derived from the cube's faces rather than typed in:
// on each face the crossed edges are joined in pairs (on a face whose two
// below corners sit on a diagonal, each below corner is cut off alone, a
// rule that depends on the face alone, so neighbouring cubes agree and the
// surface has no holes); every crossed edge then has two neighbours and the
// joins close into polygons. The compiler works it out, so the tables are
// constants of the program.
static constexpr int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                    {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};

// Room for every case's pairs: at most 12 crossed edges, two corners each,
// and a separator between polygons.
constexpr int max_case_pairs = 256 * 36;

// The case table: the entries of a mask are pairs[start[mask]] up to pairs[start[mask + 1]],
// exclusive. A vertex takes two entries, the corner below the level and then the one above it, and
// a single -1 parts two polygons. A reader must therefore test for -1 before it takes a pair.
template <int Room>
struct cube_tables {
    // One more than the 256 cases, so that the last case too finds its end at start[mask + 1].
    int start[257] = {};
    int pairs[Room] = {};
    int size = 0;
};

// For each mask, the crossed edges are linked face by face, the links followed into closed
// polygons, and each polygon wound and written in strip order. Mask 1 has corner 0 alone below:
// its edges 0-1, 0-3 and 0-4 close into one triangle, written as 0 1 0 3 0 4, so start[1] is 0 and
// start[2] is 6.
template <int Room>
constexpr cube_tables<Room> make_cube_tables()
{
    cube_tables<Room> t{};
    // The size goes on counting when the room is full, while nothing is written past the array.
    // The first build thus reports the size truly needed, which the assertion below compares with
    // the room.
    auto push = [&t](int v) {
        if (t.size < Room) t.pairs[t.size] = v;
        t.size++;
    };
    for (int mask = 0; mask < 256; mask++) {
        t.start[mask] = t.size;
        // No edge is crossed when all corners lie on one side; such a case keeps an empty range,
        // its start equal to the next one's.
        if (mask == 0 || mask == 255) continue;
        // Turned from bit order into corner numbers here, since the faces and links below speak of
        // corners.
        bool below[8] = {};
        for (int k = 0; k < 8; k++) below[cube_mask_corner[k]] = (mask >> k) & 1;
        // Edge id as (lower corner number, higher): link[a][b] lists the
        // two neighbours of the vertex on edge (a, b).
        int link[8][8][2][2] = {};
        // Links found so far for each edge. A cube edge belongs to two faces and each gives a
        // crossed edge one link, so a crossed edge ends with 2 and an uncrossed one with 0.
        int nlink[8][8] = {};
        // Both edges are stored lower corner first, so that an edge met as (3, 0) on one face and
        // as (0, 3) on another is the same entry.
        auto add_link = [&link, &nlink](int a, int b, int c, int d) {
            int lo = a < b ? a : b, hi = a < b ? b : a;
            link[lo][hi][nlink[lo][hi]][0] = c < d ? c : d;
            link[lo][hi][nlink[lo][hi]][1] = c < d ? d : c;
            nlink[lo][hi]++;
        };
        for (int f = 0; f < 6; f++) {
            const int *c = faces[f];
            // The corners of a face are listed in order round it, so neighbours in the list share
            // an edge. Going once round, the side changes an even number of times: n is 0, 2 or 4.
            int crossed[4][2] = {}, n = 0;
            for (int e = 0; e < 4; e++) {
                int a = c[e], b = c[(e + 1) % 4];
                if (below[a] != below[b]) {
                    crossed[n][0] = a;
                    crossed[n][1] = b;
                    n++;
                }
            }
            if (n == 2) {
                add_link(crossed[0][0], crossed[0][1], crossed[1][0], crossed[1][1]);
                add_link(crossed[1][0], crossed[1][1], crossed[0][0], crossed[0][1]);
            } else if (n == 4) {
                // All four edges are crossed, so the below corners are opposite ones. With corners
                // 0 and 2 below on the face 0 1 2 3, edge 0-3 is joined to 0-1 and edge 1-2 to
                // 2-3. Each of the four edges still gets exactly one link from this face.
                for (int e = 0; e < 4; e++) {
                    if (!below[c[e]]) continue;
                    int prev = c[(e + 3) % 4], next = c[(e + 1) % 4];
                    add_link(c[e], prev, c[e], next);
                    add_link(c[e], next, c[e], prev);
                }
            }
        }
        bool used[8][8] = {};
        bool first_polygon = true;
        for (int a0 = 0; a0 < 8; a0++)
            for (int b0 = a0 + 1; b0 < 8; b0++) {
                // Each crossed edge not yet reached starts a new polygon, so separate pieces of
                // surface in one cube come out as separate polygons.
                if (nlink[a0][b0] != 2 || used[a0][b0]) continue;
                int cyc[12] = {};  // edge ids lo*8+hi
                int m = 0;
                int pa = -1, pb = -1, ca = a0, cb = b0;
                // Follows the links until the walk is back at an edge already used, which is its
                // starting edge. cyc has room for all 12 edges of the cube.
                while (!used[ca][cb]) {
                    used[ca][cb] = true;
                    cyc[m++] = ca * 8 + cb;
                    int na = link[ca][cb][0][0], nb = link[ca][cb][0][1];
                    // One of the two links leads back to the edge just left; then the other is
                    // taken. At the first edge there is none to go back to (pa is -1), so the
                    // first link sets the direction.
                    if (na == pa && nb == pb) {
                        na = link[ca][cb][1][0];
                        nb = link[ca][cb][1][1];
                    }
                    pa = ca;
                    pb = cb;
                    ca = na;
                    cb = nb;
                }
                // Wind each polygon so that its normal points from the
                // corners below the level towards those above.
                double nrm[3] = {0, 0, 0}, dir[3] = {0, 0, 0};
                // nrm is the polygon's area normal by Newell's sum over its sides, with every
                // vertex put at the middle of its edge; dir adds up the crossed edges' directions
                // from below to above. For mask 1 nrm is (0.25, 0.25, 0.25) and dir is (1, 1, 1):
                // their product is positive and the order stays.
                for (int i = 0; i < m; i++) {
                    int e1 = cyc[i], e2 = cyc[(i + 1) % m];
                    double p[3] = {}, q[3] = {};
                    for (int k = 0; k < 3; k++) {
                        p[k] = 0.5 * (corner_pos[e1 / 8][k] + corner_pos[e1 % 8][k]);
                        q[k] = 0.5 * (corner_pos[e2 / 8][k] + corner_pos[e2 % 8][k]);
                    }
                    nrm[0] += (p[1] - q[1]) * (p[2] + q[2]);
                    nrm[1] += (p[2] - q[2]) * (p[0] + q[0]);
                    nrm[2] += (p[0] - q[0]) * (p[1] + q[1]);
                    int lo = e1 / 8, hi = e1 % 8;
                    int from = below[lo] ? lo : hi, to = below[lo] ? hi : lo;
                    for (int k = 0; k < 3; k++) dir[k] += corner_pos[to][k] - corner_pos[from][k];
                }
                // A negative product means the normal points to the below side, and reversing the
                // order of the vertices turns it round.
                if (nrm[0] * dir[0] + nrm[1] * dir[1] + nrm[2] * dir[2] < 0) {
                    for (int i = 0; i < m / 2; i++) {
                        int keep = cyc[i];
                        cyc[i] = cyc[m - 1 - i];
                        cyc[m - 1 - i] = keep;
                    }
                }
                // Polygon v0 .. vn-1 in strip order: v0, v1, vn-1, v2, vn-2 ...
                if (!first_polygon) push(-1);
                first_polygon = false;
                // Vertices are taken from the two ends of the cycle in turn, so that a triangle
                // strip fills the polygon: five vertices are written as 0, 1, 4, 2, 3.
                int order[12] = {};
                int n = 0;
                order[n++] = cyc[0];
                int lo_i = 1, hi_i = m - 1;
                bool take_lo = true;
                while (lo_i <= hi_i) {
                    order[n++] = take_lo ? cyc[lo_i++] : cyc[hi_i--];
                    take_lo = !take_lo;
                }
                for (int i = 0; i < n; i++) {
                    int lo = order[i] / 8, hi = order[i] % 8;
                    // The below corner goes first whatever its number, so a reader knows the side
                    // of both corners without the mask.
                    push(below[lo] ? lo : hi);
                    push(below[lo] ? hi : lo);
                }
            }
    }
    t.start[256] = t.size;
    return t;
}

// Built twice: once to learn the size, once into a table of that size.
constexpr int case_pairs_size = make_cube_tables<max_case_pairs>().size;
// A size above the room would mean that push had dropped entries, and the second build would then
// be sized from a table that did not fit.
static_assert(case_pairs_size <= max_case_pairs, "marching-cubes case pairs overflow their room");
constexpr cube_tables<case_pairs_size> cube_table = make_cube_tables<case_pairs_size>();

const int *const cube_case_start = cube_table.start;
const int *const cube_edge_pairs = cube_table.pairs;

// Labels are compared exactly, letter case included. A null label and any label not listed here
// mean linear interpolation.
int interpolation_of_label(const char *label)
{
    if (!label) return INTERP_LINEAR;
    if (std::strcmp(label, "None") == 0) return INTERP_MIDPOINT;
    if (std::strcmp(label, "Log") == 0) return INTERP_LOG;
    return INTERP_LINEAR;
}

// ---------------------------------------------------------------- GL calls

static void gl_begin(unsigned p, void *)
{
    glBegin(p);
}
static void gl_end(void *)
{
    glEnd();
}
static void gl_vertex(double x, double y, double z, void *)
{
    glVertex3d(x, y, z);
}
static void gl_normal(double x, double y, double z, void *)
{
    glNormal3d(x, y, z);
}
static void gl_colour(float r, float g, float b, float a, void *)
{
    glColor4f(r, g, b, a);
}

// The table is a single static one shared by all callers, who must not free it. Its data pointer
// is null because the wrappers above ignore that argument; they draw into whatever GL context is
// current.
const mc_calls *mc_gl_calls(void)
{
    static const mc_calls calls = {gl_begin, gl_end, gl_vertex, gl_normal, gl_colour, nullptr};
    return &calls;
}

// ---------------------------------------------------------------- the walk

static inline size_t gidx(const mo_grid *g, int x, int y, int z)
{
    // x runs fastest, then y, then z. The casts come before the products, so that a large grid
    // does not overflow an int.
    return (size_t)x + (size_t)g->points[0] * ((size_t)y + (size_t)g->points[1] * (size_t)z);
}

// Places the value on a scale of 0 to 6 over the range and blends the two stops about it. With
// minimum 0 and range 6, the value 2.5 lies halfway between green and yellow: (0.5, 1, 0). Values
// outside the range take the end colours; a zero or NaN range, or a NaN value, gives the first
// stop, blue.
void colour_ramp_at(double value, double range, double minimum, double out[3])
{
    static const double stops[7][3] = {{0, 0, 1},   {0, 1, 1}, {0, 1, 0},  {1, 1, 0},
                                       {1, 0.5, 0}, {1, 0, 0}, {0.5, 0, 0}};
    double t = 0.0;
    if (range != 0.0 && !std::isnan(range)) t = (value - minimum) / range * 6.0;
    // NaN has to go before the cast to int below, which is undefined for it.
    if (std::isnan(t) || t < 0.0) t = 0.0;
    if (t > 6.0) t = 6.0;
    int k = (int)std::floor(t);
    // At the top of the scale there is no next stop to blend with: stops[k + 1] would lie past the
    // table.
    if (k >= 6) {
        for (int i = 0; i < 3; i++) out[i] = stops[6][i];
        return;
    }
    double f = t - k;
    for (int i = 0; i < 3; i++) out[i] = stops[k][i] + (stops[k + 1][i] - stops[k][i]) * f;
}

void set_color(const mo_grid *, double out[3], double value, double range, double minimum)
{
    colour_ramp_at(value, range, minimum, out);
}

// Zero and negative values are passed through unchanged, so that no minus infinity or NaN enters
// the offsets.
static double safe_log(double v)
{
    return v > 0.0 ? std::log(v) : v;
}

// The fraction of the way from corner a to corner b at which the vertex lies, from the distances
// of both ends. Values 1 and 5 at level 2 give 1 / (1 + 3) = 0.25; by logarithms, 1 and 100 at
// level 10 give 0.5. It reads corner_, or dist_ on a plane, so walk must have filled these for the
// cube in hand.
double iso_walker::edge_offset(int a, int b) const
{
    if (on_plane_) {
        double da = std::fabs(dist_[a]), db = std::fabs(dist_[b]);
        return da + db > 0.0 ? da / (da + db) : 0.5;
    }
    double va = corner_[a], vb = corner_[b], l = level_;
    if (interp_ == INTERP_LOG) {
        va = safe_log(va);
        vb = safe_log(vb);
        l = safe_log(l);
    }
    double da = std::fabs(va - l), db = std::fabs(vb - l);
    // Both ends exactly at the level leave nothing to divide by; the middle is taken.
    return da + db > 0.0 ? da / (da + db) : 0.5;
}

// Negative gradient of the grid values at a grid point.
static void corner_normal(const mo_grid *g, int x, int y, int z, double out[3])
{
    const int idx[3] = {x, y, z};
    // The central differences read one point to either side on every axis, so a point near any
    // border goes to the loop below, which chooses the difference for each axis by itself.
    if (x > 0 && y > 0 && z > 0 && x < g->cells[0] - 1 && y < g->cells[1] - 1 && z < g->cells[2] - 1 &&
        x + 1 < g->points[0] && y + 1 < g->points[1] && z + 1 < g->points[2]) {
        // Inside the grid: central differences with plain strides.
        const size_t sx = 1, sy = (size_t)g->points[0], sz = sy * (size_t)g->points[1];
        const double *p = g->values + gidx(g, x, y, z);
        // The strides are unsigned and are made signed before they are negated. Lower neighbour
        // minus upper gives the falling direction, so values that fall along x give a positive x.
        out[0] = (p[-(ptrdiff_t)sx] - p[sx]) / (2.0 * g->step[0]);
        out[1] = (p[-(ptrdiff_t)sy] - p[sy]) / (2.0 * g->step[1]);
        out[2] = (p[-(ptrdiff_t)sz] - p[sz]) / (2.0 * g->step[2]);
        return;
    }
    for (int k = 0; k < 3; k++) {
        int lo[3] = {x, y, z}, hi[3] = {x, y, z};
        double h;
        // There is no lower neighbour at the first point: the difference runs from this point to
        // the next, over one step instead of two.
        if (idx[k] <= 0) {
            hi[k] = 1;
            h = g->step[k];
            out[k] = (g->values[gidx(g, x, y, z)] - g->values[gidx(g, hi[0], hi[1], hi[2])]) / h;
            continue;
        }
        // One-sided from index cells - 1 on, not just at the last corner: with 10 cells, the
        // points 9 and 10 both use their lower neighbour alone.
        if (idx[k] >= g->cells[k] - 1 || idx[k] + 1 >= g->points[k]) {
            lo[k] = idx[k] - 1;
            h = g->step[k];
            out[k] = (g->values[gidx(g, lo[0], lo[1], lo[2])] - g->values[gidx(g, x, y, z)]) / h;
            continue;
        }
        lo[k] = idx[k] - 1;
        hi[k] = idx[k] + 1;
        out[k] = (g->values[gidx(g, lo[0], lo[1], lo[2])] - g->values[gidx(g, hi[0], hi[1], hi[2])]) /
                 (2.0 * g->step[k]);
    }
}

// Appends the vertex of edge a-b of the cube at (cx, cy, cz), with a normal if the mesh is a
// strip. It uses the corner values or distances walk stored last, so it must be called before walk
// goes on to another cube.
void iso_walker::put_vertex(iso_mesh *mesh, int a, int b, int cx, int cy, int cz, const double base[3]) const
{
    const mo_grid *grid = grid_;
    const double(*ef)[3] = &edge_fraction[a][b];
    double frac[3];
    // The midpoint setting applies to level surfaces alone. A plane's vertices are placed by
    // distance whatever the setting, as otherwise they would not lie on the plane.
    double o = interp_ == INTERP_MIDPOINT && !on_plane_ ? 0.5 : edge_offset(a, b);
    for (int k = 0; k < 3; k++) {
        double e = (*ef)[k];
        // An exact comparison is sound here: 0.5 and -0.5 are table marks, held exactly in a
        // double, not computed values.
        if (e == 0.5)
            frac[k] = o;
        else if (e == -0.5)
            frac[k] = 1.0 - o;
        else
            frac[k] = e;
    }
    // Other primitives get no normals, and draw_iso_mesh sends none for an empty array.
    if (mesh->primitive == GL_TRIANGLE_STRIP) {
        double na[3], nb[3], n[3];
        corner_normal(grid, cx + corner_pos[a][0], cy + corner_pos[a][1], cz + corner_pos[a][2], na);
        corner_normal(grid, cx + corner_pos[b][0], cy + corner_pos[b][1], cz + corner_pos[b][2], nb);
        // The two corner gradients count equally, wherever on the edge the vertex lies. They are
        // averaged before scaling, so the steeper one has more say in the direction.
        for (int k = 0; k < 3; k++) n[k] = 0.5 * (na[k] + nb[k]);
        double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Two gradients that cancel, or a flat grid, leave the normal zero rather than dividing by
        // zero.
        if (len > 0.0)
            for (int k = 0; k < 3; k++) n[k] /= len;
        if (turn_normals_)
            for (int k = 0; k < 3; k++) n[k] = -n[k];
        mesh->normals.push_back({n[0], n[1], n[2]});
    }
    std::array<double, 3> out;
    for (int k = 0; k < 3; k++) {
        out[k] = base[k];
        // The fractions are in cube units: each is scaled by its axis's step and taken along that
        // axis's direction vector.
        for (int j = 0; j < 3; j++) out[k] += frac[j] * grid->step[j] * grid->axes[j][k];
    }
    mesh->vertices.push_back(out);
}

// What the walks rely on before they index the grid: at least one cell per axis, and a point
// beyond the last cell, so that every cube has all eight corners. It does not ask for mapped
// values; callers test those themselves.
static bool grid_usable(const mo_grid *g)
{
    if (!g || !g->values) return false;
    // The value arrays hold MAX_GRID_POINTS per axis: larger counts would
    // read past them.
    for (int k = 0; k < 3; k++)
        if (g->cells[k] <= 0 || g->points[k] < 2 || g->points[k] > MAX_GRID_POINTS ||
            g->cells[k] > g->points[k] - 1)
            return false;
    return true;
}

// Fills v by corner number, the order of corner_pos, and returns the mask in bit order. A value
// equal to the level counts as above, the same strict test that classify makes in walk; if the two
// differed, a cube would be listed under one case and cut by other values.
static inline int cube_mask(const mo_grid *g, int x, int y, int z, double level, double v[8])
{
    const double *p = g->values;
    size_t nx = (size_t)g->points[0], nxy = nx * (size_t)g->points[1];
    size_t i0 = gidx(g, x, y, z);
    v[0] = p[i0];
    v[1] = p[i0 + 1];
    v[2] = p[i0 + 1 + nx];
    v[3] = p[i0 + nx];
    v[4] = p[i0 + nxy];
    v[5] = p[i0 + 1 + nxy];
    v[6] = p[i0 + 1 + nx + nxy];
    v[7] = p[i0 + nx + nxy];
    int mask = 0;
    for (int k = 0; k < 8; k++)
        if (v[cube_mask_corner[k]] < level) mask |= 1 << k;
    return mask;
}

static size_t corner_index(const mo_grid *g, int x, int y, int z, int c)
{
    return gidx(g, x + corner_pos[c][0], y + corner_pos[c][1], z + corner_pos[c][2]);
}

static double mapped_at_crossing(const mo_grid *g, int x, int y, int z, int a, int b, const double v[8],
                                 double level)
{
    double ma = g->mapped[corner_index(g, x, y, z, a)];
    double mb = g->mapped[corner_index(g, x, y, z, b)];
    double dv = v[b] - v[a];
    double f = dv != 0.0 ? (level - v[a]) / dv : 0.5;
    return ma + (mb - ma) * f;
}

// The range of the mapped values over the surface's vertices, found without building a mesh. Where
// there is no usable grid, no mapped values or no crossing, the starting bounds come back: the
// maximum lies below the minimum and the range is negative.
void get_elepot_range(double *range, double *minimum, double *maximum, const mo_grid *grid, double level)
{
    double lo = 10000.0, hi = -10000.0;
    if (grid_usable(grid) && grid->mapped) {
        const int *start = cube_case_start, *pairs = cube_edge_pairs;
        double v[8];
        for (int z = 0; z < grid->cells[2]; z++)
            for (int y = 0; y < grid->cells[1]; y++)
                for (int x = 0; x < grid->cells[0]; x++) {
                    int mask = cube_mask(grid, x, y, z, level, v);
                    if (mask == 0 || mask == 255) continue;
                    for (int i = start[mask]; i < start[mask + 1]; i++) {
                        if (pairs[i] < 0) continue;
                        double m = mapped_at_crossing(grid, x, y, z, pairs[i], pairs[i + 1], v, level);
                        // Steps over the pair's second corner; the loop's own step then reaches
                        // the next pair or separator.
                        i++;
                        if (m < lo) lo = m;
                        if (m > hi) hi = m;
                    }
                }
    }
    *minimum = lo;
    *maximum = hi;
    *range = hi - lo;
}

// The pick of one mesh: the nearest triangle hit in front of the ray's
// origin.
struct pick_state {
    // In lengths of the ray's direction vector, as store_hit uses it. The starting value is also
    // the reach of a pick: a hit at 10000 or beyond is not taken.
    double nearest = 10000.0;
    bool hit = false;
    double tri[3][3] = {};
    double mapped[3] = {};
};

static void pick_triangle(pick_state *ps, const double origin[3], const double dir[3], const double v0[3],
                          const double v1[3], const double v2[3], const double m[3])
{
    double t, u, w;
    if (!intersect_triangle(origin, dir, v0, v1, v2, &t, &u, &w)) return;
    // A hit behind the eye is no hit.
    if (!(t > 0.0) || t >= ps->nearest) return;
    ps->nearest = t;
    ps->hit = true;
    for (int k = 0; k < 3; k++) {
        ps->tri[0][k] = v0[k];
        ps->tri[1][k] = v1[k];
        ps->tri[2][k] = v2[k];
    }
    for (int k = 0; k < 3; k++) ps->mapped[k] = m[k];
}

// Each polygon's triangles are its runs of three vertices, newest first as
// a strip makes them; a mesh without values picks with values 0.
static pick_state pick_mesh(const iso_mesh &mesh, const double origin[3], const double dir[3])
{
    pick_state ps;
    const size_t polygons = mesh.polygon_start.size();
    for (size_t k = 0; k < polygons; k++) {
        size_t first = mesh.polygon_start[k];
        size_t end = k + 1 < polygons ? mesh.polygon_start[k + 1] : mesh.vertices.size();
        // Starts at the polygon's third vertex, so no triangle joins two polygons and a polygon of
        // five vertices gives three triangles.
        for (size_t i = first + 2; i < end; i++) {
            double m[3] = {0.0, 0.0, 0.0};
            if (mesh.coloured()) {
                m[0] = mesh.values[i];
                m[1] = mesh.values[i - 1];
                m[2] = mesh.values[i - 2];
            }
            pick_triangle(&ps, origin, dir, mesh.vertices[i].data(), mesh.vertices[i - 1].data(),
                          mesh.vertices[i - 2].data(), m);
        }
    }
    return ps;
}

// A miss clears the hit flag and leaves the other fields as they were, so they mean something only
// while the flag is 1. The edges both start from the triangle's newest vertex. The value is the
// plain mean of the three corners, not one weighted by where the ray met the triangle.
static void store_hit(mo_grid *g, const pick_state &ps, const double origin[3], const double dir[3])
{
    g->hit = ps.hit ? 1 : 0;
    if (!ps.hit) return;
    for (int k = 0; k < 3; k++) {
        g->hit_point[k] = origin[k] + ps.nearest * dir[k];
        g->hit_edge1[k] = ps.tri[0][k] - ps.tri[1][k];
        g->hit_edge2[k] = ps.tri[0][k] - ps.tri[2][k];
    }
    g->hit_value = (ps.mapped[0] + ps.mapped[1] + ps.mapped[2]) / 3.0;
}

// Keeps the pointer and copies nothing: the grid must outlive the walker.
iso_walker::iso_walker(const mo_grid *grid, int interpolation) : grid_(grid), interp_(interpolation) {}

// The level, normal direction and mode must be set before walk, which reads them from the members.
// The colour ramp is fitted to the values found on this very surface. An unusable grid gives an
// empty mesh.
iso_mesh iso_walker::surface(double level, unsigned primitive, bool map)
{
    iso_mesh mesh;
    mesh.primitive = primitive;
    if (!grid_usable(grid_)) return mesh;
    level_ = level;
    // Round a region of negative values the falling gradient points inwards, so the normals are
    // turned to face out of it.
    turn_normals_ = level <= 0.0;
    on_plane_ = false;
    walk(&mesh, nullptr, map && grid_->mapped);
    mesh.ramp_min = mesh.value_min;
    mesh.ramp_max = mesh.value_max;
    return mesh;
}

// The vertices lie where u x + v y + w z + d is zero. Unlike a level surface, a plane takes its
// ramp from the grid's own mapped range, so its colours do not shift as it moves. The ramp is set
// before the checks, and so is there for the caller even when the mesh stays empty.
iso_mesh iso_walker::plane(double u, double v, double w, double d, unsigned primitive, bool map)
{
    iso_mesh mesh;
    mesh.primitive = primitive;
    if (!grid_) return mesh;
    mesh.ramp_min = grid_->mapped_min;
    mesh.ramp_max = grid_->mapped_max;
    const plane_eq eq = {u, v, w, d, std::sqrt(u * u + v * v + w * w)};
    // Refuses a zero normal, and a NaN one, before the distances are divided by its length.
    if (!grid_usable(grid_) || !(eq.norm > 0.0)) return mesh;
    // A plane has no level: its normals are the grid values' falling
    // gradient, as a surface above zero has them.
    level_ = 0.0;
    turn_normals_ = false;
    on_plane_ = true;
    walk(&mesh, &eq, map && grid_->mapped);
    return mesh;
}

// Plane walks classify corners by their signed distance and colour every
// vertex (by the mapped values, or by the grid values without them);
// surface walks colour only when mapping.
void iso_walker::walk(iso_mesh *mesh, const plane_eq *plane, bool map)
{
    const mo_grid *grid = grid_;
    const int *start = cube_case_start, *pairs = cube_edge_pairs;
    const bool colour = plane || map;
    double *v = corner_;
    // Signed, and divided by the normal's length, so that it is a true distance. The negative side
    // plays the part of below the level.
    auto plane_distance = [&](int x, int y, int z) {
        double X = grid->origin[0] + x * grid->step[0];
        double Y = grid->origin[1] + y * grid->step[1];
        double Z = grid->origin[2] + z * grid->step[2];
        return (plane->u * X + plane->v * Y + plane->w * Z + plane->d) / plane->norm;
    };
    // Every grid point is compared with the level once per walk, into two
    // slices of below-level flags (z and z + 1); a row of cube masks is then
    // put together from the flags with byte operations the compiler
    // vectorises, so the cubes the surface does not cross cost almost
    // nothing.
    const size_t nx = (size_t)grid->points[0], ny = (size_t)grid->points[1];
    const int cx_n = grid->cells[0];
    std::vector<unsigned char> slice_a, slice_b, masks((size_t)cx_n + 1);
    auto classify = [&](std::vector<unsigned char> &out, int z) {
        // The __restrict promises that flags and grid values do not overlap, which lets the
        // compiler vectorise the loop.
        const double *__restrict p = grid->values + gidx(grid, 0, 0, z);
        const double l = level_;
        const size_t n = nx * ny;
        out.resize(n);
        unsigned char *__restrict b = out.data();
        size_t i = 0;
        for (; i < n; i++) b[i] = p[i] < l ? 1 : 0;
    };
    // The cubes the surface crosses are found first and the mesh's arrays
    // made to their size: grown a vertex at a time, their copies cost more
    // than the walk.
    struct crossed_cube {
        int x, y, z, mask;
    };
    std::vector<crossed_cube> crossed;
    size_t vertex_count = 0, polygon_count = 0;
    auto take = [&](int x, int y, int z, int mask) {
        crossed.push_back({x, y, z, mask});
        // A case's first polygon has no separator before it, so it is counted here and the others
        // at each -1.
        polygon_count++;
        for (int i = start[mask]; i < start[mask + 1]; i++) {
            if (pairs[i] < 0) {
                polygon_count++;
                continue;
            }
            vertex_count++;
            i++;
        }
    };
    // Leaves the eight distances in dist_ as well as returning the mask; the second pass calls it
    // again for that effect alone.
    auto plane_mask = [&](int x, int y, int z) {
        int mask = 0;
        for (int c = 0; c < 8; c++)
            dist_[c] = plane_distance(x + corner_pos[c][0], y + corner_pos[c][1], z + corner_pos[c][2]);
        for (int k = 0; k < 8; k++)
            if (dist_[cube_mask_corner[k]] < 0.0) mask |= 1 << k;
        return mask;
    };
    if (!plane) classify(slice_a, 0);
    for (int z = 0; z < grid->cells[2]; z++) {
        if (!plane) { classify(slice_b, z + 1); }
        for (int y = 0; y < grid->cells[1]; y++) {
            if (plane) {
                for (int x = 0; x < cx_n; x++) {
                    int mask = plane_mask(x, y, z);
                    if (mask != 0 && mask != 255) take(x, y, z, mask);
                }
                continue;
            }
            // Flags of the rows y and y + 1, in the slice z (a) and the slice z + 1 (b).
            const unsigned char *a0 = slice_a.data() + (size_t)y * nx, *a1 = a0 + nx;
            const unsigned char *b0 = slice_b.data() + (size_t)y * nx, *b1 = b0 + nx;
            unsigned char *mk = masks.data();
            unsigned char any = 0, all = 255;
            for (int x = 0; x < cx_n; x++) {
                // The bits must stand in the order of cube_mask_corner: x, then y, then z. Reading
                // x + 1 stays inside the row because there are fewer cells than points.
                unsigned char m =
                    (unsigned char)(a0[x] | (a0[x + 1] << 1) | (a1[x] << 2) | (a1[x + 1] << 3) |
                                    (b0[x] << 4) | (b0[x + 1] << 5) | (b1[x] << 6) | (b1[x + 1] << 7));
                mk[x] = m;
                any |= m;
                all &= m;
            }
            // With no bit set in any cube, or every bit set in all of them, the whole row lies on
            // one side.
            if (any == 0 || all == 255) continue;  // the surface does not cross this row
            for (int x = 0; x < cx_n; x++)
                if (mk[x] != 0 && mk[x] != 255) take(x, y, z, mk[x]);
        }
        // The upper slice becomes the lower one of the next layer, so only z + 1 has to be
        // classified there.
        if (!plane) slice_a.swap(slice_b);
    }
    mesh->vertices.reserve(vertex_count);
    if (mesh->primitive == GL_TRIANGLE_STRIP) mesh->normals.reserve(vertex_count);
    if (colour) mesh->values.reserve(vertex_count);
    mesh->polygon_start.reserve(polygon_count);
    for (const crossed_cube &cube : crossed) {
        const int x = cube.x, y = cube.y, z = cube.z, mask = cube.mask;
        // Called to refill corner_ for this cube: put_vertex and the colours read it, and the
        // first pass did not keep it. Its mask is not needed.
        cube_mask(grid, x, y, z, level_, v);
        if (plane) plane_mask(x, y, z);
        double base[3] = {grid->origin[0] + x * grid->step[0], grid->origin[1] + y * grid->step[1],
                          grid->origin[2] + z * grid->step[2]};
        mesh->polygon_start.push_back(mesh->vertices.size());
        for (int i = start[mask]; i < start[mask + 1]; i++) {
            if (pairs[i] < 0) {
                mesh->polygon_start.push_back(mesh->vertices.size());
                continue;
            }
            int a = pairs[i], b = pairs[++i];
            if (colour) {
                double cval;
                if (plane) {
                    double da = std::fabs(dist_[a]), db = std::fabs(dist_[b]);
                    if (map) {
                        double ma = grid->mapped[corner_index(grid, x, y, z, a)];
                        double mb = grid->mapped[corner_index(grid, x, y, z, b)];
                        // Each corner is weighted by the other's distance, so the nearer one
                        // counts more: mapped values 10 and 20 at distances 1 and 3 give (3 * 10 +
                        // 1 * 20) / 4 = 12.5.
                        cval = da + db > 0.0 ? (db * ma + da * mb) / (da + db) : ma;
                    } else {
                        cval = 0.5 * (v[a] + v[b]);
                    }
                } else {
                    cval = mapped_at_crossing(grid, x, y, z, a, b, v, level_);
                }
                // One value goes in for each vertex put_vertex adds, so that values and vertices
                // share their index.
                mesh->values.push_back(cval);
                if (cval < mesh->value_min) mesh->value_min = cval;
                if (cval > mesh->value_max) mesh->value_max = cval;
            }
            put_vertex(mesh, a, b, x, y, z, base);
        }
    }
}

// Replays the mesh through the callbacks, skipping those that are null. Colour and normal are sent
// before their vertex, since GL gives a vertex the ones current at that moment. Alpha travels with
// the colours: a mesh without values is drawn in whatever colour the caller has set.
void draw_iso_mesh(const iso_mesh &mesh, const mc_calls *calls, float alpha)
{
    if (!calls) return;
    const double ramp_range = mesh.ramp_max - mesh.ramp_min;
    const bool colours = mesh.coloured() && calls->colour;
    const bool normals = !mesh.normals.empty() && calls->normal;
    const size_t polygons = mesh.polygon_start.size();
    for (size_t k = 0; k < polygons; k++) {
        size_t first = mesh.polygon_start[k];
        size_t end = k + 1 < polygons ? mesh.polygon_start[k + 1] : mesh.vertices.size();
        if (calls->begin) calls->begin(mesh.primitive, calls->data);
        for (size_t i = first; i < end; i++) {
            if (colours) {
                double rgb[3];
                colour_ramp_at(mesh.values[i], ramp_range, mesh.ramp_min, rgb);
                calls->colour((float)rgb[0], (float)rgb[1], (float)rgb[2], alpha, calls->data);
            }
            if (normals)
                calls->normal(mesh.normals[i][0], mesh.normals[i][1], mesh.normals[i][2], calls->data);
            const std::array<double, 3> &p = mesh.vertices[i];
            if (calls->vertex) calls->vertex(p[0], p[1], p[2], calls->data);
        }
        if (calls->end) calls->end(calls->data);
    }
}

// The pick of a mapped mesh, by the view's pick ray, into the grid's hit
// record (a view that has no ray meets nothing).
static int record_mapped(mo_grid *grid, const iso_mesh &mesh, const pick_ray *pick)
{
    static constexpr pick_ray none = {};
    const pick_ray &r = pick ? *pick : none;
    const pick_state ps = pick_mesh(mesh, r.point, r.dir);
    store_hit(grid, ps, r.point, r.dir);
    return ps.hit ? 1 : 0;
}

// Builds the surface, draws it and, if mapped, picks it; returns 1 for a hit and otherwise 0. With
// null calls nothing is drawn but the pick still runs. Without mapping, the grid's shown range and
// hit record are left alone.
int marchingCube(mo_grid *grid, unsigned primitive, const mc_calls *calls, double level, float alpha,
                 int interpolation, int map, const pick_ray *pick)
{
    if (!grid_usable(grid)) return 0;
    const bool mapped = map && grid->mapped;
    const iso_mesh mesh = iso_walker(grid, interpolation).surface(level, primitive, mapped);
    if (mapped) {
        grid->shown_min = mesh.ramp_min;
        grid->shown_max = mesh.ramp_max;
    }
    draw_iso_mesh(mesh, calls, alpha);
    return mapped ? record_mapped(grid, mesh, pick) : 0;
}

// As marchingCube, but the shown range is written for any grid that is not null, even where the
// plane cannot be drawn. The pick needs mapped values; a plane coloured by the grid values is
// drawn and returns 0.
int marchingCube_plane(mo_grid *grid, unsigned primitive, const mc_calls *calls, double u, double v, double w,
                       double d, float alpha, int interpolation, int map, const pick_ray *pick)
{
    if (!grid) return 0;
    const iso_mesh mesh = iso_walker(grid, interpolation).plane(u, v, w, d, primitive, map);
    grid->shown_min = mesh.ramp_min;
    grid->shown_max = mesh.ramp_max;
    if (!grid_usable(grid) || !(u * u + v * v + w * w > 0.0)) return 0;
    draw_iso_mesh(mesh, calls, alpha);
    return map && grid->mapped ? record_mapped(grid, mesh, pick) : 0;
}

// Gives the same distance as plane_distance in walk. With origin 0, step 1 and the plane (0, 0, 2,
// -4), the point k = 3 gives (6 - 4) / 2 = 1. A null grid or a zero normal returns 0, just as a
// point on the plane does.
double plane_dist(const mo_grid *grid, int i, int j, int k, double u, double v, double w, double d)
{
    double n = std::sqrt(u * u + v * v + w * w);
    if (!grid || !(n > 0.0)) return 0.0;
    double X = grid->origin[0] + i * grid->step[0];
    double Y = grid->origin[1] + j * grid->step[1];
    double Z = grid->origin[2] + k * grid->step[2];
    return (u * X + v * Y + w * Z + d) / n;
}

// Smallest and largest grid value in the single layer z = cells[2] - 1, over the cells' lower
// corners in x and y. An unusable grid gives zeros throughout.
void get_electdens_range(double *range, double *minimum, double *maximum, const mo_grid *grid)
{
    double lo = 0.0, hi = 0.0;
    if (grid_usable(grid)) {
        int k = grid->cells[2] - 1;
        printf("k=%d\n", k);
        // Both bounds start from a real value of the layer, so that a layer wholly above or below
        // zero does not get 0 as a bound.
        lo = hi = grid->values[gidx(grid, 0, 0, k)];
        for (int j = 0; j < grid->cells[1]; j++)
            for (int i = 0; i < grid->cells[0]; i++) {
                double val = grid->values[gidx(grid, i, j, k)];
                if (val < lo) lo = val;
                if (val > hi) hi = val;
            }
    }
    *minimum = lo;
    *maximum = hi;
    *range = hi - lo;
}

}  // namespace velmol
