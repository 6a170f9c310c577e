// Drawing and picking of a viewer molecule.
// Buffer objects (GL 1.5) are called directly: libGL exports them.
#define GL_GLEXT_PROTOTYPES 1
#include "velmol/render/draw_molecule.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <GL/glx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "velmol/core/internal.h"
#include "velmol/render/isosurface.h"
#include "velmol/render/bitmap_text.h"
#include "velmol/render/render_colours.h"
#include "velmol/core/topology.h"
#include "velmol/render/trackball.h"
#include "util/geometry.h"

namespace velmol {

using namespace velmol;

// ---------------------------------------------------------------- view modes

struct mode_row {
    double atom_radius;  // < 0: from config_radius (times -value)
    int lines;
    double bond_radius;
    double spacing;
};

static const mode_row mode_table[9] = {
    {-1.0, 0, 0.0, 0.0},                    // CPK
    {0.2834589995265, 1, 0.0, 0.2},         // Stick
    {0.566917999053, 0, 0.3, 0.4},          // Ball&Stick
    {0.566917999053, 0, 0.566918, 0.0},     // Tube
    {-0.52917706, 0, 0.0, 0.0},             // Ball
    {0.566917999053, 0, 0.09448633, 0.28},  // Ball&StickII
    {0.1511781330808, 1, 0.0, 0.0},         // Carcass
    {0.1511781330808, 0, 0.15117814, 0.0},  // TubeII
    {0.188972666351, 0, 0.07558907, 0.14},  // Ball&StickIII
};

int mode_draws_lines(int mode)
{
    return mode >= 0 && mode < 9 ? mode_table[mode].lines : 0;
}

double get_atom_radius(int mode, const int *types, int atom, int count)
{
    if (!types || atom < 0 || atom >= count) return 0.0;
    if (mode > 9) return 1.0;
    if (mode == 9 || mode < 0) return 0.1511781330808;
    int e = types[atom];
    double r = mode_table[mode].atom_radius;
    if (r < 0.0) r = (e >= 0 && e < config_num) ? -r * config_radius[e] : 0.0;
    if ((mode == MODE_BALL_STICK || mode == MODE_BALL_STICK2 || mode == MODE_BALL_STICK3) &&
        (e == 0 || e == ELEM_OO))
        r *= 0.6;
    return r;
}

double bond_radius(int mode, int order)
{
    if (mode < 0 || mode > 8 || mode_table[mode].lines) return 0.0;
    double r = mode_table[mode].bond_radius;
    if (order == BOND_TRIPLE) {
        if (mode == MODE_BALL_STICK) r *= 0.55;
        if (mode == MODE_BALL_STICK3) r *= 0.65;
    }
    return r;
}

double bond_spacing(int mode)
{
    return mode >= 0 && mode < 9 ? mode_table[mode].spacing : 0.0;
}

int lod_slices(int q, double d)
{
    if (d <= 25.0) return q;
    if (d <= 100.0) {
        int s = (int)(q - (q - 3) * d / 100.0);
        return s < 3 ? 3 : s;
    }
    return 3;
}

int slices_for_pixels(double radius_px)
{
    if (!(radius_px > 0.5)) return 3;
    const double n = std::ceil(M_PI / std::acos(1.0 - 0.5 / radius_px) - 1e-9);
    return n < 3.0 ? 3 : (n > 200.0 ? 200 : (int)n);
}

int bond_strands(int order, double L, double offsets[3])
{
    int n = 1;
    double start = 0.0;
    if (order == BOND_DOUBLE || order == BOND_AROMATIC) {
        n = 2;
        start = -L / 2.0;
    } else if (order == BOND_TRIPLE || order == BOND_25) {
        n = 3;
        start = -L;
    }
    for (int k = 0; k < n; k++) offsets[k] = start + k * L;
    return n;
}

int bond_strand_style(int order, int strand)
{
    if (order == BOND_UNDETERMINED) return STRAND_SPARSE;
    if (order == BOND_AMIDE && strand == 0) return STRAND_DASHED;
    if (order == BOND_AROMATIC && strand == 1) return STRAND_DASHED;
    if (order == BOND_25 && strand == 2) return STRAND_DASHED;
    if (order == BOND_HYDROGEN) return STRAND_DASHED;
    return STRAND_SOLID;
}

int bond_strand_segments(int order, int strand)
{
    int style = bond_strand_style(order, strand);
    if (style == STRAND_SPARSE) return 20;
    if (order == BOND_HYDROGEN) return 30;
    if (order == BOND_AMIDE && style == STRAND_DASHED) return 5;
    if (style == STRAND_DASHED) return 10;
    return 2;
}

unsigned bond_strand_stipple(int order, int strand)
{
    int style = bond_strand_style(order, strand);
    if (style == STRAND_SPARSE) return 0x0001;
    if (style == STRAND_DASHED) return order == BOND_HYDROGEN ? 0x0100 : 0x0101;
    return 0;
}

void ncylinder_segment_colour(int i, int n, const float c1[4], const float c2[4], int swapped, float out[4])
{
    const float *a = swapped ? c2 : c1, *b = swapped ? c1 : c2;
    const float *rgb = i < n / 2 ? a : b;
    out[0] = rgb[0];
    out[1] = rgb[1];
    out[2] = rgb[2];
    out[3] = (i % 2) ? a[3] : b[3];
}

int cylinder_starts_at_p2(const double p1[3], const double p2[3])
{
    double dx = p2[0] - p1[0], dy = p2[1] - p1[1];
    return dx * dx < 1e-6 && dy * dy < 1e-6 && p2[2] < p1[2];
}

void find_bond_shift_vector(const double a[3], const double b[3], const double right[3], const double up[3],
                            double out[3])
{
    double d[3], r[3], u[3], s[3], axis[3];
    get_vector(a, b, d);
    normalize_v(d);
    for (int k = 0; k < 3; k++) {
        r[k] = right[k];
        u[k] = up[k];
    }
    double cr = dot(r, d), cu = dot(u, d);
    for (int k = 0; k < 3; k++) s[k] = r[k] * cr + u[k] * cu;
    normalize_v(s);
    cross(r, u, axis);
    normalize_v(axis);
    cross(s, axis, out);
    normalize_v(out);
    // A bond along the line of sight has no direction on the screen.
    if (magnitude(out) == 0.0)
        for (int k = 0; k < 3; k++) out[k] = right[k];
}

// ---------------------------------------------------------------- pick names

static int nics_count(const model *m)
{
    return m && m->calc_data && m->calc_data->nics ? m->calc_data->nr_nics : 0;
}

unsigned pick_name_atom(const model *, int atom)
{
    return (unsigned)atom;
}

unsigned pick_name_bond(const model *m, int bond)
{
    return (unsigned)(m->nr_atoms + bond);
}

unsigned pick_name_nics(const model *m, int point)
{
    return (unsigned)(m->nr_atoms + m->nr_bonds + point);
}

unsigned pick_name_surface(const model *m)
{
    return (unsigned)(m->nr_atoms + m->nr_bonds + nics_count(m));
}

int pick_name_decode(const model *m, unsigned name, int *index)
{
    if (index) *index = -1;
    if (!m) return PICK_NOTHING;
    long n = (long)name;
    long na = m->nr_atoms, nb = m->nr_bonds, nn = nics_count(m);
    int kind = PICK_NOTHING;
    long idx = -1;
    if (n < na) {
        kind = PICK_ATOM;
        idx = n;
    } else if (n < na + nb) {
        kind = PICK_BOND;
        idx = n - na;
    } else if (n < na + nb + nn) {
        kind = PICK_NICS;
        idx = n - na - nb;
    } else if (n == na + nb + nn) {
        kind = PICK_SURFACE;
        idx = 0;
    }
    if (index) *index = (int)idx;
    return kind;
}

// ---------------------------------------------------------------- meshes

// Unit shapes as vertex arrays, one per tessellation: the same arrays serve
// every GL context, and a frame is a few thousand draw calls rather than
// millions of immediate-mode vertices.
struct mesh {
    std::vector<float> v, n;
    std::vector<unsigned> idx;
};

static void draw_mesh(const mesh &m)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m.v.data());
    glNormalPointer(GL_FLOAT, 0, m.n.data());
    glDrawElements(GL_TRIANGLES, (GLsizei)m.idx.size(), GL_UNSIGNED_INT, m.idx.data());
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

static int clamp_tess(int t)
{
    return t < 3 ? 3 : (t > 200 ? 200 : t);
}

// One mesh per key, built on first use.
template <class Key, class Build>
static const mesh &cached(std::map<Key, mesh> &cache, const Key &key, Build build)
{
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    if (cache.size() > 256) cache.clear();  // rings of many sizes: keep the table small
    mesh &m = cache[key];
    build(m);
    return m;
}

// Triangles of a (rows + 1) x (cols + 1) vertex grid, counter-clockwise seen
// from where the normals point.
static void grid_triangles(mesh &m, int rows, int cols)
{
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            unsigned a = i * (cols + 1) + j, b = a + cols + 1;
            m.idx.insert(m.idx.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
}

// Sphere of radius 1: one vertex at each pole and rings of `slices`
// vertices between (no repeated seam or pole vertices: a software GL pays
// for every vertex it is sent).
static const mesh &sphere_mesh(int slices)
{
    static std::map<int, mesh> cache;
    slices = clamp_tess(slices);
    return cached(cache, slices, [slices](mesh &m) {
        const int stacks = slices;
        auto put = [&m](double x, double y, double z) {
            m.v.insert(m.v.end(), {(float)x, (float)y, (float)z});
            m.n.insert(m.n.end(), {(float)x, (float)y, (float)z});
        };
        put(0.0, 0.0, 1.0);
        for (int i = 1; i < stacks; i++) {
            double th = M_PI * i / stacks;
            for (int j = 0; j < slices; j++) {
                double ph = 2.0 * M_PI * j / slices;
                put(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th));
            }
        }
        put(0.0, 0.0, -1.0);
        const unsigned south = (unsigned)(1 + (stacks - 1) * slices);
        auto ring = [slices](int i, int j) { return (unsigned)(1 + (i - 1) * slices + (j % slices)); };
        // Counter-clockwise seen from outside.
        for (int j = 0; j < slices; j++) m.idx.insert(m.idx.end(), {0u, ring(1, j), ring(1, j + 1)});
        for (int i = 1; i < stacks - 1; i++)
            for (int j = 0; j < slices; j++) {
                unsigned a = ring(i, j), b = ring(i + 1, j), c = ring(i, j + 1), d = ring(i + 1, j + 1);
                m.idx.insert(m.idx.end(), {a, b, c, c, b, d});
            }
        for (int j = 0; j < slices; j++)
            m.idx.insert(m.idx.end(), {ring(stacks - 1, j), south, ring(stacks - 1, j + 1)});
    });
}

// Side of a cylinder of radius 1 from z = 0 to z = 1 (no caps, like GLU's).
static const mesh &cylinder_mesh(int slices)
{
    static std::map<int, mesh> cache;
    slices = clamp_tess(slices);
    return cached(cache, slices, [slices](mesh &m) {
        for (int j = 0; j < slices; j++) {
            double ph = 2.0 * M_PI * j / slices;
            float x = (float)std::cos(ph), y = (float)std::sin(ph);
            m.v.insert(m.v.end(), {x, y, 0.0f, x, y, 1.0f});
            m.n.insert(m.n.end(), {x, y, 0.0f, x, y, 0.0f});
        }
        for (int j = 0; j < slices; j++) {
            unsigned a = 2 * j, c = 2 * ((j + 1) % slices);
            m.idx.insert(m.idx.end(), {a, c, a + 1, a + 1, c, c + 1});
        }
    });
}

// Cone of base radius 1 at z = 0 with its apex at z = 1, base closed.
static const mesh &cone_mesh(int slices)
{
    static std::map<int, mesh> cache;
    slices = clamp_tess(slices);
    return cached(cache, slices, [slices](mesh &m) {
        const float s = (float)(1.0 / std::sqrt(2.0));
        for (int j = 0; j <= slices; j++) {
            double ph = 2.0 * M_PI * j / slices;
            float x = (float)std::cos(ph), y = (float)std::sin(ph);
            m.v.insert(m.v.end(), {x, y, 0.0f, 0.0f, 0.0f, 1.0f, x, y, 0.0f});
            m.n.insert(m.n.end(), {x * s, y * s, s, x * s, y * s, s, 0.0f, 0.0f, -1.0f});
        }
        unsigned centre = (unsigned)(m.v.size() / 3);
        m.v.insert(m.v.end(), {0.0f, 0.0f, 0.0f});
        m.n.insert(m.n.end(), {0.0f, 0.0f, -1.0f});
        for (int j = 0; j < slices; j++) {
            unsigned a = 3 * j;
            m.idx.insert(m.idx.end(), {a, a + 3, a + 1, centre, a + 5, a + 2});
        }
    });
}

// Torus around the z axis.
static const mesh &torus_mesh(int sides, int rings, double tube, double ring)
{
    static std::map<std::vector<double>, mesh> cache;
    sides = clamp_tess(sides);
    rings = clamp_tess(rings);
    std::vector<double> key = {(double)sides, (double)rings, tube, ring};
    return cached(cache, key, [=](mesh &m) {
        for (int i = 0; i <= rings; i++) {
            double th = 2.0 * M_PI * i / rings, cx = std::cos(th), cy = std::sin(th);
            for (int j = 0; j <= sides; j++) {
                double ph = 2.0 * M_PI * j / sides;
                double nx = std::cos(ph) * cx, ny = std::cos(ph) * cy, nz = std::sin(ph);
                m.v.insert(m.v.end(), {(float)(cx * ring + tube * nx), (float)(cy * ring + tube * ny),
                                       (float)(tube * nz)});
                m.n.insert(m.n.end(), {(float)nx, (float)ny, (float)nz});
            }
        }
        grid_triangles(m, rings, sides);
    });
}

void draw_solid_sphere(double r, int slices)
{
    glPushMatrix();
    glScaled(r, r, r);
    draw_mesh(sphere_mesh(slices));
    glPopMatrix();
}

void draw_atom_body(double r, int lone_pair, const double up[3], int slices)
{
    if (!lone_pair) {
        draw_solid_sphere(r, slices);
        return;
    }
    glTranslated(0.25 * up[0], 0.25 * up[1], 0.25 * up[2]);
    draw_solid_sphere(0.18, slices);
    glTranslated(-0.5 * up[0], -0.5 * up[1], -0.5 * up[2]);
    draw_solid_sphere(0.18, slices);
    glTranslated(0.25 * up[0], 0.25 * up[1], 0.25 * up[2]);
}

// Turns the current frame so that +z runs along d (length len), as the
// cylinder routines do.
static void rotate_z_to(const double d[3], double len)
{
    double dx = d[0], dy = d[1], dz = d[2];
    if (dx * dx < 1e-6 && dy * dy < 1e-6) {
        if (dz < 0.0) glRotated(180.0, 1.0, 0.0, 0.0);
        return;
    }
    glRotated(std::acos(dz / len) * 57.29577951308232, -len * dy, len * dx, 0.0);
}

// Start, unit direction and length of a cylinder from p1 to p2.
static bool cylinder_frame(const double p1[3], const double p2[3], bool *from_p2, double *len)
{
    double d[3];
    get_vector(p1, p2, d);
    *len = magnitude(d);
    if (!(*len > 0.0)) return false;
    *from_p2 = cylinder_starts_at_p2(p1, p2);
    const double *start = *from_p2 ? p2 : p1;
    glTranslated(start[0], start[1], start[2]);
    if (!(d[0] * d[0] < 1e-6 && d[1] * d[1] < 1e-6)) {
        glRotated(std::acos(d[2] / *len) * 57.29577951308232, -*len * d[1], *len * d[0], 0.0);
    }
    return true;
}

static void segmented_cylinders(const double p1[3], const double p2[3], int n, const float c1[4],
                                const float c2[4], int slices, float radius, int every)
{
    if (radius == 0.0f || n <= 0) return;
    glPushMatrix();
    bool from_p2;
    double len;
    if (cylinder_frame(p1, p2, &from_p2, &len)) {
        const mesh &m = cylinder_mesh(slices);
        double seg = len / n;
        for (int i = 0; i < n; i++) {
            if (i % every) continue;
            float c[4];
            ncylinder_segment_colour(i, n, c1, c2, from_p2, c);
            glColor4fv(c);
            glPushMatrix();
            glTranslated(0.0, 0.0, i * seg);
            glScaled(radius, radius, seg);
            draw_mesh(m);
            glPopMatrix();
        }
    }
    glPopMatrix();
}

void draw_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4], const float c2[4],
                     int slices, float radius)
{
    segmented_cylinders(p1, p2, n, c1, c2, slices, radius, 1);
}

void draw_sparse_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4],
                            const float c2[4], int slices, float radius)
{
    segmented_cylinders(p1, p2, n, c1, c2, slices, radius, 4);
}

void draw_2cylinders(const double p1[3], const double p2[3], const float c1[4], const float c2[4], int slices,
                     float radius)
{
    float a[4] = {c1[0], c1[1], c1[2], 1.0f}, b[4] = {c2[0], c2[1], c2[2], 1.0f};
    segmented_cylinders(p1, p2, 2, a, b, slices, radius, 1);
}

void draw_cylinder(const double p1[3], const double p2[3], const float *, int slices, float radius)
{
    glPushMatrix();
    bool from_p2;
    double len;
    if (cylinder_frame(p1, p2, &from_p2, &len)) {
        glScaled(radius, radius, len);
        draw_mesh(cylinder_mesh(slices));
    }
    glPopMatrix();
}

void draw_wire_cylinder(const double p1[3], const double p2[3], const float *, int slices, float radius)
{
    glPushMatrix();
    bool from_p2;
    double len;
    if (cylinder_frame(p1, p2, &from_p2, &len)) {
        GLUquadric *q = gluNewQuadric();
        if (q) {
            gluQuadricDrawStyle(q, GLU_LINE);
            gluCylinder(q, radius, radius, len, slices, 4);
            gluDeleteQuadric(q);
        }
    }
    glPopMatrix();
}

void draw_torus_between(const double p1[3], const double p2[3], int sides, int rings, double tube,
                        double ring)
{
    double d[3];
    get_vector(p1, p2, d);
    double len = magnitude(d);
    glPushMatrix();
    if (d[0] * d[0] < 1e-9 && d[1] * d[1] < 1e-9) {
        const double *start = p2[2] < p1[2] ? p2 : p1;
        glTranslated(start[0], start[1], start[2]);
    } else {
        glTranslated(p1[0], p1[1], p1[2]);
        glRotated(std::acos(d[2] / len) * 57.29577951308232, -d[1], d[0], 0.0);
    }
    glTranslated(0.0, 0.0, len / 2.0);
    draw_mesh(torus_mesh(sides, rings, tube, ring));
    glPopMatrix();
}

void draw_torus_horizontal(const double centre[3], int sides, int rings, const double v[3], double tube,
                           double ring)
{
    double a[3], b[3];
    for (int k = 0; k < 3; k++) {
        a[k] = centre[k] - v[k];
        b[k] = centre[k] + v[k];
    }
    draw_torus_between(a, b, sides, rings, tube, ring);
}

void draw_torus_around(const double centre[3], int sides, int rings, const double u[3], const double v[3],
                       double tube, double ring)
{
    double w[3];
    cross(u, v, w);
    draw_torus_horizontal(centre, sides, rings, w, tube, ring);
}

static void draw_cone_along(const double base[3], const double dir[3], double radius, double height,
                            int slices)
{
    double len = magnitude(dir);
    if (!(len > 0.0)) return;
    glPushMatrix();
    glTranslated(base[0], base[1], base[2]);
    rotate_z_to(dir, len);
    glScaled(radius, radius, height);
    draw_mesh(cone_mesh(slices));
    glPopMatrix();
}

// ---------------------------------------------------------------- frame batch

// In GL_RENDER mode the spheres and cylinders of a pass are described by a
// recipe each (everything their vertices are made from) and drawn from
// vertex arrays in world coordinates, a few hundred shapes per call: a
// software GL spends far more on each call than on a small shape. Between
// frames the arrays are kept: a run of shapes whose recipes equal those of
// the same run in the last frame is drawn again as it was built. Nothing
// has to report an edit, an undo, a style or colour change: any of them
// changes a recipe, and only the runs holding changed shapes are built
// again. GL_SELECT still draws shape by shape, each under its pick name.
//
// Opaque shapes of one colour go together, one draw a colour with the
// colour set once instead of four floats a vertex: the depth test makes
// their order free. Translucent shapes keep their place: opaque shapes are
// gathered only between two translucent ones, so that what a translucent
// shape covers or lets through stays as drawn in order.
namespace {

// An impostor keeps the recipe of its mesh.
enum { SHAPE_SPHERE = 1, SHAPE_CYLINDER = 2, SHAPE_SPHERE_IMPOSTOR = 3 };
// kind, slices, radius, colour (4), centre or start (3), unit axis (3),
// from and to along the axis
const size_t RECIPE = 15;
const size_t CHUNK_SHAPES = 256;
const size_t MAX_BUFFERED_RUNS = 128;
// Colours gathered between two translucent shapes; a molecule coloured
// atom by atom puts the rest into one group of mixed colours.
const size_t MAX_COLOUR_GROUPS = 24;

// Shapes waiting for the flush, of one colour (opaque) or translucent ones
// in their order (mixed colours).
struct shape_group {
    bool translucent = false;
    bool mixed = false;  // opaque shapes of the colours past MAX_COLOUR_GROUPS
    double colour[4] = {0, 0, 0, 0};
    std::vector<double> recipes;
};

struct shape_chunk {
    std::vector<double> recipes;
    // Client arrays: a run built for one use, or a kept run (drawn from
    // them where it has no buffer objects; kept beside those, so that a
    // view can move back to them without building anything).
    std::vector<float> v, n, c;  // c empty: the run's one colour below
    std::vector<unsigned> idx;
    // impostors, one point each: centre, radius, colour
    std::vector<float> spheres;
    bool translucent = false;
    bool one_colour = false;  // every shape in `colour`, no colour array
    float colour[4] = {0, 0, 0, 0};
    // A kept run in buffer objects of its view's context: a software GL
    // otherwise copies every client array into fresh memory at every draw,
    // tens of megabytes a frame for a large molecule.
    GLuint buffer = 0, elements = 0;
    size_t vertices = 0, indices = 0;
    size_t buffer_bytes = 0, element_bytes = 0;  // their storage
};

const size_t SPHERE_FLOATS = 8;

// The runs one view drew in its last frame, in drawing order, with the GL
// context they were drawn in (buffer objects belong to a context).
struct kept_frame {
    const void *key = nullptr;
    const void *context = nullptr;
    bool can_buffer = false;  // its context has buffer objects
    bool buffers = false;     // the runs live in buffer objects
    GLuint tag = 0;           // a buffer holding `serial`, see frame_still_ours
    unsigned long long serial = 0;
    std::vector<shape_chunk> runs;
    unsigned long used = 0;  // frame count at its last use
};

// ---- impostors
// A sphere only a few pixels across costs a software GL far more in
// vertices and triangles (whose stage runs on one thread) than in pixels
// (which its rasteriser threads share). Such a sphere is sent as one point
// covering its square on the screen, and a fragment program finds the
// sphere's outline, its depth (so that spheres cut each other where they
// meet) and its normal at each pixel, lit as the fixed-function GL lights a
// vertex, from the GL's own light, material and fog state. Only opaque
// spheres that lie wholly inside the viewport and the depth range are sent
// so (a point whose centre leaves the view vanishes whole); the rest, and
// every sphere where the GL has no shading language, are drawn as meshes.
// Cylinders stay meshes: a thin bond fills a small part of any point's
// square, and the rasteriser shading the rest cost more than the mesh's
// vertices.

// Largest screen radius, in pixels, of a sphere drawn as an impostor:
// larger ones keep their meshes and look, and cost the rasteriser less so.
const double IMPOSTOR_RADIUS_PIXELS = 8.0;
// Largest point drawn, in pixels.
const double IMPOSTOR_POINT_PIXELS = 64.0;

// The spheres are small on the screen, so each is shaded as seen along the
// ray to its centre: the vertex program puts everything that is the same
// over the sphere (the light and half vectors in the sphere's own frame,
// the colour terms, the fog, the window centre, radius and depths) into
// varyings, and a fragment has only its offset in the window to work
// from. The lighting is the fixed-function GL's for one directional light
// (the only lighting drawn so, see impostor_lighting).
const char *const impostor_vertex_common = R"(
uniform vec4 viewport;
uniform vec2 scale;        // window pixels per eye length at unit clip w, x and y
uniform vec4 material[4];  // ambient, diffuse, specular, emission where not the colour
uniform vec4 tracks;       // 1 where those are the colour (the colour material)
uniform vec3 light_ambient, light_diffuse, light_specular;  // ambient: the model's and light 0's
uniform vec3 light_dir, light_half;
uniform bool lit;
uniform int fog_mode;  // 0 none, 1 linear, 2 exp, 3 exp2
SHAPE vec3 base, diffuse, specular;
SHAPE vec3 to_light, to_half;  // in the sphere's frame (right, up, towards the eye)
SHAPE float fog, alpha;

// Window point and depth of eye point e.
vec3 window(vec3 e)
{
    vec4 c = gl_ProjectionMatrix * vec4(e, 1.0);
    return vec3(viewport.xy + (0.5 * c.xy / c.w + 0.5) * viewport.zw,
                0.5 * (gl_DepthRange.diff * c.z / c.w + gl_DepthRange.near + gl_DepthRange.far));
}

float eye_radius()
{
    return length(gl_ModelViewMatrix[0].xyz);
}

// The colour terms and the shape's frame, whose third axis looks at the eye.
void light_shape(vec3 at, mat3 frame)
{
    vec4 c = gl_Color;
    if (lit) {
        vec4 amb = mix(material[0], c, tracks.x), dif = mix(material[1], c, tracks.y);
        vec3 spe = mix(material[2], c, tracks.z).rgb, emi = mix(material[3], c, tracks.w).rgb;
        base = emi + amb.rgb * light_ambient;
        diffuse = dif.rgb * light_diffuse;
        specular = spe * light_specular;
        alpha = dif.a;
    } else {
        base = c.rgb;
        diffuse = specular = vec3(0.0);
        alpha = c.a;
    }
    to_light = light_dir * frame;
    to_half = light_half * frame;
    float z = abs(at.z);
    fog = 1.0;
    if (fog_mode == 1)
        fog = (gl_Fog.end - z) * gl_Fog.scale;
    else if (fog_mode == 2)
        fog = exp(-gl_Fog.density * z);
    else if (fog_mode == 3)
        fog = exp(-(gl_Fog.density * z) * (gl_Fog.density * z));
    fog = clamp(fog, 0.0, 1.0);
}

// A frame whose third axis is -e (to the eye) and first lies in the plane
// of that and `side`.
mat3 facing(vec3 e, vec3 side)
{
    vec3 v = -normalize(e);
    vec3 s = normalize(side - v * dot(side, v));
    return mat3(s, cross(v, s), v);
}
)";

const char *const impostor_fragment_common = R"(
uniform float shininess;
SHAPE vec3 base, diffuse, specular;
SHAPE vec3 to_light, to_half;
SHAPE float fog, alpha;

// The colour where the normal is n in the shape's frame.
void shade(vec3 n, float depth)
{
    float nl = max(dot(n, to_light), 0.0);
    float sp = nl > 0.0 ? pow(max(dot(n, to_half), 0.0), shininess) : 0.0;
    vec3 c = clamp(base + nl * diffuse + sp * specular, 0.0, 1.0);
    gl_FragColor = vec4(mix(gl_Fog.color.rgb, c, fog), alpha);
    gl_FragDepth = depth;
}
)";

// Screen radius in pixels of a sphere of eye radius r at eye point e and
// clip w, in x and y: a bound of it (10 % over) stretched as a sphere off
// the axis of a perspective projects to an ellipse sizes the point.
const char *const sphere_vertex = R"(
SHAPE vec2 at, inverse_radius;
SHAPE float depth, depth_radius;
void main()
{
    vec4 e = gl_ModelViewMatrix * gl_Vertex;
    vec3 centre = e.xyz / e.w;
    float r = gl_MultiTexCoord0.x * eye_radius();
    gl_Position = gl_ProjectionMatrix * vec4(centre, 1.0);
    vec3 w = window(centre), front = window(centre - r * normalize(centre));
    at = w.xy;
    depth = w.z;
    depth_radius = w.z - front.z;
    vec2 radius = r * scale / gl_Position.w;
    inverse_radius = 1.0 / radius;
    float stretch = gl_ProjectionMatrix[3][3] == 0.0 ? length(centre) / max(-centre.z, 1e-6) : 1.0;
    gl_PointSize = 2.0 * 1.1 * max(radius.x, radius.y) * stretch + 2.0;
    light_shape(centre, facing(centre, vec3(1.0, 0.0, 0.0)));
}
)";

const char *const sphere_fragment = R"(
SHAPE vec2 at, inverse_radius;
SHAPE float depth, depth_radius;
void main()
{
    vec2 q = (gl_FragCoord.xy - at) * inverse_radius;
    float rr = dot(q, q);
    if (rr > 1.0) discard;
    float nz = sqrt(1.0 - rr);
    shade(vec3(q, nz), depth - nz * depth_radius);
}
)";

struct impostor_program {
    GLuint program = 0;
    GLint viewport = -1, scale = -1, material = -1, tracks = -1;
    GLint light_ambient = -1, light_diffuse = -1, light_specular = -1, light_dir = -1, light_half = -1;
    GLint shininess = -1, lit = -1, fog_mode = -1;
};

// The programs of one GL context (programs belong to a context).
struct impostor_programs {
    const void *context = nullptr;
    bool tried = false;
    impostor_program sphere;
    double largest = 0.0;
};

bool impostors_wanted = true;
size_t impostors_drawn = 0;

GLuint compile_stage(GLenum stage, const char *const *parts, int count)
{
    GLuint s = glCreateShader(stage);
    glShaderSource(s, count, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

bool link_impostor(impostor_program &p, const char *vertex, const char *fragment)
{
    // what stays the same over a shape: flat, which spares the rasteriser
    // the interpolation
    const char *vs[] = {"#version 130\n#define SHAPE flat out\n", impostor_vertex_common, vertex};
    const char *fs[] = {"#version 130\n#define SHAPE flat in\n", impostor_fragment_common, fragment};
    GLuint v = compile_stage(GL_VERTEX_SHADER, vs, 3), f = compile_stage(GL_FRAGMENT_SHADER, fs, 3);
    GLint ok = 0;
    if (v && f) {
        p.program = glCreateProgram();
        glAttachShader(p.program, v);
        glAttachShader(p.program, f);
        glLinkProgram(p.program);
        glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    }
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    if (!ok) {
        if (p.program) glDeleteProgram(p.program);
        p = impostor_program{};
        return false;
    }
    GLint *at[] = {&p.viewport,      &p.scale,          &p.material,  &p.tracks,     &p.light_ambient,
                   &p.light_diffuse, &p.light_specular, &p.light_dir, &p.light_half, &p.shininess,
                   &p.lit,           &p.fog_mode};
    const char *names[] = {"viewport",      "scale",          "material",  "tracks",     "light_ambient",
                           "light_diffuse", "light_specular", "light_dir", "light_half", "shininess",
                           "lit",           "fog_mode"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
        *at[i] = glGetUniformLocation(p.program, names[i]);
    return true;
}

// The impostor programs of the current context, made at its first use;
// null where it has no shading language (GL before 2.0, an indirect
// context) or they do not build, or impostors are switched off.
const impostor_programs *impostors_here()
{
    static impostor_programs table[4];
    static size_t next = 0;
    if (!impostors_wanted) return nullptr;
    const void *context = glXGetCurrentContext();
    if (!context) return nullptr;
    impostor_programs *p = nullptr;
    for (impostor_programs &t : table)
        if (t.context == context) p = &t;
    // a context ended and another began at its address: its names are gone
    if (p && p->sphere.program && !glIsProgram(p->sphere.program)) *p = impostor_programs{};
    if (!p || !p->tried) {
        if (!p) {
            p = &table[next];
            next = (next + 1) % 4;
            *p = impostor_programs{};
        }
        p->context = context;
        p->tried = true;
        const char *v = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        int major = 0, minor = 0;
        if (v && std::sscanf(v, "%d.%d", &major, &minor) == 2 && major >= 2) {
            GLfloat range[2] = {0.0f, 0.0f};
            glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
            p->largest = std::min((double)range[1], IMPOSTOR_POINT_PIXELS);
            link_impostor(p->sphere, sphere_vertex, sphere_fragment);
        }
    }
    return p->sphere.program ? p : nullptr;
}

// The impostor programs light as the fixed-function GL does with one
// directional light, light 0 (as this program sets it up): any other
// lighting keeps the meshes.
bool impostor_lighting()
{
    if (!glIsEnabled(GL_LIGHTING)) return true;
    for (int i = 1; i < 8; i++)
        if (glIsEnabled(GL_LIGHT0 + i)) return false;
    GLfloat position[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    GLint two_sided = 0, local = 0;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two_sided);
    glGetIntegerv(GL_LIGHT_MODEL_LOCAL_VIEWER, &local);
    return position[3] == 0.0f && !two_sided && !local;
}

// What a shape's size on the screen is found from: the camera's depth row
// of the modelview matrix, and pixels per unit of size at unit clip w.
struct screen_scale {
    double depth_row[4] = {0, 0, 0, 0};
    double w_of_depth[2] = {0, 1};  // clip w = a (eye z) + b
    double pixels = 0.0;            // 0: unknown, no limit
    // for shapes drawn as impostors (see there): the matrices, the
    // viewport and the larger of the two pixel scales
    double modelview[16] = {0}, projection[16] = {0};
    double viewport[4] = {0, 0, 0, 0};
    double sprite_pixels = 0.0;
    double eye_scale = 1.0;  // eye length of a unit of world length
    bool sprites = false;    // impostors may be drawn in this context now
    double largest = 0.0;    // the largest point size the context draws, in pixels
};

struct shape_batch {
    // the shapes since the last flush: groups[0 .. used - 1] in drawing
    // order, those from `open` on opaque and gathering their colours
    std::vector<shape_group> groups;
    size_t used = 0, open = 0, last = 0;  // last: the group of the previous shape
    size_t shapes = 0;
    screen_scale scale;           // of the shapes pending (the matrices stay until the flush)
    kept_frame views[4];          // a few views drawn in turn keep their own runs
    kept_frame *frame = nullptr;  // inside retained_frame_begin/end
    size_t next = 0;              // the next run of this frame
    unsigned long frames = 0;
    shape_chunk scratch;          // a run built for one use
    size_t built = 0;             // runs built for keeping, ever
    bool impostor_state = false;  // the programs' uniforms are set for this flush
};

shape_batch &batch()
{
    static shape_batch b;
    return b;
}

// The matrices and viewport now: the shapes pending are drawn through them.
void read_screen_scale(screen_scale &s)
{
    GLfloat mv[16], pr[16];
    GLint vp[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    s.depth_row[0] = mv[2], s.depth_row[1] = mv[6], s.depth_row[2] = mv[10], s.depth_row[3] = mv[14];
    s.w_of_depth[0] = pr[11], s.w_of_depth[1] = pr[15];
    // a projection that mixes x or y into w (none of this program's) gets no limit
    s.pixels = pr[3] == 0.0f && pr[7] == 0.0f && vp[3] > 0 ? 0.5 * vp[3] * std::fabs(pr[5]) : 0.0;
    for (int i = 0; i < 16; i++) s.modelview[i] = mv[i], s.projection[i] = pr[i];
    for (int i = 0; i < 4; i++) s.viewport[i] = vp[i];
    s.sprite_pixels = 0.5 * std::max(vp[2] * std::fabs(pr[0]), vp[3] * std::fabs(pr[5]));
    s.eye_scale = std::sqrt(mv[0] * mv[0] + mv[1] * mv[1] + mv[2] * mv[2]);
    // an impostor's disc is scaled in x from x alone and in y from y
    // alone, as every projection of this program does
    const bool plain = s.pixels > 0.0 && vp[2] > 0 && pr[1] == 0.0f && pr[4] == 0.0f && pr[0] != 0.0f;
    const impostor_programs *ip = plain && impostor_lighting() ? impostors_here() : nullptr;
    s.sprites = ip != nullptr;
    s.largest = ip ? ip->largest : 0.0;
}

// Slices of a shape of radius r whose nearest point is p: no more than its
// size on the screen needs.
int screen_slices(int slices, double r, const double p[3])
{
    const screen_scale &s = batch().scale;
    // the fewest slices already (every shape of a large molecule seen whole)
    if (slices <= 3 || s.pixels <= 0.0) return slices;
    const double z = s.depth_row[0] * p[0] + s.depth_row[1] * p[1] + s.depth_row[2] * p[2] + s.depth_row[3];
    const double w = s.w_of_depth[0] * z + s.w_of_depth[1];
    if (!(w > 1e-9)) return slices;  // at or behind the eye
    return std::min(slices, slices_for_pixels(r * s.pixels / w));
}

// Eye point of world point p, and the screen bound in pixels of a sphere
// of world radius r there: the same bound the impostor programs take.
// False where the sphere does not lie wholly inside the depth range.
bool impostor_eye(const screen_scale &s, const double p[3], double r, double e[3], double *w, double *bound)
{
    const double *m = s.modelview, *pr = s.projection;
    for (int i = 0; i < 3; i++) e[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
    const double re = r * s.eye_scale;
    for (double z : {e[2] - re, e[2] + re}) {
        const double cz = pr[2] * e[0] + pr[6] * e[1] + pr[10] * z + pr[14];
        const double cw = pr[3] * e[0] + pr[7] * e[1] + pr[11] * z + pr[15];
        if (!(cw > 1e-9) || !(std::fabs(cz) < cw)) return false;
    }
    *w = pr[3] * e[0] + pr[7] * e[1] + pr[11] * e[2] + pr[15];
    const double stretch = pr[15] == 0.0 ? std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) / -e[2] : 1.0;
    *bound = 1.1 * re * s.sprite_pixels / *w * stretch;
    // the radius alone, unstretched, is what keeps a large shape a mesh
    return re * s.sprite_pixels / *w <= IMPOSTOR_RADIUS_PIXELS;
}

// Window position of eye point e at clip w.
void impostor_window(const screen_scale &s, const double e[3], double w, double out[2])
{
    const double *pr = s.projection;
    for (int i = 0; i < 2; i++) {
        const double c = pr[i] * e[0] + pr[4 + i] * e[1] + pr[8 + i] * e[2] + pr[12 + i];
        out[i] = s.viewport[i] + 0.5 * (c / w + 1.0) * s.viewport[2 + i];
    }
}

// True where the point square of side `size` about window point c lies
// inside the viewport, with two pixels to spare for rounding.
bool impostor_square_fits(const screen_scale &s, const double c[2], double size)
{
    if (!(size <= s.largest - 2.0)) return false;
    const double h = 0.5 * size + 2.0;
    return c[0] - h >= s.viewport[0] && c[0] + h <= s.viewport[0] + s.viewport[2] &&
           c[1] - h >= s.viewport[1] && c[1] + h <= s.viewport[1] + s.viewport[3];
}

bool sphere_as_impostor(double r, const double p[3], const float colour[4])
{
    const screen_scale &s = batch().scale;
    if (!s.sprites || colour[3] < 1.0f) return false;
    double e[3], w, bound, c[2];
    if (!impostor_eye(s, p, r, e, &w, &bound)) return false;
    impostor_window(s, e, w, c);
    return impostor_square_fits(s, c, 2.0 * bound + 2.0);
}

// Starts the batch's scale from the current matrices at the first shape
// after a flush.
void note_screen_scale()
{
    shape_batch &b = batch();
    if (b.shapes == 0) read_screen_scale(b.scale);
}

// The group a new shape of this colour goes to.
std::vector<double> &group_for(const double colour[4])
{
    shape_batch &b = batch();
    auto take = [&b](bool translucent, const double *c, bool mixed = false) -> std::vector<double> & {
        if (b.used == b.groups.size()) b.groups.emplace_back();
        shape_group &g = b.groups[b.used];
        g.translucent = translucent;
        g.mixed = mixed;
        std::memcpy(g.colour, c, sizeof g.colour);
        g.recipes.clear();
        b.last = b.used++;
        return g.recipes;
    };
    if (colour[3] < 1.0) {
        if (b.used > 0 && b.groups[b.used - 1].translucent) return b.groups[b.last = b.used - 1].recipes;
        std::vector<double> &r = take(true, colour);
        b.open = b.used;
        return r;
    }
    auto same = [colour](const shape_group &g) {
        return std::memcmp(g.colour, colour, sizeof g.colour) == 0;
    };
    if (b.last >= b.open && b.last < b.used && same(b.groups[b.last])) return b.groups[b.last].recipes;
    for (size_t i = b.open; i < b.used; i++)
        if (!b.groups[i].mixed && same(b.groups[i])) return b.groups[b.last = i].recipes;
    if (b.used - b.open < MAX_COLOUR_GROUPS) return take(false, colour);
    for (size_t i = b.open; i < b.used; i++)
        if (b.groups[i].mixed) return b.groups[b.last = i].recipes;
    return take(false, colour, true);
}

void put_recipe(int kind, int slices, double r, const float colour[4], const double p[3], const double u[3],
                double z0, double z1)
{
    const double c[4] = {colour[0], colour[1], colour[2], colour[3]};
    std::vector<double> &q = group_for(c);
    q.insert(q.end(), {(double)kind, (double)slices, r, c[0], c[1], c[2], c[3], p[0], p[1], p[2], u[0], u[1],
                       u[2], z0, z1});
    batch().shapes++;
}

void build_sphere(shape_chunk &k, const double *q)
{
    const mesh &m = sphere_mesh((int)q[1]);
    size_t nv = m.v.size() / 3;
    unsigned base = (unsigned)(k.v.size() / 3);
    size_t v0 = k.v.size(), c0 = k.c.size(), i0 = k.idx.size();
    const bool coloured = !k.one_colour;
    k.v.resize(v0 + 3 * nv);
    if (coloured) k.c.resize(c0 + 4 * nv);
    k.idx.resize(i0 + m.idx.size());
    k.n.insert(k.n.end(), m.n.begin(), m.n.end());  // a unit sphere's normals are its points
    float *pv = &k.v[v0], *pc = coloured ? &k.c[c0] : nullptr;
    const float cx = (float)q[7], cy = (float)q[8], cz = (float)q[9], rf = (float)q[2];
    const float colour[4] = {(float)q[3], (float)q[4], (float)q[5], (float)q[6]};
    for (size_t i = 0; i < nv; i++) {
        const float *u = &m.v[3 * i];
        pv[3 * i] = cx + rf * u[0];
        pv[3 * i + 1] = cy + rf * u[1];
        pv[3 * i + 2] = cz + rf * u[2];
        if (coloured)
            for (int t = 0; t < 4; t++) pc[4 * i + t] = colour[t];
    }
    unsigned *pi = &k.idx[i0];
    for (size_t t = 0; t < m.idx.size(); t++) pi[t] = base + m.idx[t];
}

// cos and sin of 2 pi j / slices, j = 0 .. slices - 1, made once per count
// (a frame rebuilding its runs would otherwise take them for every shape).
const double *unit_circle(int slices)
{
    static std::vector<double> table[201];
    std::vector<double> &t = table[slices];
    if (t.empty())
        for (int j = 0; j < slices; j++) {
            double ph = 2.0 * M_PI * j / slices;
            t.push_back(std::cos(ph));
            t.push_back(std::sin(ph));
        }
    return t.data();
}

// Side of a cylinder of radius r along the unit axis d from a + z0 d to
// a + z1 d.
void build_cylinder(shape_chunk &k, const double *q)
{
    const int slices = clamp_tess((int)q[1]);
    const double r = q[2], *a = q + 7, *d = q + 10, z0 = q[13], z1 = q[14];
    const float colour[4] = {(float)q[3], (float)q[4], (float)q[5], (float)q[6]};
    double e1[3], e2[3];
    get_perpendicular(d, e1);
    normalize_v(e1);
    cross(d, e1, e2);
    normalize_v(e2);
    const double *circle = unit_circle(slices);
    unsigned base = (unsigned)(k.v.size() / 3);
    for (int j = 0; j < slices; j++) {
        const double cs = circle[2 * j], sn = circle[2 * j + 1];
        double nx = cs * e1[0] + sn * e2[0], ny = cs * e1[1] + sn * e2[1], nz = cs * e1[2] + sn * e2[2];
        for (double z : {z0, z1}) {
            k.v.insert(k.v.end(), {(float)(a[0] + r * nx + z * d[0]), (float)(a[1] + r * ny + z * d[1]),
                                   (float)(a[2] + r * nz + z * d[2])});
            k.n.insert(k.n.end(), {(float)nx, (float)ny, (float)nz});
            if (!k.one_colour) k.c.insert(k.c.end(), {colour[0], colour[1], colour[2], colour[3]});
        }
    }
    for (int j = 0; j < slices; j++) {
        unsigned s = base + 2 * j, t = base + 2 * ((j + 1) % slices);
        k.idx.insert(k.idx.end(), {s, t, s + 1, s + 1, t, t + 1});
    }
}

void build_chunk(shape_chunk &k, const double *recipes, size_t shapes, bool one_colour)
{
    k.recipes.assign(recipes, recipes + shapes * RECIPE);
    k.v.clear();
    k.n.clear();
    k.c.clear();
    k.idx.clear();
    k.spheres.clear();
    k.translucent = false;
    k.one_colour = one_colour && shapes > 0;
    for (int t = 0; t < 4; t++) k.colour[t] = k.one_colour ? (float)recipes[3 + t] : 0.0f;
    for (size_t s = 0; s < shapes; s++) {
        const double *q = recipes + s * RECIPE;
        if (q[6] < 1.0) k.translucent = true;
        if (q[0] == SHAPE_SPHERE)
            build_sphere(k, q);
        else if (q[0] == SHAPE_CYLINDER)
            build_cylinder(k, q);
        else
            k.spheres.insert(k.spheres.end(), {(float)q[7], (float)q[8], (float)q[9], (float)q[2],
                                               (float)q[3], (float)q[4], (float)q[5], (float)q[6]});
    }
}

// Puts the arrays of the kept run k into its buffer objects (made on first
// use). Storage that holds the new arrays is written over: fresh storage
// for every rebuild (and a turning view rebuilds runs all the time, as its
// shapes' distances cross a level of detail) would make the GL allocate and
// fault in megabytes a frame. The run was not drawn yet in this frame, so
// nothing waits for it.
void upload_chunk(shape_chunk &k)
{
    if (!k.buffer) glGenBuffers(1, &k.buffer);
    if (!k.elements) glGenBuffers(1, &k.elements);
    k.vertices = k.v.size() / 3;
    k.indices = k.idx.size();
    const size_t fv = k.v.size() * sizeof(float), fc = k.c.size() * sizeof(float);
    const size_t fs = k.spheres.size() * sizeof(float);
    const size_t bytes = 2 * fv + fc + fs, element_bytes = k.idx.size() * sizeof(unsigned);
    glBindBuffer(GL_ARRAY_BUFFER, k.buffer);
    if (bytes > k.buffer_bytes) {
        k.buffer_bytes = bytes + bytes / 4;  // room for a few more slices next time
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)k.buffer_bytes, nullptr, GL_STATIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)fv, k.v.data());
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)fv, (GLsizeiptr)fv, k.n.data());
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)(2 * fv), (GLsizeiptr)fc, k.c.data());
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)(2 * fv + fc), (GLsizeiptr)fs, k.spheres.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, k.elements);
    if (element_bytes > k.element_bytes) {
        k.element_bytes = element_bytes + element_bytes / 4;
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)k.element_bytes, nullptr, GL_STATIC_DRAW);
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, (GLsizeiptr)element_bytes, k.idx.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Sets the impostor programs' uniforms from the GL state of this flush:
// the camera of the batch's scale, light 0, the material and the fog.
void set_impostor_state()
{
    const impostor_programs *ip = impostors_here();
    const screen_scale &s = batch().scale;
    const double *pr = s.projection;
    const float scale[2] = {(float)(0.5 * s.viewport[2] * pr[0]), (float)(0.5 * s.viewport[3] * pr[5])};
    GLint track = 0, fog = 0, face = 0;
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &track);
    glGetIntegerv(GL_COLOR_MATERIAL_FACE, &face);
    glGetIntegerv(GL_FOG_MODE, &fog);
    const bool front = glIsEnabled(GL_COLOR_MATERIAL) && face != GL_BACK;
    const float tracks[4] = {front && (track == GL_AMBIENT || track == GL_AMBIENT_AND_DIFFUSE) ? 1.0f : 0.0f,
                             front && (track == GL_DIFFUSE || track == GL_AMBIENT_AND_DIFFUSE) ? 1.0f : 0.0f,
                             front && track == GL_SPECULAR ? 1.0f : 0.0f,
                             front && track == GL_EMISSION ? 1.0f : 0.0f};
    GLfloat material[16], shininess = 0.0f;
    const GLenum parts[4] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION};
    for (int i = 0; i < 4; i++) glGetMaterialfv(GL_FRONT, parts[i], material + 4 * i);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    GLfloat model_ambient[4], ambient[4] = {0, 0, 0, 0}, diffuse[4] = {0, 0, 0, 0},
                              specular[4] = {0, 0, 0, 0};
    GLfloat position[4] = {0, 0, 1, 0};
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    if (glIsEnabled(GL_LIGHT0)) {
        glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glGetLightfv(GL_LIGHT0, GL_SPECULAR, specular);
        glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    }
    double l[3] = {position[0], position[1], position[2]}, h[3];
    if (magnitude(l) > 0.0) normalize_v(l);
    for (int i = 0; i < 3; i++) h[i] = l[i] + (i == 2 ? 1.0 : 0.0);  // the viewer at infinity
    if (magnitude(h) > 0.0) normalize_v(h);
    const GLint fog_mode = !glIsEnabled(GL_FOG) ? 0 : fog == GL_LINEAR ? 1 : fog == GL_EXP ? 2 : 3;
    {
        const impostor_program *p = &ip->sphere;
        glUseProgram(p->program);
        glUniform4f(p->viewport, (float)s.viewport[0], (float)s.viewport[1], (float)s.viewport[2],
                    (float)s.viewport[3]);
        glUniform2fv(p->scale, 1, scale);
        glUniform4fv(p->material, 4, material);
        glUniform4fv(p->tracks, 1, tracks);
        glUniform3f(p->light_ambient, model_ambient[0] + ambient[0], model_ambient[1] + ambient[1],
                    model_ambient[2] + ambient[2]);
        glUniform3fv(p->light_diffuse, 1, diffuse);
        glUniform3fv(p->light_specular, 1, specular);
        glUniform3f(p->light_dir, (float)l[0], (float)l[1], (float)l[2]);
        glUniform3f(p->light_half, (float)h[0], (float)h[1], (float)h[2]);
        glUniform1f(p->shininess, shininess);
        glUniform1i(p->lit, glIsEnabled(GL_LIGHTING) != 0);
        glUniform1i(p->fog_mode, fog_mode);
    }
    glUseProgram(0);
}

// The impostors of run k; `at` is where they start in its buffer.
void draw_impostors(const shape_chunk &k, size_t at)
{
    const impostor_programs *ip = impostors_here();
    if (!ip) return;  // not drawn here: its runs had been built in another context
    shape_batch &b = batch();
    if (!b.impostor_state) {
        set_impostor_state();
        b.impostor_state = true;
    }
    const bool buffered = k.buffer != 0;
    if (buffered) glBindBuffer(GL_ARRAY_BUFFER, k.buffer);
    const GLboolean smooth = glIsEnabled(GL_POINT_SMOOTH);
    // a smooth point would fade its square's edges: the program makes the outline
    if (smooth) glDisable(GL_POINT_SMOOTH);
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const char *base =
        buffered ? reinterpret_cast<const char *>(at) : reinterpret_cast<const char *>(k.spheres.data());
    const GLsizei stride = (GLsizei)(SPHERE_FLOATS * sizeof(float));
    glVertexPointer(3, GL_FLOAT, stride, base);
    glTexCoordPointer(1, GL_FLOAT, stride, base + 3 * sizeof(float));
    glColorPointer(4, GL_FLOAT, stride, base + 4 * sizeof(float));
    glUseProgram(ip->sphere.program);
    const size_t count = k.spheres.size() / SPHERE_FLOATS;
    glDrawArrays(GL_POINTS, 0, (GLsizei)count);
    impostors_drawn += count;
    glUseProgram(0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    if (smooth) glEnable(GL_POINT_SMOOTH);
    if (buffered) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void draw_chunk(const shape_chunk &k)
{
    const bool buffered = k.buffer != 0;
    const size_t vertices = buffered ? k.vertices : k.v.size() / 3;
    const size_t indices = buffered ? k.indices : k.idx.size();
    if (!k.spheres.empty()) draw_impostors(k, (2 * k.v.size() + k.c.size()) * sizeof(float));
    if (indices == 0) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (k.one_colour)
        glColor4fv(k.colour);
    else
        glEnableClientState(GL_COLOR_ARRAY);
    const void *elements = k.idx.data();
    if (buffered) {
        const size_t fv = vertices * 3 * sizeof(float);
        glBindBuffer(GL_ARRAY_BUFFER, k.buffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, k.elements);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glNormalPointer(GL_FLOAT, 0, reinterpret_cast<const void *>(fv));
        if (!k.one_colour) glColorPointer(4, GL_FLOAT, 0, reinterpret_cast<const void *>(2 * fv));
        elements = nullptr;
    } else {
        glVertexPointer(3, GL_FLOAT, 0, k.v.data());
        glNormalPointer(GL_FLOAT, 0, k.n.data());
        if (!k.one_colour) glColorPointer(4, GL_FLOAT, 0, k.c.data());
    }
    // Closed opaque shapes show only their outsides: culling the far halves
    // saves a software GL half its triangles. Anything translucent keeps
    // its back faces, which show through.
    GLboolean culled = glIsEnabled(GL_CULL_FACE);
    if (!k.translucent) {
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
    }
    // the range spares the GL a scan of the indices for it
    glDrawRangeElements(GL_TRIANGLES, 0, (GLuint)(vertices - 1), (GLsizei)indices, GL_UNSIGNED_INT, elements);
    if (!k.translucent && !culled) glDisable(GL_CULL_FACE);
    if (buffered) {
        // whatever draws next from client arrays must not read these
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    if (!k.one_colour) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// 1 where the current context has buffer objects (GL 1.5; an indirect GLX
// context may stop at 1.4).
bool context_has_buffers()
{
    const char *v = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    if (!v || std::sscanf(v, "%d.%d", &major, &minor) != 2) return false;
    return major > 1 || (major == 1 && minor >= 5);
}

// Forgets the runs of a view from `from` on; their buffer objects are
// deleted when their context is current (another context's names would
// name other buffers there: those stay until their context goes).
void drop_runs(kept_frame &f, size_t from)
{
    if (from >= f.runs.size()) return;
    if (f.can_buffer && f.context == glXGetCurrentContext())
        for (size_t i = from; i < f.runs.size(); i++) {
            GLuint names[2] = {f.runs[i].buffer, f.runs[i].elements};
            glDeleteBuffers(2, names);
        }
    f.runs.resize(from);
}

// Moves the runs of a view back to their client arrays (kept beside the
// buffers), deleting the buffers: the view's context is current.
void unbuffer_runs(kept_frame &f)
{
    for (shape_chunk &k : f.runs) {
        GLuint names[2] = {k.buffer, k.elements};
        glDeleteBuffers(2, names);
        k.buffer = k.elements = 0;
        k.buffer_bytes = k.element_bytes = 0;
    }
}

void drop_view(kept_frame &f)
{
    drop_runs(f, 0);
    if (f.tag && f.can_buffer && f.context == glXGetCurrentContext()) glDeleteBuffers(1, &f.tag);
    f = kept_frame{};
}

// A context can end and a new one start at the same address, with buffer
// names counted from 1 again: a kept view is trusted only while its tag
// buffer there still holds its serial.
bool frame_still_ours(const kept_frame &f)
{
    if (!f.can_buffer) return true;
    if (!f.tag || !glIsBuffer(f.tag)) return false;
    GLint size = 0;
    unsigned long long held = 0;
    glBindBuffer(GL_ARRAY_BUFFER, f.tag);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    if (size == (GLint)sizeof held) glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof held, &held);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return size == (GLint)sizeof held && held == f.serial;
}

void start_view(kept_frame &f, const void *key, const void *context)
{
    static unsigned long long serials = 0;
    f = kept_frame{};
    f.key = key;
    f.context = context;
    f.can_buffer = context && context_has_buffers();
    f.buffers = f.can_buffer;
    if (!f.can_buffer) return;
    f.serial = ++serials;
    glGenBuffers(1, &f.tag);
    glBindBuffer(GL_ARRAY_BUFFER, f.tag);
    glBufferData(GL_ARRAY_BUFFER, sizeof f.serial, &f.serial, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace

void retained_frame_begin(const void *key)
{
    shape_batch &b = batch();
    b.used = b.open = b.last = 0;
    b.shapes = 0;
    b.next = 0;
    b.frames++;
    const void *context = glXGetCurrentContext();
    kept_frame *f = nullptr;
    for (kept_frame &v : b.views)
        if (v.key == key && v.context == context) f = &v;
    if (f && !frame_still_ours(*f)) {
        // its context is gone: nothing of it can be deleted or drawn
        f->runs.clear();
        start_view(*f, key, context);
    }
    if (!f) {
        // the view drawn longest ago gives up its place
        f = &b.views[0];
        for (kept_frame &v : b.views)
            if (v.used < f->used) f = &v;
        drop_view(*f);
        start_view(*f, key, context);
    }
    // Mesa's software GL pays for every buffer object a frame draws from
    // more than in proportion to their count: past a few hundred runs the
    // client arrays cost less (measured at 20,000 atoms: 530 runs). The
    // choice follows the run count of the last frame; a change builds the
    // runs again once in the other form.
    const bool buffered = f->can_buffer && f->runs.size() <= MAX_BUFFERED_RUNS;
    if (buffered != f->buffers) {
        if (!buffered) unbuffer_runs(*f);
        f->buffers = buffered;  // buffers are filled as the runs are drawn
    }
    f->used = b.frames;
    b.frame = f;
}

void retained_frame_end()
{
    shape_batch &b = batch();
    batch_flush();
    // runs past the end of this frame belong to nothing drawn now
    if (b.frame) drop_runs(*b.frame, b.next);
    b.frame = nullptr;
}

size_t retained_runs_built()
{
    return batch().built;
}

void set_shape_impostors(int on)
{
    impostors_wanted = on != 0;
}

size_t impostor_shapes_drawn()
{
    return impostors_drawn;
}

void batch_flush()
{
    shape_batch &b = batch();
    if (b.used == 0) return;
    // Runs stay small even where there are hundreds of them: a turning view
    // builds again the runs whose shapes cross a level of detail, and larger
    // runs made the real viewer's 20,000-atom frame slower.
    const size_t chunk = CHUNK_SHAPES;
    // the one-colour runs set the colour: what was current stays so after
    GLfloat current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    b.impostor_state = false;
    for (size_t g = 0; g < b.used; g++) {
        const shape_group &group = b.groups[g];
        const bool one_colour = !group.translucent && !group.mixed;
        const size_t shapes = group.recipes.size() / RECIPE;
        for (size_t s = 0; s < shapes; s += chunk) {
            const size_t count = std::min(chunk, shapes - s);
            const double *q = group.recipes.data() + s * RECIPE;
            if (!b.frame) {
                build_chunk(b.scratch, q, count, one_colour);
                draw_chunk(b.scratch);
                continue;
            }
            std::vector<shape_chunk> &runs = b.frame->runs;
            if (b.next >= runs.size()) runs.emplace_back();
            shape_chunk &k = runs[b.next++];
            if (k.recipes.size() != count * RECIPE || k.one_colour != one_colour ||
                std::memcmp(k.recipes.data(), q, count * RECIPE * sizeof(double)) != 0) {
                build_chunk(k, q, count, one_colour);
                if (b.frame->buffers) upload_chunk(k);
                b.built++;
            } else if (b.frame->buffers && !k.buffer) {
                upload_chunk(k);
            }
            draw_chunk(k);
        }
    }
    glColor4fv(current);
    b.used = b.open = b.last = 0;
    b.shapes = 0;
}

void batch_sphere(const double centre[3], double r, int slices, const float colour[4])
{
    const double none[3] = {0.0, 0.0, 0.0};
    note_screen_scale();
    if (sphere_as_impostor(r, centre, colour))
        put_recipe(SHAPE_SPHERE_IMPOSTOR, 0, r, colour, centre, none, 0.0, 0.0);
    else
        put_recipe(SHAPE_SPHERE, screen_slices(clamp_tess(slices), r, centre), r, colour, centre, none, 0.0,
                   0.0);
}

void batch_atom_body(const double centre[3], double r, int lone_pair, const double up[3], int slices,
                     const float colour[4])
{
    if (!lone_pair) {
        batch_sphere(centre, r, slices, colour);
        return;
    }
    double a[3], b[3];
    for (int k = 0; k < 3; k++) {
        a[k] = centre[k] + 0.25 * up[k];
        b[k] = centre[k] - 0.25 * up[k];
    }
    batch_sphere(a, 0.18, slices, colour);
    batch_sphere(b, 0.18, slices, colour);
}

void batch_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4], const float c2[4],
                      int slices, float radius, int every)
{
    if (radius == 0.0f || n <= 0) return;
    double d[3];
    get_vector(p1, p2, d);
    double len = magnitude(d);
    if (!(len > 0.0)) return;
    bool from_p2 = cylinder_starts_at_p2(p1, p2) != 0;
    const double *start = from_p2 ? p2 : p1;
    double u[3] = {d[0] / len, d[1] / len, d[2] / len};
    if (from_p2)
        for (double &x : u) x = -x;
    double seg = len / n;
    note_screen_scale();
    // one count for the whole bond, from its nearer end
    slices = std::max(screen_slices(clamp_tess(slices), radius, p1),
                      screen_slices(clamp_tess(slices), radius, p2));
    for (int i = 0; i < n;) {
        if (i % every) {
            i++;
            continue;
        }
        float c[4];
        ncylinder_segment_colour(i, n, c1, c2, from_p2, c);
        // Neighbouring segments of one colour (a bond between two atoms of
        // one element) are one cylinder: the same surface and shading from
        // half the vertices, which a software GL pays for one by one.
        int j = i + 1;
        for (float cj[4]; every == 1 && j < n; j++) {
            ncylinder_segment_colour(j, n, c1, c2, from_p2, cj);
            if (std::memcmp(cj, c, sizeof c) != 0) break;
        }
        put_recipe(SHAPE_CYLINDER, slices, radius, c, start, u, i * seg, j * seg);
        i = j;
    }
}

// ---------------------------------------------------------------- picking

void read_select_volume(select_volume *v)
{
    GLdouble mv[16], pr[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            double s = 0.0;
            for (int k = 0; k < 4; k++) s += pr[4 * k + r] * mv[4 * c + k];
            v->clip[4 * c + r] = s;
        }
    for (int r = 0; r < 4; r++)
        v->spread[r] = std::sqrt(v->clip[r] * v->clip[r] + v->clip[4 + r] * v->clip[4 + r] +
                                 v->clip[8 + r] * v->clip[8 + r]);
}

int select_volume_may_hit(const select_volume *v, const double centre[3], double r)
{
    double x[4];
    for (int i = 0; i < 4; i++)
        x[i] = v->clip[i] * centre[0] + v->clip[4 + i] * centre[1] + v->clip[8 + i] * centre[2] +
               v->clip[12 + i];
    // Over the ball each clip coordinate stays within r x spread of its
    // value at the centre; the ball is out when one of them stays beyond w.
    const double w_high = x[3] + r * v->spread[3];
    if (w_high < 0.0) return 0;  // behind the eye
    for (int i = 0; i < 3; i++) {
        const double d = r * v->spread[i];
        if (x[i] - d > w_high || x[i] + d < -w_high) return 0;
    }
    return 1;  // and a NaN anywhere: drawn, as before
}

// ---------------------------------------------------------------- drawing

static disp_opt *options_of(const model *m)
{
    static disp_opt defaults;
    static bool ready = false;
    if (m && m->calc_data && m->calc_data->disp_opt) return m->calc_data->disp_opt;
    if (!ready) {
        init_disp_opt(&defaults);
        ready = true;
    }
    return &defaults;
}

static void set_lighting(bool on)
{
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}

static void element_colour(int e, float alpha, float out[4])
{
    if (e < 0 || e >= config_num) e = ELEM_XX;
    out[0] = config_RGB[e][0];
    out[1] = config_RGB[e][1];
    out[2] = config_RGB[e][2];
    out[3] = alpha;
}

static double dist3(const double a[3], const double b[3])
{
    return get_distance(a, b);
}

// The attach mark (facing the viewer, in the atom's colour) and the pick
// ring (about the screen's up, green by its strength) of an atom at the
// current origin.
static void atom_rings(bool attach, float ring, const float colour[4], double r, const double up[3],
                       const double right[3])
{
    const double zero[3] = {0.0, 0.0, 0.0};
    const int sides = 8, rings = 30;
    if (attach) {
        glColor4fv(colour);
        draw_torus_around(zero, sides, rings, right, up, 0.05, r + 0.06);
    }
    if (ring != 1.0f) {
        glColor4f(0.0f, 1.2f * ring, 0.0f, ring);
        draw_torus_horizontal(zero, sides, rings, up, 0.08, r + 0.06);
    }
}

void draw_atoms(model *m, int mode, const double up[3], const double right[3], const double eye[3], int pass)
{
    if (!m) return;
    disp_opt *o = options_of(m);
    int vmode = o->draw_mode;
    set_lighting(vmode != MODE_CARCASS);
    const bool hide = o->h_hide != 0;
    const calc_data *cd = m->calc_data;
    for (int i = 0; i < m->nr_atoms; i++) {
        bool dh = is_dummy_or_h(m, i) != 0;
        if (hide && (pass == 0) == dh) continue;
        int e = m->atom_type[i];
        double p[3];
        displayed_coord(m, i, p);
        double r = get_atom_radius(vmode, m->atom_type, i, m->nr_atoms);
        float ring = 1.0f;
        for (int j = 0; j < 4; j++)
            if (m->pick_atoms[j] == i) ring = 0.9f - 0.2f * j;
        float alpha;
        if (!hide)
            alpha = e == ELEM_OO ? 0.6f : 1.0f;
        else
            alpha = pass == 0 ? 1.0f : 0.05f;
        float c[4];
        element_colour(e, alpha, c);
        glColor4fv(c);
        int q = lod_slices(o->sphere_quality, dist3(p, eye));
        const bool attach = o->mark_attach && cd && i == cd->attach_atom;
        if (mode != GL_SELECT) {
            batch_atom_body(p, r, e == ELEM_LP && vmode != MODE_CARCASS, up, q, c);
            if (attach || ring != 1.0f) {
                // Rings are few: drawn on their own, over the batch so far.
                batch_flush();
                glPushMatrix();
                glTranslated(p[0], p[1], p[2]);
                atom_rings(attach, ring, c, r, up, right);
                glPopMatrix();
            }
            continue;
        }
        glPushMatrix();
        glTranslated(p[0], p[1], p[2]);
        if (mode == GL_SELECT) glPushName(pick_name_atom(m, i));
        draw_atom_body(r, e == ELEM_LP && vmode != MODE_CARCASS, up, q);
        atom_rings(attach, ring, c, r, up, right);
        if (mode == GL_SELECT) glPopName();
        glPopMatrix();
    }
    batch_flush();
}

void draw_bonds(model *m, int mode, const double up[3], const double right[3], const double eye[3], int pass,
                const float background[3])
{
    if (!m) return;
    disp_opt *o = options_of(m);
    int vmode = o->draw_mode;
    const bool lit = vmode != MODE_CARCASS;
    set_lighting(lit);
    const bool hide = o->h_hide != 0;
    const bool lines = mode_draws_lines(vmode) != 0;
    const double L = bond_spacing(vmode);
    float last_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int j = 0; j < m->nr_bonds; j++) {
        int a = m->bonds[j][0], b = m->bonds[j][1], order = m->bonds[j][2];
        if (!is_atom(m, a) || !is_atom(m, b)) continue;
        bool dh = is_dummy_or_h(m, a) || is_dummy_or_h(m, b);
        if (hide && (pass == 0) == dh) continue;
        int ea = m->atom_type[a], eb = m->atom_type[b];
        float alpha = hide && (ea == 0 || eb == 0) ? 0.05f : 1.0f;
        float c1[4], c2[4];
        element_colour(ea, alpha, c1);
        element_colour(eb, alpha, c2);
        const float line_colour[4] = {1.0f - background[0], 1.0f - background[1], 1.0f - background[2],
                                      c1[3]};
        glColor4fv(line_colour);
        double pa[3], pb[3];
        displayed_coord(m, a, pa);
        displayed_coord(m, b, pb);
        if (pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2]) continue;
        int q = lod_slices(o->cylinder_quality, dist3(pa, eye));
        if (mode == GL_SELECT) glPushName(pick_name_bond(m, j));
        if (ea != ELEM_LP && eb != ELEM_LP) {
            double offs[3], shift[3] = {0.0, 0.0, 0.0};
            int n = bond_strands(order, L, offs);
            // a single strand on the axis needs no direction on the screen
            if (offs[0] != 0.0 || n > 1) find_bond_shift_vector(pa, pb, right, up, shift);
            for (int k = 0; k < n; k++) {
                double s1[3], s2[3];
                for (int t = 0; t < 3; t++) {
                    s1[t] = pa[t] + offs[k] * shift[t];
                    s2[t] = pb[t] + offs[k] * shift[t];
                }
                int style = bond_strand_style(order, k);
                if (lines) {
                    glDisable(GL_LIGHTING);
                    unsigned pat = bond_strand_stipple(order, k);
                    if (pat) {
                        glEnable(GL_LINE_STIPPLE);
                        glLineStipple(1, (GLushort)pat);
                    }
                    glColor4fv(line_colour);
                    glBegin(GL_LINES);
                    glVertex3dv(s1);
                    glVertex3dv(s2);
                    glEnd();
                    if (pat) glDisable(GL_LINE_STIPPLE);
                    set_lighting(lit);
                } else {
                    float r = (float)bond_radius(vmode, order);
                    float d2[4] = {c2[0], c2[1], c2[2], style == STRAND_DASHED ? 0.1f : c2[3]};
                    int segs = bond_strand_segments(order, k);
                    int every = style == STRAND_SPARSE ? 4 : 1;
                    if (mode != GL_SELECT)
                        batch_ncylinders(s1, s2, segs, c1, d2, q, r, every);
                    else
                        segmented_cylinders(s1, s2, segs, c1, d2, q, r, every);
                }
            }
        }
        if (mode == GL_SELECT) glPopName();
        last_colour[0] = c2[0], last_colour[1] = c2[1], last_colour[2] = c2[2], last_colour[3] = c2[3];
    }
    batch_flush();
    // The colour the last bond leaves current, as drawing it shape by shape
    // would (the NICS spheres take it).
    if (m->nr_bonds > 0) glColor4fv(last_colour);
}

void draw_NICS(model *m, int mode)
{
    if (!m || !m->calc_data || !m->calc_data->nics) return;
    calc_data *cd = m->calc_data;
    for (int k = 0; k < cd->nr_nics; k++) {
        if (mode == GL_SELECT) glPushName(pick_name_nics(m, k));
        glPushMatrix();
        glTranslated(cd->nics[k][0], cd->nics[k][1], cd->nics[k][2]);
        draw_solid_sphere(0.15, 12);
        glPopMatrix();
        if (mode == GL_SELECT) glPopName();
    }
}

void draw_surface(model *m, int shown, int draw_mode, int orbitals, mo_grid *grid, int interpolation,
                  double level, int mapped)
{
    if (!m || !grid) return;
    disp_opt *o = options_of(m);
    unsigned prim;
    float alpha;
    bool lit;
    switch (draw_mode) {
        case 0:
            prim = GL_LINE_LOOP, alpha = 1.0f, lit = false;
            break;
        case 1:
            prim = GL_POINTS, alpha = 1.0f, lit = false;
            break;
        case 2:
            prim = GL_TRIANGLE_STRIP, alpha = 0.55f, lit = true;
            break;
        default:
            prim = GL_TRIANGLE_STRIP, alpha = 1.0f, lit = true;
            break;
    }
    set_lighting(lit);
    glPointSize(1.5f);
    glPushName(pick_name_surface(m));
    const mc_calls *gl = mc_gl_calls();
    if (shown >= 0 && shown < orbitals + 1) {
        glColor4f(1.0f, 0.0f, 0.0f, alpha);
        marchingCube(grid, prim, gl, level, alpha, interpolation, 0);
        glColor4f(0.0f, 0.0f, 1.0f, alpha);
        marchingCube(grid, prim, gl, -level, alpha, interpolation, 0);
    } else if (shown == -2) {
        glColor4f(0.5f, 0.5f, 0.7f, alpha);
        if (!o->surface_or_plane) {
            marchingCube(grid, prim, gl, level, alpha, interpolation, mapped);
        } else {
            double n[3] = {o->plane_normal[0], o->plane_normal[1], o->plane_normal[2]};
            double sx = grid->points[0] * grid->step[0], sy = grid->points[1] * grid->step[1],
                   sz = grid->points[2] * grid->step[2];
            double F = std::sqrt(n[0] * sx * n[0] * sx + n[1] * sy * n[1] * sy + n[2] * sz * n[2] * sz);
            const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
            auto ang = [](const double *u, const double *v) {
                double a = std::fabs(vect_ang(u, v));
                return a == M_PI ? 0.0 : a;
            };
            double ax = ang(n, ex), ay = ang(n, ey), az = ang(n, ez);
            if (ay > ax && ax < az)
                F = n[0] * sx / std::cos(ax);
            else if (ay < ax && ay < az)
                F = n[1] * sy / std::cos(ay);
            else if (ay > az && az < ax)
                F = n[2] * sz / std::cos(az);
            glDisable(GL_LIGHTING);
            marchingCube_plane(grid, prim, gl, n[0], n[1], n[2], 1.5 * F * o->plane_level - 0.75 * F, alpha,
                               interpolation, mapped);
            glEnable(GL_LIGHTING);
        }
    } else if (shown == -3) {
        glColor4f(0.5f, 0.7f, 0.7f, alpha);
        marchingCube(grid, prim, gl, level, alpha, interpolation, mapped);
        glColor4f(0.5f, 0.2f, 0.7f, alpha);
        marchingCube(grid, prim, gl, -level, alpha, interpolation, mapped);
    }
    glPopName();
    glPointSize(1.0f);
    glEnable(GL_LIGHTING);
}

void show_vfreq_arrows(model *m, const float background[3])
{
    if (!m || !m->calc_data) return;
    calc_data *cd = m->calc_data;
    disp_opt *o = options_of(m);
    int sel = o->vib_sel;
    float ***modes = o->sqm_modes ? cd->sqm_normal_modes : cd->normal_modes;
    if (sel < 0 || sel >= cd->nr_vib || sel >= MAX_VIB || !modes) return;
    double s = o->vib_reverse ? -1.0 : 1.0;
    glDisable(GL_LIGHTING);
    if (o->adaptive_labels)
        glColor4f(1.0f - background[0], 1.0f - background[1], 0.4f - background[2], 1.0f);
    else
        glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    glLineWidth(1.0f);
    for (int i = 0; i < m->nr_atoms; i++) {
        double v[3] = {modes[sel][i][0], modes[sel][i][1], modes[sel][i][2]};
        double l = magnitude(v);
        if (!(l > 0.0)) continue;
        double r = get_atom_radius(o->draw_mode, m->atom_type, i, m->nr_atoms);
        const double *p = m->atom_coords[i];
        double tip[3], dir[3];
        for (int k = 0; k < 3; k++) {
            dir[k] = s * v[k];
            tip[k] = p[k] + s * v[k] / l * (5.0 * l + 1.2 * r);
        }
        glBegin(GL_LINES);
        glVertex3dv(p);
        glVertex3dv(tip);
        glEnd();
        draw_cone_along(tip, dir, 0.1, 0.3, 10);
    }
    glEnable(GL_LIGHTING);
}

void centre_of_nuclear_charge(const model *m, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    if (!m || m->nr_atoms <= 0) return;
    double z = 0.0;
    for (int i = 0; i < m->nr_atoms; i++) z += m->atom_type[i] + 1;
    if (!(z > 0.0)) return;
    for (int i = 0; i < m->nr_atoms; i++) {
        double w = (m->atom_type[i] + 1) / z;
        for (int k = 0; k < 3; k++) out[k] += w * m->atom_coords[i][k];
    }
}

void draw_dipolem(model *m)
{
    if (!m || !m->calc_data) return;
    const double *dp = m->calc_data->dipole;
    double c[3], p[3];
    centre_of_nuclear_charge(m, c);
    for (int k = 0; k < 3; k++) p[k] = dp[k] * 0.2082815233 * 1.88972666351;
    glDisable(GL_LIGHTING);
    if (dp[3] != 0.0) {
        glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
        glLineWidth(1.0f);
        glBegin(GL_LINES);
        glVertex3dv(c);
        glVertex3d(c[0] + p[0], c[1] + p[1], c[2] + p[2]);
        glEnd();
        // Apex at the centre: the base sits 0.3 along p, the cone points back.
        double l = magnitude(p), base[3], back[3];
        if (l > 0.0) {
            for (int k = 0; k < 3; k++) {
                base[k] = c[k] + 0.3 * p[k] / l;
                back[k] = -p[k];
            }
            draw_cone_along(base, back, 0.1, 0.3, 10);
        }
    } else {
        glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
        glPushMatrix();
        glTranslated(c[0], c[1], c[2]);
        draw_solid_sphere(0.1, 12);
        glPopMatrix();
    }
    glEnable(GL_LIGHTING);
}

void draw_long_axis(model *m)
{
    if (!m || !m->calc_data) return;
    const double *a = m->calc_data->long_axis;
    const double s = 5.0 * 1.88972666351;
    glDisable(GL_LIGHTING);
    glColor4f(1.0f, 0.0f, 1.0f, 1.0f);
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    glVertex3d(-s * a[0], -s * a[1], -s * a[2]);
    glVertex3d(s * a[0], s * a[1], s * a[2]);
    glEnd();
    glEnable(GL_LIGHTING);
}

void draw_axes(model *m)
{
    if (!m) return;
    const double A = 1.88972666351;
    const double *mn = m->bbox_min, *mx = m->bbox_max;
    glDisable(GL_LIGHTING);
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    glColor4f(1.0f, 0.0f, 0.0f, 0.5f);
    glVertex3d(0, 0, std::trunc(mn[2]) * A);
    glVertex3d(0, 0, std::trunc(mx[2]) * A);
    glColor4f(0.0f, 1.0f, 0.0f, 0.5f);
    glVertex3d(0, std::trunc(mn[1]) * A, 0);
    glVertex3d(0, std::trunc(mx[1]) * A, 0);
    glColor4f(0.0f, 0.0f, 1.0f, 0.5f);
    glVertex3d(std::trunc(mn[0]) * A, 0, 0);
    glVertex3d(std::trunc(mx[0]) * A, 0, 0);
    glEnd();
    glEnable(GL_POINT_SMOOTH);
    glPointSize(3.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
    glBegin(GL_POINTS);
    for (int axis = 0; axis < 3; axis++) {
        // Bounded so that a corrupt box cannot stall the frame.
        int n = 0;
        for (double i = std::trunc(mn[axis]); i <= mx[axis] && n < 10000; i += 1.0, n++) {
            double p[3] = {0, 0, 0};
            p[axis] = i * A;
            glVertex3dv(p);
        }
    }
    glEnd();
    glDisable(GL_POINT_SMOOTH);
    glPointSize(1.5f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    int first = m->pick_atoms[0];
    if (is_atom(m, first)) {
        const double *p = m->atom_coords[first];
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0x0101);
        glBegin(GL_LINES);
        glVertex3d(p[0], p[1], p[2]);
        glVertex3d(0, p[1], 0);
        glVertex3d(p[0], p[1], p[2]);
        glVertex3d(p[0], 0, p[2]);
        glVertex3d(p[0], 0, p[2]);
        glVertex3d(p[0], 0, 0);
        glVertex3d(p[0], 0, p[2]);
        glVertex3d(0, 0, p[2]);
        glEnd();
        glDisable(GL_LINE_STIPPLE);
    }
    glPointSize(1.0f);
    print_bitmap_string_3d("X", (float)(A * mx[0]), 0.0f, 0.0f);
    print_bitmap_string_3d("Y", 0.0f, (float)(A * mx[1]), 0.0f);
    print_bitmap_string_3d("Z", 0.0f, 0.0f, (float)(A * mx[2]));
    // The plane z = 0 under the molecule, filled and outlined.
    auto floor_quad = [mn, mx](GLenum primitive) {
        glBegin(primitive);
        glVertex3d(mn[0] - 1, mn[1] - 1, 0);
        glVertex3d(mx[0] + 1, mn[1] - 1, 0);
        glVertex3d(mx[0] + 1, mx[1] + 1, 0);
        glVertex3d(mn[0] - 1, mx[1] + 1, 0);
        glEnd();
    };
    glColor4f(0.0f, 0.2f, 0.0f, 0.1f);
    floor_quad(GL_QUADS);
    glEnable(GL_LINE_SMOOTH);
    glColor4f(0.0f, 0.7f, 0.0f, 0.2f);
    floor_quad(GL_LINE_LOOP);
    glEnable(GL_LIGHTING);
}

void draw_molecule(model *m, int mode, float distance, const float background[3])
{
    if (!m) return;
    disp_opt *o = options_of(m);
    double up[3], right[3], w[3], eye[3];
    get_up_vector(up);
    get_right_vector(right);
    cross(right, up, w);
    for (int k = 0; k < 3; k++) eye[k] = w[k] * distance;
    glEnable(GL_NORMALIZE);
    if (mode == GL_SELECT) glInitNames();
    if (mode != GL_SELECT) retained_frame_begin(m);
    draw_atoms(m, mode, up, right, eye, 0);
    draw_bonds(m, mode, up, right, eye, 0, background);
    if (o->h_hide) {
        draw_atoms(m, mode, up, right, eye, 1);
        draw_bonds(m, mode, up, right, eye, 1, background);
    }
    if (mode != GL_SELECT) retained_frame_end();
    if (o->nics_on && nics_count(m) > 0) draw_NICS(m, mode);
    if (mode == GL_SELECT && !o->elepot_on) return;
    if (o->orb_on_grid != -1)
        draw_surface(m, o->orb_on_grid, o->surface_mode, m->calc_data ? m->calc_data->nr_mos : 0, o->mo_grid,
                     o->interpolation, o->iso_level, o->elepot_on);
    if (mode == GL_SELECT) return;
    if (o->arrows_on) show_vfreq_arrows(m, background);
    if (o->dipole_on) draw_dipolem(m);
    if (o->long_axis_on) draw_long_axis(m);
    if (o->coords_shown) draw_axes(m);
}

int pick_molecule(model_data *view, int fovy, float aspect, double wx, double wy, double w, double h,
                  pick_record *hits, int max)
{
    if (!view || !view->model) return 0;
    model *m = view->model;
    static const GLsizei kBuffer = 1 << 20;
    std::vector<GLuint> buf((size_t)kBuffer);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glSelectBuffer(kBuffer, buf.data());
    glRenderMode(GL_SELECT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPickMatrix(wx, wy, w, h, vp);
    gluPerspective(fovy, aspect, CAMERA_NEAR, camera_far_plane(view));
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    set_view_modelview(view, 0);
    // a pick draws no colour
    static const float unseen[3] = {0, 0, 0};
    draw_molecule(m, GL_SELECT, view->distance, unseen);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    GLint n = glRenderMode(GL_RENDER);
    if (n < 0) return -1;
    std::vector<pick_record> all;
    size_t at = 0;
    for (GLint i = 0; i < n && at + 3 <= buf.size(); i++) {
        GLuint count = buf[at];
        if (at + 3 + count > buf.size()) break;
        if (count > 0) all.push_back(pick_record{buf[at + 2 + count], buf[at + 1], buf[at + 2]});
        at += 3 + count;
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const pick_record &a, const pick_record &b) { return a.zmin < b.zmin; });
    int out = 0;
    for (auto &r : all) {
        if (out >= max) break;
        hits[out++] = r;
    }
    return out;
}

}  // namespace velmol
