// Unit shapes as vertex arrays, one per tessellation: the same arrays serve
// every GL context, and a frame is a few thousand draw calls rather than
// millions of immediate-mode vertices.
#include "velmol/render/shape_meshes.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "util/geometry.h"
#include "velmol/render/bond_styles.h"

namespace velmol {

// Builds unit spheres, cylinders, cones and tori as indexed vertex arrays and draws them placed,
// turned and sized through the GL matrix stack. A drawing function sets up its transform, fetches
// a mesh through cached, which builds it on first use for that tessellation, and hands it to
// draw_mesh, which passes GL pointers into the mesh's own vectors. The meshes sit in one
// process-wide store keyed by the clamped slice counts, for tori by the two radii as well. Apart
// from the segmented cylinders, which set their own colours, shapes take the current GL colour.
static void draw_mesh(const shape_mesh &m)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m.v.data());
    glNormalPointer(GL_FLOAT, 0, m.n.data());
    glDrawElements(GL_TRIANGLES, (GLsizei)m.idx.size(), GL_UNSIGNED_INT, m.idx.data());
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Callers clamp before they form the cache key, so requests for 200 and 500 slices share one mesh.
// At the upper end a sphere has 2 + 199 * 200 = 39802 vertices.
int clamp_tess(int t)
{
    return t < 3 ? 3 : (t > 200 ? 200 : t);
}

// The meshes built so far, one store for the process (the same arrays
// serve every GL context).
struct mesh_store {
    std::map<int, shape_mesh> sphere, cylinder, cone;
    // The key holds sides, rings, tube and ring radius, compared exactly: radii that differ in the
    // last bit get separate meshes.
    std::map<std::vector<double>, shape_mesh> torus;
};

static mesh_store &meshes()
{
    static mesh_store store;
    return store;
}

// One mesh per key, built on first use.
template <class Key, class Build>
static const shape_mesh &cached(std::map<Key, shape_mesh> &cache, const Key &key, Build build)
{
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // Clamped slice counts give at most 198 keys, so only the torus table can grow this far.
    // Clearing it ends the life of references returned earlier from the same table: use a mesh
    // before asking for the next one.
    if (cache.size() > 256) cache.clear();  // rings of many sizes: keep the table small
    shape_mesh &m = cache[key];
    build(m);
    return m;
}

// Triangles of a (rows + 1) x (cols + 1) vertex grid, counter-clockwise seen
// from where the normals point.
static void grid_triangles(shape_mesh &m, int rows, int cols)
{
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            // a is the vertex at row i, column j and b the one in the next row. With 4 columns, i
            // = 1 and j = 2 give a = 7 and b = 12, so the cell becomes 7, 12, 8 and 8, 12, 13.
            unsigned a = i * (cols + 1) + j, b = a + cols + 1;
            m.idx.insert(m.idx.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
}

// Sphere of radius 1: one vertex at each pole and rings of `slices`
// vertices between (no repeated seam or pole vertices: a software GL pays
// for every vertex it is sent).
const shape_mesh &sphere_mesh(int slices)
{
    slices = clamp_tess(slices);
    return cached(meshes().sphere, slices, [slices](shape_mesh &m) {
        // The slice count also sets the steps from pole to pole. Three slices give two rings of
        // three vertices and two poles: 8 vertices, with south at index 7.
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
        // Ring i starts right after the north pole and the i - 1 rings before it; the modulo joins
        // the last slice to the first without a repeated vertex.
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
        // every vertex on the unit sphere, each face's plane with the mesh on
        // its inner side: the ball it holds reaches its nearest face plane
        // (of the float vertices drawn)
        m.inner = 1.0;
        // The normal dotted with a corner, over the normal's length, is the distance from the
        // centre to the face's plane. For three slices the upright middle faces lie at 0.433 and
        // the cap faces at 0.655, so inner becomes 0.433.
        for (size_t t = 0; t + 2 < m.idx.size(); t += 3) {
            const float *a = &m.v[3 * (size_t)m.idx[t]], *b = &m.v[3 * (size_t)m.idx[t + 1]],
                        *c = &m.v[3 * (size_t)m.idx[t + 2]];
            const double u[3] = {(double)b[0] - a[0], (double)b[1] - a[1], (double)b[2] - a[2]};
            const double w[3] = {(double)c[0] - a[0], (double)c[1] - a[1], (double)c[2] - a[2]};
            const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                 u[0] * w[1] - u[1] * w[0]};
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A triangle of no area has no plane and would divide by zero.
            if (len > 0.0)
                m.inner = std::min(m.inner, std::fabs(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]) / len);
        }
    });
}

// Side of a cylinder of radius 1 from z = 0 to z = 1 (no caps, like GLU's).
static const shape_mesh &cylinder_mesh(int slices)
{
    slices = clamp_tess(slices);
    return cached(meshes().cylinder, slices, [slices](shape_mesh &m) {
        for (int j = 0; j < slices; j++) {
            double ph = 2.0 * M_PI * j / slices;
            float x = (float)std::cos(ph), y = (float)std::sin(ph);
            // Slice j owns two vertices, 2j at the bottom and 2j + 1 at the top, sharing one
            // horizontal normal.
            m.v.insert(m.v.end(), {x, y, 0.0f, x, y, 1.0f});
            m.n.insert(m.n.end(), {x, y, 0.0f, x, y, 0.0f});
        }
        for (int j = 0; j < slices; j++) {
            // With 8 slices the last one has a = 14 and c = 0, which closes the side on the first
            // pair.
            unsigned a = 2 * j, c = 2 * ((j + 1) % slices);
            m.idx.insert(m.idx.end(), {a, c, a + 1, a + 1, c, c + 1});
        }
    });
}

// Cone of base radius 1 at z = 0 with its apex at z = 1, base closed.
static const shape_mesh &cone_mesh(int slices)
{
    slices = clamp_tess(slices);
    return cached(meshes().cone, slices, [slices](shape_mesh &m) {
        // The side of the unit cone slopes at 45 degrees, so its normal leans equally outwards and
        // up.
        const float s = (float)(1.0 / std::sqrt(2.0));
        for (int j = 0; j <= slices; j++) {
            double ph = 2.0 * M_PI * j / slices;
            float x = (float)std::cos(ph), y = (float)std::sin(ph);
            // Each step stores a base vertex for the side, its own copy of the apex, and the base
            // vertex again facing down, since the three need different normals. The seam is
            // repeated, so the indices need no modulo.
            m.v.insert(m.v.end(), {x, y, 0.0f, 0.0f, 0.0f, 1.0f, x, y, 0.0f});
            m.n.insert(m.n.end(), {x * s, y * s, s, x * s, y * s, s, 0.0f, 0.0f, -1.0f});
        }
        unsigned centre = (unsigned)(m.v.size() / 3);
        m.v.insert(m.v.end(), {0.0f, 0.0f, 0.0f});
        m.n.insert(m.n.end(), {0.0f, 0.0f, -1.0f});
        for (int j = 0; j < slices; j++) {
            unsigned a = 3 * j;
            // The first triangle is the side, the second the base, wound the other way round so
            // that it faces down.
            m.idx.insert(m.idx.end(), {a, a + 3, a + 1, centre, a + 5, a + 2});
        }
    });
}

// Torus around the z axis.
static const shape_mesh &torus_mesh(int sides, int rings, double tube, double ring)
{
    sides = clamp_tess(sides);
    rings = clamp_tess(rings);
    // Both radii are built into the vertices, because one scale cannot change the tube's thickness
    // independently of the ring's size.
    std::vector<double> key = {(double)sides, (double)rings, tube, ring};
    return cached(meshes().torus, key, [=](shape_mesh &m) {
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
    // The scale acts on the normals too, so fixed-function lighting depends on GL bringing them
    // back to unit length.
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
    // The three moves of 0.25, -0.5 and 0.25 along up add up to nothing, which brings the origin
    // back without a push and pop.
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
    // Along z the rotation axis (-dy, dx, 0) vanishes, so an upward direction is left alone and a
    // downward one gets a half turn about x.
    if (dx * dx < 1e-6 && dy * dy < 1e-6) {
        if (dz < 0.0) glRotated(180.0, 1.0, 0.0, 0.0);
        return;
    }
    // The axis is z crossed with d, and the factor turns radians into degrees. For d = (1, 0, 0)
    // this is 90 degrees about +y, which takes z to x.
    glRotated(std::acos(dz / len) * 57.29577951308232, -len * dy, len * dx, 0.0);
}

// Start, unit direction and length of a cylinder from p1 to p2.
static bool cylinder_frame(const double p1[3], const double p2[3], bool *from_p2, double *len)
{
    double d[3];
    get_vector(p1, p2, d);
    *len = magnitude(d);
    // Written this way the test also rejects a NaN length. On false, from_p2 stays unset and
    // nothing has been moved.
    if (!(*len > 0.0)) return false;
    *from_p2 = cylinder_starts_at_p2(p1, p2);
    // The turn below follows p1 to p2, so a start at p2 fits only the near-vertical case that is
    // not turned: cylinder_starts_at_p2 has to agree with that test. The caller pushes and pops
    // the matrix.
    const double *start = *from_p2 ? p2 : p1;
    glTranslated(start[0], start[1], start[2]);
    if (!(d[0] * d[0] < 1e-6 && d[1] * d[1] < 1e-6)) {
        glRotated(std::acos(d[2] / *len) * 57.29577951308232, -*len * d[1], *len * d[0], 0.0);
    }
    return true;
}

void draw_segmented_cylinders(const double p1[3], const double p2[3], int n, const float c1[4],
                              const float c2[4], int slices, float radius, int every)
{
    if (radius == 0.0f || n <= 0) return;
    glPushMatrix();
    bool from_p2;
    double len;
    if (cylinder_frame(p1, p2, &from_p2, &len)) {
        const shape_mesh &m = cylinder_mesh(slices);
        double seg = len / n;
        for (int i = 0; i < n; i++) {
            // Skipped segments leave gaps and the rest keep their places: n = 10 with every = 4
            // draws segments 0, 4 and 8. As a divisor, every must not be zero.
            if (i % every) continue;
            float c[4];
            // Segment 0 lies at p2 when from_p2 is set, so the colour choice has to know the
            // starting end. The last colour set stays current in GL afterwards.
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
    draw_segmented_cylinders(p1, p2, n, c1, c2, slices, radius, 1);
}

void draw_sparse_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4],
                            const float c2[4], int slices, float radius)
{
    draw_segmented_cylinders(p1, p2, n, c1, c2, slices, radius, 4);
}

void draw_2cylinders(const double p1[3], const double p2[3], const float c1[4], const float c2[4], int slices,
                     float radius)
{
    // Only three components of each colour are read, and both halves are drawn with alpha 1.
    float a[4] = {c1[0], c1[1], c1[2], 1.0f}, b[4] = {c2[0], c2[1], c2[2], 1.0f};
    draw_segmented_cylinders(p1, p2, 2, a, b, slices, radius, 1);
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
        // gluNewQuadric returns null when memory runs out; the cylinder is then left out.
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
    // Without a turn the torus must start from the lower end, so that half the length along +z
    // reaches the midpoint: from z = 2 and z = 0 it starts at 0 and moves up 1. Coincident ends
    // also come here, which keeps a zero length out of the division below.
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
        // The midpoint of a and b is the centre again, so v gives only the ring's axis; its length
        // does not size the torus.
        a[k] = centre[k] - v[k];
        b[k] = centre[k] + v[k];
    }
    draw_torus_between(a, b, sides, rings, tube, ring);
}

void draw_torus_around(const double centre[3], int sides, int rings, const double u[3], const double v[3],
                       double tube, double ring)
{
    double w[3];
    // The axis is perpendicular to u and v, so the ring lies in their plane. Parallel vectors give
    // a zero axis, and the ring then lies flat in the xy plane.
    cross(u, v, w);
    draw_torus_horizontal(centre, sides, rings, w, tube, ring);
}

void draw_cone_along(const double base[3], const double dir[3], double radius, double height, int slices)
{
    double len = magnitude(dir);
    // A zero direction cannot be turned to, so nothing is drawn; otherwise the length of dir
    // serves only the turn, and height sizes the cone.
    if (!(len > 0.0)) return;
    glPushMatrix();
    glTranslated(base[0], base[1], base[2]);
    rotate_z_to(dir, len);
    glScaled(radius, radius, height);
    draw_mesh(cone_mesh(slices));
    glPopMatrix();
}

}  // namespace velmol
